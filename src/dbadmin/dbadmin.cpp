/*
 * Backs up and restores databases, given either as a local file or as a server name of the form
 * host:path, so that a failure leaves the target as it was wherever the code can arrange it.
 * SafeRestore restores into a file beside the target and checks it with VerifyDatabase. For a
 * local target it then renames that file over the target; on a server it restores the same backup
 * a second time onto the target. SafeBackup writes into a part file and renames it, then may
 * restore the copy into a scratch database to check it. ProbeServerFile and LooksLikeDatabase sort
 * out what already exists under a name, and refusals come as ERefused, EServiceError or
 * ExceptionPos carrying Russian text for the user.
 */
#include "dbadmin.h"

#include "config/schemacheck.h"
#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/tdb.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Every attach in this file goes through here, so each connection asks for UTF8 as its character
// set; the list is taken by value and returned with that one entry added.
QStringList withCharset(QStringList AParams)
{
    AParams << QStringLiteral("lc_ctype=UTF8");
    return AParams;
}

// Each call in this file comes before anything has been written, so a refusal leaves every file as
// it was.
[[noreturn]] void refuse(const QString &AText) { throw ERefused(AText); }

// The progress callback is optional: an empty std::function means the caller wants no notes.
void note(const std::function<void(const QString &)> &ANotes, const QString &AText)
{
    if (ANotes)
        ANotes(AText);
}

// The Russian message AFIRST with the failure under it as the detail.
[[noreturn]] void raiseWith(const QString &AFirst, const std::exception &AInner)
{
    // The inner text goes through AdminErrorText, so an engine failure about the file reads as a
    // file reason; it is marked as detail to stand under AFIRST.
    ExceptionPos inner(AdminErrorText(AInner));
    inner.Detail = true;
    throw ExceptionPos(AFirst, nullptr, std::make_exception_ptr(inner));
}

// Drops the database ANAME if there is one; a failure is ignored (it is
// a file of our own that may never have been made).
void dropQuietly(const QString &AName, const QStringList &AParams)
{
    // A local name is only a file, so removing it is enough. A server name has to be attached and
    // dropped through the engine, because this machine may not see the server's files.
    if (!IsServerDatabaseName(AName)) {
        QFile::remove(AName);
        return;
    }
    try {
        TDB db;
        db.ibdb->DatabaseName = AName;
        db.ibdb->Params = withCharset(AParams);
        db.ibdb->Open();
        db.ibdb->DropDatabase();
    } catch (const std::exception &) {
    }
}

// Text before the first colon, e.g. "srv:/data/a.fdb" gives "srv"; pathOf below gives
// "/data/a.fdb". Both are used only on server names.
QString hostOf(const QString &AName) { return AName.left(AName.indexOf(QLatin1Char(':'))); }
QString pathOf(const QString &AName) { return AName.mid(AName.indexOf(QLatin1Char(':')) + 1); }

// Other connections to the open database than ADB's own.
int otherAttachments(TDB &ADB)
{
    // A read-only concurrency transaction counts the attachments in one snapshot. A nonzero
    // MON$SYSTEM_FLAG leaves the engine's own attachments out, and current_connection leaves out
    // this one.
    TIBTransaction tr(ADB.ibdb.get());
    tr.Params = {QStringLiteral("read"), QStringLiteral("concurrency")};
    tr.StartTransaction();
    TIBSQL q(ADB.ibdb.get(), &tr);
    q.SetText(QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> current_connection "
                             "and coalesce(MON$SYSTEM_FLAG, 0) = 0"));
    q.ExecQuery();
    const int n = q.Fields(0).AsInteger();
    q.Close();
    tr.Commit();
    return n;
}

[[noreturn]] void raiseInUse(const QString &ADatabase, int AOthers)
{
    // The InUse cause lets a caller tell this refusal apart from other service failures; the
    // message gives the number of other connections.
    throw EServiceError(EServiceError::Cause::InUse,
                        QStringLiteral("База данных %1 используется (других подключений: %2). Заменить её можно, когда "
                                       "все пользователи выйдут из программы.")
                            .arg(ADatabase)
                            .arg(AOthers),
                        QString(), {}, {});
}

