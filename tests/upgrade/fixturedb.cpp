/*
 * Turns the gzipped fixtures into scratch files, and restores backups by starting this same test
 * program again with a restore job in its environment. The child notices the job while static
 * variables are initialized, before any test runs, restores, and ends with code 0 on success, 1
 * when the restore throws, or 2 when the job is malformed. The parent waits for that child and
 * checks its exit code.
 */
#include "fixturedb.h"

#include "db/engine.h"
#include "db/services.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <exception>

namespace {

const char *const kRestoreJob = "VELMARIX_UPGRADE_FIXTURE_RESTORE";

// Started again with the job in its environment, the program restores and
// ends before any test runs.
const bool kRestoreChild = [] {
    // The job is "backup\ntarget", as RestoreBackupFile writes it.
    const QByteArray job = qgetenv(kRestoreJob);
    if (job.isEmpty())
        return false;
    const QList<QByteArray> parts = job.split('\n');
    // Stays 2 unless the job splits into exactly two parts.
    int code = 2;
    if (parts.size() == 2) {
        try {
            RestoreDatabase(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]),
                            {QStringLiteral("user_name=SYSDBA")}, false);
            code = 0;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            code = 1;
        }
    }
    EndEngineAndExit(code);
}();

QString Gunzip(const QString &AFile, const QString &ATarget)
{
    QProcess gz;
    // gzip -dc writes to stdout, which goes to ATarget.
    gz.setStandardOutputFile(ATarget);
    gz.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), QStringLiteral(VELMARIX_UPGRADE_DATA "/") + AFile});
    EXPECT_TRUE(gz.waitForFinished(60000));
    EXPECT_EQ(gz.exitCode(), 0) << AFile.toStdString();
    return ATarget;
}

}  // namespace

QString FixtureBackup(const QString &AName) { return Gunzip(AName, FreshTestPath(QStringLiteral(".fbk"))); }

QString RestoreFixture(const QString &AName)
{
    const QString fbk = FixtureBackup(AName);
    const QString path = RestoreBackupFile(fbk);
    // The unpacked backup is only needed for the restore.
    QFile::remove(fbk);
    return path;
}

QString RestoreBackupFile(const QString &ABackup)
{
    const QString fbk = ABackup;
    const QString path = FreshTestPath();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A newline separates the paths because the child splits on it.
    env.insert(QString::fromLatin1(kRestoreJob), fbk + QLatin1Char('\n') + path);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {});
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return path;
}

QString FixtureDatabaseFile(const QString &AName) { return Gunzip(AName, FreshTestPath()); }
