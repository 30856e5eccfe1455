// Upgrades of databases made by the first version of the creation tool (the
// fixtures in data/, see data/README.txt): after velmarix-admin upgrade a
// database is what create-db makes today, the client refuses databases of
// another version, and an upgrade that fails anywhere changes nothing.

#include "catalogue/objlist.h"
#include "config/schemacheck.h"
#include "db/dbguard.h"
#include "db/dbversion.h"
#include "db/services.h"
#include "db/tableguard.h"
#include "dbcreate/dbcreate.h"
#include "dbcreate/dbtestutil.h"
#include "dbcreate/serverusers.h"
#include "dbsnapshot.h"
#include "fixturedb.h"
#include "support/failinject.h"
#include "support/testdb.h"
#include "upgrade/upgrade.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

struct TRun {
    int Code;
    QString Out, Err;
};

TRun Admin(const QStringList &AArgs)
{
    QProcess p;
    // No terminal: the upgrade may not ask for its backup.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), AArgs);
    p.waitForFinished(600000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

const QStringList kEmbedded = {QStringLiteral("user_name=SYSDBA")};

// A database opened as the admin tool opens it: no session, no catalogue.
std::unique_ptr<TDB> OpenPlain(const QString &APath, const QStringList &AParams = kEmbedded)
{
    auto db = std::make_unique<TDB>();
    db->ibdb->DatabaseName = APath;
    db->ibdb->Params = AParams;
    db->ibdb->Params << QStringLiteral("lc_ctype=UTF8");
    db->ibdb->Open();
    db->ibtrs->StartTransaction();
    return db;
}

TDbVersionCheck VersionOf(const QString &APath, const QStringList &AParams = kEmbedded)
{
    std::unique_ptr<TDB> db = OpenPlain(APath, AParams);
    return ReadUpgradeState(*db);
}

// Logs in as the login dialog does: connect, check the version and load the
// catalogue, then the user. Returns the refusal's text, empty on success.
QString LoginThroughSession(const QString &AIni, const QString &ALogin,
                            const QString &APassword = QStringLiteral("velmarix"))
{
    TDB s;
    InstallCatalogue(s);
    TDB *const before = DB;
    DB = &s;
    s.IniFileName = AIni;
    QString error;
    try {
        s.Connect(ALogin, APassword);
        try {
            s.Init();
            s.Login(ALogin, APassword);
            if (s.CurrentUserId <= 0)
                error = QStringLiteral("no user after login");
        } catch (...) {
            s.Deinit();
            s.Disconnect();
            throw;
        }
        s.Deinit();
        s.Disconnect();
    } catch (const ExceptionPos &e) {
        error = e.Message();
    }
    DB = before;
    return error;
}

QStringList WithoutDbVer(const QStringList &ALines)
{
    QStringList out;
    for (const QString &l : ALines)
        if (!l.contains(QLatin1String("DBVER")))
            out << l;
    return out;
}

QStringList Snapshot(const QString &APath)
{
    std::unique_ptr<TDB> db = OpenPlain(APath);
    return SchemaLines(*db) + AllRowLines(*db);
}

void Execute(const QString &APath, const QStringList &AStatements)
{
    std::unique_ptr<TDB> db = OpenPlain(APath);
    ExecWrite(*db, AStatements);
}

std::string Lines(const QStringList &ALines) { return ALines.join(QLatin1Char('\n')).toStdString(); }

struct TFixture {
    const char *File;
    bool Demo;
    std::vector<const char *> Users;
};

const std::vector<TFixture> kFixtures = {
    {"v1-plain.fbk.gz", false, {"admin"}},
    {"v1-demo.fbk.gz", true, {"admin", "ivanov", "petrova", "sidorov"}},
};

// The steps go from version 1 to this program's version without a gap,
// each with its title and changes.
TEST(Upgrade, StepsLeadFromTheFirstVersionToTheCurrentOne)
{
    const std::vector<TUpgradeStep> &steps = UpgradeSteps();
    ASSERT_EQ(int(steps.size()), kDbVersion - kDbVersionUnrecorded);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].From, kDbVersionUnrecorded + int(i));
        EXPECT_FALSE(steps[i].Title.isEmpty());
        EXPECT_TRUE(bool(steps[i].Apply));
    }
    const TRun help = Admin({"--help"});
    EXPECT_EQ(help.Code, 0);
    EXPECT_TRUE(help.Out.contains("upgrade БАЗА (--backup ФАЙЛ | --no-backup)")) << help.Out.toStdString();
    EXPECT_EQ(Admin({"upgrade"}).Code, 2);
    EXPECT_EQ(Admin({"upgrade", "a.fdb", "b.fdb"}).Code, 2);
}

