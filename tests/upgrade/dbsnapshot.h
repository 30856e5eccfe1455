#pragma once

// What a database holds, as lines of text that compare between databases:
// its structure (domains, columns, keys, indexes, triggers with their
// source, sequences, the privileges of every user) and its rows.

#include <QStringList>

class TDB;

// The structure, by name; sequences without their values.
QStringList SchemaLines(TDB &ADB);

// The catalogue as create-db writes it: the code tables, the catalogue
// tables (OBJ, FLD, DEP, TBL and TBLTREE, CARD and CTRLTREE, FLTR and
// FLTRTREE, detail books, ...) row by row with their keys, formulas written
// out as expressions (their rows' keys depend on the order they were
// written in), the product groups' root and the users with their rights
// (password hashes left out: each has its own salt).
QStringList CatalogueLines(TDB &ADB);

// Every row of every table, formula rows as in CatalogueLines. Sequence
// values are left out: the engine never takes them back.
QStringList AllRowLines(TDB &ADB);

// Every sequence with its value.
QStringList SequenceLines(TDB &ADB);

// The lines of A not in B and of B not in A, each marked "-" or "+".
QStringList LineDifferences(const QStringList &A, const QStringList &B);
