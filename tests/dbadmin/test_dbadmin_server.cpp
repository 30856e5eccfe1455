// Backup, restore and create-db on the real Firebird server on 127.0.0.1
// (started by scripts/fbserver.sh, which exports VELMARIX_FB_SERVER,
// VELMARIX_FB_PASSWORD and VELMARIX_FB_SERVER_DIR): the server cannot rename
// files, and a broken backup must still never take a database's place.

#include "db/services.h"
#include "dbadmin/dbadmin.h"
#include "dbcreate/dbcreate.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <memory>
#include <vector>

namespace {

struct TRun {
    int Code;
    QString Out, Err;
};

class ServerAdmin : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = qEnvironmentVariable("VELMARIX_FB_SERVER_UNAVAILABLE");
        if (!reason.isEmpty())
            GTEST_SKIP() << "Firebird server could not be installed: " << reason.toStdString();
        host = qEnvironmentVariable("VELMARIX_FB_SERVER");
        password = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
        if (host.isEmpty())
            GTEST_SKIP() << "no Firebird server configured: source scripts/fbserver.sh first";
        dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
        prefix = "adm-" + QUuid::createUuid().toString(QUuid::Id128).left(12);
    }
    void TearDown() override
    {
        // Every file of this test: databases dropped through the server,
        // the rest removed.
        for (const QString &f : QDir(dir).entryList({prefix + "*"}, QDir::Files)) {
            const QString path = QDir(dir).filePath(f);
            if (f.endsWith(".fbk")) {
                QFile::remove(path);
                continue;
            }
            try {
                TIBDatabase d;
                d.DatabaseName = host + ":" + path;
                d.Params = params();
                d.Open();
                d.DropDatabase();
            } catch (const std::exception &) {
            }
            // A file of this test's user the server could not unlink.
            QFile::remove(path);
        }
    }

    QStringList params() const { return {"user_name=SYSDBA", "password=" + password}; }
    QString path(const QString &AName) const { return QDir(dir).filePath(prefix + AName); }
    QString remote(const QString &AName) const { return host + ":" + path(AName); }

    TRun Admin(const QStringList &AArgs)
    {
        QProcess p;
        p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE),
                AArgs + QStringList{"--user", "SYSDBA", "--db-password", password});
        p.closeWriteChannel();
        p.waitForFinished(300000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // A file the server may read.
    void Put(const QString &AName, const QByteArray &AData)
    {
        QFile f(path(AName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AData);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther
                         | QFile::WriteOther);
    }

    // The demo database on the server, made by the server (its files are
    // the server's user's, as a database the server created), and its
    // backup there.
    void MakeLive()
    {
        const QString tpl = qEnvironmentVariable("VELMARIX_TEMPLATE_DB");
        QFile f(tpl);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        Put("seed.fdb", f.readAll());
        BackupDatabase(remote("seed.fdb"), params(), path("good.fbk"));
        RestoreDatabase(path("good.fbk"), remote("live.fdb"), params(), false);
    }

    int Users(const QString &ADb)
    {
        TIBDatabase d;
        d.DatabaseName = ADb;
        d.Params = params();
        d.Open();
        TIBTransaction t(&d);
        t.StartTransaction();
        TIBSQL q(&d, &t);
        q.SetText("select count(*) from USR");
        q.ExecQuery();
        const int n = q.Fields(0).AsInteger();
        q.Close();
        t.Commit();
        d.Close();
        return n;
    }

    QStringList Leftovers() const
    {
        QStringList out;
        for (const QString &f : QDir(dir).entryList({prefix + "*"}, QDir::Files))
            if (f.contains(".restoring-") || f.contains(".verify-") || f.contains(".check-"))
                out << f;
        return out;
    }

    QString host, password, dir, prefix;
};

