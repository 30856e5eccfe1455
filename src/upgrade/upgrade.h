#pragma once

// Upgrades of a database's structure: an ordered list of steps, each taking a
// database of version N to N + 1 (db/dbversion.h), run one after another up
// to the version of this program.
//
// A step runs in one write transaction of the session, and the version row
// is written in that same transaction: a step that fails or is killed leaves
// the database at its old version with none of its changes. The only thing
// that cannot go into that transaction is the DBVER table itself, which a
// database of version 1 lacks: it is created and committed first (empty),
// and a DBVER without its row on a database that has its catalogue counts as
// version 1 (CheckDbVersion). Every step looks at what is already there and
// changes only what is missing or old, so a step run again does no harm.
//
// A change to what create-db makes (system tables, catalogue rows of system
// objects, formula functions, code tables, generated triggers) raises
// kDbVersion and adds the step that brings the previous version to it.
// tests/upgrade upgrades databases made by the first version and compares
// them with new ones, so a change without its step fails there.

#include "db/dbversion.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TDB;

using TUpgradeLog = std::function<void(const QString &)>;

struct TUpgradeStep {
    int From = 0;   // brings a database of version From to From + 1
    QString Title;  // what it changes, in Russian, for the log
    // Refuses (an ExceptionPos) what the step must not guess about, before
    // anything is changed; reads only. May be empty.
    std::function<void(TDB &ADB)> Check;
    // Makes the step's changes through the session's write transaction
    // (ADB.ibtrc), which the runner has started and commits after it.
    std::function<void(TDB &ADB, const TUpgradeLog &ALog)> Apply;
};

// What the step that makes the logins the engine's users (on a server)
// takes: the passwords of the logins (login -> password) and the new file
// where the temporary passwords of the other logins go. Without the file a
// login without a password refuses the step, and nothing is changed.
struct TEngineUsersOptions {
    QMap<QString, QString> Passwords;
    QString NewPasswordsFile;
};
TEngineUsersOptions &EngineUsersOptions();

// Every step, ordered by From: 1 -> 2, 2 -> 3, ...
const std::vector<TUpgradeStep> &UpgradeSteps();

// The version of ADB's open database, read in a transaction of its own.
TDbVersionCheck ReadUpgradeState(TDB &ADB);

// Runs the one step that takes the database from its present version to the
// next, in one transaction (after the committed DBVER table, see above).
// Returns the version the database now has.
int RunNextUpgradeStep(TDB &ADB, const TUpgradeLog &ALog);

// Brings ADB's open database up to kDbVersion step by step; ALog gets a line
// for each step and what it did. A database already at kDbVersion is left
// alone. Refuses, before any change, a newer database and one whose
// creation did not finish. Returns the version the database had.
int UpgradeDatabase(TDB &ADB, const TUpgradeLog &ALog);
