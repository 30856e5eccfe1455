// Runs against a real Firebird server on this machine. The test script
// starts the server and passes its address and SYSDBA password in
// VELMARIX_FB_SERVER / VELMARIX_FB_PASSWORD; VELMARIX_FB_SERVER_UNAVAILABLE
// carries the reason when the server could not be installed.
#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "config/schemacheck.h"
#include "data/dealops.h"
#include "data/grouprecs.h"
#include "data/usrobjacc.h"
#include "db/dbguard.h"
#include "db/schema.h"
#include "db/services.h"
#include "db/tableguard.h"
#include "db/tdb.h"
#include "dbcreate/serverusers.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "sql/tsql.h"
#include "support/sessionfixture.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The first column of the first row of a select, through the session's
// read transaction.
Variant Scalar(TDB &ADB, const QString &ASql)
{
    ADB.RestartReadTransaction();
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    q->SetText(ASql);
    q->ExecQuery();
    const Variant v = q->Fields(0).Value();
    q->Close();
    return v;
}

// A loopback relay in front of the server whose connections can be cut, as
// when the network or the server goes away.
class CuttableRelay {
public:
    explicit CuttableRelay(int targetPort) : m_target(targetPort)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~CuttableRelay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Drops every relayed connection and refuses new ones; returns once the
    // connections are closed.
    void cut()
    {
        m_cut = true;
        for (int i = 0; i < 5000 && !m_cutDone; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    void run()
    {
        std::vector<std::pair<int, int>> pairs;
        // Bounded: the relay ends with the test, at the latest after a minute.
        for (int round = 0; !m_stop && round < 60000; ++round) {
            if (m_cut) {
                for (auto &[a, b] : pairs) {
                    ::shutdown(a, SHUT_RDWR);
                    ::close(a);
                    ::close(b);
                }
                pairs.clear();
                m_cutDone = true;
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}};
            for (auto &[a, b] : pairs) {
                fds.push_back({a, POLLIN, 0});
                fds.push_back({b, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 1) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept(m_listen, nullptr, nullptr);
                if (m_cut) {
                    ::close(c);
                } else {
                    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
                    sockaddr_in t{};
                    t.sin_family = AF_INET;
                    t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    t.sin_port = htons(uint16_t(m_target));
                    ::connect(s, reinterpret_cast<sockaddr *>(&t), sizeof t);
                    pairs.emplace_back(c, s);
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto &pr = pairs[(i - 1) / 2];
                const int from = fds[i].fd, to = from == pr.first ? pr.second : pr.first;
                char buf[65536];
                const ssize_t n = ::read(from, buf, sizeof buf);
                if (n > 0)
                    ::send(to, buf, size_t(n), MSG_NOSIGNAL);
            }
        }
    }

    int m_target, m_listen = -1, m_port = 0;
    std::atomic<bool> m_stop{false}, m_cut{false}, m_cutDone{false};
    std::thread m_thread;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = qEnvironmentVariable("VELMARIX_FB_SERVER_UNAVAILABLE");
        if (!reason.isEmpty())
            GTEST_SKIP() << "Firebird server could not be installed: " << reason.toStdString();
        host = qEnvironmentVariable("VELMARIX_FB_SERVER");
        password = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
        if (host.isEmpty())
            GTEST_SKIP() << "no Firebird server configured: run the tests through scripts/test.sh, "
                            "which starts one on 127.0.0.1";
        // The server runs as its own user: the file lives where it may write.
        const QString dir =
            qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
        connStr =
            host + QLatin1Char(':') + QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
        TIBDatabase creator;
        creator.DatabaseName = connStr;
        creator.Params = params();
        creator.CreateDatabase();
        TIBTransaction t(&creator);
        t.Params = {"write", "read_committed", "rec_version", "nowait"};
        t.StartTransaction();
        TIBSQL q(&creator, &t);
        q.SetText("create table T (ID integer not null primary key, V integer)");
        q.ExecQuery();
        q.SetText("create sequence T_ID");
        q.ExecQuery();
        t.Commit();
        t.StartTransaction();
        q.SetText("insert into T (ID, V) values (1, 0)");
        q.ExecQuery();
        t.Commit();
        creator.Close();
        created = true;
    }

    void TearDown() override
    {
        dropDemoCopies();
        if (!created)
            return;
        TIBDatabase d;
        d.DatabaseName = connStr;
        d.Params = params();
        d.Open();
        d.DropDatabase();
    }

    QStringList params() const { return {"user_name=SYSDBA", "password=" + password, "lc_ctype=UTF8"}; }

    QString iniFor(const QString &db)
    {
        const QString path = FreshTestPath(".ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[DataBase]\nDataBaseName=" + db.toUtf8() + "\nuser_name=SYSDBA\npassword=" + password.toUtf8() + "\n");
        return path;
    }

    // A copy of the demo database where the server may open it; dropped
    // when the test ends.
    QString demoOnServer()
    {
        const QString dir =
            qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
        const QString file = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
        EXPECT_TRUE(QFile::copy(qEnvironmentVariable("VELMARIX_TEMPLATE_DB"), file));
        // The server runs as a user of its own.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                        | QFile::ReadOther | QFile::WriteOther);
        demoCopies << host + QLatin1Char(':') + file;
        return demoCopies.back();
    }
    void dropDemoCopies()
    {
        for (const QString &db : std::as_const(demoCopies)) {
            TIBDatabase d;
            d.DatabaseName = db;
            d.Params = params();
            d.Open();
            d.DropDatabase();
        }
        demoCopies.clear();
    }

    QString host, password, connStr;
    QStringList demoCopies;
    bool created = false;
};

TEST_F(ServerTest, RemoteSessionTransactionsAndLockConflict)
{
    TDB a, b;
    a.IniFileName = iniFor(connStr);
    b.IniFileName = a.IniFileName;
    a.Connect();
    b.Connect();
    EXPECT_TRUE(a.ibdb->DatabaseName.startsWith(host + ":"));

    // Sequences and reads through the read transaction.
    const int g = a.GetGenId("T_ID");
    EXPECT_EQ(b.GetGenId("T_ID"), g + 1);

    // A holds the row; B fails at once instead of waiting.
    a.StartTransaction();
    std::unique_ptr<TIBSQL> ua(a.CreateIBSQLC());
    ua->SetText("update T set V = :V where ID = 1");
    ua->SetParam("V", 1);
    ua->ExecQuery();

    b.StartTransaction();
    std::unique_ptr<TIBSQL> ub(b.CreateIBSQLC());
    ub->SetText("update T set V = :V where ID = 1");
    ub->SetParam("V", 2);
    try {
        ub->ExecQuery();
        FAIL() << "no lock conflict";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::LockConflict) << ExceptionFullText(e).toStdString();
    }
    b.RollbackTransaction();
    a.CommitTransaction();

    // B's read transaction sees A's committed value at once.
    std::unique_ptr<TIBSQL> r(b.CreateIBSQLS());
    r->SetText("select V from T where ID = 1");
    r->ExecQuery();
    EXPECT_EQ(r->Fields(0).AsInteger(), 1);
    r->Close();
    a.Disconnect();
    b.Disconnect();
}

TEST_F(ServerTest, LostConnectionIsReportedAndLeavesNoCrash)
{
    CuttableRelay relay(3050);
    // host/port:path reaches the server through the relay.
    const QString path = connStr.mid(host.size() + 1);
    TDB db;
    db.IniFileName = iniFor(QStringLiteral("%1/%2:%3").arg(host).arg(relay.port()).arg(path));
    db.Connect();
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLS());
    q->SetText("select V from T where ID = 1");
    q->ExecQuery();
    EXPECT_FALSE(q->Eof());
    q->Close();