// Restores ABACKUPFILE with the embedded engine into a scratch database
// beside it (or in the temporary folder when that folder may not be
// written), checks it and removes it.
TVerifyReport trialRestore(const QString &ABackupFile, const QStringList &AParams,
                           const std::function<void(const QString &)> &ANotes)
{
    // The scratch name comes from NameBeside with "check". When the backup's folder cannot be
    // written, the same file name is placed in the temporary folder instead.
    const QFileInfo fi(ABackupFile);
    QString scratch = NameBeside(ABackupFile, QStringLiteral("check"));
    if (!QFileInfo(fi.absolutePath()).isWritable())
        scratch = NameBeside(QDir(QDir::tempPath()).filePath(fi.fileName()), QStringLiteral("check"));
    note(ANotes, QStringLiteral("Проверка резервной копии: восстановление в %1...").arg(scratch));
    // A scratch file left by an earlier run is removed, so the restore always starts on an empty
    // name.
    QFile::remove(scratch);
    // The embedded engine needs no server password.
    QStringList local;
    // Only the user_name= entries are passed on; every other parameter, a password included, is
    // dropped for the embedded engine.
    for (const QString &p : AParams)
        if (p.startsWith(QLatin1String("user_name="), Qt::CaseInsensitive))
            local << p;
    TVerifyReport r;
    try {
        RestoreDatabase(ABackupFile, scratch, local, false);
        r = VerifyDatabase(scratch, local);
    } catch (...) {
        QFile::remove(scratch);
        throw;
    }
    QFile::remove(scratch);
    return r;
}

}  // namespace

QString AdminErrorText(const std::exception &AError)
{
    // Only engine errors that are not service errors get reworded. FileFailureReason turns their
    // codes and server text into a reason about the file, e.g. "Файл базы данных:
    // <reason>\r\n<server text>". An empty reason falls back to the plain full text.
    auto *ib = dynamic_cast<const EIBError *>(&AError);
    if (!ib || dynamic_cast<const EServiceError *>(&AError))
        return ExceptionFullText(AError);
    const QString reason = FileFailureReason(ib->Codes(), {}, ib->ServerText());
    if (reason.isEmpty())
        return ExceptionFullText(AError);
    return QStringLiteral("Файл базы данных: ") + reason + QStringLiteral("\r\n") + ib->ServerText();
}

bool LooksLikeDatabase(const QString &APath)
{
    // Page type 1, a page size of 1 to 32 KiB, an on-disk structure version
    // of 8 to 13.
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // A file that cannot be opened, or is shorter than 20 bytes, counts as no database.
    const QByteArray h = f.read(20);
    if (h.size() < 20 || h[0] != 1)
        return false;
    // Both fields are little-endian. For example, bytes 16..17 = 00 10 give 4096, a power of two
    // in range, and bytes 18..19 = 0C 80 give 0x800C; the mask drops its top bit, leaving 12,
    // which is accepted.
    const int pageSize = (uchar(h[17]) << 8) | uchar(h[16]);
    const int ods = ((uchar(h[19]) << 8) | uchar(h[18])) & 0x7fff;
    return pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0 && ods >= 8 && ods <= 13;
}

TServerFile ProbeServerFile(const QString &AHostPath, const QStringList &AParams, QString *AEngineText)
{
    TDB db;
    db.ibdb->DatabaseName = AHostPath;
    db.ibdb->Params = withCharset(AParams);
    try {
        // A clean attach and close proves a database is there.
        db.ibdb->Open();
        db.ibdb->Close();
        return TServerFile::Database;
    } catch (const EIBError &e) {
        if (AEngineText)
            *AEngineText = e.ServerText();
        const QString text = e.ServerText();
        // A failed login or a lost connection says nothing about the file, so the caller gets it
        // instead of a verdict.
        if (e.kind() == EIBError::Kind::LoginFailed || e.kind() == EIBError::Kind::ConnectionLost)
            throw;
        // Missing is recognised by the platform's text for ENOENT inside the server's message. It
        // is tested before the not-a-database kinds, and the EACCES text then yields Unknown.
        // AEngineText is filled on every engine error, the rethrown ones included.
        if (text.contains(QString::fromLocal8Bit(std::strerror(ENOENT)), Qt::CaseInsensitive))
            return TServerFile::Missing;
        if (e.kind() == EIBError::Kind::NotADatabase || e.kind() == EIBError::Kind::FileTruncated)
            return TServerFile::Other;
        if (text.contains(QString::fromLocal8Bit(std::strerror(EACCES)), Qt::CaseInsensitive))
            return TServerFile::Unknown;
        // Shut down, in use, damaged: a database all the same.
        return TServerFile::Database;
    }
}

