#pragma once

// What else in the catalogue stands on a field, so that deleting the field
// would leave it broken: another field's formula or sum, a value template, a
// table layout column, a card control, a filter condition, or, through the
// field's own link, a detail book, a table, a filter or a sum.

#include <QString>

class TDB;

// The first user of the field AFldId found, as the reason its delete is
// refused (a sentence naming the user); empty when nothing uses it.
QString FieldUseText(TDB &ADB, int AFldId);