    relay.cut();
    try {
        q->ExecQuery();
        FAIL() << "no error after the connection went away";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::ConnectionLost) << ExceptionFullText(e).toStdString();
        EXPECT_EQ(e.Message(), "Соединение с сервером базы данных потеряно.");
    }
    // Tearing the session down still works, and a write transaction that
    // cannot be started says so.
    EXPECT_THROW(db.StartTransaction(), EIBError);
    EXPECT_NO_THROW(db.Disconnect());
    EXPECT_FALSE(db.Connected);
}

TEST_F(ServerTest, WrongPasswordIsRefusedClearly)
{
    TIBDatabase d;
    d.DatabaseName = connStr;
    d.Params = {"user_name=SYSDBA", "password=wrong-" + password, "lc_ctype=UTF8"};
    try {
        d.Open();
        FAIL();
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::LoginFailed) << ExceptionFullText(e).toStdString();
    }
}

TEST_F(ServerTest, EmbeddedOpenOfAFileTheServerHoldsIsExplained)
{
    TIBDatabase held;
    held.DatabaseName = connStr;
    held.Params = params();
    held.Open();
    TIBDatabase local;
    local.DatabaseName = connStr.mid(host.size() + 1);
    local.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    try {
        local.Open();
        local.Close();
        ADD_FAILURE() << "embedded open of a served file succeeded";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::AlreadyOpened) << ExceptionFullText(e).toStdString();
    }
    held.Close();
}

