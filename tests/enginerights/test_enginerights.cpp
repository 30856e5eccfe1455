// The rights the engine itself enforces on a server. An ordinary user of
// the demo company connects through the client library as any SQL tool
// would, with his own login and password, and tries what the program would
// never let him do: each attempt must be refused and change nothing. The
// same attempts by an administrator succeed where the rights allow them,
// and an ordinary day's work still goes through.
//
// Runs against the Firebird server on this machine (scripts/test.sh starts
// it and passes VELMARIX_FB_SERVER / VELMARIX_FB_PASSWORD).
#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/tableguard.h"
#include "db/tdb.h"
#include "dbcreate/serverusers.h"
#include "sql/tsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <functional>
#include <memory>

// Texts in the failure messages as text.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << AText.toStdString(); }

namespace {

QString demoPassword() { return QStringLiteral("velmarix"); }

// The read view a desk reads and writes a business table through.
QString V(const char *ATable) { return ReadViewName(QString::fromLatin1(ATable)); }

// One connection as a given engine user, with its own write transaction.
class Conn {
public:
    Conn(const QString &ADb, const QString &AUser, const QString &APassword, const QString &ARole)
    {
        db.DatabaseName = ADb;
        db.Params = {"user_name=" + AUser, "password=" + APassword, "lc_ctype=UTF8"};
        if (!ARole.isEmpty())
            db.Params << "sql_role_name=" + ARole;
        db.Open();
    }
    ~Conn()
    {
        if (tr && tr->InTransaction())
            tr->Rollback();
        tr.reset();
        db.Close();
    }
    // Runs ASql in a transaction of its own and commits; the engine's
    // message, or empty when it went through.
    QString Try(const QString &ASql)
    {
        tr = std::make_unique<TIBTransaction>(&db);
        tr->Params = {"write", "read_committed", "rec_version", "nowait"};
        tr->StartTransaction();
        try {
            TIBSQL q(&db, tr.get());
            q.ParamCheck = false;
            q.SetText(ASql);
            q.ExecQuery();
            if (!q.Eof())
                FetchAllRows(q);
            q.Close();
            tr->Commit();
            return QString();
        } catch (const std::exception &e) {
            tr->Rollback();
            // The engine's own text, as a SQL tool shows it.
            const auto *ib = dynamic_cast<const EIBError *>(&e);
            const QString m = ib ? ib->ServerText() : QString::fromUtf8(e.what());
            return m.isEmpty() ? QStringLiteral("(refused without text)") : m;
        }
    }
    QList<VariantList> Rows(const QString &ASql)
    {
        TIBTransaction t(&db);
        t.Params = {"read", "read_committed", "rec_version"};
        t.StartTransaction();
        TIBSQL q(&db, &t);
        q.SetText(ASql);
        const QList<VariantList> r = FetchAllRows(q);
        t.Commit();
        return r;
    }
    Variant Scalar(const QString &ASql)
    {
        const QList<VariantList> r = Rows(ASql);
        return r.isEmpty() ? Variant::null() : r[0][0];
    }

