/*
 * Brings a database up to kDbVersion one step at a time, each step taking version N to N + 1.
 * UpgradeDatabase reads the version in a transaction of its own, refuses a newer or unfinished
 * database, then calls RunNextUpgradeStep until the target is reached. Each call opens one write
 * transaction, reads the version again, finds the step whose From matches, runs its Check and
 * Apply, writes the new version and commits. A database with no recorded version first gets its
 * DBVER table, after orphaned relation records are cleared so the new table is built whole.
 */
#include "upgrade.h"

#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "steps.h"

#include <memory>

namespace {

// Linear search of UpgradeSteps by From; null when no step starts at AVersion, which the caller
// turns into an error.
const TUpgradeStep *StepFrom(int AVersion)
{
    for (const TUpgradeStep &s : UpgradeSteps())
        if (s.From == AVersion)
            return &s;
    return nullptr;
}

// Raises for a database newer than this program or one whose creation was cut short; any other
// state returns and the caller goes on.
void Refuse(const TDbVersionCheck &ACheck, const QString &AName)
{
    switch (ACheck.State) {
    case TDbVersionState::Newer:
        RaiseExceptionPos(QStringLiteral("База данных \"%1\" версии %2 новее этой программы (версия %3): обновлять "
                                         "её нечего. Работайте с ней программой той версии, что её создала или "
                                         "обновила.")
                              .arg(AName)
                              .arg(ACheck.Version.Version)
                              .arg(kDbVersion));
    case TDbVersionState::NotReady:
        RaiseExceptionPos(QStringLiteral("База данных \"%1\" не готова: её создание было прервано, обновлять её "
                                         "нельзя. Создайте её заново: velmarix-admin create-db.")
                              .arg(AName));
    default: break;
    }
}

bool HasRelation(TDB &ADB, const QString &AName)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = :N"));
    q->SetParam(QStringLiteral("N"), AName);
    q->ExecQuery();
    const bool has = q->Fields(0).AsInteger() > 0;
    q->Close();
    return has;
}

int Count(TDB &ADB, const QString &ASql)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    q->ExecQuery();
    const int n = q->Fields(0).AsInteger();
    q->Close();
    return n;
}

// Commits the session transaction right after the statement and starts a fresh one, so anything
// pending in it is committed too; it is called only before a step's Apply has changed anything.
void ExecCommitted(TDB &ADB, const QString &ASql)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    q->ExecQuery();
    ADB.ibtrc->Commit();
    ADB.ibtrc->StartTransaction();
}

// A table whose creation was killed while the engine committed it leaves
// its format and page records behind (the engine writes them outside the
// transaction); the next table created gets the same relation id and comes
// out without columns. A table made and dropped takes that id and the
// records with it.
void ClearRelationDebris(TDB &ADB)
{
    // A probe table left by an interrupted earlier run is dropped first, or the create below would
    // meet its name.
    const QString probe = QStringLiteral("DBVER_DEBRIS");
    if (HasRelation(ADB, probe))
        ExecCommitted(ADB, QStringLiteral("drop table DBVER_DEBRIS"));
    // Format and page records whose relation id belongs to no relation; for example 1 orphan
    // format row and 2 orphan page rows give 3, and the probe table is made and dropped.
    const int debris = Count(ADB, QStringLiteral("select count(*) from RDB$FORMATS F where not exists (select 1 from "
                                                 "RDB$RELATIONS R where R.RDB$RELATION_ID = F.RDB$RELATION_ID)"))
                       + Count(ADB, QStringLiteral("select count(*) from RDB$PAGES P where not exists (select 1 from "
                                                   "RDB$RELATIONS R where R.RDB$RELATION_ID = P.RDB$RELATION_ID)"));
    if (debris == 0)
        return;
    // Each statement is committed on its own, so the probe takes the orphaned relation id and its
    // drop removes the records with it.
    ExecCommitted(ADB, QStringLiteral("create table DBVER_DEBRIS (X integer)"));
    ExecCommitted(ADB, QStringLiteral("drop table DBVER_DEBRIS"));
}

}  // namespace