// What a logged-in desk keeps prepared, as the server counts it: the
// session's own few statements, not one or more per catalogue object; the
// connection's own count agrees with the server's.
TEST_F(ServerTest, LoggedInDeskKeepsFewStatementsOnTheServer)
{
    const QString demo = demoOnServer();
    int objects = 0, onServer = 0, counted = 0;
    {
        TDB desk;
        InstallCatalogue(desk);
        DB = &desk;
        desk.IniFileName = iniFor(demo);
        desk.Connect();
        desk.Login("admin", "velmarix");
        desk.Init();
        objects = desk.ObjList->Count();
        std::unique_ptr<TIBSQL> q(desk.CreateIBSQLS());
        q->SetText("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection");
        q->ExecQuery();
        onServer = q->Fields(0).AsInteger();  // this statement among them
        q->Close();
        counted = desk.ibdb->PreparedStatementCount();
        desk.Deinit();
        desk.Disconnect();
        DB = nullptr;
    }
    std::printf("objects %d; statements on the server after login %d, counted by the connection %d\n", objects,
                onServer, counted);
    EXPECT_EQ(onServer, counted);
    EXPECT_GT(objects, 20);
    EXPECT_LE(onServer, 5);
}

// Two desks on the server edit the same things. Whatever one saves over
// the other's committed change stops and names it; a row the other is
// saving right now is refused at once; after the user's answer his save
// goes through and keeps what he did not touch.
TEST_F(ServerTest, TwoDesksNeverOverwriteEachOtherSilently)
{
    const QString demo = demoOnServer();
    TDB desk;
    InstallCatalogue(desk);
    DB = &desk;
    desk.IniFileName = iniFor(demo);
    desk.Connect();
    desk.Login("admin", "velmarix");
    desk.Init();
    TDB other;
    other.IniFileName = desk.IniFileName;
    other.Connect();
    auto otherRuns = [&](const QString &sql, bool commit = true) {
        if (!other.ibtrc->InTransaction())
            other.StartTransaction();
        std::unique_ptr<TIBSQL> q(other.CreateIBSQLC());
        q->SetText(sql);
        q->ExecQuery();
        q->Close();
        if (commit)
            other.CommitTransaction();
    };
    auto stored = [&](const QString &sql) {
        desk.RestartReadTransaction();
        std::unique_ptr<TIBSQL> q(desk.CreateIBSQLS());
        q->SetText(sql);
        q->ExecQuery();
        const Variant v = q->Fields(0).Value();
        q->Close();
        return v;
    };
    auto post = [&](TAtr &a) {
        TWriteTransaction tr(desk);
        a.Post();
        tr.Commit();
        a.SetModifiedFalse();
    };

    // A card of a client: both change the name, the other also the phone.
    TObj *client = desk.ObjList->GetObjByTable("CLIENT");
    const int id = stored("select min(CLIENT_ID) from CLIENT").toInt();
    const QString byId = QStringLiteral(" where CLIENT_ID = %1").arg(id);
    const QString where = " from CLIENT" + byId;
    TAtr card;
    card.SetObj(client);
    for (int i = 0; i < card.Count(); ++i)
        card[i]->ForCard = true;
    card.SetRecId(id);
    card.CheckChangedSinceRead = true;
    card.GetByField("CLIENT_NAME")->SetValue("Имя с первого места");
    otherRuns("update CLIENT set CLIENT_NAME = 'Имя со второго места', CLIENT_PHONE = '+7 222'" + byId);
    std::vector<TChangedField> changed;
    try {
        post(card);
        FAIL() << "saved over the other desk's change";
    } catch (const EChangedSinceRead &e) {
        changed = e.Fields;
        EXPECT_TRUE(e.Message().endsWith("\": сейчас «Имя со второго места», у вас «Имя с первого места»"))
            << e.Message().toStdString();
    }
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(stored("select CLIENT_NAME" + where), Variant("Имя со второго места"));
    card.AcceptChanges(changed, true);
    post(card);
    EXPECT_EQ(stored("select CLIENT_NAME" + where), Variant("Имя с первого места"));
    EXPECT_EQ(stored("select CLIENT_PHONE" + where), Variant("+7 222"));

    // The other desk is saving the row right now: refused at once, and once
    // he has committed the change is named.
    card.GetByField("CLIENT_NAME")->SetValue("Третье имя");
    otherRuns("update CLIENT set CLIENT_NAME = 'Четвёртое имя'" + byId, false);
    try {
        post(card);
        FAIL() << "no lock conflict";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::LockConflict) << ExceptionFullText(e).toStdString();
    } catch (const std::exception &e) {
        ADD_FAILURE() << ExceptionFullText(e).toStdString();
    }
    other.CommitTransaction();
    EXPECT_THROW(post(card), EChangedSinceRead);
    EXPECT_EQ(stored("select CLIENT_NAME" + where), Variant("Четвёртое имя"));

    // Shipments of one product from both desks: the second is built on what
    // the first has shipped since, and stops.
    TObj *deal = desk.ObjList->GetObjByTable("DEAL");
    const int dealId = stored("select min(DEAL_ID) from DEAL").toInt();
    const int prodLine =
        stored(QStringLiteral("select min(DEALPROD_ID) from DEALPROD where DEAL_ID = %1").arg(dealId)).toInt();
    const Variant shipped =
        stored(QStringLiteral("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = %1").arg(prodLine));
    otherRuns(
        QStringLiteral("update DEALPROD set DEALPROD_SHPD = coalesce(DEALPROD_SHPD, 0) + 1 where DEALPROD_ID = %1")
            .arg(prodLine));
    TAtr ship;
    ship.SetObj(desk.ObjList->GetObjByTable("DEALSHIP"));
    ship.SetDefaultValues(deal->ChildList.GetBySId("DealShip"), dealId);
    ship.GetByField("DEALSHIP_DATE")->SetValue(QDate(2025, 3, 3));
    const long shipsBefore = stored("select count(*) from DEALSHIP").toInt();
    EXPECT_THROW(PostDealShipment(ship, {{prodLine, Variant(1), shipped, QStringLiteral("Товар")}}), EDealProdChanged);
    EXPECT_EQ(stored("select count(*) from DEALSHIP").toInt(), shipsBefore);

    // Rights: the other administrator gives a group another level first.
    const Variant ivanov = stored("select USR_ID from USR where USR_LOGIN = 'ivanov'");
    const Variant sales = stored("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'");
    TUOA uoa, read;
    uoa.Load(ivanov.toInt(), deal->Id());
    read.Load(ivanov.toInt(), deal->Id());
    const std::vector<TDetAcc> dets = LoadDetAcc(uoa.Id());
    TDetAcc det;
    for (const TDetAcc &d : dets)
        if (!d.User && d.Id == sales)
            det = d;
    ASSERT_FALSE(det.RecId.isNull());
    det.ReadAcc = det.Acc;
    det.Acc = aEdit;
    otherRuns(QStringLiteral("update UGA set ACC_ID = %1 where UGA_ID = %2")
                  .arg(desk.AccToCode(aFull).toString(), det.RecId.toString()));
    EXPECT_THROW(SaveUsrObjAcc(uoa, {det}, &read), EAccChangedSinceRead);
    EXPECT_EQ(desk.CodeToAcc(stored("select ACC_ID from UGA where UGA_ID = " + det.RecId.toString())), aFull);

    other.Disconnect();
    desk.Deinit();
    desk.Disconnect();
    DB = nullptr;
}

