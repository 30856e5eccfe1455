/*
 * Keeps the database engine's own users in step with the program's logins: creating, renaming and
 * dropping them, and setting their passwords, active flag and admin role. Each statement is built
 * as text: a login passes through userName, which checks it and quotes the engine's name, and a
 * password through SqlStringLiteral. None of the Engine* functions commits. SetLoginPassword opens
 * a connection of its own and sets a known login's password either in the engine or as a hash in
 * USR, then commits.
 */
#include "engineusers.h"

#include "db/dbguard.h"
#include "db/exceptionpos.h"
#include "db/ibsql.h"
#include "db/logins.h"
#include "db/password.h"
#include "db/tableguard.h"
#include "db/tdb.h"

#include <memory>

namespace {

// The engine's name of a login that passed the rule, quoted for statement
// text (a login may be a word of the engine's language, as "admin" is);
// anything else is refused before it could reach statement text.
QString userName(const QString &ALogin)
{
    // Logins stored before the rule may still be renamed away from, or
    // dropped: they only have to be plain identifiers.
    if (!IsValidLogin(ALogin) && !IsValidIdentifier(ALogin))
        RaiseExceptionPosFmt(QStringLiteral("Недопустимый логин \"%s\"."), {ALogin});
    return QLatin1Char('"') + EngineUserName(ALogin) + QLatin1Char('"');
}

// Runs the text as written with parameter checking off, since these statements carry their values
// in the text and have no parameters to bind.
void exec(TDB &ADB, const QString &AStatement)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->ParamCheck = false;
    q->SetText(AStatement);
    q->ExecQuery();
}

// The roles granted to the engine's user AUser in this database.
QStringList rolesOf(TDB &ADB, const QString &AUser)
{
    // Membership rows ('M') of a user-type grantee (8); the names are trimmed because the system
    // table pads them.
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(QStringLiteral("select distinct trim(RDB$RELATION_NAME) from RDB$USER_PRIVILEGES where RDB$USER = :U "
                              "and RDB$PRIVILEGE = 'M' and RDB$USER_TYPE = 8 order by 1"));
    // The stored grantee name has no quotes, while callers pass the quoted name from userName.
    q->SetParam(QStringLiteral("U"), QString(AUser).remove(QLatin1Char('"')));
    QStringList roles;
    for (const VariantList &r : FetchAllRows(*q)) {
        const QString role = r.front().toString();
        // Each role name later goes into grant and revoke text, so one that is not a plain
        // identifier stops the call.
        if (!IsValidIdentifier(role))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя роли \"%s\"."), {role});
        roles << role;
    }
    return roles;
}

void revokeRoles(TDB &ADB, const QString &AUser)
{
    for (const QString &role : rolesOf(ADB, AUser))
        exec(ADB, QStringLiteral("revoke %1 from %2").arg(role, AUser));
}

}  // namespace

// Makes the user, then grants kUserRole and, for an admin, RDB$ADMIN as well; for example an
// inactive non-admin login gets "create user ... inactive" and only the kUserRole grant.
void EngineCreateUser(TDB &ADB, const QString &ALogin, const QString &APassword, bool AAdmin, bool AActive)
{
    const QString user = userName(ALogin);
    exec(ADB, QStringLiteral("create user %1 password %2%3%4")
                  .arg(user, SqlStringLiteral(APassword), AActive ? QString() : QStringLiteral(" inactive"),
                       AAdmin ? QStringLiteral(" grant admin role") : QString()));
    exec(ADB, QStringLiteral("grant %1 to %2").arg(QLatin1String(kUserRole), user));
    if (AAdmin)
        exec(ADB, QStringLiteral("grant RDB$ADMIN to %1").arg(user));
}

void EngineSetPassword(TDB &ADB, const QString &ALogin, const QString &APassword)
{
    exec(ADB, QStringLiteral("alter user %1 password %2").arg(userName(ALogin), SqlStringLiteral(APassword)));
}

void EngineSetOwnPassword(TDB &ADB, const QString &APassword)
{
    // Changes the password of the user the connection is logged in as, so no login name is needed.
    exec(ADB, QStringLiteral("alter current user set password %1").arg(SqlStringLiteral(APassword)));
}

void EngineSetActive(TDB &ADB, const QString &ALogin, bool AActive)
{
    exec(ADB, QStringLiteral("alter user %1 %2")
                  .arg(userName(ALogin), AActive ? QStringLiteral("active") : QStringLiteral("inactive")));
}