// Built once on first call; From runs 1 to 5 without gaps, one step per version as StepFrom needs,
// and steps 3 to 5 have no Check.
const std::vector<TUpgradeStep> &UpgradeSteps()
{
    static const std::vector<TUpgradeStep> steps = {
        {1, QStringLiteral("суммы, одна базовая валюта, значения новых документов, корень групп товаров, права"),
         CheckUpgradeStep1, ApplyUpgradeStep1},
        {2, QStringLiteral("блокировка пользователей и смена пароля при входе"), CheckUpgradeStep2, ApplyUpgradeStep2},
        {3,
         QStringLiteral(
             "права на строки проверяет сервер: роль рабочих мест, проверки в таблицах, пользователи сервера"),
         {},
         ApplyUpgradeStepEngineRights},
        {4,
         QStringLiteral("проверки прав в таблицах по каталогу: без чтения каталога при каждой записи"),
         {},
         ApplyUpgradeStepGuardsFromCatalogue},
        {5,
         QStringLiteral("чтение записей на сервере только через представления, по правам пользователя"),
         {},
         ApplyUpgradeStepReadViews},
    };
    return steps;
}

TDbVersionCheck ReadUpgradeState(TDB &ADB)
{
    TWriteTransaction tr(ADB);
    const TDbVersionCheck c = CheckDbVersion(*ADB.ibdb, *ADB.ibtrc);
    tr.Commit();
    return c;
}

int RunNextUpgradeStep(TDB &ADB, const TUpgradeLog &ALog)
{
    const QString name = ADB.ibdb->DatabaseName;
    // Structure changes wait for the engine's short locks on a table rather
    // than fail at once.
    TLockWait wait(*ADB.ibtrc, 30);
    TWriteTransaction tr(ADB);
    const TDbVersionCheck c = CheckDbVersion(*ADB.ibdb, *ADB.ibtrc);
    Refuse(c, name);
    // Already current: the transaction is committed with nothing done and the version returned as
    // it is.
    if (c.State == TDbVersionState::Current) {
        tr.Commit();
        return c.Version.Version;
    }
    const int from = c.Version.Version;
    const TUpgradeStep *step = StepFrom(from);
    if (!step)
        RaiseExceptionPos(QStringLiteral("Для базы данных \"%1\" версии %2 нет шага обновления.").arg(name).arg(from));
    if (ALog)
        ALog(QStringLiteral("Шаг %1 -> %2: %3...").arg(from).arg(from + 1).arg(step->Title));
    // Check only reads and runs before anything is written, so a refusal leaves the database
    // untouched.
    if (step->Check)
        step->Check(ADB);
    // A DBVER found here was created and committed by an earlier run that was killed before its
    // row went in; then only the row is added.
    if (!c.Version.Recorded) {
        // A database made before versions were recorded: DBVER is created and
        // committed on its own, its row goes in with the step's changes.
        if (HasRelation(ADB, QStringLiteral("DBVER"))) {
            InsertDbVersionRow(*ADB.ibdb, *ADB.ibtrc, from);
        } else {
            ClearRelationDebris(ADB);
            CreateDbVersionTable(*ADB.ibdb, *ADB.ibtrc, from);
        }
    }
    step->Apply(ADB, ALog);
    // The new version goes into the same transaction as Apply's changes, so both commit together
    // or neither does.
    WriteDbVersion(*ADB.ibdb, *ADB.ibtrc, from + 1, true);
    tr.Commit();
    if (ALog)
        ALog(QStringLiteral("Шаг %1 -> %2 выполнен.").arg(from).arg(from + 1));
    return from + 1;
}

// Returns the starting version, not the reached one; for example a database at 3 runs steps 3 ->
// 4, 4 -> 5 and so on, and 3 is returned.
int UpgradeDatabase(TDB &ADB, const TUpgradeLog &ALog)
{
    const TDbVersionCheck first = ReadUpgradeState(ADB);
    Refuse(first, ADB.ibdb->DatabaseName);
    int version = first.Version.Version;
    while (version < kDbVersion) {
        const int next = RunNextUpgradeStep(ADB, ALog);
        // A step that reports no higher version would loop forever, so the upgrade stops with an
        // error instead.
        if (next <= version)
            RaiseExceptionPos(QStringLiteral("Обновление базы данных не продвинулось дальше версии %1.").arg(version));
        version = next;
    }
    return first.Version.Version;
}
