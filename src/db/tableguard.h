#pragma once

// Rights on rows that the engine itself keeps: every table of the database
// carries four triggers that hand each insert, update and delete to one
// stored decision (VMX_CHECK, made by the engine rights set-up), which
// reads the catalogue and the rights of the engine's current user. The
// desks' role VMX_USER may read and write the tables; what it may not do,
// the triggers refuse.
//
// Sum fields are kept by triggers that change their row in the name of the
// database, not of the user: they mark the row in VMX_SYSUPD (a temporary
// table nobody else may write) for the time of their update.

#include <QString>
#include <QStringList>

class TDB;

// The role of the desks' users; administrators work with the engine's own
// RDB$ADMIN.
inline constexpr const char *DeskRoleName = "VMX_USER";
inline constexpr const char *AdminRoleName = "RDB$ADMIN";
// The table where the sum triggers mark the rows they change.
inline constexpr const char *SysUpdateTable = "VMX_SYSUPD";

// The names of the four guard triggers of ATable (after insert, before
// update, after update, before delete), at most 31 characters each.
QStringList GuardTriggerNames(const QString &ATable);
// Their statements (CREATE OR ALTER); APKField is the table's key column.
QStringList GuardTriggerStatements(const QString &ATable, const QString &APKField);
// What the desks' role gets on a table: its rows, its key's sequence.
QStringList DeskGrantStatements(const QString &ATable, const QString &ASequence);
// The grants the three sum triggers of AField need on VMX_SYSUPD.
QStringList SumTriggerGrantStatements(const QString &AField);

// Runs one statement without parameters (a trigger's or procedure's body
// may hold colons) on the session's write transaction.
void ExecGuardStatement(TDB &ADB, const QString &AText);

// Runs the statements above for a new table on the session's write
// transaction, when the database has the engine rights set up (VMX_CHECK
// exists); an older database gets them with its upgrade.
void GuardNewTable(TDB &ADB, const QString &ATable, const QString &APKField);
// Whether the open database has the engine rights set up (the stored
// decision), and whether it has at least their base (the marks table the
// sum triggers write), read on the session's write transaction.
bool HasEngineRights(TDB &ADB);
bool HasEngineRightsBase(TDB &ADB);