TEST_F(ServerAdmin, ABrokenBackupNeverTakesTheLiveDatabasesPlace)
{
    MakeLive();
    const int users = Users(remote("live.fdb"));
    ASSERT_GT(users, 0);
    const QByteArray good = [&] {
        QFile f(path("good.fbk"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_GT(good.size(), 100000);
    QByteArray flipped = good;
    flipped[30] = char(flipped[30] ^ 0x10);
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"not a backup", QByteArray("plain text, no backup\n").repeated(100)},
        {"truncated", good.left(100000)},
        {"flipped bit", flipped},
    };
    for (const auto &[what, data] : cases) {
        SCOPED_TRACE(what);
        Put("bad.fbk", data);
        const TRun plain = Admin({"restore", path("bad.fbk"), remote("new.fdb")});
        EXPECT_EQ(plain.Code, 1) << plain.Out.toStdString();
        EXPECT_TRUE(plain.Err.startsWith("Ошибка: ")) << plain.Err.toStdString();
        EXPECT_FALSE(QFile::exists(path("new.fdb")));

        const TRun replace = Admin({"restore", path("bad.fbk"), remote("live.fdb"), "--replace"});
        EXPECT_EQ(replace.Code, 1) << replace.Out.toStdString();
        EXPECT_TRUE(QFile::exists(path("live.fdb")));
        EXPECT_EQ(Users(remote("live.fdb")), users);
        EXPECT_EQ(Leftovers(), QStringList());
    }
    // The good backup replaces it, and nothing is left beside.
    const TRun ok = Admin({"restore", path("good.fbk"), remote("live.fdb"), "--replace"});
    EXPECT_EQ(ok.Code, 0) << ok.Err.toStdString();
    EXPECT_EQ(Users(remote("live.fdb")), users);
    EXPECT_EQ(Leftovers(), QStringList());
    // Into a new database too.
    const TRun fresh = Admin({"restore", path("good.fbk"), remote("new.fdb")});
    EXPECT_EQ(fresh.Code, 0) << fresh.Err.toStdString();
    EXPECT_EQ(Users(remote("new.fdb")), users);
}

// The server's engine is never given a backup this machine has not restored
// and checked first: read by the server, a backup that ends early made it
// write its next-volume prompt into its own security database.
TEST(ServerBackupCheck, OnlyBackupsThisMachineCanReadGoToAServer)
{
    for (const char *local : {"localhost", "127.0.0.1", "127.0.1.1", "::1"})
        EXPECT_TRUE(IsLocalHost(local)) << local;
    for (const char *remote : {"db.example.org", "192.0.2.10", "10.0.0.1"})
        EXPECT_FALSE(IsLocalHost(remote)) << remote;
    try {
        CheckBackupBeforeServer("/srv/backups/base.fbk", "db.example.org", {});
        ADD_FAILURE() << "a backup on another machine was passed on unchecked";
    } catch (const ExceptionPos &e) {
        EXPECT_TRUE(e.Message().contains("на другой машине")) << e.Message().toStdString();
    }
    const QString missing = FreshTestPath(".fbk");
    try {
        CheckBackupBeforeServer(missing, "127.0.0.1", {});
        ADD_FAILURE() << "a backup this machine cannot read was passed on unchecked";
    } catch (const ExceptionPos &e) {
        EXPECT_TRUE(e.Message().contains("не найден")) << e.Message().toStdString();
    }
}

// The second step fails (the server may not recreate a file another user
// owns): the engine has emptied the target by then, and the checked copy
// beside it is kept and named.
TEST_F(ServerAdmin, WhenTheReplaceFailsTheCheckedCopyIsKeptAndNamed)
{
    MakeLive();
    const int users = Users(remote("live.fdb"));
    const QString tpl = qEnvironmentVariable("VELMARIX_TEMPLATE_DB");
    QFile f(tpl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Put("foreign.fdb", f.readAll());  // this test's user's file, not the server's
    const TRun r = Admin({"restore", path("good.fbk"), remote("foreign.fdb"), "--replace"});
    if (r.Code == 0)
        GTEST_SKIP() << "the server could replace a file of this test's user here";
    EXPECT_EQ(r.Code, 1);
    const QStringList kept = Leftovers();
    ASSERT_EQ(kept.size(), 1) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(path(kept[0].mid(prefix.size())))) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("Проверенная восстановленная база сохранена")) << r.Err.toStdString();
    const QString copy = host + ":" + QDir(dir).filePath(kept[0]);
    EXPECT_EQ(VerifyDatabase(copy, params()).Users, users);
}

