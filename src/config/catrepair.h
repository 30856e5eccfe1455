#pragma once

// Deleting the catalogue rows that a load problem names, where they are of
// no use as they are and nothing else needs them: a field's broken formula,
// a template element, a detail book's tab, a table column or a card control
// that shows a field the object does not hold. Never a structure change.

#include "catalogue/loadproblem.h"

#include <QString>

class TDB;

// Whether DeleteBrokenRows can repair AProblem; other problems are repaired
// in the item's editor.
bool CanDeleteBrokenRows(const TLoadProblem &AProblem);

// What DeleteBrokenRows deletes, in words for the confirmation.
QString BrokenRowsText(const TLoadProblem &AProblem);

// Deletes the rows in one transaction of ADB's session (the stored tree
// the row belongs to keeps its bounds closed up). Reload the catalogue
// afterwards to bring the item back. Throws a Russian message (the
// engine's text below it) when the rows cannot be deleted; nothing is then
// changed.
void DeleteBrokenRows(TDB &ADB, const TLoadProblem &AProblem);
