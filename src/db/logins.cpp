/*
 * Checks the login naming rule, maps a login to the engine's user name, and quotes a password for
 * SQL text.
 */
#include "logins.h"

#include <QRegularExpression>

namespace {
constexpr int kMaxLoginLength = 31;
}

QString LoginRuleViolation(const QString &ALogin)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]*$"));
    // The checks run in a fixed order and the first failure gives the message. For example, "1abc"
    // fails the pattern, while "sysdba" passes the pattern and is refused as a reserved name.
    if (ALogin.isEmpty())
        return QStringLiteral("Логин не указан.");
    if (ALogin.size() > kMaxLoginLength)
        return QStringLiteral("Логин длиннее %1 символа.").arg(kMaxLoginLength);
    if (!re.match(ALogin).hasMatch())
        return QStringLiteral("Логин начинается с латинской буквы и состоит из латинских букв, цифр и знака \"_\".");
    // The comparison is made in upper case, so "SysDba" and "public" are refused as well.
    const QString upper = ALogin.toUpper();
    if (upper == QLatin1String("SYSDBA") || upper == QLatin1String("PUBLIC"))
        return QStringLiteral("Логин \"%1\" занят сервером базы данных.").arg(ALogin);
    // "$" cannot pass the pattern above; the prefix is checked all the same,
    // so the rule reads as it is stated.
    if (upper.startsWith(QLatin1String("RDB$")))
        return QStringLiteral("Логин не может начинаться с \"RDB$\".");
    return {};
}

bool IsValidLogin(const QString &ALogin) { return LoginRuleViolation(ALogin).isEmpty(); }

QString EngineUserName(const QString &ALogin) { return ALogin.toUpper(); }

QString SqlStringLiteral(const QString &APassword)
{
    QString s = APassword;
    // For example, O'Brien becomes 'O''Brien'.
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}
