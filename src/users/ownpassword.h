#pragma once

// A user's own password: the old one, the new one typed twice. Clears the
// flag "must change at next login".

#include <QString>

class TDB;

// Changes the password of ADB's current user in one write transaction.
// Refuses (EUserInput, users.h) a wrong old password and a new one that
// breaks the rules or is the old one again; nothing is changed then. On a
// server the engine's user changes his own password, and the flag is
// cleared by the procedure VMX_PWCHANGED when the database has it.
void ChangeOwnPassword(TDB &ADB, const QString &AOld, const QString &ANew, const QString &ARepeat);

// Whether the user ALogin of the database ADB is named by may attach to it
// with APassword (the server's own check; for a password on a server).
bool EnginePasswordAccepted(const TDB &ADB, const QString &ALogin, const QString &APassword);
