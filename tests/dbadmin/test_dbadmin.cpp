// Backup, restore and create-db on local files: a broken backup is never
// restored as a success nor put in a database's place, a backup never
// overwrites a database, a killed tool leaves nothing half made under the
// final name, and failures say what happened (a full disk, a read-only file)
// in Russian with the engine's text below.

#include "db/services.h"
#include "dbadmin/dbadmin.h"
#include "dbcreate/dbcreate.h"
#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <vector>

namespace {

struct TRun {
    int Code;
    QString Out, Err;
    bool Finished = true;
};

// Runs the tool; with AKEEPSTDIN its standard input stays open (a terminal
// nobody types into) and the run is given ATIMEOUTMS before it is killed.
TRun Admin(const QStringList &AArgs, bool AKeepStdin = false, int ATimeoutMs = 300000)
{
    QProcess p;
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), AArgs);
    if (!AKeepStdin)
        p.closeWriteChannel();
    TRun r{0, {}, {}};
    r.Finished = p.waitForFinished(ATimeoutMs);
    if (!r.Finished) {
        p.kill();
        p.waitForFinished();
    }
    r.Code = p.exitCode();
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray Digest(const QString &APath)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(&f);
    return h.result();
}

void WriteFile(const QString &APath, const QByteArray &AData)
{
    QFile f(APath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(AData);
}

QByteArray ReadFile(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Files of the folder whose names contain AWHAT (leftovers of a step).
QStringList FilesWith(const QString &ADir, const QString &AWhat)
{
    QStringList out;
    for (const QString &f : QDir(ADir).entryList(QDir::Files))
        if (f.contains(AWhat))
            out << f;
    return out;
}

int Users(const QString &ADb)
{
    std::unique_ptr<TDB> s = OpenSession(ADb);
    return Scalar(*s, "select count(*) from USR").toInt();
}

// The first line of the tool's error output is Russian (Cyrillic before any
// Latin letter) and the engine's text, when there is one, comes after it.
bool RussianFirst(const QString &AErr)
{
    const QString first = AErr.section(QLatin1Char('\n'), 0, 0);
    for (const QChar c : first) {
        if (c.script() == QChar::Script_Cyrillic)
            return true;
        if (c.script() == QChar::Script_Latin)
            return false;
    }
    return false;
}

QString TemplateBackup()
{
    static QString path;
    if (path.isEmpty()) {
        const QString db = CopyTemplateDatabase();
        path = FreshTestPath(".fbk");
        BackupDatabase(db, {}, path);
        QFile::remove(db);
    }
    return path;
}

// A database with many clients, so that a backup or a restore of it lasts
// long enough to be killed half way, and its backup.
struct TBig {
    QString Db, Backup;
};
const TBig &BigDatabase()
{
    static TBig big;
    if (big.Db.isEmpty()) {
        big.Db = CopyTemplateDatabase();
        {
            std::unique_ptr<TDB> s = OpenSession(big.Db);
            s->StartTransaction();
            FillBulkClients(*s, 400000);
            s->CommitTransaction();
        }
        big.Backup = FreshTestPath(".fbk");
        BackupDatabase(big.Db, {}, big.Backup);
    }
    return big;
}

// Starts the tool, waits until a file of the folder whose name contains
// AWATCH (or ATARGET) has grown past AMINBYTES, and kills the tool with
// SIGKILL. Returns false when the tool ended first.
bool KillHalfWay(const QStringList &AArgs, const QString &ADir, const QString &AWatch, qint64 AMinBytes)
{
    QProcess p;
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), AArgs);
    p.closeWriteChannel();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        if (p.state() == QProcess::NotRunning)
            return false;
        for (const QString &f : FilesWith(ADir, AWatch))
            if (QFileInfo(QDir(ADir).filePath(f)).size() >= AMinBytes) {
                ::kill(pid_t(p.processId()), SIGKILL);
                p.waitForFinished();
                return true;
            }
        QThread::msleep(5);
    }
    p.kill();
    p.waitForFinished();
    return false;
}

struct TBrokenBackup {
    const char *What;
    std::function<QString()> Make;
};

