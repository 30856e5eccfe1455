#pragma once

// Which field types take which part of a field's definition.

#include "db/refcodes.h"

// A formula may compute the field's value.
bool IsFormulaType(TFldType AType);
// A sum field may keep the sum of detail rows in it.
bool IsSumType(TFldType AType);
// The column's length is part of the definition.
bool IsSizedType(TFldType AType);
// The column is NOT NULL unless the administrator says otherwise.
bool IsNotNullType(TFldType AType);
// The column has DEFAULT 0 unless the administrator says otherwise.
bool IsZeroDefaultType(TFldType AType);

class Variant;

// A flag's value: null counts as off.
bool IsOn(const Variant &AValue);

class TAtr;

// A new catalogue row has every flag written: the catalogue reads a flag
// as true or false, never as null.
void SetFlagsFalse(TAtr &AAtr);
// The row is loaded whole by SetRecId, not only what a card shows.
void LoadWholeRow(TAtr &AAtr);
// Whether the record's flag in column AField (if it has one) is about to
// change.
bool FlagChanges(const TAtr &AAtr, const char *AField);