// Each first-version database: the client refuses it, the admin tool wants
// a backup decision, upgrades it with a backup made first, and what comes
// out is what create-db makes today: the same structure (sum triggers,
// indexes, privileges), the same catalogue rows and formulas, the check
// passes and every demo user logs in. Upgrading again changes nothing.
TEST(Upgrade, FirstVersionDatabasesBecomeWhatCreateDbMakesNow)
{
    for (const TFixture &f : kFixtures) {
        SCOPED_TRACE(f.File);
        const QString path = RestoreFixture(QString::fromLatin1(f.File));
        const TDbVersionCheck old = VersionOf(path);
        EXPECT_EQ(old.State, TDbVersionState::Older);
        EXPECT_EQ(old.Version.Version, 1);
        EXPECT_FALSE(old.Version.Recorded);

        // The check still reads the old database and names what it lacks
        // (the function the defaults need; the plain one, the groups' root).
        const TRun check = Admin({"check", path});
        EXPECT_EQ(check.Code, 1) << Lines({check.Out, check.Err});
        EXPECT_TRUE(check.Out.contains("\"Marked\" (FRMLFUNC)")) << check.Out.toStdString();
        if (!f.Demo) {
            EXPECT_TRUE(check.Out.contains("PRODGRP")) << check.Out.toStdString();
        }

        const QString ini = WriteClientIni(path);
        EXPECT_EQ(LoginThroughSession(ini, "admin").toStdString(),
                  QString("База данных \"%1\" версии 1, а эта программа работает с версией %2. Обновите базу: "
                          "velmarix-admin upgrade %1 (перед этим программа предложит сделать резервную копию).")
                      .arg(path)
                      .arg(kDbVersion)
                      .toStdString());

        // Without a terminal and without --backup or --no-backup: refused,
        // nothing changed.
        const QStringList before = Snapshot(path);
        const TRun refused = Admin({"upgrade", path});
        EXPECT_EQ(refused.Code, 2) << refused.Err.toStdString();
        EXPECT_TRUE(refused.Err.contains("--backup ФАЙЛ")) << refused.Err.toStdString();
        EXPECT_EQ(Lines(LineDifferences(before, Snapshot(path))), "");
        EXPECT_EQ(Admin({"upgrade", path, "--backup", "x.fbk", "--no-backup"}).Code, 2);

        const QString backup = FreshTestPath(".fbk");
        const TRun up = Admin({"upgrade", path, "--backup", backup});
        ASSERT_EQ(up.Code, 0) << Lines({up.Out, up.Err});
        EXPECT_TRUE(up.Out.contains(QString("версии 1 будет обновлена до версии %1").arg(kDbVersion)))
            << up.Out.toStdString();
        EXPECT_TRUE(up.Out.contains("Шаг 1 -> 2")) << up.Out.toStdString();
        EXPECT_TRUE(up.Out.contains("Резервная копия записана: " + backup)) << up.Out.toStdString();
        EXPECT_TRUE(up.Out.contains("согласованы")) << up.Out.toStdString();
        // The backup holds the database as it was.
        {
            const QString fromBackup = RestoreBackupFile(backup);
            EXPECT_EQ(VersionOf(fromBackup).Version.Version, 1);
            EXPECT_EQ(Lines(LineDifferences(before, Snapshot(fromBackup))), "");
            QFile::remove(fromBackup);
        }

        const TDbVersionCheck now = VersionOf(path);
        EXPECT_EQ(now.State, TDbVersionState::Current);
        EXPECT_TRUE(now.Version.Recorded);
        EXPECT_TRUE(now.Version.Ready);

        // What create-db makes today, for the same kind of database.
        QString fresh;
        if (f.Demo) {
            fresh = CopyTemplateDatabase();
        } else {
            fresh = FreshTestPath();
            TCreateDbOptions o;
            o.DatabaseName = fresh;
            CreateVelmarixDatabase(o);
        }
        {
            std::unique_ptr<TDB> upgraded = OpenPlain(path);
            std::unique_ptr<TDB> made = OpenPlain(fresh);
            EXPECT_EQ(Lines(CatalogueSchemaMismatches(*upgraded)), "");
            EXPECT_EQ(Lines(LineDifferences(SchemaLines(*upgraded), SchemaLines(*made))), "");
            EXPECT_EQ(Lines(LineDifferences(CatalogueLines(*upgraded), CatalogueLines(*made))), "");
            EXPECT_EQ(Lines(LineDifferences(SequenceLines(*upgraded), SequenceLines(*made))), "");
        }
        QFile::remove(fresh);

        for (const char *user : f.Users)
            EXPECT_EQ(LoginThroughSession(ini, user).toStdString(), "") << user;

        // Again: nothing to do, nothing changed.
        const QStringList after = Snapshot(path);
        const TRun again = Admin({"upgrade", path, "--no-backup"});
        EXPECT_EQ(again.Code, 0) << again.Err.toStdString();
        EXPECT_TRUE(again.Out.contains(QString("уже версии %1, обновлять нечего").arg(kDbVersion)))
            << again.Out.toStdString();
        EXPECT_EQ(Lines(LineDifferences(after, Snapshot(path))), "");
        EXPECT_EQ(UpgradeDatabase(*OpenPlain(path), {}), kDbVersion);
        EXPECT_EQ(Lines(LineDifferences(after, Snapshot(path))), "");

        QFile::remove(backup);
        QFile::remove(path);
    }
}

