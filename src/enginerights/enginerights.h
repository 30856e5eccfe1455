#pragma once

// The rights the engine enforces on a server: the desks' role, the stored
// decision every table's guard triggers call (db/tableguard.h), the grants
// that give the role the tables and nothing to PUBLIC, and the engine's
// users for the logins of USR.
//
// The decision, for the engine's current user:
// - SYSDBA and the database's owner (the administrators' tools, desks on an
//   embedded file) are not checked;
// - catalogue and system tables (objects marked as metadata, tables without
//   a catalogue object) are written by Velmarix administrators only, except
//   the group tables of objects with groups, written by whoever may change
//   that object's groups;
// - a row of a business object is added with the add right, changed with
//   "Изменение" and deleted with "Полный доступ" on it, decided as the
//   program decides (records with and without an owner, per owner group and
//   user), and a row with a master (its main link) also needs the right to
//   change the master.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class TDB;

using TEngineRightsLog = std::function<void(const QString &)>;

// The objects that must exist before any table gets its triggers: the
// role, the exception, the marks table of the sum triggers. Each statement
// may run on a database that has them (they are skipped there).
void CreateEngineRightsBase(TDB &ADB);

// The stored decision, every table's guard triggers, the sum triggers'
// grants, the role's grants; PUBLIC and any engine user that is not a
// Velmarix login lose what they were granted on the tables and sequences.
// Runs on the session's started write transaction; run again it changes
// only what differs. Needs CreateEngineRightsBase committed first.
void InstallEngineRights(TDB &ADB, const TEngineRightsLog &ALog = {});

// The statements of the stored decision (CREATE OR ALTER), in order.
QStringList EngineRightsRoutineStatements();

// The engine's users for the logins of USR, on a server: each login gets
// the user of the same name (upper case) with the password APasswords
// gives it; a login missing there gets a random password, which is put in
// AGenerated, and must change it at the first login. Desks get the role
// VMX_USER; administrators (USR_ADMIN) RDB$ADMIN and the security
// database's admin role, so they manage users from the program. A login
// that cannot be an engine user refuses the whole set-up. On the session's
// write transaction; the engine's user management is part of it.
void CreateEngineUsers(TDB &ADB, const QMap<QString, QString> &APasswords, QMap<QString, QString> &AGenerated,
                       const TEngineRightsLog &ALog = {});

// Reads "login password" lines (the password is the rest of the line);
// empty lines and lines starting with # are skipped. Refuses a file that
// others may read.
QMap<QString, QString> ReadPasswordsFile(const QString &AFileName);
// Writes "login password" lines into a new file only its owner may read.
void WritePasswordsFile(const QString &AFileName, const QMap<QString, QString> &APasswords);
