#pragma once

// The schema statements that keep the database tables in step with the
// catalogue. They run on the session's IBSQLC inside the caller's write
// transaction. Every name they put into statement text is checked with
// IsValidIdentifier first; values never appear in them.

#include "refcodes.h"

void CreateTable(TDB &ADB, const QString &ATable, const QString &APKField);
void DropTable(TDB &ADB, const QString &ATable, const QString &APKField);
// AAgrTable non-empty: AField keeps the sum of AAgrField over the rows of
// AAgrTable whose AAgrChildField points at the row (APKField), through
// triggers on AAgrTable.
void CreateField(TDB &ADB, const QString &ATable, const QString &AField, bool ANotNull, bool ADef0, TFldType AFldType,
                 int ASize, const QString &AAgrTable, const QString &AAgrField, const QString &APKField,
                 const QString &AAgrChildField);
void DropField(TDB &ADB, const QString &ATable, const QString &AField);
// The statements of the three triggers that keep a sum field, as CreateField
// runs them; AReplace makes them CREATE OR ALTER (an older trigger of the
// same name is replaced). AMarkRows false gives the triggers of databases
// made before the engine kept rights (no VMX_SYSUPD marks), which the first
// upgrade step writes.
QStringList SumTriggerStatements(const QString &ATable, const QString &AField, const QString &AAgrTable,
                                 const QString &AAgrField, const QString &APKField, const QString &AAgrChildField,
                                 bool AReplace = false, bool AMarkRows = true);
// The three triggers that keep a sum field (CreateField with AAgrTable).
void DropSumTriggers(TDB &ADB, const QString &AField);
// A text column's new length; the engine refuses a shorter one.
void AlterFieldSize(TDB &ADB, const QString &ATable, const QString &AField, int ASize);
// NOT NULL on or off; on fails in the engine while a row holds null.
void SetFieldNotNull(TDB &ADB, const QString &ATable, const QString &AField, bool ANotNull);
// DEFAULT 0 on or off.
void SetFieldDefault0(TDB &ADB, const QString &ATable, const QString &AField, bool ADef0);
void CreateFK(TDB &ADB, const QString &AChildObjTable, const QString &AParentObjTable, const QString &AChildField,
              const QString &AParentObjPKField, TFKRule AFKRule);
// The trigger that deletes the child rows before their parent row.
void CreateFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable, const QString &APKField,
                     const QString &AFKField);
void DropFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable);

// Name of the child-deleting trigger that CreateFKTrigger makes.
QString FKTriggerName(const QString &AParentTable, const QString &AChildTable);
