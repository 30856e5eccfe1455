/*
 * Changes the logged-in user's own password. The old password is checked first: on a server the
 * engine judges it by attaching a second connection, and elsewhere it is verified against the hash
 * in USR. The new one must pass CheckNewPassword and differ from the old one. The new password (or
 * its hash) is then written in one write transaction together with clearing USR_PWCHANGE, and the
 * session's must-change flag is dropped only after the commit.
 */
#include "ownpassword.h"

#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/logins.h"
#include "db/password.h"
#include "db/tdb.h"
#include "engineusers.h"
#include "users.h"

#include <memory>

namespace {

// AWrite picks the write transaction's query (CreateIBSQLC) over the read one; unique_ptr frees
// the query on return.
QList<VariantList> select(TDB &ADB, bool AWrite, const QString &ASql, const QList<QPair<QString, Variant>> &AParams)
{
    std::unique_ptr<TIBSQL> q(AWrite ? ADB.CreateIBSQLC() : ADB.CreateIBSQLS());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    return FetchAllRows(*q);
}

void exec(TDB &ADB, const QString &ASql, const QList<QPair<QString, Variant>> &AParams = {})
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    q->ExecQuery();
}

}  // namespace

// Attaches a separate connection to the same database under the login's engine user name and
// APassword, leaving the session's connection untouched. Any EIBError while opening counts as a
// refusal, and a successful attach is closed at once.
bool EnginePasswordAccepted(const TDB &ADB, const QString &ALogin, const QString &APassword)
{
    TIBDatabase probe;
    probe.LoginPrompt = false;
    probe.DatabaseName = ADB.ibdb->DatabaseName;
    probe.Params = {QStringLiteral("user_name=") + EngineUserName(ALogin), QStringLiteral("password=") + APassword,
                    QStringLiteral("lc_ctype=UTF8")};
    try {
        probe.Open();
    } catch (const EIBError &) {
        return false;
    }
    probe.Close();
    return true;
}

void ChangeOwnPassword(TDB &ADB, const QString &AOld, const QString &ANew, const QString &ARepeat)
{
    // A session without a logged-in user (a key of zero or below) has no USR row to change.
    if (ADB.CurrentUserId <= 0)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    const QList<VariantList> me =
        select(ADB, false, QStringLiteral("select USR_LOGIN, USR_PWHASH from USR where USR_ID = :ID"),
               {{QStringLiteral("ID"), ADB.CurrentUserId}});
    if (me.isEmpty())
        RaiseExceptionPos(QStringLiteral("Вашей учётной записи больше нет в базе данных."));
    const QString login = me.front()[0].toString();
    const bool server = ADB.OnServer();
    if (server) {
        // The engine changes the password of the connection's own user:
        // that must be this login's, not an administrator's account the
        // desk happens to be connected as.
        const QString engineUser = select(ADB, false, QStringLiteral("select trim(current_user) from RDB$DATABASE"), {})
                                       .front()
                                       .front()
                                       .toString();
        if (engineUser != EngineUserName(login))
            RaiseExceptionPos(QStringLiteral("Это рабочее место подключено к серверу не под вашим логином: "
                                             "пароль меняет администратор в окне \"Пользователи\"."));
    }
    // On a server the USR hash plays no part, because the engine decides; elsewhere a null
    // USR_PWHASH is verified as an empty string.
    const bool oldRight = server ? EnginePasswordAccepted(ADB, login, AOld)
                                 : VerifyPassword(AOld, me.front()[1].isNull() ? QString() : me.front()[1].toString());
    if (!oldRight)
        throw EUserInput(TUserInput::OldPassword, QStringLiteral("Старый пароль введён неверно."));
    CheckNewPassword(login, ANew, ARepeat);
    if (ANew == AOld)
        throw EUserInput(TUserInput::Password, QStringLiteral("Новый пароль совпадает со старым."));
    // The hash is made before the transaction opens; on a server none is needed, since only the
    // engine keeps the password.
    const Variant hash = server ? Variant::null() : Variant(HashPassword(ANew));
    TWriteTransaction tr(ADB);
    try {
        if (server) {
            EngineSetOwnPassword(ADB, ANew);
            // Who clears the flag depends on the database: the procedure VMX_PWCHANGED when it
            // exists, otherwise a direct update of USR_PWCHANGE.
            const bool hasProc =
                select(ADB, true,
                       QStringLiteral("select count(*) from RDB$PROCEDURES where RDB$PROCEDURE_NAME = 'VMX_PWCHANGED'"),
                       {})
                    .front()
                    .front()
                    .toInt()
                > 0;
            if (hasProc)
                exec(ADB, QStringLiteral("execute procedure VMX_PWCHANGED"));
            else
                exec(ADB, QStringLiteral("update USR set USR_PWCHANGE = 0 where USR_ID = :ID"),
                     {{QStringLiteral("ID"), ADB.CurrentUserId}});
        } else {
            exec(ADB, QStringLiteral("update USR set USR_PWHASH = :H, USR_PWCHANGE = 0 where USR_ID = :ID"),
                 {{QStringLiteral("H"), hash}, {QStringLiteral("ID"), ADB.CurrentUserId}});
        }
        tr.Commit();
    } catch (const EIBError &) {
        tr.Rollback();
        RaiseExceptionPos(QStringLiteral("Не удалось сменить пароль. Пароль остался прежним."));
    } catch (const ExceptionPos &) {
        tr.Rollback();
        throw;
    } catch (const std::exception &) {
        tr.Rollback();
        RaiseExceptionPos(QStringLiteral("Не удалось сменить пароль. Пароль остался прежним."));
    }
    // Cleared only after the commit, so a failed change leaves the session still required to
    // change its password.
    ADB.CurrentUserMustChangePassword = false;
}