TVerifyReport VerifyDatabase(const QString &ADatabase, const QStringList &AParams, const QString &AFinalName)
{
    // Each stage has its own try block, so the message names the stage that failed: open, DBVER,
    // catalogue or users. The count of catalogue mismatches is raised outside those blocks, with
    // no inner detail.
    const QString failed = QStringLiteral("Проверка базы данных %1 не пройдена: ").arg(ADatabase);
    TVerifyReport r;
    TDB db;
    db.ibdb->DatabaseName = ADatabase;
    db.ibdb->Params = withCharset(AParams);
    try {
        db.ibdb->Open();
    } catch (const std::exception &e) {
        raiseWith(failed + QStringLiteral("она не открывается."), e);
    }
    TDbVersionCheck version;
    try {
        db.StartTransaction();
        version = CheckDbVersion(*db.ibdb, *db.ibtrc);
        db.CommitTransaction();
    } catch (const std::exception &e) {
        raiseWith(failed + QStringLiteral("не читается её версия (таблица DBVER)."), e);
    }
    r.Version = version.Version;
    // A database whose creation was never finished fails outright. Any other version that is not
    // current passes without the catalogue check and carries a Note instead.
    if (version.State == TDbVersionState::NotReady)
        RaiseExceptionPos(failed + QStringLiteral("её создание не было закончено (DBVER: не готова)."));
    // The catalogue is judged by what this program expects of its own
    // version: a database of another version is whole when it opens and its
    // users read, and `upgrade` brings an older one up (its own check then).
    r.CatalogueChecked = version.State == TDbVersionState::Current;
    if (!r.CatalogueChecked)
        r.Note = DbVersionRefusal(version, AFinalName.isEmpty() ? ADatabase : AFinalName);
    QStringList mismatches;
    try {
        if (r.CatalogueChecked)
            mismatches = CatalogueSchemaMismatches(db);
    } catch (const std::exception &e) {
        raiseWith(failed + QStringLiteral("не читается каталог."), e);
    }
    // The message gives the total number of mismatches but lists at most the first five.
    if (!mismatches.isEmpty())
        RaiseExceptionPos(failed
                          + QStringLiteral("каталог и структура базы расходятся (%1): %2")
                                .arg(mismatches.size())
                                .arg(mismatches.mid(0, 5).join(QStringLiteral("; "))));
    // A test login: the users' table reads, and someone can log in.
    try {
        db.StartTransaction();
        std::unique_ptr<TIBSQL> q(db.CreateIBSQLC());
        q->SetText(QStringLiteral("select count(*) from USR where USR_LOGIN is not null and USR_LOGIN <> '' and "
                                  "USR_PWHASH is not null and USR_PWHASH <> ''"));
        q->ExecQuery();
        // Only rows with a nonempty login and password hash count, so a table holding nothing but
        // blank rows still gives zero and fails.
        r.Users = q->Fields(0).AsInteger();
        q->Close();
        db.CommitTransaction();
    } catch (const std::exception &e) {
        raiseWith(failed + QStringLiteral("не читается таблица пользователей USR."), e);
    }
    if (r.Users == 0)
        RaiseExceptionPos(failed + QStringLiteral("в ней нет ни одного пользователя, войти в программу нельзя."));
    db.ibdb->Close();
    return r;
}

bool IsLocalHost(const QString &AHost)
{
    // Loopback names and any 127.x address count as this machine. Any other name must equal this
    // machine's host name, ignoring case; the zero-filled buffer, read with one byte to spare,
    // always ends in a terminator.
    const QString h = AHost.trimmed().toLower();
    if (h == QLatin1String("localhost") || h.startsWith(QLatin1String("127.")) || h == QLatin1String("::1")
        || h == QLatin1String("[::1]"))
        return true;
    char name[256] = {};
    return ::gethostname(name, sizeof name - 1) == 0 && h == QString::fromLocal8Bit(name).toLower();
}