// create-db killed half way on the server leaves a database whose DBVER is
// not ready; the retry drops it and builds it again.
TEST_F(ServerAdmin, AKilledCreateDbIsBuiltAgainByItsRetry)
{
    QProcess p;
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), {"create-db", remote("killed.fdb"), "--demo", "--rows", "300000",
                                                    "--user", "SYSDBA", "--db-password", password});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForReadyRead(60000));
    // Killed once it writes the bulk rows: everything before is committed.
    QByteArray out;
    while (!out.contains("300000") && p.state() == QProcess::Running) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
    }
    ASSERT_EQ(p.state(), QProcess::Running) << out.toStdString();
    QThread::msleep(300);
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished();
    ASSERT_TRUE(QFile::exists(path("killed.fdb")));
    try {
        VerifyDatabase(remote("killed.fdb"), params());
        ADD_FAILURE() << "a half-built database passed the check";
    } catch (const ExceptionPos &e) {
        EXPECT_TRUE(e.Message().contains("не было закончено")) << e.Message().toStdString();
    }
    // The server ends the killed client's connection once its statement has
    // run; until then the retry says so and changes nothing.
    TRun retry{1, {}, {}};
    for (int i = 0; i < 120; ++i) {
        retry = Admin({"create-db", remote("killed.fdb")});
        if (retry.Code == 0)
            break;
        ASSERT_TRUE(retry.Err.contains("ещё используется")) << retry.Err.toStdString();
        QThread::msleep(500);
    }
    EXPECT_EQ(retry.Code, 0) << retry.Err.toStdString();
    EXPECT_TRUE(retry.Out.contains("создание не было закончено")) << retry.Out.toStdString();
    EXPECT_NO_THROW(VerifyDatabase(remote("killed.fdb"), params()));
}

TEST_F(ServerAdmin, ADatabaseInUseIsNotReplaced)
{
    MakeLive();
    TIBDatabase other;
    other.DatabaseName = remote("live.fdb");
    other.Params = params();
    other.Open();
    const TRun r = Admin({"restore", path("good.fbk"), remote("live.fdb"), "--replace"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("используется")) << r.Err.toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
    other.Close();
}

TEST_F(ServerAdmin, BackupNeverOverwritesAServerDatabase)
{
    MakeLive();
    const QString tpl = qEnvironmentVariable("VELMARIX_TEMPLATE_DB");
    QFile f(tpl);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    Put("other.fdb", f.readAll());
    const int users = Users(remote("other.fdb"));
    for (const QStringList &extra : {QStringList{}, QStringList{"--force"}}) {
        const TRun r = Admin(QStringList{"backup", remote("live.fdb"), path("other.fdb")} + extra);
        EXPECT_EQ(r.Code, 2) << r.Out.toStdString();
        EXPECT_TRUE(r.Err.contains("база данных")) << r.Err.toStdString();
        EXPECT_EQ(Users(remote("other.fdb")), users);
    }
    // An existing backup: only with --force.
    const TRun refused = Admin({"backup", remote("live.fdb"), path("good.fbk")});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains("--force")) << refused.Err.toStdString();
    const TRun forced = Admin({"backup", remote("live.fdb"), path("good.fbk"), "--force", "--verify"});
    EXPECT_EQ(forced.Code, 0) << forced.Err.toStdString();
    EXPECT_TRUE(forced.Out.contains("Копия проверена")) << forced.Out.toStdString();
    EXPECT_EQ(Leftovers(), QStringList());
}

// A database whose creation stopped half way (its DBVER not ready) is built
// again by a retry of create-db; a finished one is refused.
TEST_F(ServerAdmin, CreateDbRebuildsAHalfBuiltDatabase)
{
    const TRun first = Admin({"create-db", remote("made.fdb")});
    ASSERT_EQ(first.Code, 0) << first.Err.toStdString();
    const TRun refused = Admin({"create-db", remote("made.fdb")});
    EXPECT_EQ(refused.Code, 1);  // as for a local file that exists
    EXPECT_TRUE(refused.Err.contains("уже существует")) << refused.Err.toStdString();
    {
        TIBDatabase d;
        d.DatabaseName = remote("made.fdb");
        d.Params = params();
        d.Open();
        TIBTransaction t(&d);
        t.Params = {"write", "read_committed", "rec_version", "nowait"};
        t.StartTransaction();
        TIBSQL q(&d, &t);
        q.SetText("update DBVER set DBVER_READY = 0");
        q.ExecQuery();
        q.SetText("delete from UUA");
        q.ExecQuery();
        t.Commit();
        d.Close();
    }
    const TRun again = Admin({"create-db", remote("made.fdb")});
    EXPECT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_TRUE(again.Out.contains("создание не было закончено")) << again.Out.toStdString();
    EXPECT_EQ(Admin({"check", remote("made.fdb")}).Code, 0);
    EXPECT_NO_THROW(VerifyDatabase(remote("made.fdb"), params()));
}

}  // namespace