// Every way a backup can be broken that the tool meets.
std::vector<TBrokenBackup> BrokenBackups()
{
    return {
        {"not a backup",
         [] {
             const QString f = FreshTestPath(".fbk");
             WriteFile(f, QByteArray("this is a text file, not a backup\n").repeated(200));
             return f;
         }},
        {"truncated",
         [] {
             const QString f = FreshTestPath(".fbk");
             WriteFile(f, ReadFile(TemplateBackup()).left(100000));
             return f;
         }},
        {"flipped bit in the header",
         [] {
             QByteArray b = ReadFile(TemplateBackup());
             b[30] = char(b[30] ^ 0x10);
             const QString f = FreshTestPath(".fbk");
             WriteFile(f, b);
             return f;
         }},
        {"empty file",
         [] {
             const QString f = FreshTestPath(".fbk");
             WriteFile(f, QByteArray());
             return f;
         }},
    };
}

TEST(SafeRestore, ABrokenBackupIsAFailureAndNeverTakesADatabasesPlace)
{
    const QString live = CopyTemplateDatabase();
    const int users = Users(live);
    ASSERT_GT(users, 0);
    const QByteArray before = Digest(live);
    for (const TBrokenBackup &c : BrokenBackups()) {
        SCOPED_TRACE(c.What);
        const QString bad = c.Make();
        const QString fresh = FreshTestPath();
        const TRun plain = Admin({"restore", bad, fresh});
        EXPECT_EQ(plain.Code, 1) << plain.Out.toStdString() << plain.Err.toStdString();
        EXPECT_TRUE(plain.Err.startsWith("Ошибка: ")) << plain.Err.toStdString();
        EXPECT_FALSE(plain.Out.contains("восстановлена")) << plain.Out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(fresh));

        const TRun replace = Admin({"restore", bad, live, "--replace"});
        EXPECT_EQ(replace.Code, 1) << replace.Out.toStdString() << replace.Err.toStdString();
        EXPECT_TRUE(RussianFirst(replace.Err.mid(8))) << replace.Err.toStdString();
        EXPECT_EQ(Digest(live), before);
        EXPECT_EQ(FilesWith(TestTmpDir(), ".restoring-"), QStringList());
        QFile::remove(bad);
    }
    EXPECT_EQ(Users(live), users);
    // The truncated backup names what is wrong with it.
    const QString truncated = BrokenBackups()[1].Make();
    const TRun r = Admin({"restore", truncated, FreshTestPath()});
    EXPECT_TRUE(r.Err.contains("резервная копия неполная")) << r.Err.toStdString();
    QFile::remove(live);
}

// A truncated backup once made the embedded engine ask on standard input
// for the next volume, in English, and wait there for ever.
TEST(SafeRestore, ATruncatedBackupNeverWaitsOnStandardInput)
{
    const QString truncated = BrokenBackups()[1].Make();
    const QString target = FreshTestPath();
    const TRun r = Admin({"restore", truncated, target}, true, 60000);
    ASSERT_TRUE(r.Finished) << "the tool waited on its standard input";
    EXPECT_EQ(r.Code, 1);
    EXPECT_FALSE(r.Out.contains("Name:")) << r.Out.toStdString();
    EXPECT_FALSE(r.Out.contains("volume")) << r.Out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
}

