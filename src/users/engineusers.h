#pragma once

// The engine's users on a server, one for each login of the program: the
// statements run on the session's write transaction (ADB.ibtrc), so they
// commit or roll back together with the users' rows (the engine's user
// management through SQL is transactional). Logins must pass IsValidLogin
// before they get here; passwords go in as string literals (the statements
// take no parameters), every quote doubled.

#include "db/logins.h"

#include <QString>

class TDB;

// The role every user of the program gets on a server.
inline constexpr const char *kUserRole = "VMX_USER";

void EngineCreateUser(TDB &ADB, const QString &ALogin, const QString &APassword, bool AAdmin, bool AActive = true);
void EngineSetPassword(TDB &ADB, const QString &ALogin, const QString &APassword);
// The password of the engine's current user (any user may change his own).
void EngineSetOwnPassword(TDB &ADB, const QString &APassword);
void EngineSetActive(TDB &ADB, const QString &ALogin, bool AActive);
void EngineSetAdmin(TDB &ADB, const QString &ALogin, bool AAdmin);
void EngineDropUser(TDB &ADB, const QString &ALogin);
// The engine cannot rename a user: the new one is made with APassword and
// the grants of the old one, which is then dropped.
void EngineRenameUser(TDB &ADB, const QString &AOldLogin, const QString &ANewLogin, const QString &APassword,
                      bool AAdmin, bool AActive);

// The password of ALogin in the database ADatabaseName, opened with
// AParams (the administrators' tool): on a server whose rights the engine
// keeps, the engine's user's password (the database keeps none); elsewhere
// the hash in USR. An unknown login refuses.
void SetLoginPassword(const QString &ADatabaseName, const QStringList &AParams, const QString &ALogin,
                      const QString &APassword);

// Whether the engine has a user of that login (the security database of the
// server the session is attached to).
bool EngineUserExists(TDB &ADB, const QString &ALogin);
