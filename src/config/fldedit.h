#pragma once

// Saving and deleting catalogue fields, with the schema following: the
// column, a link's DEP row and foreign key, a sum's triggers and first
// sums, the formula rows, and the column and control of the object's
// default layout and card.

#include "db/exceptionpos.h"

class TAtrDep;
class TAtrFld;
class TFld;

// Saves the field record AAtr (new or changed): every check first, then one
// write transaction for the rows and the schema statements; the catalogue
// in memory follows after the commit (nothing of it changes when the save
// fails, and AAtr is then as it was before). Returns the catalogue field.
//
// A saved field keeps its type, column, link and sum: they are refused
// when changed. A longer text widens the column; a shorter one is refused,
// as is NOT NULL while rows hold no value; DEFAULT 0 follows the flag.
//
// ALink, for a new link field made from the links tab, is the link record:
// its row is written with the field, with its rule and flags, and its
// delete trigger when asked; after a failure it is as it was too.
TFld *PostFld(TAtrFld &AAtr, TAtrDep *ALink = nullptr);

// Fills a sum field with the sums of its detail rows, in a write
// transaction of its own (the column of a new field exists only after the
// first commit). Nothing happens for other fields. Saving a sum field runs
// it again, so a failed first run is completed by the next save.
void RecomputeSumFld(const TFld &AFld);

// Why AFld cannot be deleted (system field outside developer mode, or the
// first thing that stands on it); raises ExceptionPos with the reason.
void CheckDeleteFld(const TFld &AFld);
// The schema statements of a delete, in the caller's write transaction,
// before the FLD row goes: the sum triggers, the column, the field's column
// and control in its object's default layout and card.
void DeleteFldStatements(const TFld &AFld);
// After the commit: the field and its link leave the catalogue in memory.
void ForgetFld(TFld *AFld);
// The whole delete: checks, one transaction (statements and the FLD row),
// then memory.
void DeleteFld(TFld *AFld);
