#pragma once

// Backup and restore that never destroy what they should not, for a local
// file (the embedded engine) or host:path on a server.
//
// Restore: the backup is always restored into a new file beside the target
// first and that file is checked (VerifyDatabase); only a checked database
// takes the target's place. Locally the checked file is renamed over the
// target. A server cannot rename files: there the backup, once its copy
// beside the target has passed the check, is restored a second time, onto
// the target (the engine's replace), that result is checked too, and the
// copy beside is dropped; should the second step fail, the checked copy
// stays and the failure names it.
//
// Backup: never over a database, never over an existing file unless asked;
// locally written under a temporary name and renamed at the end; on request
// restored into a scratch database and checked.

#include "db/dbversion.h"
#include "db/exceptionpos.h"
#include "db/services.h"
#include "dbcreate/dbcreate.h"

#include <QString>
#include <QStringList>

// A command refused before it changed anything (a target that exists, a
// database where a backup belongs): the tool exits with code 2 for it.
class ERefused : public ExceptionPos {
public:
    using ExceptionPos::ExceptionPos;
};

// The text of a failure for the administrator: Russian first, the engine's
// text below. An engine error on the file itself (a read-only file, a full
// disk, a missing file) says so rather than what the engine's code means
// elsewhere ("this database user may not do this").
QString AdminErrorText(const std::exception &AError);

// Whether the local file begins with a Firebird database's header page.
bool LooksLikeDatabase(const QString &APath);

// A file on a server as an attach to its path tells it.
enum class TServerFile {
    Missing,   // no such file
    Database,  // a database (it may be in use, shut down or damaged)
    Other,     // a file that is no database (a backup, say)
    Unknown,   // the server could not tell (no access to the file or folder)
};
TServerFile ProbeServerFile(const QString &AHostPath, const QStringList &AParams, QString *AEngineText = nullptr);

// What the check of a database found.
struct TVerifyReport {
    TDbVersion Version;
    int Users = 0;  // rows of USR with a login and a password hash
    // Whether the catalogue was checked against the schema: only for a
    // database of this program's version. Otherwise Note says what to run.
    bool CatalogueChecked = false;
    QString Note;
};

// Checks a database that is to take the place of another: it opens, it is
// not a database whose creation stopped half way (DBVER not ready; none at
// all is a finished older database), its catalogue agrees with its schema
// (for a database of this program's version; an older or newer one gets a
// Note naming what to do instead),
// and its USR table reads and holds at least one user with a login and a
// password. Throws a Russian message naming the first failed check.
// AFINALNAME: the name the database will have, for the Note (ADATABASE when
// empty).
TVerifyReport VerifyDatabase(const QString &ADatabase, const QStringList &AParams,
                             const QString &AFinalName = QString());

// Whether AHOST names this machine (the server's files are this machine's).
bool IsLocalHost(const QString &AHost);

// Restores ABACKUPFILE with the embedded engine into a scratch file and
// checks it, before a server on AHOST is given it. A server's engine, given a
// backup that ends early or has a damaged volume header, writes its prompt
// for the next volume into whatever file its process holds as standard
// output (a daemon has closed it and reused the number): the security
// database, say. Refuses, with the reason, when the backup cannot be read
// here (a server on another machine, a file this user may not read).
TVerifyReport CheckBackupBeforeServer(const QString &ABackupFile, const QString &AHost, const QStringList &AParams,
                                      const std::function<void(const QString &)> &ANotes = {});

struct TRestoreOptions {
    QString BackupFile;  // on the server's machine for a server target
    QString Database;    // local path or host:path
    QStringList Params;  // user_name=, password=
    bool Replace = false;
    TServiceLog Log;                             // the engine's lines
    std::function<void(const QString &)> Notes;  // the steps, in Russian
};
struct TRestoreResult {
    TVerifyReport Check;
};
TRestoreResult SafeRestore(const TRestoreOptions &AOptions);

struct TBackupOptions {
    QString Database;
    QString BackupFile;  // on the server's machine for a server database
    QStringList Params;
    bool Force = false;   // an existing file that is no database may be overwritten
    bool Verify = false;  // restore into a scratch database and check it
    TServiceLog Log;
    std::function<void(const QString &)> Notes;
};
struct TBackupResult {
    bool Verified = false;
    TVerifyReport Check;
    qint64 VerifyMs = 0;
};
TBackupResult SafeBackup(const TBackupOptions &AOptions);
