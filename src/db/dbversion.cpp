/*
 * Reads, creates and updates the single DBVER row that records a database's structure version and
 * whether its creation finished, and turns that record into a refusal message. ReadDbVersion looks
 * in RDB$RELATIONS before it touches DBVER, so a database without the table reads as the defaults.
 * CheckDbVersion builds on ReadDbVersion, and RequireCurrentDbVersion combines CheckDbVersion with
 * DbVersionRefusal. CreateDbVersionTable commits the new table before it calls InsertDbVersionRow.
 */
#include "dbversion.h"

#include "dbguard.h"
#include "exceptionpos.h"
#include "ibsql.h"

TDbVersion ReadDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction)
{
    TDbVersion v;
    TIBSQL q(&ADatabase, &ATransaction);
    q.SetText(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'DBVER'"));
    q.ExecQuery();
    const bool hasTable = q.Fields(0).AsInteger() > 0;
    q.Close();
    if (!hasTable)
        return v;
    q.SetText(QStringLiteral("select DBVER_NUM, DBVER_READY from DBVER"));
    q.ExecQuery();
    // The guard is made after ExecQuery, so the cursor is closed on each return below.
    TCursorGuard g(q);
    if (q.Eof()) {
        // The table without its row: a creation stopped between the two.
        v.Ready = false;
        return v;
    }
    v.Recorded = true;
    v.Version = q.Fields(0).AsInteger();
    v.Ready = q.Fields(1).AsInteger() == 1;
    return v;
}

void CreateDbVersionTable(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion)
{
    TIBSQL q(&ADatabase, &ATransaction);
    // No key and no index: an index made by a creation killed while it was
    // being committed stays behind in the engine's pages and makes the next
    // creation of the table fail. The one row is the code's to keep.
    q.SetText(QStringLiteral("create table DBVER (DBVER_ID integer default 1 not null, "
                             "DBVER_NUM integer not null, DBVER_READY smallint default 0 not null, "
                             "DBVER_DATE timestamp default current_timestamp)"));
    q.ExecQuery();
    // Every desk reads the version at login; only the tools write it.
    q.SetText(QStringLiteral("grant select on DBVER to public"));
    q.ExecQuery();
    // The row goes in once the table is committed.
    ATransaction.Commit();
    ATransaction.StartTransaction();
    InsertDbVersionRow(ADatabase, ATransaction, AVersion);
}

void InsertDbVersionRow(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion)
{
    TIBSQL q(&ADatabase, &ATransaction);
    // The fixed DBVER_ID of 1 is the key that WriteDbVersion's update matches.
    q.SetText(QStringLiteral("insert into DBVER (DBVER_ID, DBVER_NUM, DBVER_READY) values (1, :NUM, 0)"));
    q.SetParam(QStringLiteral("NUM"), AVersion);
    q.ExecQuery();
}

void WriteDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion, bool AReady)
{
    TIBSQL q(&ADatabase, &ATransaction);
    q.SetText(QStringLiteral("update DBVER set DBVER_NUM = :NUM, DBVER_READY = :READY, "
                             "DBVER_DATE = current_timestamp where DBVER_ID = 1"));
    q.SetParam(QStringLiteral("NUM"), AVersion);
    q.SetParam(QStringLiteral("READY"), AReady ? 1 : 0);
    q.ExecQuery();
    // When no row has DBVER_ID 1, the update changes nothing, so zero affected rows is raised as
    // an error instead of passing silently.
    if (q.RowsAffected() != 1)
        RaiseExceptionPos(QStringLiteral("В базе данных нет строки версии (таблица DBVER)."));
}

TDbVersionCheck CheckDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction)
{
    TDbVersionCheck c;
    c.Version = ReadDbVersion(ADatabase, ATransaction);
    if (!c.Version.Ready && !c.Version.Recorded) {
        TIBSQL q(&ADatabase, &ATransaction);
        q.SetText(QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'OBJ'"));
        q.ExecQuery();
        const bool hasCatalogue = q.Fields(0).AsInteger() > 0;
        q.Close();
        // With OBJ present, the table was added to an existing database by an upgrade that
        // stopped. Version keeps its default of 1, so the state below comes out Older against
        // kDbVersion 6.
        if (hasCatalogue)
            c.Version.Ready = true;
    }
    // Not ready is checked first, so an unfinished database is never judged by its number. For
    // example, a ready row with 4 gives Older, and equal to kDbVersion leaves Current.
    if (!c.Version.Ready)
        c.State = TDbVersionState::NotReady;
    else if (c.Version.Version < kDbVersion)
        c.State = TDbVersionState::Older;
    else if (c.Version.Version > kDbVersion)
        c.State = TDbVersionState::Newer;
    return c;
}

QString DbVersionRefusal(const TDbVersionCheck &ACheck, const QString &ADatabaseName)
{
    switch (ACheck.State) {
    case TDbVersionState::Current: return QString();
    case TDbVersionState::Older:
        return QStringLiteral("База данных \"%1\" версии %2, а эта программа работает с версией %3. "
                              "Обновите базу: velmarix-admin upgrade %1 (перед этим программа предложит сделать "
                              "резервную копию).")
            .arg(ADatabaseName)
            .arg(ACheck.Version.Version)
            .arg(kDbVersion);
    case TDbVersionState::Newer:
        return QStringLiteral("База данных \"%1\" версии %2, а эта программа работает только с версией %3. "
                              "База создана или обновлена более новой программой: установите новую версию "
                              "Velmarix.")
            .arg(ADatabaseName)
            .arg(ACheck.Version.Version)
            .arg(kDbVersion);
    case TDbVersionState::NotReady:
        return QStringLiteral("База данных \"%1\" не готова к работе: её создание было прервано. Создайте её "
                              "заново: velmarix-admin create-db (прерванную базу удалите).")
            .arg(ADatabaseName);
    }
    // Reached only for a value outside the four enumerators.
    return QString();
}

void RequireCurrentDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction)
{
    const QString refusal = DbVersionRefusal(CheckDbVersion(ADatabase, ATransaction), ADatabase.DatabaseName);
    if (!refusal.isEmpty())
        RaiseExceptionPos(refusal);
}