TVerifyReport CheckBackupBeforeServer(const QString &ABackupFile, const QString &AHost, const QStringList &AParams,
                                      const std::function<void(const QString &)> &ANotes)
{
    // The checks run from the cheapest up: a host on this machine, a readable file, not a
    // database, and last a full trial restore whose report is returned.
    const QString refused = QStringLiteral("Резервная копия %1 не передана серверу: ").arg(ABackupFile);
    if (!IsLocalHost(AHost))
        refuse(refused
               + QStringLiteral("сервер %1 работает на другой машине, а копию прежде проверяет эта "
                                "программа (сервер Firebird, прочитав неполную или повреждённую копию, "
                                "портит свои файлы). Запустите velmarix-admin на машине сервера.")
                     .arg(AHost));
    const QFileInfo fi(ABackupFile);
    if (!fi.isFile() || !fi.isReadable())
        refuse(refused
               + QStringLiteral("файл не найден или недоступен для чтения этой программе (она проверяет "
                                "копию, прежде чем её прочтёт сервер)."));
    if (LooksLikeDatabase(ABackupFile))
        refuse(refused
               + QStringLiteral("это база данных, а не резервная копия. Порядок аргументов: restore "
                                "ФАЙЛ БАЗА."));
    try {
        return trialRestore(ABackupFile, AParams, ANotes);
    } catch (const std::exception &e) {
        raiseWith(refused + QStringLiteral("она не прошла проверку."), e);
    }
}

