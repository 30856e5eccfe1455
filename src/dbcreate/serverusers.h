#pragma once

// The database users of the desks that share a database on a server: an
// ordinary desk's user reads and writes the data and changes no structure;
// an administrator's desk's user may also change the structure (the
// engine's metadata privileges). Rights on records are the client's own:
// whoever holds a desk's database password can read and write every row
// with any SQL tool.

#include <QString>
#include <QStringList>

#include <functional>

struct TServerUsersOptions {
    QString DatabaseName;  // host:path (or a local path for the embedded engine)
    QStringList Params;    // the connection of a user who may create users (SYSDBA)
    QString DeskUser, DeskPassword;
    QString AdminUser, AdminPassword;
    std::function<void(const QString &)> Log;
};

// Creates the two users (or sets their passwords when they exist) and
// grants: every table's rows and every sequence to all users of the
// database, the structure's privileges to the administrators' user only.
// User names are identifiers (letters, digits, "_"); passwords may not be
// empty.
void SetUpServerUsers(const TServerUsersOptions &AOptions);
