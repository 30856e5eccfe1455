#pragma once

#include <QString>

// The rule for a login created or renamed, the same on an embedded file and
// on a server (where each login is also a user of the engine): a Latin
// letter, then Latin letters, digits or "_", at most 31 characters; not
// SYSDBA or PUBLIC and not starting with "RDB$" (in any case). Logins stored
// before the rule keep working; the rule is checked only when one is made.
bool IsValidLogin(const QString &ALogin);

// Why ALogin breaks the rule, a sentence for the user; empty when it keeps it.
QString LoginRuleViolation(const QString &ALogin);

// The engine's user name of a login: upper case (the engine folds unquoted
// user names so, and logins are unique without regard to case).
QString EngineUserName(const QString &ALogin);

// A password as an SQL string literal for the engine's user statements,
// which take no parameters: in quotes, each quote doubled.
QString SqlStringLiteral(const QString &APassword);