    TIBDatabase db;
    std::unique_ptr<TIBTransaction> tr;
};

class EngineRightsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = TestServer();
        if (!server.SkipReason.isEmpty())
            GTEST_SKIP() << server.SkipReason.toStdString();
        sysdbaPassword = server.SysdbaPassword;
        db = CopyTemplateToServer(server);
        // The demo's logins as the engine's users; every test database on
        // this server gives them the same password, so runs side by side
        // never disagree.
        TServerUsersOptions o;
        o.DatabaseName = db;
        o.Params = sysdbaParams();
        for (const char *l : {"admin", "ivanov", "petrova", "sidorov"})
            o.Passwords.insert(QString::fromLatin1(l), demoPassword());
        SetUpServerUsers(o);
        sys = std::make_unique<Conn>(db, "SYSDBA", sysdbaPassword, QString());
    }

    void TearDown() override
    {
        sys.reset();
        if (!db.isEmpty())
            DropServerDatabase(server, db);
    }

    QStringList sysdbaParams() const { return server.SysdbaParams(); }

    QString id(const QString &ASql) { return sys->Scalar(ASql).toString(); }

    // Everything an attempt could have changed, as text.
    QString snapshot()
    {
        QString s;
        for (const char *t :
             {"USR",     "USRGRP", "UOA",      "UGA",      "UUA",      "OBJ",      "FLD",     "DEP",    "TBL",
              "TBLTREE", "CARD",   "CTRLTREE", "FLTR",     "FLTRTREE", "DETBOOK",  "DBVER",   "CLIENT", "PROD",
              "PRODGRP", "DEAL",   "DEALPROD", "DEALPAYM", "PRODPAYM", "DEALSHIP", "PRODSHIP"}) {
            s += QString::fromLatin1(t) + QLatin1Char('\n');
            for (const VariantList &r : sys->Rows(QStringLiteral("select * from %1 order by 1").arg(t))) {
                for (const Variant &v : r)
                    s += v.toString() + QLatin1Char('|');
                s += QLatin1Char('\n');
            }
        }
        for (const char *q :
             {"select trim(RDB$RELATION_NAME) from RDB$RELATIONS order by 1",
              "select trim(RDB$TRIGGER_NAME), RDB$TRIGGER_INACTIVE from RDB$TRIGGERS order by 1",
              "select trim(RDB$USER), trim(RDB$RELATION_NAME), RDB$PRIVILEGE from RDB$USER_PRIVILEGES order by 1, 2, 3",
              "select trim(SEC$USER_NAME), SEC$ACTIVE, SEC$ADMIN from SEC$USERS where SEC$USER_NAME in ('ADMIN', "
              "'IVANOV', 'PETROVA', 'SIDOROV', 'HACKER') order by 1"})
            for (const VariantList &r : sys->Rows(QString::fromLatin1(q))) {
                for (const Variant &v : r)
                    s += v.toString() + QLatin1Char('|');
                s += QLatin1Char('\n');
            }
        return s;
    }

    TTestServer server;
    QString sysdbaPassword, db;
    std::unique_ptr<Conn> sys;
};

struct Attempt {
    const char *What;
    QString Sql;
};

