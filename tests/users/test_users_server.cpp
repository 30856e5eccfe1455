// The users' changes on a database on the Firebird server of this machine
// (started by scripts/fbserver.sh, which passes VELMARIX_FB_SERVER,
// VELMARIX_FB_PASSWORD and VELMARIX_FB_SERVER_DIR): each change does the
// same to the engine's user of the login, in the same transaction.

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/logins.h"
#include "db/tdb.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"
#include "support/testdb.h"
#include "users/engineusers.h"
#include "users/ownpassword.h"
#include "users/users.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

#include <memory>

namespace {

class UsersServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const TTestServer server = TestServer();
        if (!server.SkipReason.isEmpty())
            GTEST_SKIP() << server.SkipReason.toStdString();
        host = server.Host;
        password = server.SysdbaPassword;
        connStr = CopyTemplateToServer(server);
        file = connStr.mid(host.size() + 1);
        suffix = QUuid::createUuid().toString(QUuid::Id128).left(8);

        db = std::make_unique<TDB>();
        InstallCatalogue(*db);
        DB = db.get();
        db->IniFileName = FreshTestPath(".ini");
        QFile ini(db->IniFileName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DataBase]\nDataBaseName=" + connStr.toUtf8() + "\nuser_name=SYSDBA\npassword=" + password.toUtf8()
                  + "\n");
        ini.close();
        db->Connect();
        ASSERT_TRUE(db->OnServer());
        // Every database has the role the server's set-up gives every user
        // of the program.
        ASSERT_EQ(
            scalar("select count(*) from RDB$ROLES where RDB$ROLE_NAME = :P", Variant(QString::fromLatin1(kUserRole)))
                .toInt(),
            1);
        db->Init();
        db->Login("admin", "velmarix");
        users = std::make_unique<TUsers>(*db);
        users->Load();
    }

    void TearDown() override
    {
        users.reset();
        if (db) {
            for (const QString &login : std::as_const(made))
                try {
                    if (engineUser(login))
                        exec(QStringLiteral("drop user %1").arg(EngineUserName(login)));
                } catch (const std::exception &e) {
                    ADD_FAILURE() << "engine user " << login.toStdString() << " left behind: " << e.what();
                }
            if (db->Inited)
                db->Deinit();
            db->Disconnect();
            DB = nullptr;
            db.reset();
            TIBDatabase d;
            d.DatabaseName = connStr;
            d.Params = {"user_name=SYSDBA", "password=" + password, "lc_ctype=UTF8"};
            d.Open();
            d.DropDatabase();
        }
    }

    void exec(const QString &sql)
    {
        TWriteTransaction tr(*db);
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
        q->ParamCheck = false;
        q->SetText(sql);
        q->ExecQuery();
        tr.Commit();
    }
    Variant scalar(const QString &sql, const Variant &p = Variant::null())
    {
        db->RestartReadTransaction();
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText(sql);
        if (q->HasParam("P"))
            q->SetParam("P", p);
        const QList<VariantList> rows = FetchAllRows(*q);
        return rows.isEmpty() ? Variant::null() : rows.front().front();
    }
    bool engineUser(const QString &login)
    {
        TWriteTransaction tr(*db);
        const bool r = EngineUserExists(*db, login);
        tr.Commit();
        return r;
    }
    // Attaches as the engine's user of the login; empty when it may, else
    // the engine's refusal.
    QString attach(const QString &login, const QString &pass)
    {
        TIBDatabase d;
        d.DatabaseName = connStr;
        d.Params = {"user_name=" + EngineUserName(login), "password=" + pass, "lc_ctype=UTF8"};
        try {
            d.Open();
        } catch (const EIBError &e) {
            return e.ServerText().isEmpty() ? e.Message() : e.ServerText();
        }
        d.Close();
        return {};
    }
    QStringList rolesOf(const QString &login)
    {
        db->RestartReadTransaction();
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText("select trim(RDB$RELATION_NAME) from RDB$USER_PRIVILEGES where RDB$USER = :P and RDB$PRIVILEGE = "
                   "'M' order by 1");
        q->SetParam("P", EngineUserName(login));
        QStringList r;
        for (const VariantList &row : FetchAllRows(*q))
            r << row.front().toString();
        return r;
    }
    int add(const QString &login, bool admin = false)
    {
        made << login;
        TNewUser n;
        n.Login = login;
        n.Name = "Сервер " + login;
        n.GroupId = scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'").toInt();
        n.Admin = admin;
        n.Password = n.Repeat = "Start-pass'1";
        return users->Add(n);
    }

    QString host, password, file, connStr, suffix;
    QStringList made;  // logins whose engine users the test may have made
    std::unique_ptr<TDB> db;
    std::unique_ptr<TUsers> users;
};