// The sum triggers of an upgraded database count a null as zero: a payment
// sum set to null and back keeps the deal product's paid sum right (the old
// triggers lost the change).
// An administrator's backup from before versions restores with the tool
// (checked as a first-version database: it opens and its users read), is
// told to be upgraded, and upgrades.
TEST(Upgrade, AFirstVersionBackupRestoresWithTheToolAndThenUpgrades)
{
    for (const TFixture &f : kFixtures) {
        SCOPED_TRACE(f.File);
        const QString fbk = FixtureBackup(QString::fromLatin1(f.File));
        const QString path = FreshTestPath();
        const TRun restore = Admin({"restore", fbk, path});
        ASSERT_EQ(restore.Code, 0) << Lines({restore.Out, restore.Err});
        EXPECT_TRUE(restore.Out.contains(QStringLiteral("версии 1, а эта программа работает с версией %1. Обновите "
                                                        "базу: velmarix-admin upgrade %2 (")
                                             .arg(kDbVersion)
                                             .arg(path)))
            << restore.Out.toStdString();
        EXPECT_EQ(VersionOf(path).State, TDbVersionState::Older);
        const TRun upgrade = Admin({"upgrade", path, "--no-backup"});
        EXPECT_EQ(upgrade.Code, 0) << Lines({upgrade.Out, upgrade.Err});
        EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
        const TRun check = Admin({"check", path});
        EXPECT_EQ(check.Code, 0) << Lines({check.Out, check.Err});
        QFile::remove(fbk);
        QFile::remove(path);
    }
}

TEST(Upgrade, SumTriggersOfAnUpgradedDatabaseCountNullAsZero)
{
    const QString path = RestoreFixture("v1-demo.fbk.gz");
    const QString sum = "select DEALPROD_PAID from DEALPROD where DEALPROD_ID = (select min(DEALPROD_ID) from "
                        "PRODPAYM)";
    const QString paym = "(select min(PRODPAYM_ID) from PRODPAYM where DEALPROD_ID = (select min(DEALPROD_ID) from "
                         "PRODPAYM))";
    auto paid = [&] {
        std::unique_ptr<TDB> db = OpenSession(path);
        return Scalar(*db, sum).toString(QLocale::c());
    };
    ASSERT_EQ(UpgradeDatabase(*OpenPlain(path), {}), 1);
    const QString start = paid();
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        ExecWrite(*db, {"alter table PRODPAYM alter PRODPAYM_SUM drop not null"});
        ExecWrite(*db, {"update PRODPAYM set PRODPAYM_SUM = null where PRODPAYM_ID = " + paym});
    }
    EXPECT_NE(paid(), start);
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        ExecWrite(*db, {"update PRODPAYM set PRODPAYM_SUM = 10 where PRODPAYM_ID = " + paym});
        ExecWrite(*db, {"update PRODPAYM set PRODPAYM_SUM = null where PRODPAYM_ID = " + paym});
    }
    {
        std::unique_ptr<TDB> db = OpenSession(path);
        EXPECT_EQ(Scalar(*db, "select count(*) from DEALPROD D where D.DEALPROD_PAID <> (select "
                              "coalesce(sum(P.PRODPAYM_SUM), 0) from PRODPAYM P where P.DEALPROD_ID = D.DEALPROD_ID)")
                      .toInt(),
                  0);
    }
    QFile::remove(path);
}