// The admin role clause of alter user and membership of RDB$ADMIN are set separately; the
// membership is granted or revoked only when it differs, so repeating a call changes nothing more.
void EngineSetAdmin(TDB &ADB, const QString &ALogin, bool AAdmin)
{
    const QString user = userName(ALogin);
    const bool has = rolesOf(ADB, user).contains(QStringLiteral("RDB$ADMIN"));
    if (AAdmin) {
        exec(ADB, QStringLiteral("alter user %1 grant admin role").arg(user));
        if (!has)
            exec(ADB, QStringLiteral("grant RDB$ADMIN to %1").arg(user));
    } else {
        exec(ADB, QStringLiteral("alter user %1 revoke admin role").arg(user));
        if (has)
            exec(ADB, QStringLiteral("revoke RDB$ADMIN from %1").arg(user));
    }
}

void EngineDropUser(TDB &ADB, const QString &ALogin)
{
    const QString user = userName(ALogin);
    // Role memberships are revoked before the drop so that no grant to the name stays behind.
    revokeRoles(ADB, user);
    exec(ADB, QStringLiteral("drop user %1").arg(user));
}

// Renames by building a second user: roles are read from the old name first, the new user is
// created and given them, plus kUserRole and RDB$ADMIN when missing, and only then is the old user
// stripped and dropped; APassword becomes the new user's password.
void EngineRenameUser(TDB &ADB, const QString &AOldLogin, const QString &ANewLogin, const QString &APassword,
                      bool AAdmin, bool AActive)
{
    const QString oldUser = userName(AOldLogin);
    const QString newUser = userName(ANewLogin);
    const QStringList roles = rolesOf(ADB, oldUser);
    exec(ADB, QStringLiteral("create user %1 password %2%3%4")
                  .arg(newUser, SqlStringLiteral(APassword), AActive ? QString() : QStringLiteral(" inactive"),
                       AAdmin ? QStringLiteral(" grant admin role") : QString()));
    for (const QString &role : roles)
        exec(ADB, QStringLiteral("grant %1 to %2").arg(role, newUser));
    if (!roles.contains(QLatin1String(kUserRole)))
        exec(ADB, QStringLiteral("grant %1 to %2").arg(QLatin1String(kUserRole), newUser));
    if (AAdmin && !roles.contains(QStringLiteral("RDB$ADMIN")))
        exec(ADB, QStringLiteral("grant RDB$ADMIN to %1").arg(newUser));
    revokeRoles(ADB, oldUser);
    exec(ADB, QStringLiteral("drop user %1").arg(oldUser));
}

bool EngineUserExists(TDB &ADB, const QString &ALogin)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    // Compares the engine's unquoted name, as EngineUserName gives it.
    q->SetText(QStringLiteral("select count(*) from SEC$USERS where SEC$USER_NAME = :U"));
    q->SetParam(QStringLiteral("U"), EngineUserName(ALogin));
    const QList<VariantList> rows = FetchAllRows(*q);
    return !rows.isEmpty() && rows.front().front().toInt() > 0;
}

void SetLoginPassword(const QString &ADatabaseName, const QStringList &AParams, const QString &ALogin,
                      const QString &APassword)
{
    // Refused before any connection is opened.
    if (APassword.isEmpty())
        RaiseExceptionPos(QStringLiteral("Пароль не может быть пустым."));
    TDB db;
    db.ibdb->DatabaseName = ADatabaseName;
    db.ibdb->Params = AParams;
    // Adds lc_ctype=UTF8 only when no parameter names a character set; for example params
    // "user_name=X lc_ctype=WIN1251" are kept as they are.
    if (!AParams.join(QLatin1Char(' ')).contains(QLatin1String("lc_ctype="), Qt::CaseInsensitive))
        db.ibdb->Params << QStringLiteral("lc_ctype=UTF8");
    db.ibdb->Open();
    TWriteTransaction tr(db);
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLC());
    q->SetText(QStringLiteral("select count(*) from USR where USR_LOGIN = :USR_LOGIN"));
    q->SetParam(QStringLiteral("USR_LOGIN"), ALogin);
    q->ExecQuery();
    const bool known = q->Fields(0).AsInteger() > 0;
    q->Close();
    // An unknown login stops here, before any change; the transaction is not committed.
    if (!known)
        RaiseExceptionPosFmt(QStringLiteral("Пользователь с логином \"%s\" не найден."), {ALogin});
    // A hash written here would change nothing: the engine checks the
    // password of a desk on such a server.
    if (IsServerDatabaseName(ADatabaseName) && HasEngineRights(db)) {
        EngineSetPassword(db, ALogin, APassword);
    } else {
        q->SetText(QStringLiteral("update USR set USR_PWHASH = :USR_PWHASH where USR_LOGIN = :USR_LOGIN"));
        q->SetParam(QStringLiteral("USR_PWHASH"), HashPassword(APassword));
        q->SetParam(QStringLiteral("USR_LOGIN"), ALogin);
        q->ExecQuery();
    }
    // Commits either the engine's password change or the USR update, then closes the connection.
    tr.Commit();
    db.ibdb->Close();
}
