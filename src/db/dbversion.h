#pragma once

#include <QString>

// The version of a database's structure. Every database records it in the
// one row of DBVER; the program works only on databases of its own version,
// and `velmarix-admin upgrade` brings an older one up to it step by step.
//
// DBVER_READY is 0 while create-db is still building the database and 1 once
// the last of its steps is committed: a database whose creation was killed is
// told apart from a finished one. A database made before versions were
// recorded has no DBVER table; it counts as version 1 and as finished.

class TIBDatabase;
class TIBTransaction;

// The version this build of the program reads and writes.
constexpr int kDbVersion = 6;
// Databases without DBVER.
constexpr int kDbVersionUnrecorded = 1;

struct TDbVersion {
    int Version = kDbVersionUnrecorded;
    bool Ready = true;
    bool Recorded = false;  // DBVER exists and holds its row
};

// Reads the version of the open database through ATransaction (any
// transaction that sees the committed DBVER).
TDbVersion ReadDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction);

// Creates DBVER, readable by every database user, and commits it
// (ATransaction is started again), then inserts its one row (AVersion, not
// ready); the caller commits the row.
void CreateDbVersionTable(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion);
// Inserts the one row (AVersion, not ready) into an existing, empty DBVER.
void InsertDbVersionRow(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion);
// Writes the version and the ready mark into the existing row.
void WriteDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion, bool AReady);

// What the version of a database means for this program.
enum class TDbVersionState {
    Current,   // its own version, ready
    Older,     // an earlier version: velmarix-admin upgrade brings it up
    Newer,     // made by a later program
    NotReady,  // its creation did not finish
};

struct TDbVersionCheck {
    TDbVersion Version;
    TDbVersionState State = TDbVersionState::Current;
};

// Reads and judges the version. DBVER without its row is a creation that
// stopped before the row went in, unless the database has its catalogue
// (OBJ): then an upgrade of a version-1 database stopped after making the
// table, and the database is still of version 1.
TDbVersionCheck CheckDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction);
// Why the program does not work on the database named ADatabaseName, in
// Russian and with what to do; empty for the current version.
QString DbVersionRefusal(const TDbVersionCheck &ACheck, const QString &ADatabaseName);
// Raises an ExceptionPos with DbVersionRefusal unless the database is of the
// current version. The session calls it before it loads the catalogue.
void RequireCurrentDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction);