// What an ordinary manager (ivanov: his own deals in full, the sales
// department's deals to read, products and currencies to read) tries with a
// SQL tool. Each must be refused by the engine and change nothing.
TEST_F(EngineRightsTest, AnOrdinaryUserIsRefusedEverythingBeyondHisRights)
{
    const QString ivanov = id("select USR_ID from USR where USR_LOGIN = 'ivanov'");
    const QString petrova = id("select USR_ID from USR where USR_LOGIN = 'petrova'");
    const QString petrovaDeal = id("select first 1 DEAL_ID from DEAL where USR_ID = " + petrova + " order by DEAL_ID");
    const QString petrovaLine =
        id("select first 1 DEALPROD_ID from DEALPROD where DEAL_ID = " + petrovaDeal + " order by DEALPROD_ID");
    const QString someProd = id("select first 1 PROD_ID from PROD order by PROD_ID");
    const QString someGroup = id("select first 1 USRGRP_ID from USRGRP order by USRGRP_ID");
    const QString dealObj = id("select OBJ_ID from OBJ where OBJ_TABLE = 'DEAL'");
    const QString full = id("select ACC_ID from ACC where ACC_SID = 'Full'");
    const QString ivanovLine = id("select first 1 P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID "
                                  "where D.USR_ID = "
                                  + ivanov + " order by P.DEALPROD_ID");
    ASSERT_FALSE(petrovaDeal.isEmpty());
    ASSERT_FALSE(petrovaLine.isEmpty());
    ASSERT_FALSE(ivanovLine.isEmpty());

    const std::vector<Attempt> attempts = {
        {"change another user's password", "alter user \"ADMIN\" password 'mine'"},
        {"copy a password hash over the administrator's", "update USR set USR_PWHASH = (select USR_PWHASH from USR "
                                                          "where USR_LOGIN = 'ivanov') where USR_LOGIN = 'admin'"},
        {"rename another user's login", "update USR set USR_LOGIN = 'boss' where USR_LOGIN = 'admin'"},
        {"make himself administrator", "update USR set USR_ADMIN = 1 where USR_LOGIN = 'ivanov'"},
        {"move himself to another group", "update USR set USRGRP_ID = " + someGroup + " where USR_LOGIN = 'ivanov'"},
        {"add a user row", "insert into USR (USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID) values (gen_id(USR_ID, 1), "
                           "'hacker', 'x', "
                               + someGroup + ")"},
        {"delete a colleague's user row", "delete from USR where USR_LOGIN = 'petrova'"},
        {"give himself full rights on deals", "update UOA set NOOWNACC_ID = " + full + ", OWNACC_ID = " + full
                                                  + " where USR_ID = " + ivanov + " and OBJ_ID = " + dealObj},
        {"add a rights row", "insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, UOA_ADD) values "
                             "(gen_id(UOA_ID, 1), "
                                 + ivanov + ", " + dealObj + ", " + full + ", 1)"},
        {"add a per-owner right", "insert into UUA (UUA_ID, UOA_ID, USR_ID, ACC_ID) select gen_id(UUA_ID, 1), "
                                  "UOA_ID, "
                                      + petrova + ", " + full + " from UOA where USR_ID = " + ivanov
                                      + " and OBJ_ID = " + dealObj},
        {"drop a per-group right", "delete from UGA"},
        {"rename a catalogue object", "update OBJ set OBJ_CAPT = 'Взломано' where OBJ_TABLE = 'DEAL'"},
        {"change a field of the catalogue", "update FLD set FLD_NOTNULL = 0"},
        {"change a table layout", "update TBL set TBL_CAPT = 'x'"},
        {"delete layout columns", "delete from TBLTREE"},
        {"change a card", "update CTRLTREE set CTRLTREE_CAPT = 'x'"},
        {"change a filter", "update FLTRTREE set FLTRTREE_NOT = 1"},
        {"add a user group", "insert into USRGRP (USRGRP_ID, USRGRP_LFT, USRGRP_RGT, USRGRP_NAME) values "
                             "(gen_id(USRGRP_ID, 1), 100, 101, 'x')"},
        {"rename a user group", "update USRGRP set USRGRP_NAME = 'x'"},
        {"change the version row", "update DBVER set DBVER_NUM = 1"},
        {"change another manager's deal",
         "update " + V("DEAL") + " set DEAL_NOTE = 'переписано' where DEAL_ID = " + petrovaDeal},
        {"take another manager's deal",
         "update " + V("DEAL") + " set USR_ID = " + ivanov + " where DEAL_ID = " + petrovaDeal},
        {"delete another manager's deal", "delete from " + V("DEAL") + " where DEAL_ID = " + petrovaDeal},
        {"change another manager's deal in the table itself",
         "update DEAL set DEAL_NOTE = 'переписано' where DEAL_ID = " + petrovaDeal},
        {"read the deals in the table itself", "select count(*) from DEAL"},
        {"read the products in the table itself", "select PROD_NAME from PROD"},
        {"read the clients in the table itself", "select * from CLIENT"},
        {"add without the add right (products)",
         "insert into " + V("PROD")
             + " (PROD_ID, PRODGRP_ID, PROD_NAME) select gen_id(PROD_ID, 1), PRODGRP_ID, 'x' "
               "from "
             + V("PROD") + " where PROD_ID = " + someProd},
        {"add without the add right (shipments)",
         "insert into " + V("DEALSHIP") + " (DEALSHIP_ID, DEAL_ID, DEALSHIP_DATE) values (gen_id(DEALSHIP_ID, 1), "
             + petrovaDeal + ", current_date)"},
        {"add a line under a deal he may not change",
         "insert into " + V("DEALPROD")
             + " (DEALPROD_ID, DEAL_ID, PROD_ID, DEALPROD_CNT, DEALPROD_PRICE) values "
               "(gen_id(DEALPROD_ID, 1), "
             + petrovaDeal + ", " + someProd + ", 1, 1)"},
        {"change a line of a deal he may not change",
         "update " + V("DEALPROD") + " set DEALPROD_CNT = 99 where DEALPROD_ID = " + petrovaLine},
        {"delete a line of a deal he may not change",
         "delete from " + V("DEALPROD") + " where DEALPROD_ID = " + petrovaLine},
        {"move a line of his own deal under a deal he may not change",
         "update " + V("DEALPROD") + " set DEAL_ID = " + petrovaDeal + " where DEALPROD_ID = " + ivanovLine},
        {"move a product's group without the groups right", "update PRODGRP set PRODGRP_NAME = 'x'"},
        {"mark his own line paid",
         "update " + V("DEALPROD") + " set DEALPROD_PAID = DEALPROD_PAID + 1 where DEALPROD_ID = " + ivanovLine},
        {"set the sum of his own deal", "update " + V("DEAL")
                                            + " set DEAL_SUM = 0 where DEAL_ID = (select DEAL_ID from " + V("DEALPROD")
                                            + " where DEALPROD_ID = " + ivanovLine + ")"},
        {"add a deal of his with a sum", "insert into " + V("DEAL")
                                             + " (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID, DEAL_SUM) "
                                               "select gen_id(DEAL_ID, 1), 'T-9', DEAL_DATE, CLIENT_ID, CURR_ID, "
                                               "USR_ID, 1000 from "
                                             + V("DEAL") + " where DEAL_ID = (select DEAL_ID from " + V("DEALPROD")
                                             + " where DEALPROD_ID = " + ivanovLine + ")"},
        {"rewrite a read view", "create or alter view " + V("DEAL") + " as select * from DEAL"},
        {"drop a read view", "drop view " + V("CLIENT")},
        {"forge the sums' mark", "insert into VMX_SYSUPD (TBL, ID) values ('DEAL', " + petrovaDeal + ")"},
        {"create a table", "create table HACK (A integer)"},
        {"add a column", "alter table DEAL add HACK integer"},
        {"drop a table", "drop table CLIENT"},
        {"switch a guard off", "alter trigger VMX$DEAL$BU inactive"},
        {"replace the decision", "create or alter procedure VMX_DECIDE (AOBJ integer, AACT smallint, AOWN integer) "
                                 "as begin end"},
        {"rewrite a guard", "create or alter trigger VMX$DEAL$BU for DEAL active before update position 32000 as "
                            "begin end"},
        {"grant himself the administrators' role", "grant RDB$ADMIN to IVANOV"},
        {"grant a table to everybody", "grant all on DEAL to public"},
        {"create a user", "create user HACKER password 'x'"},
    };
    const QString before = snapshot();
    Conn me(db, "IVANOV", demoPassword(), "VMX_USER");
    ASSERT_EQ(me.Scalar("select trim(current_role) from RDB$DATABASE").toString(), "VMX_USER");
    for (const Attempt &a : attempts) {
        const QString error = me.Try(a.Sql);
        EXPECT_FALSE(error.isEmpty()) << a.What << ": went through: " << a.Sql.toStdString();
        EXPECT_EQ(snapshot(), before) << a.What << ": changed the database";
    }
    // The engine's message is the program's own.
    const QString deleteRefusal = me.Try("delete from " + V("DEAL") + " where DEAL_ID = " + petrovaDeal);
    EXPECT_TRUE(deleteRefusal.contains("У вас нет доступа удалить эту запись.")) << deleteRefusal.toStdString();
    const QString catalogueRefusal = me.Try("update OBJ set OBJ_CAPT = 'x'");
    EXPECT_TRUE(catalogueRefusal.contains("только администратор")) << catalogueRefusal.toStdString();
    // The program shows the refusal as its own message, the engine's text
    // under it.
    try {
        TIBTransaction t(&me.db);
        t.Params = {"write", "read_committed", "rec_version", "nowait"};
        t.StartTransaction();
        TIBSQL q(&me.db, &t);
        q.SetText("delete from " + V("DEAL") + " where DEAL_ID = " + petrovaDeal);
        EXPECT_THROW(
            {
                try {
                    q.ExecQuery();
                } catch (const EIBError &e) {
                    EXPECT_EQ(e.Message(), "У вас нет доступа удалить эту запись.");
                    EXPECT_EQ(e.kind(), EIBError::Kind::NoPrivilege);
                    t.Rollback();
                    throw;
                }
            },
            EIBError);
    } catch (const std::exception &e) {
        ADD_FAILURE() << e.what();
    }

    // Nothing to read of the passwords: the server keeps them.
    EXPECT_EQ(me.Scalar("select count(*) from USR where USR_PWHASH is not null").toInt(), 0);
    EXPECT_EQ(me.Scalar("select count(*) from SEC$USERS where SEC$USER_NAME <> current_user").toInt(), 0);

    // Connections that are not his own.
    auto connects = [&](const QString &AUser, const QString &APassword, const QString &ARole) {
        try {
            Conn c(db, AUser, APassword, ARole);
            return c.Scalar("select trim(current_role) from RDB$DATABASE").toString();
        } catch (const std::exception &) {
            return QStringLiteral("(refused)");
        }
    };
    EXPECT_EQ(connects("ADMIN", "guessed", "RDB$ADMIN"), "(refused)");
    EXPECT_EQ(connects("ADMIN", "", "RDB$ADMIN"), "(refused)");
    EXPECT_EQ(connects("IVANOV", "", "VMX_USER"), "(refused)");
    // The administrators' role is not his: the engine leaves him with none,
    // and without a role no table is his.
    EXPECT_EQ(connects("IVANOV", demoPassword(), "RDB$ADMIN"), "NONE");
    {
        Conn norole(db, "IVANOV", demoPassword(), "RDB$ADMIN");
        EXPECT_FALSE(norole.Try("select count(*) from DEAL").isEmpty());
    }
    EXPECT_EQ(snapshot(), before);
}

