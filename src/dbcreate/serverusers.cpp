#include "serverusers.h"

#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/tdb.h"

#include <memory>

namespace {

// A user's name as the engine keeps it; refused unless a plain identifier.
QString userName(const QString &AName, const QString &AWhat)
{
    const QString n = AName.trimmed().toUpper();
    if (!IsValidIdentifier(n) || n == QLatin1String("SYSDBA") || n == QLatin1String("PUBLIC"))
        RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя пользователя %s \"%s\": только латинские буквы, цифры и "
                                            "\"_\", начиная с буквы."),
                             {AWhat, AName});
    return n;
}

// A password as a string literal of a statement that cannot take parameters.
QString literal(const QString &APassword, const QString &AWhat)
{
    if (APassword.isEmpty())
        RaiseExceptionPosFmt(QStringLiteral("Не указан пароль пользователя %s."), {AWhat});
    QString q = APassword;
    q.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QStringList names(TDB &ADB, const QString &ASelect)
{
    QStringList r;
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASelect);
    TCursorGuard open(*q);
    for (q->ExecQuery(); !q->Eof(); q->Next())
        r << q->Fields(0).Value().toString().trimmed();
    return r;
}

}  // namespace

void SetUpServerUsers(const TServerUsersOptions &AOptions)
{
    auto log = [&](const QString &s) {
        if (AOptions.Log)
            AOptions.Log(s);
    };
    const QString desk = userName(AOptions.DeskUser, QStringLiteral("рабочих мест"));
    const QString admin = userName(AOptions.AdminUser, QStringLiteral("администраторов"));
    if (desk == admin)
        RaiseExceptionPos(QStringLiteral("Пользователи рабочих мест и администраторов должны быть разными."));
    const QString deskPw = literal(AOptions.DeskPassword, QStringLiteral("рабочих мест"));
    const QString adminPw = literal(AOptions.AdminPassword, QStringLiteral("администраторов"));

    TDB db;
    db.ibdb->DatabaseName = AOptions.DatabaseName;
    QStringList params = AOptions.Params;
    params << QStringLiteral("lc_ctype=UTF8");
    db.ibdb->Params = params;
    db.ibdb->Open();
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLC());
    q->ParamCheck = false;
    auto exec = [&](const QString &AText) {
        q->SetText(AText);
        q->ExecQuery();
    };
    // Users live in the server's security database, apart from this
    // database's transaction.
    {
        TWriteTransaction tr(db);
        exec(QStringLiteral("create or alter user %1 password %2").arg(desk, deskPw));
        exec(QStringLiteral("create or alter user %1 password %2").arg(admin, adminPw));
        tr.Commit();
    }
    log(QStringLiteral("Пользователи %1 и %2 созданы.").arg(desk, admin));

    TWriteTransaction tr(db);
    const QStringList tables = names(db, QStringLiteral("select RDB$RELATION_NAME from RDB$RELATIONS where "
                                                        "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null"));
    const QStringList sequences = names(
        db, QStringLiteral("select RDB$GENERATOR_NAME from RDB$GENERATORS where coalesce(RDB$SYSTEM_FLAG, 0) = 0"));
    // Names read from the engine's own catalogue, checked all the same.
    for (const QString &n : tables + sequences)
        if (!IsValidIdentifier(n))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя объекта базы данных \"%s\"."), {n});
    // Every table but the version row, which only the admin tool writes: a
    // desk that changed it would lock every desk out.
    for (const QString &t : tables)
        exec(t == QLatin1String("DBVER")
                 ? QStringLiteral("grant select on %1 to public").arg(t)
                 : QStringLiteral("grant select, insert, update, delete, references on %1 to public").arg(t));
    for (const QString &s : sequences)
        exec(QStringLiteral("grant usage on sequence %1 to public").arg(s));
    for (const char *p : {"create table", "alter any table", "drop any table", "create sequence", "alter any sequence",
                          "drop any sequence", "create domain", "alter any domain", "drop any domain"})
        exec(QStringLiteral("grant %1 to user %2").arg(QString::fromLatin1(p), admin));
    tr.Commit();
    log(QStringLiteral("Права выданы: данные (%1 таблиц, %2 последовательностей) - всем пользователям базы, "
                       "изменение структуры - %3.")
            .arg(tables.size())
            .arg(sequences.size())
            .arg(admin));
    db.ibdb->Close();
}