TEST_F(UsersServerTest, EachChangeDoesTheSameToTheEnginesUser)
{
    const QString login = "srv_" + suffix;
    const int id = add(login);
    EXPECT_TRUE(engineUser(login));
    EXPECT_TRUE(scalar("select USR_PWHASH from USR where USR_ID = :P", id).isNull());
    // The password with its quote is the one that attaches.
    EXPECT_EQ(attach(login, "Start-pass'1"), "");
    EXPECT_NE(attach(login, "Start-pass1"), "");
    EXPECT_EQ(rolesOf(login), QStringList{"VMX_USER"});

    users->SetBlocked(id, true);
    EXPECT_NE(attach(login, "Start-pass'1"), "");
    users->SetBlocked(id, false);
    EXPECT_EQ(attach(login, "Start-pass'1"), "");

    users->SetPassword(id, "Second-pass-2", "Second-pass-2", false);
    EXPECT_EQ(attach(login, "Second-pass-2"), "");
    EXPECT_NE(attach(login, "Start-pass'1"), "");

    users->SetAdmin(id, true);
    EXPECT_EQ(rolesOf(login), (QStringList{"RDB$ADMIN", "VMX_USER"}));

    // A rename makes the new engine user with the typed password and the
    // old one's roles, and drops the old one.
    const QString renamed = "srv2_" + suffix;
    made << renamed;
    EXPECT_EQ(errorText([&] { users->Rename(id, renamed, "Сервер 2", "short", "short"); }).toStdString(),
              "Новый логин на сервере получает новый пароль. Пароль короче 8 символов.");
    EXPECT_FALSE(engineUser(renamed));
    users->Rename(id, renamed, "Сервер 2", "Third-pass-3", "Third-pass-3");
    EXPECT_FALSE(engineUser(login));
    EXPECT_TRUE(engineUser(renamed));
    EXPECT_EQ(attach(renamed, "Third-pass-3"), "");
    EXPECT_EQ(rolesOf(renamed), (QStringList{"RDB$ADMIN", "VMX_USER"}));
    EXPECT_TRUE(rolesOf(login).isEmpty());
    // Only the case of the login changes: the engine's user stays as it is.
    users->Rename(id, renamed.toUpper(), "Сервер 2");
    EXPECT_EQ(attach(renamed, "Third-pass-3"), "");

    users->Delete(id);
    EXPECT_FALSE(engineUser(renamed));
    EXPECT_TRUE(rolesOf(renamed).isEmpty());
    EXPECT_EQ(scalar("select count(*) from USR where USR_ID = :P", id).toInt(), 0);
}

// Every statement of an addition failing in turn, those after the engine's
// "create user" among them, leaves neither the row nor the engine's user.
TEST_F(UsersServerTest, AFailureAfterCreateUserLeavesNoEngineUser)
{
    const QString login = "srvf_" + suffix;
    made << login;
    const int before = scalar("select count(*) from USR").toInt();
    TNewUser n;
    n.Login = login;
    n.Name = "Сбой";
    n.GroupId = scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'").toInt();
    n.Admin = true;
    n.Password = n.Repeat = "Start-pass-1";
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { users->Add(n); },
        [&](int N) {
            EXPECT_FALSE(engineUser(login)) << "statement " << N;
            EXPECT_EQ(scalar("select count(*) from USR").toInt(), before) << "statement " << N;
            TUsers fresh(*db);
            fresh.Load();
            EXPECT_EQ(fresh.Rows(), users->Rows()) << "statement " << N;
        });
    // The key, the row, the engine's user, its two roles.
    EXPECT_EQ(statements, 5);
    EXPECT_TRUE(engineUser(login));
    EXPECT_EQ(attach(login, "Start-pass-1"), "");
}

