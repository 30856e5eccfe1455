// Runs against a real Firebird server on this machine. The test script
// starts the server and passes its address and SYSDBA password in
// VELMARIX_FB_SERVER / VELMARIX_FB_PASSWORD; VELMARIX_FB_SERVER_UNAVAILABLE
// carries the reason when the server could not be installed.
#include "db/tdb.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUuid>

namespace {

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
        const QString dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
        connStr = host + QLatin1Char(':') + QDir(dir).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + ".fdb");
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
        if (!created)
            return;
        TIBDatabase d;
        d.DatabaseName = connStr;
        d.Params = params();
        d.Open();
        d.DropDatabase();
    }

    QStringList params() const
    {
        return {"user_name=SYSDBA", "password=" + password, "lc_ctype=UTF8"};
    }

    QString iniFor(const QString &db)
    {
        const QString path = FreshTestPath(".ini");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("[DataBase]\nDataBaseName=" + db.toUtf8() + "\nuser_name=SYSDBA\npassword=" + password.toUtf8() + "\n");
        return path;
    }

    QString host, password, connStr;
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
        EXPECT_EQ(e.kind(), EIBError::Kind::AlreadyOpened)
            << ExceptionFullText(e).toStdString();
    }
    held.Close();
}

} // namespace
