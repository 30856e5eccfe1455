#pragma once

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
constexpr int kDbVersion = 2;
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

// Creates DBVER and commits it (ATransaction is started again), then
// inserts its one row (AVersion, not ready); the caller commits the row.
void CreateDbVersionTable(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion);
// Writes the version and the ready mark into the existing row.
void WriteDbVersion(TIBDatabase &ADatabase, TIBTransaction &ATransaction, int AVersion, bool AReady);
