// SIGTERM and SIGINT end the real program in order: exit code 0, the
// database closed and intact.

#include "appfixture.h"
#include "db/ibsql.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

namespace {

// Whether process PID has FILE open.
bool HasOpen(qint64 pid, const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

struct TQuitCase {
    const char *What;
    int Signal;
    const char *Password;  // a wrong one leaves the error box over the login dialog
};

TEST(QuitSignals, TheProgramEndsInOrder)
{
    const std::vector<TQuitCase> cases = {
        {"SIGTERM while logged in", SIGTERM, "velmarix"},
        {"SIGINT while logged in", SIGINT, "velmarix"},
        {"SIGTERM over the error box of a failed login", SIGTERM, "wrong"},
    };
    for (const TQuitCase &c : cases) {
        SCOPED_TRACE(c.What);
        // The program reads client.ini next to itself: a copy of it in a
        // folder of its own.
        const QString dir = FreshTestPath(QStringLiteral(".d"));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString exe = dir + QStringLiteral("/velmarix");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELMARIX_EXE), exe));
        const QString base = CopyTemplateDatabase();
        ASSERT_TRUE(QFile::copy(WriteClientIni(base), dir + QStringLiteral("/client.ini")));

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMARIX_LOGIN"), QStringLiteral("admin"));
        env.insert(QStringLiteral("VELMARIX_PASSWORD"), QString::fromLatin1(c.Password));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(exe, {});
        ASSERT_TRUE(p.waitForStarted(10000));
        // Attached: the database client and its engine are running.
        ASSERT_TRUE(WaitFor([&] { return HasOpen(p.processId(), base); }, 60000)) << "never attached";
        if (QLatin1String(c.Password) != QLatin1String("velmarix")) {
            // The failed login detaches again and shows its error box.
            ASSERT_TRUE(WaitFor([&] { return !HasOpen(p.processId(), base); }, 60000)) << "never detached";
        }
        QThread::msleep(300);
        ASSERT_EQ(::kill(pid_t(p.processId()), c.Signal), 0);
        const bool ended = p.waitForFinished(15000);
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        EXPECT_TRUE(ended) << "still running after the signal";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);

        // The file is free and sound.
        TIBDatabase db;
        db.DatabaseName = base;
        db.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")};
        ASSERT_NO_THROW(db.Open());
        TIBTransaction tr(&db);
        tr.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
        tr.StartTransaction();
        TIBSQL q(&db, &tr);
        q.SetText(QStringLiteral("select count(*) from USR"));
        q.ExecQuery();
        EXPECT_GT(q.Fields(0).AsInteger(), 0);
        q.Close();
        tr.Commit();
        db.Close();
        QFile::remove(base);
        QDir(dir).removeRecursively();
    }
}

}  // namespace