// On a terminal the upgrade asks for the backup file: an answer makes the
// backup of the old database first, an empty one goes without.
TEST(Upgrade, OnATerminalItAsksForTheBackupFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "no script(1) to give the tool a terminal";
    for (const bool withBackup : {true, false}) {
        SCOPED_TRACE(withBackup ? "with a backup" : "without");
        const QString path = RestoreFixture("v1-plain.fbk.gz");
        const QString backup = FreshTestPath(".fbk");
        QProcess p;
        // script(1) runs the tool on a terminal of its own and passes our
        // input to it.
        p.start(QStringLiteral("script"),
                {QStringLiteral("-qec"),
                 QStringLiteral("%1 upgrade %2").arg(QString::fromUtf8(VELMARIX_ADMIN_EXE), path),
                 QStringLiteral("/dev/null")});
        p.write((withBackup ? backup : QString()).toUtf8() + "\n");
        ASSERT_TRUE(p.waitForFinished(300000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("Файл резервной копии перед обновлением")) << out.toStdString();
        EXPECT_TRUE(out.contains(withBackup ? "Резервная копия записана" : "Обновление без резервной копии"))
            << out.toStdString();
        EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
        EXPECT_EQ(QFileInfo::exists(backup), withBackup);
        if (withBackup) {
            const QString old = RestoreBackupFile(backup);
            EXPECT_EQ(VersionOf(old).Version.Version, 1);
            QFile::remove(old);
        }
        QFile::remove(backup);
        QFile::remove(path);
    }
}

// Two base currencies: the upgrade names them and changes nothing; with
// one left it goes through.
TEST(Upgrade, TwoBaseCurrenciesAreNamedAndNothingChanges)
{
    const QString path = RestoreFixture("v1-demo.fbk.gz");
    Execute(path, {"update CURR set CURR_BASE = 1 where CURR_CODE = 'USD'"});
    const QStringList before = Snapshot(path);
    try {
        UpgradeDatabase(*OpenPlain(path), {});
        ADD_FAILURE() << "upgraded with two base currencies";
    } catch (const ExceptionPos &e) {
        EXPECT_TRUE(e.Message().startsWith("В базе данных несколько базовых валют: RUB \"Российский рубль\" (код "
                                           "записи 1), USD \"Доллар США\" (код записи 2)."))
            << e.Message().toStdString();
    }
    EXPECT_EQ(Lines(LineDifferences(before, Snapshot(path))), "");
    const TRun r = Admin({"upgrade", path, "--no-backup"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("несколько базовых валют")) << r.Err.toStdString();
    EXPECT_EQ(VersionOf(path).Version.Version, 1);
    Execute(path, {"update CURR set CURR_BASE = 0 where CURR_CODE = 'USD'"});
    EXPECT_EQ(Admin({"upgrade", path, "--no-backup"}).Code, 0);
    EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
    QFile::remove(path);
}

// Every statement of the upgrade failing in turn leaves the database at
// version 1 with nothing changed (but for the empty DBVER table, which is
// committed before the step's transaction and still means version 1), and
// the run after that succeeds. The first statements fail on a database
// without DBVER, up to and past the committed table; from there every
// statement of the step's one transaction fails in turn.
TEST(Upgrade, EveryStatementFailingLeavesTheOldVersionAndTheRetrySucceeds)
{
    const QString path = RestoreFixture("v1-plain.fbk.gz");
    const QStringList before = WithoutDbVer(Snapshot(path));
    std::unique_ptr<TDB> db = OpenPlain(path);
    const auto unchanged = [&](int N) {
        const TDbVersionCheck c = VersionOf(path);
        EXPECT_EQ(c.State, TDbVersionState::Older) << "statement " << N;
        EXPECT_EQ(c.Version.Version, 1) << "statement " << N;
        EXPECT_EQ(Lines(LineDifferences(before, WithoutDbVer(Snapshot(path)))), "") << "statement " << N;
    };
    const auto hasDbVer = [&] {
        return Scalar(*OpenSession(path), "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'DBVER'")
                   .toInt()
               > 0;
    };
    bool committedTableSeen = false;
    for (int n = 1; n <= 16; ++n) {
        const bool hadDbVer = hasDbVer();
        db->ibtrc->SetFailAtStatement(n);
        EXPECT_ANY_THROW(RunNextUpgradeStep(*db, {})) << "statement " << n;
        EXPECT_TRUE(db->ibtrc->FailFired()) << "statement " << n;
        db->ibtrc->SetFailAtStatement(0);
        EXPECT_FALSE(db->ibtrc->InTransaction()) << "statement " << n;
        unchanged(n);
        committedTableSeen = committedTableSeen || (!hadDbVer && hasDbVer());
    }
    ASSERT_TRUE(committedTableSeen) << "no failure came after the DBVER table was committed";
    // The client says of the empty DBVER what it says of any first-version
    // database.
    EXPECT_TRUE(LoginThroughSession(WriteClientIni(path), "admin").contains("версии 1"));

    const int statements = FailEachStatement(
        *db->ibtrc, [&] { RunNextUpgradeStep(*db, {}); }, unchanged, 1000);
    std::printf("the first step ran %d statements in its transaction\n", statements);
    EXPECT_GT(statements, 100);
    EXPECT_EQ(VersionOf(path).Version.Version, kDbVersionUnrecorded + 1);
    // Each later step alike: a statement of its transaction failing leaves
    // the version before it, unchanged, and the retry goes on. The steps
    // that give the engine the rights and write its guards again run
    // hundreds of triggers and grants: they fail at their first statements
    // and then at points spread over the rest; the others fail at every
    // statement in turn.
    for (int from = kDbVersionUnrecorded + 1; from < kDbVersion; ++from) {
        SCOPED_TRACE(from);
        const QStringList at = Snapshot(path);
        const auto unchangedAt = [&](int N) {
            EXPECT_EQ(VersionOf(path).Version.Version, from) << "statement " << N;
            EXPECT_EQ(Lines(LineDifferences(at, Snapshot(path))), "") << "statement " << N;
        };
        if (from < 3) {
            const int n = FailEachStatement(
                *db->ibtrc, [&] { RunNextUpgradeStep(*db, {}); }, unchangedAt, 1000);
            EXPECT_GT(n, 1);
        } else {
            int failures = 0;
            for (int n : {1, 2, 3, 5, 8, 20, 50, 90, 150, 230, 320, 420, 540, 700, 900, 1200}) {
                db->ibtrc->SetFailAtStatement(n);
                bool threw = false;
                try {
                    RunNextUpgradeStep(*db, {});
                } catch (const std::exception &) {
                    threw = true;
                }
                const bool fired = db->ibtrc->FailFired();
                db->ibtrc->SetFailAtStatement(0);
                if (!fired) {
                    EXPECT_FALSE(threw) << "statement " << n;
                    break;
                }
                ++failures;
                EXPECT_TRUE(threw) << "statement " << n;
                EXPECT_FALSE(db->ibtrc->InTransaction()) << "statement " << n;
                unchangedAt(n);
            }
            EXPECT_GT(failures, 8);
        }
        EXPECT_EQ(VersionOf(path).Version.Version, from + 1);
    }
    EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
    db.reset();
    EXPECT_EQ(Lines(CatalogueSchemaMismatches(*OpenPlain(path))), "");
    QFile::remove(path);
}

// velmarix-admin upgrade killed (SIGKILL) at moments through its steps: the
// database is either still of version 1 and unchanged (but for the empty
// DBVER), or of a later version with the steps up to it whole, and the
// command run again finishes it.
TEST(Upgrade, KilledAnywhereTheDatabaseIsOldOrNewAndTheUpgradeRunsAgain)
{
    // What each version holds when the steps up to it ran whole.
    std::map<int, QStringList> whole;
    {
        const QString ref = RestoreFixture("v1-plain.fbk.gz");
        for (int v = kDbVersionUnrecorded + 1; v <= kDbVersion; ++v) {
            EXPECT_EQ(RunNextUpgradeStep(*OpenPlain(ref), {}), v);
            whole[v] = WithoutDbVer(Snapshot(ref));
        }
        QFile::remove(ref);
    }
    int old = 0, upgraded = 0;
    for (const int delay : {0, 30, 60, 80, 100, 120, 140, 170, 200, 300, 450}) {
        SCOPED_TRACE(delay);
        const QString path = RestoreFixture("v1-plain.fbk.gz");
        const QStringList before = WithoutDbVer(Snapshot(path));
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(QString::fromUtf8(VELMARIX_ADMIN_EXE), {"upgrade", path, "--no-backup"});
        QByteArray out;
        while (!out.contains("Шаг 1 -> 2:") && p.waitForReadyRead(30000))
            out += p.readAllStandardOutput();
        ASSERT_TRUE(out.contains("Шаг 1 -> 2:")) << out.toStdString();
        QThread::msleep(delay);
        p.kill();
        p.waitForFinished(30000);
        const TDbVersionCheck c = VersionOf(path);
        if (c.State == TDbVersionState::Older) {
            ++old;
            const int v = c.Version.Version;
            EXPECT_TRUE(v >= kDbVersionUnrecorded && v < kDbVersion) << v;
            EXPECT_EQ(
                Lines(LineDifferences(v == kDbVersionUnrecorded ? before : whole[v], WithoutDbVer(Snapshot(path)))), "")
                << "version " << v;
        } else {
            ++upgraded;
            EXPECT_EQ(c.State, TDbVersionState::Current);
        }
        const TRun again = Admin({"upgrade", path, "--no-backup"});
        EXPECT_EQ(again.Code, 0) << Lines({again.Out, again.Err});
        EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
        EXPECT_EQ(Lines(CatalogueSchemaMismatches(*OpenPlain(path))), "");
        QFile::remove(path);
    }
    std::printf("killed: %d left at an older version, %d already upgraded\n", old, upgraded);
    EXPECT_GT(old, 0) << "no kill landed inside the step";
}

// A database whose upgrade was killed while the engine committed the DBVER
// table (data/README.txt): the records the engine left of that table are
// cleared first, and the upgrade goes through.
TEST(Upgrade, WhatAKilledTableCreationLeftIsClearedFirst)
{
    const QString path = FixtureDatabaseFile("v1-plain-killed.fdb.gz");
    const QString orphans = "select count(*) from RDB$FORMATS F where not exists (select 1 from RDB$RELATIONS R where "
                            "R.RDB$RELATION_ID = F.RDB$RELATION_ID)";
    ASSERT_GT(Scalar(*OpenSession(path), orphans).toInt(), 0);
    EXPECT_EQ(VersionOf(path).Version.Version, 1);
    const TRun up = Admin({"upgrade", path, "--no-backup"});
    EXPECT_EQ(up.Code, 0) << Lines({up.Out, up.Err});
    EXPECT_TRUE(up.Out.contains("согласованы")) << up.Out.toStdString();
    EXPECT_EQ(VersionOf(path).State, TDbVersionState::Current);
    std::unique_ptr<TDB> db = OpenSession(path);
    EXPECT_EQ(Scalar(*db, orphans).toInt(), 0);
    EXPECT_EQ(Scalar(*db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'DBVER_DEBRIS'").toInt(), 0);
    db.reset();
    EXPECT_EQ(LoginThroughSession(WriteClientIni(path), "admin").toStdString(), "");
    QFile::remove(path);
}

// The client refuses a database of an earlier or a later version and one
// whose creation did not finish, each with what to do; the admin tool's
// upgrade answers each with its exit code.
TEST(Upgrade, TheClientRefusesOtherVersionsAndUnfinishedDatabases)
{
    struct TCase {
        const char *What;
        QStringList Statements;  // on a copy of today's demo database
        const char *Message;     // %1 the database, %2 this program's version
        int UpgradeCode;
        const char *UpgradeSays;
    };
    const std::vector<TCase> cases = {
        {"current", {}, "", 0, "обновлять нечего"},
        {"older",
         {"update DBVER set DBVER_NUM = 1"},
         "База данных \"%1\" версии 1, а эта программа работает с версией %2. Обновите базу: velmarix-admin upgrade "
         "%1 (перед этим программа предложит сделать резервную копию).",
         0,
         "согласованы"},
        {"newer",
         {QString("update DBVER set DBVER_NUM = %1").arg(kDbVersion + 1)},
         "База данных \"%1\" версии %3, а эта программа работает только с версией %2. База создана или обновлена более "
         "новой программой: установите новую версию Velmarix.",
         1,
         "новее этой программы"},
        {"not ready",
         {"update DBVER set DBVER_READY = 0"},
         "База данных \"%1\" не готова к работе: её создание было прервано. Создайте её заново: velmarix-admin "
         "create-db (прерванную базу удалите).",
         1,
         "создание было прервано"},
        {"created, no row yet",
         {"delete from DBVER"},
         // A database with its catalogue and an empty DBVER is one an
         // upgrade left: version 1.
         "База данных \"%1\" версии 1, а эта программа работает с версией %2. Обновите базу: velmarix-admin upgrade "
         "%1 (перед этим программа предложит сделать резервную копию).",
         0,
         "согласованы"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QString path = CopyTemplateDatabase();
        if (!c.Statements.isEmpty())
            Execute(path, c.Statements);
        const QString ini = WriteClientIni(path);
        const QString expected = QString::fromUtf8(c.Message)
                                     .replace(QStringLiteral("%1"), path)
                                     .replace(QStringLiteral("%2"), QString::number(kDbVersion))
                                     .replace(QStringLiteral("%3"), QString::number(kDbVersion + 1));
        EXPECT_EQ(LoginThroughSession(ini, "ivanov").toStdString(), expected.toStdString());
        const TRun r = Admin({"upgrade", path, "--no-backup"});
        EXPECT_EQ(r.Code, c.UpgradeCode) << Lines({r.Out, r.Err});
        EXPECT_TRUE((r.Out + r.Err).contains(QString::fromUtf8(c.UpgradeSays))) << Lines({r.Out, r.Err});
        if (c.UpgradeCode == 0) {
            EXPECT_EQ(LoginThroughSession(ini, "ivanov").toStdString(), "");
        }
        QFile::remove(path);
    }
    // A creation stopped right after DBVER: no catalogue, not ready.
    const QString bare = CreateEmptyDatabase();
    {
        std::unique_ptr<TDB> db = OpenPlain(bare);
        db->ibtrc->StartTransaction();
        CreateDbVersionTable(*db->ibdb, *db->ibtrc, kDbVersion);
        db->ibtrc->Rollback();
        EXPECT_EQ(ReadUpgradeState(*db).State, TDbVersionState::NotReady);
    }
    const TRun r = Admin({"upgrade", bare, "--no-backup"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_TRUE(r.Err.contains("создание было прервано")) << r.Err.toStdString();
    QFile::remove(bare);
}

// On the server on 127.0.0.1: a restored first-version database whose desks
// had their database user is upgraded through host:path; then that desk
// user logs in (it reads the version, which came with the upgrade).
TEST(Upgrade, OnTheServer)
{
    const QString reason = qEnvironmentVariable("VELMARIX_FB_SERVER_UNAVAILABLE");
    if (!reason.isEmpty())
        GTEST_SKIP() << "Firebird server could not be installed: " << reason.toStdString();
    const QString host = qEnvironmentVariable("VELMARIX_FB_SERVER");
    const QString password = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
    if (host.isEmpty())
        GTEST_SKIP() << "no Firebird server configured: source scripts/fbserver.sh first";
    const QString dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
    const QString id = QStringLiteral("upgrade-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The server reads the backup and writes the database as its own user.
    const QString fbk = QDir(dir).filePath(id + ".fbk");
    const QString local = FixtureBackup("v1-demo.fbk.gz");
    ASSERT_TRUE(QFile::rename(local, fbk) || QFile::copy(local, fbk));
    QFile::setPermissions(fbk, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const QString db = host + QLatin1Char(':') + QDir(dir).filePath(id + ".fdb");
    const QStringList params = {"user_name=SYSDBA", "password=" + password};
    RestoreDatabase(fbk, db, params, false);
    QFile::remove(fbk);
    EXPECT_EQ(VersionOf(db, params).Version.Version, 1);

    // The desks of the earlier versions shared one database user, and
    // every table was granted to PUBLIC.
    const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
    const QString oldDesk = "VUPDESK_" + suffix;
    auto sysdba = [&](const QStringList &AStatements) {
        TIBDatabase d;
        d.DatabaseName = db;
        d.Params = params;
        d.Open();
        TIBTransaction t(&d);
        t.Params = {"write", "read_committed", "rec_version", "nowait"};
        t.StartTransaction();
        TIBSQL q(&d, &t);
        for (const QString &sql : AStatements) {
            q.SetText(sql);
            q.ExecQuery();
        }
        t.Commit();
        d.Close();
    };
    // The demo's logins are the server's users of every test database with
    // the same password; this test may run before any test that makes them.
    sysdba({"create user " + oldDesk + " password 'deskpw'", "grant all on DEAL to public",
            "grant all on USR to user " + oldDesk, "create or alter user PETROVA password 'velmarix'"});
    const auto iniAs = [&](const QString &AUser, const QString &APassword) {
        const QString path = FreshTestPath(".ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[DataBase]\nDataBaseName=" + db.toUtf8());
        if (!AUser.isEmpty())
            f.write("\nuser_name=" + AUser.toUtf8() + "\npassword=" + APassword.toUtf8());
        f.write("\n");
        return path;
    };
    EXPECT_TRUE(LoginThroughSession(iniAs(oldDesk, "deskpw"), "petrova").contains("версии 1"));

    // The administrator gives the passwords of three logins; the fourth
    // gets a temporary one in a new file.
    const QString passwords = FreshTestPath(".txt");
    {
        QFile f(passwords);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# logins of the demo company\nadmin velmarix\nivanov velmarix\npetrova velmarix\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    const QString fresh = FreshTestPath(".txt");
    const TRun up = Admin({"upgrade", db, "--no-backup", "--user", "SYSDBA", "--db-password", password, "--passwords",
                           passwords, "--new-passwords", fresh});
    EXPECT_EQ(up.Code, 0) << Lines({up.Out, up.Err});
    EXPECT_TRUE(up.Out.contains("согласованы")) << up.Out.toStdString();
    EXPECT_EQ(VersionOf(db, params).State, TDbVersionState::Current);
    EXPECT_EQ(QFile::permissions(fresh) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QString sidorovPassword;
    {
        QFile f(fresh);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 1);
        ASSERT_TRUE(lines[0].startsWith("sidorov "));
        sidorovPassword = QString::fromUtf8(lines[0].mid(8));
    }

    // Each desk logs in as its own user; the client.ini names the database
    // only. The shared desk user of old and PUBLIC lost what they had.
    const QString deskIni = iniAs(QString(), QString());
    EXPECT_EQ(LoginThroughSession(deskIni, "petrova").toStdString(), "");
    EXPECT_EQ(LoginThroughSession(deskIni, "admin").toStdString(), "");
    EXPECT_EQ(LoginThroughSession(deskIni, "sidorov", sidorovPassword).toStdString(), "");
    EXPECT_EQ(LoginThroughSession(deskIni, "sidorov", "velmarix").toStdString(), "Неверный логин или пароль.");
    {
        // The old shared desk user, straight through the client library.
        TIBDatabase d;
        d.DatabaseName = db;
        d.Params = {"user_name=" + oldDesk, "password=deskpw"};
        d.Open();
        TIBTransaction t(&d);
        t.Params = {"read", "read_committed", "rec_version"};
        t.StartTransaction();
        TIBSQL q(&d, &t);
        for (const char *sql : {"select count(*) from DEAL", "select count(*) from USR"}) {
            q.SetText(QString::fromLatin1(sql));
            EXPECT_THROW(q.ExecQuery(), EIBError) << sql;
        }
        t.Rollback();
        d.Close();
    }
    {
        TIBDatabase d;
        d.DatabaseName = db;
        d.Params = params;
        d.Open();
        TIBTransaction t(&d);
        t.Params = {"read", "read_committed", "rec_version"};
        t.StartTransaction();
        TIBSQL q(&d, &t);
        q.SetText("select count(*) from RDB$USER_PRIVILEGES where RDB$USER in ('PUBLIC', '" + oldDesk
                  + "') and RDB$RELATION_NAME in ('DEAL', 'USR')");
        q.ExecQuery();
        EXPECT_EQ(q.Fields(0).AsInteger(), 0);
        q.Close();
        t.Commit();
        d.Close();
    }
    {
        // A desk of the upgraded database reads the deals through their
        // read view, the ones his rights let him read, and not the table.
        TIBDatabase d;
        d.DatabaseName = db;
        d.Params = {"user_name=IVANOV", "password=velmarix", "sql_role_name=VMX_USER"};
        d.Open();
        TIBTransaction t(&d);
        t.Params = {"read", "read_committed", "rec_version"};
        t.StartTransaction();
        TIBSQL q(&d, &t);
        q.SetText("select count(*) from " + ReadViewName("DEAL"));
        q.ExecQuery();
        const int seen = q.Fields(0).AsInteger();
        q.Close();
        EXPECT_GT(seen, 0);
        q.SetText("select count(*) from DEAL");
        EXPECT_THROW(q.ExecQuery(), EIBError);
        t.Rollback();
        d.Close();
    }
    const TRun again = Admin({"upgrade", db, "--no-backup", "--user", "SYSDBA", "--db-password", password});
    EXPECT_EQ(again.Code, 0);
    EXPECT_TRUE(again.Out.contains("обновлять нечего")) << again.Out.toStdString();

    sysdba({"drop user " + oldDesk});
    TIBDatabase d;
    d.DatabaseName = db;
    d.Params = params;
    d.Open();
    d.DropDatabase();
}

}  // namespace
