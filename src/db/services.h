#pragma once

// The engine's own backup and restore, for a database opened by the embedded
// engine (a local path) or on a server (host:path). On a server the backup
// file is written and read by the server, on its own machine.
//
// Both read every line the engine writes and its final status: an error, a
// warning, or an output that stops before the engine's last step is a
// failure (EServiceError), never a success. The embedded engine never reads
// this process's standard input (it would ask there for a next volume when a
// backup file ends early) nor writes its prompts to standard output.

#include "ibsql.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

using TServiceLog = std::function<void(const QString &)>;

// A backup or restore that failed: the Russian message first, the engine's
// own text (its status and the lines that told of the failure) as the detail.
class EServiceError : public EIBError {
public:
    enum class Cause {
        Other,
        DiskFull,     // no space left on the device, or the file size limit
        ReadOnly,     // the file or its folder may not be written (permissions, read-only mount)
        NotFound,     // a file that must exist does not
        Exists,       // the new database's file exists already
        NotABackup,   // the file is no backup or a damaged one
        Incomplete,   // the backup ends before its end (truncated, or its backup was stopped)
        LoginFailed,  // the server refused the user or password
        InUse,        // the database is in use by other connections
    };
    EServiceError(Cause ACause, const QString &AMsg, const QString &AEngineText, std::vector<long> ACodes,
                  std::vector<long> AOsErrors);
    Cause cause() const { return m_cause; }
    const std::vector<long> &OsErrors() const { return m_osErrors; }

private:
    Cause m_cause;
    std::vector<long> m_osErrors;
};

// The Russian reason for a failure on a file, told by the engine's error
// codes, the system's error numbers in its status and, where those did not
// travel (an error passed on by a server), by the system's text in the
// engine's: a full disk, a file that may not be written, a missing file.
// Empty when it is none of those.
QString FileFailureReason(const std::vector<long> &ACodes, const std::vector<long> &AOsErrors,
                          const QString &AEngineText, EServiceError::Cause *ACause = nullptr);

// Writes a backup of ADATABASE into AFILE. APARAMS: the connection's
// "user_name=" and "password=". ALOG, when given, receives the engine's
// progress lines. AFILE must not exist (the engine would overwrite it):
// the callers check first.
void BackupDatabase(const QString &ADatabase, const QStringList &AParams, const QString &AFile,
                    const TServiceLog &ALog = {});
// Restores the backup AFILE into ADATABASE: a new database, or over an
// existing one only with AREPLACE (it must not be in use then). A failure
// may leave a partly restored database under ADATABASE: the callers
// restore into a file of their own first.
void RestoreDatabase(const QString &AFile, const QString &ADatabase, const QStringList &AParams, bool AReplace,
                     const TServiceLog &ALog = {});
