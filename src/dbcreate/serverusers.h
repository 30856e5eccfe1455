#pragma once

// Desks on a server: every Velmarix login is the engine's user of the same
// name, with the engine's own password check; desks get the role VMX_USER
// and administrators RDB$ADMIN. The rights on rows are checked by the
// database itself (enginerights/enginerights.h); nothing is granted to
// PUBLIC.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

struct TServerUsersOptions {
    QString DatabaseName;  // host:path (or a local path for the embedded engine)
    QStringList Params;    // the connection of a user who may create users (SYSDBA)
    // Passwords of the logins (login -> password); a login without one gets
    // a temporary password written to NewPasswordsFile.
    QMap<QString, QString> Passwords;
    QString NewPasswordsFile;
    std::function<void(const QString &)> Log;
};

// Sets the engine's rights up where they are missing and makes (or sets
// the passwords of) the engine's users of every login, in one transaction.
// Refuses, before any change, a login without a password when no file for
// the temporary ones is named, and a database of another version.
void SetUpServerUsers(const TServerUsersOptions &AOptions);