// A user changes his own password on the server: the engine checks the old
// one, the new one attaches, and the flag is cleared, by the database's
// procedure when it has one, else on his row.
// A user sets his own password through his own connection, with the
// desks' role only: the engine's password changes, and his flag asking for
// a new one is cleared through the stored procedure (the row itself is the
// administrators').
TEST_F(UsersServerTest, OwnPasswordOnTheServer)
{
    const QString login = "own_" + suffix;
    const int id = add(login);
    users->SetMustChange(id, true);

    TDB desk;
    desk.ibdb->DatabaseName = connStr;
    desk.ibdb->Params = {"user_name=" + EngineUserName(login), "password=Start-pass'1", "lc_ctype=UTF8",
                         "sql_role_name=VMX_USER"};
    desk.ibdb->Open();
    desk.ibtrs->StartTransaction();
    desk.CurrentUserId = id;  // identified as the server's login does
    desk.CurrentUserMustChangePassword = true;
    EXPECT_EQ(errorText([&] { ChangeOwnPassword(desk, "wrong-pass", "Own-new-pass", "Own-new-pass"); }),
              "Старый пароль введён неверно.");
    // Directly, his row is not his to write.
    EXPECT_NE(errorText([&] {
                  TWriteTransaction tr(desk);
                  std::unique_ptr<TIBSQL> q(desk.CreateIBSQLC());
                  q->SetText("update USR set USR_PWCHANGE = 0 where USR_ID = " + QString::number(id));
                  q->ExecQuery();
                  tr.Commit();
              }),
              "");
    ChangeOwnPassword(desk, "Start-pass'1", "Own-new-pass", "Own-new-pass");
    EXPECT_FALSE(desk.CurrentUserMustChangePassword);
    desk.ibdb->Close();
    EXPECT_EQ(attach(login, "Own-new-pass"), "");
    EXPECT_NE(attach(login, "Start-pass'1"), "");
    EXPECT_EQ(scalar("select USR_PWCHANGE from USR where USR_ID = :P", id).toInt(), 0);
    EXPECT_TRUE(scalar("select USR_PWHASH from USR where USR_ID = :P", id).isNull());
}

// Connected to the server as another account (the server's administrator),
// "my password" is not changed: it would be that account's.
// A user of the server who is no login of this database (one of another
// database the server keeps) is refused as a wrong login at the connection,
// not by the first table his desk cannot read.
TEST_F(UsersServerTest, AServerUserWhoIsNoLoginHereIsRefusedAtTheConnection)
{
    const QString login = "vmxt_" + suffix.toLower();
    made << login;
    exec(QStringLiteral("create user %1 password 'Stranger-pass1'").arg(EngineUserName(login)));
    ASSERT_EQ(attach(login, "Stranger-pass1"), "");
    TDB desk;
    InstallCatalogue(desk);
    DB = &desk;
    desk.IniFileName = FreshTestPath(".ini");
    {
        QFile ini(desk.IniFileName);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[DataBase]\nDataBaseName=" + connStr.toUtf8() + "\n");
    }
    EXPECT_EQ(errorText([&] { desk.Connect(login, "Stranger-pass1"); }), "Неверный логин или пароль.");
    EXPECT_FALSE(desk.ibdb->Connected());
    // A login of the database still connects.
    DB = db.get();
    const QString known = "vmxk_" + suffix.toLower();
    add(known);
    DB = &desk;
    EXPECT_EQ(errorText([&] { desk.Connect(known, "Start-pass'1"); }), "<no error>");
    desk.Disconnect();
    DB = db.get();
}

TEST_F(UsersServerTest, OwnPasswordRefusedOnAnotherAccountsConnection)
{
    EXPECT_TRUE(errorText([&] {
                    ChangeOwnPassword(*db, "velmarix", "Another-pass1", "Another-pass1");
                }).startsWith("Это рабочее место подключено к серверу не под вашим логином"));
    TIBDatabase d;
    d.DatabaseName = connStr;
    d.Params = {"user_name=SYSDBA", "password=" + password, "lc_ctype=UTF8"};
    EXPECT_NO_THROW(d.Open());
    d.Close();
}

}  // namespace

// velmarix-admin passwd on a server whose rights the engine keeps sets the
// engine's user's password: a hash in the database would change nothing.
TEST_F(UsersServerTest, TheAdminToolSetsTheEnginesPassword)
{
    const QString login = "pw" + suffix;
    add(login);
    ASSERT_EQ(attach(login, "Start-pass'1"), "");
    const QStringList sysdba = {"user_name=SYSDBA", "password=" + password};
    SetLoginPassword(connStr, sysdba, login, "Tool-pass'2");
    EXPECT_EQ(attach(login, "Tool-pass'2"), "");
    EXPECT_NE(attach(login, "Start-pass'1"), "");
    EXPECT_TRUE(scalar("select USR_PWHASH from USR where USR_LOGIN = :P", login).isEmptyOrNull());

    EXPECT_THROW(SetLoginPassword(connStr, sysdba, "nobody" + suffix, "x-pass-long"), std::exception);
    EXPECT_FALSE(engineUser("nobody" + suffix));
}