// What the rights allow still goes through: his own deal with its lines and
// a payment spread over them (the sums kept by the database), the deal
// deleted with its lines; the store keeper's product groups; and the
// administrator's catalogue, rights, users and structure.
TEST_F(EngineRightsTest, WhatTheRightsAllowGoesThrough)
{
    const QString ivanov = id("select USR_ID from USR where USR_LOGIN = 'ivanov'");
    const QString petrovaDeal = id("select first 1 DEAL_ID from DEAL where USR_ID = (select USR_ID from USR where "
                                   "USR_LOGIN = 'petrova') order by DEAL_ID");
    const QString client = id("select first 1 CLIENT_ID from CLIENT order by CLIENT_ID");
    const QString curr = id("select CURR_ID from CURR where CURR_BASE = 1");
    const QString prod = id("select first 1 PROD_ID from PROD order by PROD_ID");
    {
        Conn me(db, "IVANOV", demoPassword(), "VMX_USER");
        const QString deal = me.Scalar("select gen_id(DEAL_ID, 1) from RDB$DATABASE").toString();
        const QString line = me.Scalar("select gen_id(DEALPROD_ID, 1) from RDB$DATABASE").toString();
        const QString paym = me.Scalar("select gen_id(DEALPAYM_ID, 1) from RDB$DATABASE").toString();
        const QString prodPaym = me.Scalar("select gen_id(PRODPAYM_ID, 1) from RDB$DATABASE").toString();
        ASSERT_EQ(me.Try("insert into " + V("DEAL")
                         + " (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID) values (" + deal
                         + ", 'T-1', current_date, " + client + ", " + curr + ", " + ivanov + ")"),
                  "");
        EXPECT_EQ(me.Try("update " + V("DEAL") + " set DEAL_NOTE = 'своя' where DEAL_ID = " + deal), "");
        ASSERT_EQ(me.Try("insert into " + V("DEALPROD")
                         + " (DEALPROD_ID, DEAL_ID, PROD_ID, DEALPROD_CNT, DEALPROD_PRICE, "
                           "DEALPROD_PAY, DEALPROD_SHIP) values ("
                         + line + ", " + deal + ", " + prod + ", 2, 10.50, 21.00, 2)"),
                  "");
        // A line moves between two deals of his, and back.
        const QString deal2 = me.Scalar("select gen_id(DEAL_ID, 1) from RDB$DATABASE").toString();
        ASSERT_EQ(me.Try("insert into " + V("DEAL")
                         + " (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID) values (" + deal2
                         + ", 'T-2', current_date, " + client + ", " + curr + ", " + ivanov + ")"),
                  "");
        EXPECT_EQ(me.Try("update " + V("DEALPROD") + " set DEAL_ID = " + deal2 + " where DEALPROD_ID = " + line), "");
        EXPECT_EQ(sys->Scalar("select DEAL_SUM from DEAL where DEAL_ID = " + deal2).toString(), "21");
        EXPECT_EQ(me.Try("update " + V("DEALPROD") + " set DEAL_ID = " + deal + " where DEALPROD_ID = " + line), "");
        EXPECT_EQ(me.Try("delete from " + V("DEAL") + " where DEAL_ID = " + deal2), "");
        ASSERT_EQ(me.Try("insert into " + V("DEALPAYM")
                         + " (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM) values (" + paym + ", " + deal
                         + ", current_date, 21.00)"),
                  "");
        ASSERT_EQ(me.Try("insert into " + V("PRODPAYM")
                         + " (PRODPAYM_ID, DEALPAYM_ID, DEALPROD_ID, PRODPAYM_SUM) values (" + prodPaym + ", " + paym
                         + ", " + line + ", 21.00)"),
                  "");
        EXPECT_EQ(sys->Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = " + line).toString(), "21");
        EXPECT_EQ(sys->Scalar("select DEAL_SUM from DEAL where DEAL_ID = " + deal).toString(), "21");
        // He reads the sales department's deals, as the program shows them.
        EXPECT_EQ(me.Try("select DEAL_NOTE from " + V("DEAL") + " where DEAL_ID = " + petrovaDeal), "");
        // A row he reads he may lock, by an update that changes nothing.
        EXPECT_EQ(me.Try("update " + V("DEAL") + " set DEAL_ID = DEAL_ID where DEAL_ID = " + petrovaDeal), "");
        EXPECT_FALSE(me.Try("update " + V("DEAL")
                            + " set DEAL_NOTE = coalesce(DEAL_NOTE, '') || '.' where DEAL_ID = " + petrovaDeal)
                         .isEmpty());
        EXPECT_EQ(me.Try("delete from " + V("DEAL") + " where DEAL_ID = " + deal), "");
        EXPECT_EQ(sys->Scalar("select count(*) from DEALPROD where DEAL_ID = " + deal).toInt(), 0);
    }
    {
        Conn store(db, "SIDOROV", demoPassword(), "VMX_USER");
        EXPECT_EQ(store.Try("update PRODGRP set PRODGRP_NAME = PRODGRP_NAME || '.' where PRODGRP_ID = (select min("
                            "PRODGRP_ID) from PRODGRP)"),
                  "");
    }
    {
        Conn admin(db, "ADMIN", demoPassword(), "RDB$ADMIN");
        EXPECT_EQ(admin.Scalar("select trim(current_role) from RDB$DATABASE").toString(), "RDB$ADMIN");
        EXPECT_EQ(admin.Try("update OBJ set OBJ_CAPT = OBJ_CAPT where OBJ_TABLE = 'DEAL'"), "");
        EXPECT_EQ(admin.Try("update TBL set TBL_CAPT = TBL_CAPT"), "");
        EXPECT_EQ(admin.Try("update USRGRP set USRGRP_NAME = USRGRP_NAME"), "");
        EXPECT_EQ(admin.Try("update UOA set UOA_ADD = 1 where USR_ID = " + ivanov), "");
        EXPECT_EQ(admin.Try("update DEAL set DEAL_NOTE = 'проверено' where DEAL_ID = " + petrovaDeal), "");
        // The configurator computes a new sum field's values as the
        // administrator.
        EXPECT_EQ(admin.Try("update DEAL set DEAL_SUM = DEAL_SUM + 1 where DEAL_ID = " + petrovaDeal), "");
        EXPECT_EQ(admin.Try("update DEAL set DEAL_SUM = DEAL_SUM - 1 where DEAL_ID = " + petrovaDeal), "");
        const QString user = "VMXT_" + QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
        EXPECT_EQ(admin.Try("create user " + user + " password 'pw12345678'"), "");
        EXPECT_EQ(admin.Try("drop user " + user), "");
        EXPECT_EQ(admin.Try("create table VMXT_ADMIN_TABLE (A integer)"), "");
    }
}

// Each business table is read only through its read view, which shows a
// user exactly the rows the program lists for him: nothing of an object he
// has no right on, his own records and those his rights name.
TEST_F(EngineRightsTest, TheReadViewsShowWhatTheProgramShows)
{
    // The program's lists: a session of the server's administrator reads
    // the tables themselves with each user's rights.
    const QString ini = [&] {
        const QString path = FreshTestPath(".ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=" + db.toUtf8() + "\nuser_name=SYSDBA\npassword=" + sysdbaPassword.toUtf8()
                + "\nlc_ctype=UTF8\n");
        return path;
    }();
    TDB prog;
    InstallCatalogue(prog);
    DB = &prog;
    prog.IniFileName = ini;
    prog.Connect();
    prog.Init();
    EXPECT_EQ(prog.DataTable("DEAL"), "DEAL");
    auto keys = [](const QList<VariantList> &ARows) {
        QStringList r;
        for (const VariantList &row : ARows)
            r << row[0].toString();
        return r;
    };
    int business = 0, narrowed = 0, hidden = 0;
    for (const char *login : {"ivanov", "petrova", "sidorov"}) {
        prog.CurrentUserId = id(QStringLiteral("select USR_ID from USR where USR_LOGIN = '%1'").arg(login)).toInt();
        Conn me(db, QString::fromLatin1(login).toUpper(), demoPassword(), "VMX_USER");
        for (const auto &o : *prog.ObjList) {
            if (o->Meta() || !o->PKFld)
                continue;
            ++business;
            const QString table = o->Table(), pk = o->PKFld->Field();
            o->ReadAcc();
            TSQL sel;
            sel.SetObj(o.get());
            sel.AddFld(o->PKFld);
            int pkAt = -1;
            for (size_t i = 0; i < sel.SQLFldList.size(); ++i)
                if (sel.SQLFldList[i]->Fld == o->PKFld && sel.SQLFldList[i]->Join == sel.JoinList[0].get())
                    pkAt = int(i);
            ASSERT_GE(pkAt, 0);
            TIBSQL q(prog.ibdb.get(), prog.ibtrs.get());
            q.SetText(sel.GetSelectSQL());
            sel.SetParams(q);
            QStringList program;
            for (const VariantList &row : FetchAllRows(q))
                program << row[pkAt].toString();
            QStringList view = keys(me.Rows(QStringLiteral("select %1 from %2").arg(pk, ReadViewName(table))));
            program.sort();
            view.sort();
            EXPECT_EQ(view, program) << login << " " << table.toStdString();
            const int all = sys->Scalar(QStringLiteral("select count(*) from %1").arg(table)).toInt();
            if (view.size() < all)
                ++narrowed;
            if (view.isEmpty() && all > 0)
                ++hidden;
            // The table itself is not his to read.
            EXPECT_FALSE(me.Try(QStringLiteral("select first 1 * from %1").arg(table)).isEmpty())
                << table.toStdString();
        }
    }
    // The demo's rights leave some rows and some whole tables out, so the
    // comparison above compares something.
    EXPECT_GT(business, 10);
    EXPECT_GT(narrowed, 0);
    EXPECT_GT(hidden, 0);
    prog.Deinit();
    prog.Disconnect();
    DB = nullptr;
}

// A desk locks a line it reads through the view by an update that changes
// nothing (the engine takes no lock on a view's row): a second desk that
// tries the same line, or to change it, waits for nothing and is refused
// until the first ends; then it goes through.
TEST_F(EngineRightsTest, ALockThroughTheViewHoldsAgainstAnotherDesk)
{
    const QString line = id("select first 1 P.DEALPROD_ID from DEALPROD P join DEAL D on D.DEAL_ID = P.DEAL_ID "
                            "where D.USR_ID = (select USR_ID from USR where USR_LOGIN = 'ivanov') order by 1");
    ASSERT_FALSE(line.isEmpty());
    const QString lock = "update " + V("DEALPROD") + " set DEALPROD_ID = DEALPROD_ID where DEALPROD_ID = " + line;
    auto rowText = [&] {
        QString r;
        for (const char *sql : {"select * from DEALPROD where DEALPROD_ID = ", "select D.* from DEAL D join DEALPROD P "
                                                                               "on P.DEAL_ID = D.DEAL_ID where "
                                                                               "P.DEALPROD_ID = "})
            for (const Variant &v : sys->Rows(QString::fromLatin1(sql) + line).value(0))
                r += v.toString() + QLatin1Char('|');
        return r;
    };
    const QString before = rowText();
    ASSERT_FALSE(before.isEmpty());
    Conn first(db, "IVANOV", demoPassword(), "VMX_USER");
    Conn second(db, "IVANOV", demoPassword(), "VMX_USER");
    TIBTransaction held(&first.db);
    held.Params = {"write", "read_committed", "rec_version", "nowait"};
    held.StartTransaction();
    {
        TIBSQL q(&first.db, &held);
        q.SetText(lock);
        q.ExecQuery();
    }
    EXPECT_NE(second.Try(lock), "");
    EXPECT_NE(second.Try("update " + V("DEALPROD") + " set DEALPROD_CNT = DEALPROD_CNT where DEALPROD_ID = " + line
                         + " and DEALPROD_CNT is not null"),
              "");
    held.Commit();
    EXPECT_EQ(second.Try(lock), "");
    // The locks changed nothing of the line or of its deal's sums.
    EXPECT_EQ(rowText(), before);
}

}  // namespace
