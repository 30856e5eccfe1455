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
void CreateFK(TDB &ADB, const QString &AChildObjTable, const QString &AParentObjTable, const QString &AChildField,
              const QString &AParentObjPKField, TFKRule AFKRule);
// The trigger that deletes the child rows before their parent row.
void CreateFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable, const QString &APKField,
                     const QString &AFKField);
void DropFKTrigger(TDB &ADB, const QString &AParentTable, const QString &AChildTable);

// Name of the child-deleting trigger that CreateFKTrigger makes.
QString FKTriggerName(const QString &AParentTable, const QString &AChildTable);
