// The step that gives the engine the rights: the desks' role, the stored
// decision and every table's guard, grants to the role instead of PUBLIC,
// the sum triggers that mark their rows, and on a server the engine's
// users for the logins.

#include "steps.h"

#include "db/tableguard.h"
#include "db/tdb.h"
#include "enginerights/enginerights.h"

TEngineUsersOptions &EngineUsersOptions()
{
    static TEngineUsersOptions o;
    return o;
}

void ApplyUpgradeStepEngineRights(TDB &ADB, const TUpgradeLog &ALog)
{
    CreateEngineRightsBase(ADB);
    RewriteSumTriggers(ADB, ALog, true);
    InstallEngineRights(ADB, ALog);
    if (!IsServerDatabaseName(ADB.ibdb->DatabaseName))
        return;
    const TEngineUsersOptions &o = EngineUsersOptions();
    QMap<QString, QString> generated;
    CreateEngineUsers(ADB, o.Passwords, generated, ALog);
    if (generated.isEmpty())
        return;
    if (o.NewPasswordsFile.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Нет паролей для логинов: %s. Укажите их в файле паролей (--passwords) "
                                            "или назовите новый файл для временных паролей (--new-passwords)."),
                             {QStringList(generated.keys()).join(QStringLiteral(", "))});
    // On disk before the step commits: a file that cannot be written
    // leaves the database as it was.
    WritePasswordsFile(o.NewPasswordsFile, generated);
    if (ALog)
        ALog(QStringLiteral("  временные пароли записаны в %1").arg(o.NewPasswordsFile));
}

void ApplyUpgradeStepGuardsFromCatalogue(TDB &ADB, const TUpgradeLog &ALog)
{
    // Only a database with the engine rights has guards to write again.
    if (HasEngineRights(ADB))
        InstallEngineRights(ADB, ALog);
}

void ApplyUpgradeStepReadViews(TDB &ADB, const TUpgradeLog &ALog)
{
    if (HasEngineRights(ADB))
        InstallEngineRights(ADB, ALog);
}
