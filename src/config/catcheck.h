#pragma once

// Whether the catalogue rows can be used as they are: what the catalogue
// load would leave out, and what breaks the program later although the
// load takes it (stored trees whose bounds do not nest, link fields and
// links that disagree, code rows the program does not know, missing
// unique indexes the program counts on, repeated rights rows).

#include <QStringList>

class TDB;

// One Russian line per problem, naming the item, its table and row id;
// empty when there is none. Loads the catalogue afresh on ADB's connection
// (the session's own catalogue, if any, is left alone) and reads the rows
// in a read-only snapshot transaction of its own.
QStringList CatalogueRowProblems(TDB &ADB);
