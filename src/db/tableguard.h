#pragma once

// Rights on rows that the engine itself keeps: every table of the database
// carries four triggers that hand each insert, update and delete to the
// stored decision (VMX_DECIDE and VMX_DECIDE_META, made by the engine
// rights set-up), which reads the rights of the engine's current user. The
// triggers are written from the catalogue: each knows its object, its key,
// owner and main link columns and the chain of masters above it, so a
// write reads no catalogue row and prepares no statement. The configurator
// writes them again whenever the catalogue changes (RefreshGuards). The
// desks' role VMX_USER may read and write the tables; what it may not do,
// the triggers refuse.
//
// Sum fields are kept by triggers that change their row in the name of the
// database, not of the user: they mark the row in VMX_SYSUPD (a temporary
// table nobody else may write) for the time of their update.

#include <QString>
#include <QStringList>

#include <vector>

class TDB;
class TIBTransaction;

// The role of the desks' users; administrators work with the engine's own
// RDB$ADMIN.
inline constexpr const char *DeskRoleName = "VMX_USER";
inline constexpr const char *AdminRoleName = "RDB$ADMIN";
// The table where the sum triggers mark the rows they change.
inline constexpr const char *SysUpdateTable = "VMX_SYSUPD";

// What a guard knows of a table and of each master above it.
struct TGuardObj {
    QString Table, PK;
    int Obj = 0;        // the catalogue object; 0: the table has none
    bool Meta = true;   // written by administrators only
    bool Tree = false;  // the groups of a hierarchical object
    QString Owner;      // the owner column, if the object has one
    QString Link;       // the main link column (to the next master), if any
    QStringList Sums;   // the columns sum triggers keep
};
// A table and its masters, nearest first, up the main links.
struct TGuardTable {
    TGuardObj Row;
    std::vector<TGuardObj> Masters;
    QStringList Columns;  // the table's columns, in their order
    // A business object's table: the desks read and write it through its
    // read view only.
    bool HasReadView() const { return Row.Obj != 0 && !Row.Meta; }
};

// The names of the four guard triggers of ATable (after insert, before
// update, after update, before delete), at most 31 characters each.
QStringList GuardTriggerNames(const QString &ATable);
// Their statements (CREATE OR ALTER), in the order of the names.
QStringList GuardTriggerStatements(const TGuardTable &ATable);
// Those of a table the catalogue does not describe (yet): administrators
// only. APKField is the table's key column.
QStringList GuardTriggerStatements(const QString &ATable, const QString &APKField);
// The view the desks read and write a business table through (ReadViewName:
// VMX$<table>$R): the table's columns and those rows the program would
// list for the engine's current user (VMX_READS, VMX_SEES). The desks'
// role has no right on the table itself; the view has them.
QString ReadViewName(const QString &ATable);
// Its statement (CREATE OR ALTER VIEW).
QString ReadViewStatement(const TGuardTable &ATable);
// Drops the read view of ATable, when it has one, before a column it reads
// goes; RefreshGuards makes it again.
void DropReadView(TDB &ADB, const QString &ATable);

// Every table of the database with a one-column key, as the catalogue
// describes it, read on the session's write transaction. A name that is
// no plain identifier refuses.
std::vector<TGuardTable> ReadGuardTables(TDB &ADB);
// Writes again each guard trigger whose text is not the one the catalogue
// asks for now (a changed owner field or main link, a new object), makes,
// changes or drops the read views as the business tables and their columns
// ask, and returns how many statements that took; nothing where the engine
// rights are not set up. On the session's write transaction, so it commits
// with the catalogue's change.
int RefreshGuards(TDB &ADB);
// What RefreshGuards would write again, make or drop, read on ATr.
struct TStaleGuard {
    enum TKind {
        Trigger,        // a guard trigger not the one the catalogue asks for
        View,           // a read view missing or not the one asked for
        TableRights,    // the desks' role has rights on a business table itself
        TriggerRights,  // a trigger lacks its rights on a business table it names
        GoneView        // a read view of a table no longer a business one
    } Kind;
    QString Name;  // the trigger, view or table
};
std::vector<TStaleGuard> StaleGuards(TDB &ADB, TIBTransaction &ATr);
// The same before AColumn of ATable (or, with no column, the whole table)
// is dropped: no guard may read it any more. For a column the table's read
// view goes; RefreshGuardsAfterDrop makes it again once the column is gone.
int RefreshGuardsWithout(TDB &ADB, const QString &ATable, const QString &AColumn = {});
int RefreshGuardsAfterDrop(TDB &ADB, const QString &ATable, const QString &AColumn);
// The read views alone, after a column is added.
int RefreshReadViews(TDB &ADB);
// What the desks' role gets on a table: its rows, its key's sequence.
QStringList DeskGrantStatements(const QString &ATable, const QString &ASequence);
// The grants the three sum triggers of AField need on VMX_SYSUPD.
QStringList SumTriggerGrantStatements(const QString &AField);

// Runs one statement without parameters (a trigger's or procedure's body
// may hold colons) on the session's write transaction.
void ExecGuardStatement(TDB &ADB, const QString &AText);

// Runs the statements above for a new table on the session's write
// transaction, when the database has the engine rights set up; an older
// database gets them with its upgrade. Until RefreshGuards sees its object
// in the catalogue, only administrators write it.
void GuardNewTable(TDB &ADB, const QString &ATable, const QString &APKField);
// Whether the open database has the engine rights set up (the stored
// decision's functions), and whether it has at least their base (the marks table the
// sum triggers write), read on the session's write transaction.
bool HasEngineRights(TDB &ADB);
bool HasEngineRightsBase(TDB &ADB);