// Desks on a server log in as the engine's users of their logins: an
// ordinary desk does a non-administrator's day through the program's own
// code and changes no structure; an administrator's desk changes the
// structure through the schema code the configurator uses. A backup on the
// server restores into a database the check agrees with.
TEST_F(ServerTest, DeskUsersOnTheServerAndTheEngineBackup)
{
    const QString demo = demoOnServer();
    TServerUsersOptions o;
    o.DatabaseName = demo;
    o.Params = params();
    for (const char *l : {"admin", "ivanov", "petrova", "sidorov"})
        o.Passwords.insert(QString::fromLatin1(l), QStringLiteral("velmarix"));
    SetUpServerUsers(o);

    // A desk's client.ini names the database only.
    const QString ini = [&] {
        const QString path = FreshTestPath(".ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=" + demo.toUtf8() + "\n");
        return path;
    }();
    auto ddl = [](TDB &s, const QString &sql) {
        return errorText([&] {
            TWriteTransaction tr(s);
            std::unique_ptr<TIBSQL> q(s.CreateIBSQLC());
            q->SetText(sql);
            q->ExecQuery();
            tr.Commit();
        });
    };

    // An ordinary desk: a non-administrator's day, and no structure change.
    {
        TDB desk;
        InstallCatalogue(desk);
        DB = &desk;
        desk.IniFileName = ini;
        desk.Connect("ivanov", "velmarix");
        EXPECT_EQ(Scalar(desk, "select trim(current_role) from RDB$DATABASE").toString(), "VMX_USER");
        // He reads and writes the business tables through their read views.
        EXPECT_EQ(desk.DataTable("DEAL"), ReadViewName("DEAL"));
        EXPECT_EQ(desk.DataTable("USR"), "USR");
        desk.Login("ivanov", "velmarix");
        desk.Init();
        TObj *deal = desk.ObjList->GetObjByTable("DEAL");
        deal->ReadAcc();
        TSQL sel;
        sel.SetObj(deal);
        TTbl tbl;
        tbl.LoadByUser(deal, nullptr, desk.CurrentUserId, true);
        sel.AddTbl(&tbl);
        std::unique_ptr<TIBSQL> q(desk.CreateIBSQLS());
        q->SetText(sel.GetSelectSQL());
        sel.SetParams(*q);
        q->ExecQuery();
        EXPECT_FALSE(q->Eof());
        q->Close();
        // A new deal of his, saved through the record set.
        TAtr a;
        a.SetObj(deal);
        a.SetDefaultValues();
        a.GetByField("DEAL_NUM")->SetValue("С-СЕРВЕР/1");
        a.GetByField("DEAL_DATE")->SetValue(QDate(2026, 12, 14));
        a.GetByField("CLIENT_ID")->SetValue(Scalar(desk, "select min(CLIENT_ID) from " + desk.DataTable("CLIENT")));
        a.GetByField("CURR_ID")->SetValue(Scalar(desk, "select min(CURR_ID) from " + desk.DataTable("CURR")));
        {
            TWriteTransaction tr(desk);
            a.Post();
            tr.Commit();
        }
        EXPECT_EQ(Scalar(desk, "select count(*) from " + desk.DataTable("DEAL") + " where DEAL_NUM = 'С-СЕРВЕР/1'"),
                  Variant(1));
        // A payment spread over a demo deal's products and a shipment: rows
        // whose triggers keep the sums of other tables.
        // One of his own deals: a payment is a change of the deal.
        const int dealId = Scalar(desk, QStringLiteral("select min(DEAL_ID) from %1 where USR_ID = %2")
                                            .arg(desk.DataTable("DEAL"))
                                            .arg(desk.CurrentUserId))
                               .toInt();
        const int line = Scalar(desk, QStringLiteral("select min(DEALPROD_ID) from %1 where DEAL_ID = %2")
                                          .arg(desk.DataTable("DEALPROD"))
                                          .arg(dealId))
                             .toInt();
        const Variant paidBefore =
            Scalar(desk, QStringLiteral("select coalesce(DEALPROD_PAID, 0) from %1 where DEALPROD_ID = %2")
                             .arg(desk.DataTable("DEALPROD"))
                             .arg(line));
        TAtr pay;
        pay.SetObj(desk.ObjList->GetObjByTable("DEALPAYM"));
        pay.SetDefaultValues(deal->ChildList.GetBySId("DealPaym"), dealId);
        pay.GetByField("DEALPAYM_DATE")->SetValue(QDate(2026, 12, 14));
        pay.GetByField("DEALPAYM_SUM")->SetValue(Variant(1.0));
        PostDealPayment(pay, {{line, 100, 100, Variant(), QString()}});
        EXPECT_EQ(Scalar(desk, QStringLiteral("select coalesce(DEALPROD_PAID, 0) - %1 from %3 where DEALPROD_ID = %2")
                                   .arg(paidBefore.toString(QLocale::c()))
                                   .arg(line)
                                   .arg(desk.DataTable("DEALPROD")))
                      .toFloat(),
                  1.0);
        desk.Deinit();
        desk.Disconnect();
        // Shipments and products are Petrova's work, at her own desk.
        TDB head;
        InstallCatalogue(head);
        DB = &head;
        head.IniFileName = ini;
        head.Connect("petrova", "velmarix");
        head.Login("petrova", "velmarix");
        head.Init();
        TObj *hdeal = head.ObjList->GetObjByTable("DEAL");
        for (const char *t : {"DEAL", "DEALSHIP", "PRODSHIP", "PROD"})
            head.ObjList->GetObjByTable(t)->ReadAcc();
        TAtr ship;
        ship.SetObj(head.ObjList->GetObjByTable("DEALSHIP"));
        ship.SetDefaultValues(hdeal->ChildList.GetBySId("DealShip"), dealId);
        ship.GetByField("DEALSHIP_DATE")->SetValue(QDate(2026, 12, 14));
        PostDealShipment(ship, {{line, Variant(1.0), Variant(), QString()}});
        // A product moved to another group of the tree.
        TObj *prod = head.ObjList->GetObjByTable("PROD");
        const int prodId = Scalar(head, "select min(PROD_ID) from " + head.DataTable("PROD")).toInt();
        const int group = Scalar(head, "select max(PRODGRP_ID) from PRODGRP").toInt();
        MoveRecordToGroup(prod, prodId, group);
        EXPECT_EQ(
            Scalar(
                head,
                QStringLiteral("select PRODGRP_ID from %1 where PROD_ID = %2").arg(head.DataTable("PROD")).arg(prodId))
                .toInt(),
            group);
        head.Deinit();
        head.Disconnect();
        DB = &desk;
        desk.Connect("ivanov", "velmarix");
        for (const QString &sql :
             {QStringLiteral("create table STRAY (ID integer)"), QStringLiteral("drop table DEALSHIP"),
              QStringLiteral("alter table CLIENT add STRAY integer"), QStringLiteral("create sequence STRAY_ID"),
              // The version row is the admin tool's: a desk that changed it
              // would lock every desk out.
              QStringLiteral("update DBVER set DBVER_NUM = DBVER_NUM + 1"), QStringLiteral("delete from DBVER")}) {
            const QString error = ddl(desk, sql);
            EXPECT_TRUE(error.startsWith("Пользователю базы данных, под которым работает это рабочее место, это "
                                         "действие не разрешено."))
                << sql.toStdString() << ": " << error.toStdString();
            EXPECT_TRUE(error.contains("no privilege") || error.contains("no permission")) << error.toStdString();
        }
        EXPECT_EQ(Scalar(desk, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME in ('STRAY', 'DEALSHIP')"),
                  Variant(1));
        desk.Disconnect();
        DB = nullptr;
    }

    // An administrator's desk: a new table with its key, sequence and a link
    // to an existing one, a column on an existing table, and back.
    {
        TDB admin;
        InstallCatalogue(admin);
        DB = &admin;
        admin.IniFileName = ini;
        admin.Connect("admin", "velmarix");
        EXPECT_EQ(Scalar(admin, "select trim(current_role) from RDB$DATABASE").toString(), "RDB$ADMIN");
        admin.Login("admin", "velmarix");
        EXPECT_EQ(ddl(admin, "create table STRAY (ID integer not null primary key, CLIENT_ID integer "
                             "references CLIENT (CLIENT_ID))"),
                  "<no error>");
        EXPECT_EQ(ddl(admin, "alter table CLIENT add STRAY_NOTE varchar(10)"), "<no error>");
        EXPECT_EQ(ddl(admin, "alter table CLIENT drop STRAY_NOTE"), "<no error>");
        EXPECT_EQ(ddl(admin, "drop table STRAY"), "<no error>");
        {
            TWriteTransaction tr(admin);
            CreateTable(admin, "STRAY2", "STRAY2_ID");
            tr.Commit();
        }
        admin.Disconnect();
        DB = nullptr;
    }
    // A table the administrators' desk made outside the catalogue has its
    // guard at once: only administrators write it.
    {
        TDB desk;
        desk.IniFileName = ini;
        desk.Connect("ivanov", "velmarix");
        EXPECT_TRUE(ddl(desk, "insert into STRAY2 (STRAY2_ID) values (next value for STRAY2_ID)")
                        .contains("только администратор"));
        desk.Disconnect();
    }

    // The engine's backup on the server, restored next to it, checked.
    const QString dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
    const QString fbk = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fbk");
    const QString restored =
        host + ":" + QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
    BackupDatabase(demo, params(), fbk);
    RestoreDatabase(fbk, restored, params(), false);
    demoCopies << restored;
    {
        TDB r;
        r.IniFileName = iniFor(restored);
        r.Connect();
        // STRAY2 was made outside the catalogue: the only disagreements.
        for (const QString &m : CatalogueSchemaMismatches(r))
            EXPECT_TRUE(m.contains("STRAY2")) << m.toStdString();
        EXPECT_EQ(Scalar(r, "select count(*) from DEAL where DEAL_NUM = 'С-СЕРВЕР/1'"), Variant(1));
        r.Disconnect();
    }
    // A second restore onto the same name is refused without replace.
    EXPECT_THROW(RestoreDatabase(fbk, restored, params(), false), EIBError);
}

}  // namespace