TRestoreResult SafeRestore(const TRestoreOptions &AOptions)
{
    const QString &target = AOptions.Database;
    // For a server target the backup file is checked later by CheckBackupBeforeServer, which makes
    // the same not-a-database test.
    const bool server = IsServerDatabaseName(target);
    TRestoreResult result;
    if (!server && LooksLikeDatabase(AOptions.BackupFile))
        refuse(QStringLiteral("Файл %1 - база данных, а не резервная копия. Порядок аргументов: restore "
                              "ФАЙЛ БАЗА.")
                   .arg(AOptions.BackupFile));

    // What is there under the target's name.
    bool exists = false;
    if (server) {
        QString text;
        const TServerFile f = ProbeServerFile(target, AOptions.Params, &text);
        // Other without --replace still counts as existing, so it is refused below as an existing
        // database. Missing is the only verdict that gives exists = false.
        if (f == TServerFile::Other && AOptions.Replace)
            refuse(QStringLiteral("Файл %1 на сервере не является базой данных; он не заменён.").arg(target));
        if (f == TServerFile::Unknown)
            refuse(QStringLiteral("Сервер не может открыть файл %1 (нет доступа к файлу или папке); база "
                                  "данных не восстановлена.\n%2")
                       .arg(target, text));
        exists = f != TServerFile::Missing;
    } else {
        exists = QFileInfo::exists(target);
        if (exists && AOptions.Replace && !LooksLikeDatabase(target))
            refuse(QStringLiteral("Файл %1 не является базой данных; он не заменён.").arg(target));
    }
    if (exists && !AOptions.Replace)
        refuse(QStringLiteral("База данных %1 уже существует. Чтобы заменить её, добавьте --replace.").arg(target));

    // A server's engine, given a backup that ends early or whose volume
    // header is damaged, asks for the next volume on the server process's
    // standard input and output, which a server started as a daemon has
    // closed and reused for its own files: the prompt is written into one of
    // them (the security database, a user's database). The backup is
    // therefore restored and checked here, by the embedded engine, before a
    // server ever reads it.
    if (server)
        CheckBackupBeforeServer(AOptions.BackupFile, hostOf(target), AOptions.Params, AOptions.Notes);

    // 1. Into a new file beside the target.
    const QString fresh = NameBeside(target, QStringLiteral("restoring"));
    // A restoring file left by an earlier run is dropped first. On a restore or verify failure the
    // fresh copy is dropped again, so the target is never touched.
    dropQuietly(fresh, AOptions.Params);
    note(AOptions.Notes, QStringLiteral("Восстановление в новый файл %1...").arg(fresh));
    try {
        RestoreDatabase(AOptions.BackupFile, fresh, AOptions.Params, false, AOptions.Log);
    } catch (...) {
        dropQuietly(fresh, AOptions.Params);
        throw;
    }
    // 2. Checked.
    note(AOptions.Notes, QStringLiteral("Проверка восстановленной базы..."));
    try {
        // The target is passed as the final name, so a version note names the target and not the
        // restoring file.
        result.Check = VerifyDatabase(fresh, AOptions.Params, target);
    } catch (...) {
        dropQuietly(fresh, AOptions.Params);
        throw;
    }

    // 3. Put in place.
    if (!server) {
        // Held open while it is replaced: nobody attaches in between.
        TDB old;
        // Only an exclusive hold by another process (AlreadyOpened) stops the replacement here.
        // Any other open error means a damaged database that nobody can be using, so it is
        // replaced.
        if (exists) {
            old.ibdb->DatabaseName = target;
            old.ibdb->Params = withCharset(AOptions.Params);
            try {
                old.ibdb->Open();
            } catch (const EIBError &e) {
                if (e.kind() == EIBError::Kind::AlreadyOpened) {
                    dropQuietly(fresh, AOptions.Params);
                    raiseWith(QStringLiteral("База данных %1 открыта другой программой или сервером Firebird; она не "
                                             "заменена.")
                                  .arg(target),
                              e);
                }
                // A damaged or unreadable database: nobody uses it.
            }
            if (old.ibdb->Connected()) {
                // With the old database attached, other connections are counted; any other user
                // closes it, drops the fresh copy and refuses.
                const int others = otherAttachments(old);
                if (others > 0) {
                    old.ibdb->Close();
                    dropQuietly(fresh, AOptions.Params);
                    raiseInUse(target, others);
                }
            }
        }
        // RenameFile returns empty text on success and the reason otherwise; Replace lets it
        // overwrite. The old database stays attached through the rename and is closed whatever the
        // outcome.
        const QString failed = RenameFile(fresh, target, AOptions.Replace);
        if (old.ibdb->Connected())
            old.ibdb->Close();
        if (!failed.isEmpty()) {
            dropQuietly(fresh, AOptions.Params);
            RaiseExceptionPos(
                QStringLiteral(
                    "База данных %1 не заменена: файл не удалось переименовать. Прежняя база не изменена.\n%2")
                    .arg(target, failed));
        }
        return result;
    }

    // On a server: the same backup once more, onto the target.
    if (exists) {
        TDB old;
        old.ibdb->DatabaseName = target;
        old.ibdb->Params = withCharset(AOptions.Params);
        int others = 0;
        try {
            old.ibdb->Open();
            others = otherAttachments(old);
            old.ibdb->Close();
        } catch (const EIBError &) {
            // A damaged or shut down database: the engine's replace decides.
        }
        if (others > 0) {
            dropQuietly(fresh, AOptions.Params);
            raiseInUse(target, others);
        }
    }
    // The server-side path of the fresh copy goes into the failure message, because that copy is
    // kept when restoring onto the target fails.
    const QString keptAt = QStringLiteral(" Проверенная восстановленная база сохранена на сервере в файле %1: её можно "
                                          "использовать вместо прежней (переименуйте файл на сервере) или удалить.")
                               .arg(pathOf(fresh));
    note(AOptions.Notes, QStringLiteral("Восстановление на место %1...").arg(target));
    try {
        // exists is passed as the replace flag, so the engine overwrites only when something was
        // found under the target's name.
        RestoreDatabase(AOptions.BackupFile, target, AOptions.Params, exists, AOptions.Log);
        result.Check = VerifyDatabase(target, AOptions.Params);
    } catch (const std::exception &e) {
        raiseWith(QStringLiteral("База данных %1 не восстановлена на своё место%2.%3")
                      .arg(target,
                           exists ? QStringLiteral(" (прежняя база могла быть уже удалена сервером)") : QString(),
                           keptAt),
                  e);
    }
    // Reached only after the target itself restored and verified, so the fresh copy is no longer
    // needed.
    dropQuietly(fresh, AOptions.Params);
    return result;
}

