#pragma once

// Checks of the table and column names an administrator types for a new
// object or field. They run before any statement, so that a name the
// database cannot take is refused at its control with a clear message
// rather than by the engine halfway through a save.

#include <QString>

class TDB;

// The longest name the engine takes, in bytes.
constexpr int MaxNameLength = 31;
// A table's name leaves room for the names made from it ("FK_" + table +
// "_" + column for its links): three bytes fewer.
constexpr int MaxTableNameLength = MaxNameLength - 3;
// A key column also names the table's key constraint, "PK_" + the column.
constexpr int MaxKeyColumnLength = MaxNameLength - 3;

// Why ATable cannot name a new table; empty when it can. Names are compared
// as the engine stores them, in upper case.
QString NewTableNameError(TDB &ADB, const QString &ATable);
// Why AColumn cannot name a new column of ATable (an existing table, or one
// about to be created); empty when it can. A key column also names the
// table's sequence (AKey), so it must not name an existing sequence either.
QString NewColumnNameError(TDB &ADB, const QString &ATable, const QString &AColumn, bool AKey = false);
