#pragma once

// The engine's own backup and restore, for a database opened by the embedded
// engine (a local path) or on a server (host:path). On a server the backup
// file is written and read by the server, on its own machine.

#include <QString>
#include <QStringList>

#include <functional>

using TServiceLog = std::function<void(const QString &)>;

// Writes a backup of ADATABASE into AFILE. APARAMS: the connection's
// "user_name=" and "password=". ALOG, when given, receives the engine's
// progress lines.
void BackupDatabase(const QString &ADatabase, const QStringList &AParams, const QString &AFile,
                    const TServiceLog &ALog = {});
// Restores the backup AFILE into ADATABASE: a new database, or over an
// existing one only with AREPLACE (it must not be in use then).
void RestoreDatabase(const QString &AFile, const QString &ADatabase, const QStringList &AParams, bool AReplace,
                     const TServiceLog &ALog = {});