TBackupResult SafeBackup(const TBackupOptions &AOptions)
{
    const QString &file = AOptions.BackupFile;
    const bool server = IsServerDatabaseName(AOptions.Database);
    TBackupResult result;
    // The backup path is joined to the database's host, so the probe attaches to that path on the
    // same server.
    const QString fileOnServer = server ? hostOf(AOptions.Database) + QLatin1Char(':') + file : QString();
    if (server) {
        // The tool cannot look at the server's files: an attach to the path
        // tells a database, another file and no file apart.
        QString text;
        // Missing goes ahead, a database is never overwritten, another file needs --force, and an
        // unreadable path is refused with the server's text. On a server the copy is written
        // straight under its final name, with no part file.
        switch (ProbeServerFile(fileOnServer, AOptions.Params, &text)) {
        case TServerFile::Missing: break;
        case TServerFile::Database:
            refuse(QStringLiteral("Файл %1 на сервере - база данных; резервная копия поверх базы данных не "
                                  "записывается.")
                       .arg(file));
        case TServerFile::Other:
            if (!AOptions.Force)
                refuse(QStringLiteral("Файл %1 на сервере уже существует. Чтобы записать копию поверх него, "
                                      "добавьте --force.")
                           .arg(file));
            break;
        case TServerFile::Unknown:
            refuse(QStringLiteral("Сервер не может открыть файл %1 (нет доступа к файлу или папке); резервная копия не "
                                  "записана.\n%2")
                       .arg(file, text));
        }
        note(AOptions.Notes, QStringLiteral("Резервное копирование в %1 на сервере...").arg(file));
        BackupDatabase(AOptions.Database, AOptions.Params, file, AOptions.Log);
    } else {
        if (LooksLikeDatabase(file))
            refuse(
                QStringLiteral("Файл %1 - база данных; резервная копия поверх базы данных не записывается.").arg(file));
        if (QFileInfo::exists(file) && !AOptions.Force)
            refuse(QStringLiteral("Файл %1 уже существует. Чтобы записать копию поверх него, добавьте --force.")
                       .arg(file));
        // Locally the copy is written into a part file and renamed only once it is complete, so an
        // existing file under the final name survives a failed backup.
        const QString part = NameBeside(file, QStringLiteral("part"));
        QFile::remove(part);
        try {
            BackupDatabase(AOptions.Database, AOptions.Params, part, AOptions.Log);
        } catch (...) {
            QFile::remove(part);
            throw;
        }
        const QString failed = RenameFile(part, file, AOptions.Force);
        if (!failed.isEmpty()) {
            QFile::remove(part);
            RaiseExceptionPos(QStringLiteral("Резервная копия не записана под именем %1: файл не удалось "
                                             "переименовать.\n%2")
                                  .arg(file, failed));
        }
    }
    // Without verification the result is returned as TBackupResult's defaults leave Verified and
    // VerifyMs.
    if (!AOptions.Verify)
        return result;

    // A scratch database, restored from the backup and checked: by the
    // embedded engine when this machine can read the file (a local backup,
    // or a server on this machine), else beside the backup on the server,
    // whose own backup has just ended whole.
    QElapsedTimer t;
    t.start();
    // The embedded engine is used when this machine can read the backup: a local backup, or a
    // server on this host whose file is readable here. Otherwise the check runs on the server.
    const bool here = !server || (IsLocalHost(hostOf(AOptions.Database)) && QFileInfo(file).isReadable());
    if (here) {
        try {
            result.Check = trialRestore(file, AOptions.Params, AOptions.Notes);
        } catch (const std::exception &e) {
            raiseWith(QStringLiteral("Резервная копия %1 записана, но проверку не прошла: из неё не восстанавливается "
                                     "исправная база.")
                          .arg(file),
                      e);
        }
    } else {
        const QString scratch =
            hostOf(AOptions.Database) + QLatin1Char(':') + NameBeside(file, QStringLiteral("verify"));
        note(AOptions.Notes, QStringLiteral("Проверка копии: восстановление в %1...").arg(scratch));
        dropQuietly(scratch, AOptions.Params);
        try {
            RestoreDatabase(file, scratch, AOptions.Params, false, AOptions.Log);
            result.Check = VerifyDatabase(scratch, AOptions.Params);
        } catch (const std::exception &e) {
            dropQuietly(scratch, AOptions.Params);
            raiseWith(QStringLiteral("Резервная копия %1 записана, но проверку не прошла: из неё не восстанавливается "
                                     "исправная база.")
                          .arg(file),
                      e);
        }
        dropQuietly(scratch, AOptions.Params);
    }
    result.Verified = true;
    // The time covers only the check, since the timer starts after the backup has been written.
    result.VerifyMs = t.elapsed();
    return result;
}
