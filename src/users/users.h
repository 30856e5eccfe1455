#pragma once

// The users of the program as an administrator keeps them: add, rename,
// move to another group, block and unblock, delete, set a password, the
// flag "must change at next login" and the administrator flag. Each change
// is one write transaction of the session; on a server (TDB::OnServer) the
// engine's user of the same login is changed in that same transaction
// (engineusers.h). The rows in memory change only after the commit.

#include "db/exceptionpos.h"

#include <QString>

#include <vector>

class TDB;

// The control a refusal belongs to, so the window can show it there.
enum class TUserInput { None, Login, Name, Group, Password, Repeat, OldPassword, EnginePassword };

// A refusal of what the user typed or chose, before anything is written.
class EUserInput : public ExceptionPos {
public:
    EUserInput(TUserInput AInput, const QString &AMsg) : ExceptionPos(AMsg), Input(AInput) {}
    TUserInput Input;
};

// The minimum password rules, as the dialogs state them.
inline constexpr int kMinPasswordLength = 8;
QString PasswordRulesText();
// Refuses (EUserInput) a password shorter than kMinPasswordLength, equal to
// the login (without regard to case) or not typed the same twice.
void CheckNewPassword(const QString &ALogin, const QString &APassword, const QString &ARepeat);

struct TUserRow {
    int Id = 0;
    QString Login;
    QString Name;
    int GroupId = 0;
    bool Admin = false;
    bool Blocked = false;
    bool MustChange = false;
    bool operator==(const TUserRow &) const = default;
};

struct TNewUser {
    QString Login, Name;
    int GroupId = 0;
    bool Admin = false;
    QString Password, Repeat;
    bool MustChange = false;
};

// Records that name a user as their owner, in one object.
struct TOwnedRecords {
    QString ObjCapt;  // the object's plural caption
    QString Table, Field;
    QString FieldCapt;  // the owner link's caption
    int Count = 0;
};

class TUsers {
public:
    explicit TUsers(TDB &ADB) : m_db(ADB) {}

    // Reads every user, ordered by name.
    void Load();
    const std::vector<TUserRow> &Rows() const { return m_rows; }
    // The row of the user with key AId; null when there is none.
    const TUserRow *ById(int AId) const;

    // Each returns the user's key; refuses (EUserInput, or an ExceptionPos
    // with the engine's text inside) and then nothing is changed.
    int Add(const TNewUser &AUser);
    // ALogin and AName new; on a server the new engine user gets
    // AEnginePassword (typed twice) when the login changes.
    void Rename(int AId, const QString &ALogin, const QString &AName, const QString &AEnginePassword = QString(),
                const QString &AEngineRepeat = QString());
    void Move(int AId, int AGroupId);
    void SetBlocked(int AId, bool ABlocked);
    void SetAdmin(int AId, bool AAdmin);
    void SetPassword(int AId, const QString &APassword, const QString &ARepeat, bool AMustChange);
    void SetMustChange(int AId, bool AMustChange);
    // Refuses the deletion of the user logged in and of the last unblocked
    // administrator (what no blocking could help either).
    void CheckCanDelete(int AId) const;
    // Refused while records of non-system objects name the user as owner:
    // the message says how many and where and offers blocking instead.
    void Delete(int AId);

    // The records of every non-system object whose owner link (a link
    // column to the users) names the user; objects without any left out.
    std::vector<TOwnedRecords> OwnedRecords(int AId) const;
    // Why a user named AName who owns AOwned cannot be deleted, offering
    // blocking instead.
    static QString DeleteRefusal(const QString &AName, const std::vector<TOwnedRecords> &AOwned);

private:
    TDB &m_db;
    std::vector<TUserRow> m_rows;

    const TUserRow &Row(int AId) const;
    void CheckLoginFree(const QString &ALogin, int AExceptId) const;
    void CheckGroup(int AGroupId) const;
    // Refuses when no other unblocked administrator is left besides AId.
    void CheckOtherAdmin(int AId, const QString &AWhat) const;
    void Replace(const TUserRow &ARow);
};