// A database that is no good in place of another: restored from its backup,
// the check refuses it and the target is not made; an older database
// without DBVER is fine.
TEST(SafeRestore, TheRestoredDatabaseIsCheckedBeforeItIsPutInPlace)
{
    struct TCase {
        const char *What;
        QStringList Sql;
        const char *Message;  // empty: the restore succeeds
    };
    const std::vector<TCase> cases = {
        {"no users", {"delete from USR"}, "нет ни одного пользователя"},
        {"creation not finished", {"update DBVER set DBVER_READY = 0"}, "создание не было закончено"},
        {"catalogue disagrees", {"alter table CLIENT add STRAY_NOTE varchar(10)"}, "каталог и структура"},
        {"older database without DBVER", {"drop table DBVER"}, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString db = CopyTemplateDatabase();
        {
            std::unique_ptr<TDB> s = OpenSession(db);
            for (const QString &sql : c.Sql)
                ExecWrite(*s, {sql});
        }
        const QString backup = FreshTestPath(".fbk");
        BackupDatabase(db, {}, backup);
        TRestoreOptions o;
        o.BackupFile = backup;
        o.Database = FreshTestPath();
        if (QString(c.Message).isEmpty()) {
            const TRestoreResult r = SafeRestore(o);
            EXPECT_GT(r.Check.Users, 0);
            EXPECT_FALSE(r.Check.Version.Recorded);
            EXPECT_TRUE(QFileInfo::exists(o.Database));
        } else {
            try {
                SafeRestore(o);
                ADD_FAILURE() << "restored";
            } catch (const ExceptionPos &e) {
                EXPECT_TRUE(e.Message().contains(c.Message)) << e.Message().toStdString();
            }
            EXPECT_FALSE(QFileInfo::exists(o.Database));
        }
        EXPECT_EQ(FilesWith(TestTmpDir(), ".restoring-"), QStringList());
        for (const QString &f : {db, backup, o.Database})
            QFile::remove(f);
    }
}

// A database in use by another program is not replaced under it.
TEST(SafeRestore, ADatabaseInUseIsNotReplaced)
{
    const QString live = CopyTemplateDatabase();
    std::unique_ptr<TDB> s = OpenSession(live);
    // The engine of this process writes the open file: the file itself
    // (its inode) must stay, not its bytes.
    const auto inode = [](const QString &APath) {
        struct stat st {};
        return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
    };
    const qint64 before = inode(live);
    const TRun r = Admin({"restore", TemplateBackup(), live, "--replace"});
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains("открыта другой программой")) << r.Err.toStdString();
    EXPECT_EQ(FilesWith(TestTmpDir(), ".restoring-"), QStringList());
    EXPECT_EQ(inode(live), before);
    EXPECT_GT(Scalar(*s, "select count(*) from USR").toInt(), 0);
    s.reset();
    // Once free it is replaced.
    const TRun ok = Admin({"restore", TemplateBackup(), live, "--replace"});
    EXPECT_EQ(ok.Code, 0) << ok.Err.toStdString();
    EXPECT_TRUE(ok.Out.contains("восстановлена и проверена")) << ok.Out.toStdString();
    QFile::remove(live);
}

TEST(SafeBackup, NeverOverwritesADatabaseNorAFileUnasked)
{
    const QString db = CopyTemplateDatabase();
    const QString other = CopyTemplateDatabase();
    const QByteArray otherBefore = Digest(other);
    for (const QStringList &extra : {QStringList{}, QStringList{"--force"}}) {
        const TRun r = Admin(QStringList{"backup", db, other} + extra);
        EXPECT_EQ(r.Code, 2) << extra.join(' ').toStdString() << r.Out.toStdString();
        EXPECT_TRUE(r.Err.contains("база данных")) << r.Err.toStdString();
        EXPECT_EQ(Digest(other), otherBefore);
    }
    EXPECT_EQ(Users(other), Users(db));

    const QString file = FreshTestPath(".fbk");
    WriteFile(file, "an old backup, or someone's file\n");
    const TRun refused = Admin({"backup", db, file});
    EXPECT_EQ(refused.Code, 2);
    EXPECT_TRUE(refused.Err.contains("--force")) << refused.Err.toStdString();
    EXPECT_EQ(ReadFile(file), QByteArray("an old backup, or someone's file\n"));
    const TRun forced = Admin({"backup", db, file, "--force"});
    EXPECT_EQ(forced.Code, 0) << forced.Err.toStdString();
    const QString restored = FreshTestPath();
    EXPECT_EQ(Admin({"restore", file, restored}).Code, 0);
    EXPECT_EQ(Users(restored), Users(db));
    EXPECT_EQ(FilesWith(TestTmpDir(), ".part-"), QStringList());
    for (const QString &f : {db, other, file, restored})
        QFile::remove(f);
}

