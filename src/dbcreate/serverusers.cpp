/*
 * Sets up engine rights and users for every login in USR of an existing database at the current
 * version. Before anything changes, separate committed transactions check the version and list the
 * logins that have no password. The run stops with nothing changed when such logins exist and no
 * temporary-password file is named, or when that file already exists. The rights base is then
 * committed on its own, and rights and users are installed in one final transaction.
 */
#include "serverusers.h"

#include "db/dbguard.h"
#include "db/dbversion.h"
#include "db/exceptionpos.h"
#include "db/tdb.h"
#include "enginerights/enginerights.h"

#include <QFileInfo>
#include <QSet>

#include <memory>

void SetUpServerUsers(const TServerUsersOptions &AOptions)
{
    TDB db;
    db.ibdb->DatabaseName = AOptions.DatabaseName;
    QStringList params = AOptions.Params;
    // Appended to a copy, so the caller's parameter list is left as it was.
    params << QStringLiteral("lc_ctype=UTF8");
    db.ibdb->Params = params;
    db.ibdb->Open();
    {
        TWriteTransaction tr(db);
        RequireCurrentDbVersion(*db.ibdb, *db.ibtrc);
        tr.Commit();
    }
    // Which logins lack a password is known before anything changes.
    QSet<QString> given;
    // Keys are trimmed and uppercased, and logins are trimmed by the query and then uppercased, so
    // "ivanov " given matches a login stored as IVANOV.
    for (auto it = AOptions.Passwords.begin(); it != AOptions.Passwords.end(); ++it)
        given.insert(it.key().trimmed().toUpper());
    QStringList missing;
    {
        TWriteTransaction tr(db);
        TIBSQL q(db.ibdb.get(), db.ibtrc.get());
        q.SetText(QStringLiteral("select trim(USR_LOGIN) from USR order by USR_ID"));
        for (const VariantList &r : FetchAllRows(q))
            if (!given.contains(r[0].toString().toUpper()))
                missing << r[0].toString();
        tr.Commit();
    }
    if (!missing.isEmpty() && AOptions.NewPasswordsFile.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Нет паролей для логинов: %s. Укажите их в файле паролей или назовите "
                                            "файл для временных паролей (--new-passwords)."),
                             {missing.join(QStringLiteral(", "))});
    // Only checked when temporary passwords are needed; an existing file is never overwritten.
    if (!AOptions.NewPasswordsFile.isEmpty() && !missing.isEmpty() && QFileInfo::exists(AOptions.NewPasswordsFile))
        RaiseExceptionPosFmt(QStringLiteral("Файл \"%s\" уже есть: временные пароли не записаны поверх него."),
                             {AOptions.NewPasswordsFile});
    {
        // Committed separately so that InstallEngineRights runs against a base that is already
        // committed.
        TWriteTransaction tr(db);
        CreateEngineRightsBase(db);
        tr.Commit();
    }
    TWriteTransaction tr(db);
    InstallEngineRights(db, AOptions.Log);
    QMap<QString, QString> generated;
    CreateEngineUsers(db, AOptions.Passwords, generated, AOptions.Log);
    // The temporary passwords are on disk before the users have them.
    if (!generated.isEmpty())
        WritePasswordsFile(AOptions.NewPasswordsFile, generated);
    tr.Commit();
    if (!generated.isEmpty() && AOptions.Log)
        AOptions.Log(QStringLiteral("Временные пароли записаны в %1 (читать может только владелец файла).")
                         .arg(AOptions.NewPasswordsFile));
    db.ibdb->Close();
}
