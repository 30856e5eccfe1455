#pragma once

// Whether the catalogue rows (OBJ, FLD, DEP) and the real schema of the
// database agree, both ways: what the catalogue describes exists as it is
// described, and everything the schema holds is described.

#include <QStringList>

class TDB;

// Every disagreement between the catalogue rows and the schema of ADB's
// database, one Russian line each naming the table, column, key, sequence
// or trigger; empty when they agree. Reads the catalogue and the engine's
// system tables in one read-only snapshot transaction of its own, so it
// sees what is committed and leaves the session's transactions alone.
//
// What agrees: every object has its table and every user table its object;
// every stored field its column of the type CreateField makes, with NOT NULL
// as FLD_NOTNULL and "default 0" as FLD_DEF0 says, and every column its
// field (USR.USR_PWHASH is kept out on purpose); a virtual field has no
// column and no link; one key field per object, the table's primary key,
// with its sequence of the same name; every link its foreign key
// FK_<child table>_<column> to the parent's key with the link's delete rule
// and cascading updates, and every foreign key its link; the child-deleting
// trigger exactly where a link asks for it; a sum field's three triggers on
// the child table; a hierarchy's one group link, its group object grouping
// one object and holding its root (key 1, left bound 1); no sequence or
// trigger that nothing in the catalogue accounts for. Names from the
// catalogue reach statement text only after IsValidIdentifier; a name that
// fails it, or that is not written in upper case as the engine keeps it, is
// itself a mismatch.
QStringList CatalogueSchemaMismatches(TDB &ADB);