TEST(SafeBackup, VerifyRestoresTheCopyAndChecksIt)
{
    const QString db = CopyTemplateDatabase();
    const QString good = FreshTestPath(".fbk");
    const TRun ok = Admin({"backup", db, good, "--verify"});
    EXPECT_EQ(ok.Code, 0) << ok.Err.toStdString();
    EXPECT_TRUE(ok.Out.contains("Копия проверена")) << ok.Out.toStdString();
    // A database whose catalogue disagrees with its schema backs up, but its
    // copy fails the check.
    {
        std::unique_ptr<TDB> s = OpenSession(db);
        ExecWrite(*s, {"alter table CLIENT add STRAY_NOTE varchar(10)"});
    }
    const QString bad = FreshTestPath(".fbk");
    const TRun r = Admin({"backup", db, bad, "--verify"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("проверку не прошла")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("STRAY_NOTE")) << r.Err.toStdString();
    EXPECT_EQ(FilesWith(TestTmpDir(), ".verify-"), QStringList());
    EXPECT_EQ(FilesWith(TestTmpDir(), ".check-"), QStringList());
    for (const QString &f : {db, good, bad})
        QFile::remove(f);
}

// kill -9 of the tool half way through: nothing under the final name, and
// the retry works.
TEST(KilledTool, LeavesNothingHalfMadeUnderTheFinalName)
{
    const TBig &big = BigDatabase();
    const QString dir = TestTmpDir();

    const QString copy = FreshTestPath(".fbk");
    ASSERT_TRUE(KillHalfWay({"backup", big.Db, copy}, dir, QFileInfo(copy).fileName(), 2000000));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // Whatever was left under whatever name is refused by a restore.
    for (const QString &f : FilesWith(dir, QFileInfo(copy).fileName())) {
        const QString target = FreshTestPath();
        const TRun r = Admin({"restore", QDir(dir).filePath(f), target});
        EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target));
        QFile::remove(QDir(dir).filePath(f));
    }
    EXPECT_EQ(Admin({"backup", big.Db, copy}).Code, 0);
    EXPECT_TRUE(QFileInfo::exists(copy));

    const QString restored = FreshTestPath();
    ASSERT_TRUE(KillHalfWay({"restore", big.Backup, restored}, dir, QFileInfo(restored).fileName(), 4000000));
    EXPECT_FALSE(QFileInfo::exists(restored));
    const TRun again = Admin({"restore", big.Backup, restored});
    EXPECT_EQ(again.Code, 0) << again.Err.toStdString();

    // Killed while replacing: the old database is as it was.
    const QString live = CopyTemplateDatabase();
    const QByteArray liveBefore = Digest(live);
    ASSERT_TRUE(
        KillHalfWay({"restore", big.Backup, live, "--replace"}, dir, QFileInfo(live).fileName() + ".", 4000000));
    EXPECT_EQ(Digest(live), liveBefore);
    EXPECT_EQ(Users(live), Users(big.Db));
    QFile::remove(live);

    const QString created = FreshTestPath();
    ASSERT_TRUE(
        KillHalfWay({"create-db", created, "--demo", "--rows", "300000"}, dir, QFileInfo(created).fileName(), 3000000));
    EXPECT_FALSE(QFileInfo::exists(created));
    const TRun retry = Admin({"create-db", created});
    EXPECT_EQ(retry.Code, 0) << retry.Err.toStdString();
    EXPECT_EQ(Admin({"check", created}).Code, 0);
    for (const QString &f : FilesWith(dir, "-"))
        if (f.contains(".creating-") || f.contains(".restoring-") || f.contains(".part-"))
            QFile::remove(QDir(dir).filePath(f));
    for (const QString &f : {copy, restored, created})
        QFile::remove(f);
}

// A file the system does not let the engine write: said so, not "the
// database user may not do this".
TEST(Messages, AReadOnlyFileIsTheFilesPermission)
{
    const QString db = CopyTemplateDatabase();
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0444), 0);
    const TRun r = Admin({"passwd", "admin", "--db", db, "--password", "x"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.startsWith("Ошибка: Файл базы данных: нет прав на запись в файл")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("Пользователю базы данных")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("read-write access")) << r.Err.toStdString();
    ::chmod(QFile::encodeName(db).constData(), 0600);
    QFile::remove(db);
}

// A small file system that fills up: the restore and the backup say the disk
// is full and leave nothing there.
TEST(Messages, AFullDiskIsSaidSo)
{
    const QString dir = FreshTestPath(".mnt");
    ASSERT_TRUE(QDir().mkpath(dir));
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, "size=3m") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << std::strerror(errno);
    struct TUnmount {
        QString Dir;
        ~TUnmount() { ::umount(QFile::encodeName(Dir).constData()); }
    } unmount{dir};

    const QString target = QDir(dir).filePath("full.fdb");
    const TRun r = Admin({"restore", TemplateBackup(), target});
    EXPECT_EQ(r.Code, 1) << r.Out.toStdString();
    EXPECT_TRUE(r.Err.contains("на диске нет места")) << r.Err.toStdString();
    EXPECT_FALSE(r.Err.contains("файл обрезан")) << r.Err.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());

    // The backup: a database bigger than the file system.
    const TRun b = Admin({"backup", BigDatabase().Db, QDir(dir).filePath("big.fbk")});
    EXPECT_EQ(b.Code, 1) << b.Out.toStdString();
    EXPECT_TRUE(b.Err.contains("на диске нет места")) << b.Err.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files), QStringList());
}

}  // namespace
