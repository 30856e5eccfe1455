/*
 * Keeps the program's users for the administrators' window. TUsers loads USR into m_rows. Each
 * change first checks the input against the rules and, on the read transaction, against the
 * database. It then writes USR (and, on a server, the engine's user) inside inTransaction, and
 * only after the commit updates m_rows through Replace, which keeps the list ordered by name.
 * Deletion is refused while any non-system object's owner link still names the user, counted again
 * inside the deleting transaction.
 */
#include "users.h"

#include "db/dbguard.h"
#include "db/ibsql.h"
#include "db/logins.h"
#include "db/password.h"
#include "db/tdb.h"
#include "engineusers.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using TParams = QList<QPair<QString, Variant>>;

// Sets the text, binds every named parameter and returns all fetched rows; the caller owns AQuery.
QList<VariantList> selectRows(TIBSQL &AQuery, const QString &ASql, const TParams &AParams)
{
    AQuery.SetText(ASql);
    for (const auto &p : AParams)
        AQuery.SetParam(p.first, p.second);
    return FetchAllRows(AQuery);
}

// Rows of a select on the write transaction (inside a save) or on the
// session's read one, which reads what is committed (read committed): it is
// not restarted, so the cursors of other windows stay open.
QList<VariantList> selectWrite(TDB &ADB, const QString &ASql, const TParams &AParams = {})
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    return selectRows(*q, ASql, AParams);
}

// The session's read transaction, used for checks made before any write transaction opens.
QList<VariantList> selectRead(TDB &ADB, const QString &ASql, const TParams &AParams = {})
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLS());
    return selectRows(*q, ASql, AParams);
}

void execWrite(TDB &ADB, const QString &ASql, const TParams &AParams)
{
    std::unique_ptr<TIBSQL> q(ADB.CreateIBSQLC());
    q->SetText(ASql);
    for (const auto &p : AParams)
        q->SetParam(p.first, p.second);
    q->ExecQuery();
}

// Flag columns hold 1 for true and 0 for false, which is what Load reads back as true.
Variant flag(bool AValue) { return Variant(AValue ? 1 : 0); }

// Runs ASave in one write transaction of the session and commits it. A
// failure of the engine is told in Russian, its own text under it; a
// refusal of ours goes on as it is.
void inTransaction(TDB &ADB, const QString &AWhat, const std::function<void()> &ASave)
{
    TWriteTransaction tr(ADB);
    try {
        // ASave aborts by raising; each of the three catches rolls back before anything goes
        // further, so no half-written change is committed.
        ASave();
        tr.Commit();
    } catch (const EIBError &) {
        tr.Rollback();
        RaiseExceptionPos(QStringLiteral("Не удалось %1. Ничего не изменено.").arg(AWhat));
    } catch (const ExceptionPos &) {
        tr.Rollback();
        throw;
    } catch (const std::exception &) {
        tr.Rollback();
        RaiseExceptionPos(QStringLiteral("Не удалось %1. Ничего не изменено.").arg(AWhat));
    }
}

// Wraps the text in guillemets, the way logins and names appear in the messages.
QString quoted(const QString &AText) { return QStringLiteral("\u00ab") + AText + QStringLiteral("\u00bb"); }

}  // namespace

QString PasswordRulesText()
{
    return QStringLiteral("Пароль: не короче %1 символов и не совпадает с логином. Введите его дважды.")
        .arg(kMinPasswordLength);
}

// The order of the checks decides which control gets the refusal. Example: login "Administrator"
// with password "administrator" (13 characters) passes the length check and is refused as equal to
// the login, even when the repeat differs too.
void CheckNewPassword(const QString &ALogin, const QString &APassword, const QString &ARepeat)
{
    if (APassword.size() < kMinPasswordLength)
        throw EUserInput(TUserInput::Password, QStringLiteral("Пароль короче %1 символов.").arg(kMinPasswordLength));
    if (APassword.compare(ALogin, Qt::CaseInsensitive) == 0)
        throw EUserInput(TUserInput::Password, QStringLiteral("Пароль не может совпадать с логином."));
    if (APassword != ARepeat)
        throw EUserInput(TUserInput::Repeat, QStringLiteral("Пароль и его повтор не совпадают."));
}

// ---- TUsers ---------------------------------------------------------------------

void TUsers::Load()
{
    // Built aside and moved in at the end, so a failing read leaves the previous list as it was.
    std::vector<TUserRow> rows;
    for (const VariantList &r : selectRead(m_db, QStringLiteral("select USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID, "
                                                                "USR_ADMIN, USR_BLOCKED, USR_PWCHANGE from USR "
                                                                "order by USR_NAME, USR_ID"))) {
        TUserRow u;
        u.Id = int(r[0].toInt());
        u.Login = r[1].toString();
        // Nulls become an empty name and group 0. A flag is true only when its column is exactly
        // 1, so null or any other value reads as false.
        u.Name = r[2].isNull() ? QString() : r[2].toString();
        u.GroupId = r[3].isNull() ? 0 : int(r[3].toInt());
        u.Admin = !r[4].isNull() && r[4].toInt() == 1;
        u.Blocked = !r[5].isNull() && r[5].toInt() == 1;
        u.MustChange = !r[6].isNull() && r[6].toInt() == 1;
        rows.push_back(u);
    }
    m_rows = std::move(rows);
}

const TUserRow *TUsers::ById(int AId) const
{
    for (const TUserRow &r : m_rows)
        if (r.Id == AId)
            return &r;
    return nullptr;
}

// Like ById, but an unknown key raises a refusal that asks for the list to be refreshed.
const TUserRow &TUsers::Row(int AId) const
{
    if (const TUserRow *r = ById(AId))
        return *r;
    RaiseExceptionPosFmt(QStringLiteral("Пользователь с кодом %d не найден. Обновите список."), {AId});
}

// Inserts the row, or overwrites the one with the same key, then re-sorts by name and then by key,
// the order Load asks of the database.
void TUsers::Replace(const TUserRow &ARow)
{
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [&](const TUserRow &r) { return r.Id == ARow.Id; });
    if (it == m_rows.end())
        m_rows.push_back(ARow);
    else
        *it = ARow;
    std::stable_sort(m_rows.begin(), m_rows.end(), [](const TUserRow &a, const TUserRow &b) {
        return a.Name != b.Name ? a.Name < b.Name : a.Id < b.Id;
    });
}

// Upper-cased logins are compared, so "Petrov" and "PETROV" clash. AExceptId leaves out the user
// being renamed; Add passes 0.
void TUsers::CheckLoginFree(const QString &ALogin, int AExceptId) const
{
    const QList<VariantList> same =
        selectRead(m_db,
                   QStringLiteral("select first 1 USR_LOGIN, USR_NAME from USR where upper(USR_LOGIN) = upper(:L) and "
                                  "USR_ID <> :ID"),
                   {{QStringLiteral("L"), ALogin}, {QStringLiteral("ID"), AExceptId}});
    if (!same.isEmpty())
        throw EUserInput(TUserInput::Login,
                         QStringLiteral("Логин %1 уже есть: %2 (%3). Логины не различаются по регистру букв.")
                             .arg(quoted(ALogin), same.front()[0].toString(), same.front()[1].toString()));
}

void TUsers::CheckGroup(int AGroupId) const
{
    const QList<VariantList> g = selectRead(m_db, QStringLiteral("select count(*) from USRGRP where USRGRP_ID = :G"),
                                            {{QStringLiteral("G"), AGroupId}});
    // A key of zero or below is refused whatever the count; any other key must exist in USRGRP.
    if (AGroupId <= 0 || g.isEmpty() || g.front().front().toInt() == 0)
        throw EUserInput(TUserInput::Group, QStringLiteral("Выберите группу пользователя."));
}

void TUsers::CheckOtherAdmin(int AId, const QString &AWhat) const
{
    // Counts unblocked administrators other than AId; a null USR_BLOCKED counts as unblocked.
    // Example: admins 1 and 2, both unblocked, AId 2 gives a count of 1 and is allowed; if admin 1
    // is blocked the count is 0, and the refusal starts with AWhat.
    const QList<VariantList> n = selectRead(
        m_db,
        QStringLiteral(
            "select count(*) from USR where USR_ADMIN = 1 and coalesce(USR_BLOCKED, 0) = 0 and USR_ID <> :ID"),
        {{QStringLiteral("ID"), AId}});
    if (n.isEmpty() || n.front().front().toInt() == 0)
        RaiseExceptionPos(QStringLiteral("%1: это последний незаблокированный администратор. Сначала назначьте "
                                         "администратором другого пользователя.")
                              .arg(AWhat));
}

int TUsers::Add(const TNewUser &AUser)
{
    // Login and name are trimmed before any rule is applied, and the trimmed values are what gets
    // stored.
    const QString login = AUser.Login.trimmed();
    const QString name = AUser.Name.trimmed();
    if (const QString why = LoginRuleViolation(login); !why.isEmpty())
        throw EUserInput(TUserInput::Login, why);
    if (name.isEmpty())
        throw EUserInput(TUserInput::Name, QStringLiteral("Укажите имя пользователя."));
    CheckLoginFree(login, 0);
    CheckGroup(AUser.GroupId);
    CheckNewPassword(login, AUser.Password, AUser.Repeat);
    const bool server = m_db.OnServer();
    // Hashed before the transaction: the hash takes a while.
    const Variant hash = server ? Variant::null() : Variant(HashPassword(AUser.Password));
    TUserRow row;
    row.Login = login;
    row.Name = name;
    row.GroupId = AUser.GroupId;
    row.Admin = AUser.Admin;
    row.MustChange = AUser.MustChange;
    // The key comes from the USR_ID generator inside the transaction. row.Id is set there, and
    // Replace runs only once inTransaction has returned after a commit.
    inTransaction(m_db, QStringLiteral("добавить пользователя"), [&] {
        row.Id =
            int(selectWrite(m_db, QStringLiteral("select gen_id(USR_ID, 1) from RDB$DATABASE")).front()[0].toInt());
        execWrite(m_db,
                  QStringLiteral("insert into USR (USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID, USR_ADMIN, USR_PWHASH, "
                                 "USR_BLOCKED, USR_PWCHANGE) values (:ID, :L, :N, :G, :A, :H, 0, :C)"),
                  {{QStringLiteral("ID"), row.Id},
                   {QStringLiteral("L"), login},
                   {QStringLiteral("N"), name},
                   {QStringLiteral("G"), AUser.GroupId},
                   {QStringLiteral("A"), flag(AUser.Admin)},
                   {QStringLiteral("H"), hash},
                   {QStringLiteral("C"), flag(AUser.MustChange)}});
        // The engine's user is created after the USR insert, so a refusal by the engine undoes the
        // insert as well.
        if (server)
            EngineCreateUser(m_db, login, AUser.Password, AUser.Admin);
    });
    Replace(row);
    return row.Id;
}

void TUsers::Rename(int AId, const QString &ALogin, const QString &AName, const QString &AEnginePassword,
                    const QString &AEngineRepeat)
{
    TUserRow row = Row(AId);
    const QString login = ALogin.trimmed();
    const QString name = AName.trimmed();
    // Compared with case. A change of case alone counts as a change, and CheckLoginFree leaves out
    // AId, so such a change is not refused as taken.
    const bool loginChanged = login != row.Login;
    if (loginChanged) {
        if (const QString why = LoginRuleViolation(login); !why.isEmpty())
            throw EUserInput(TUserInput::Login, why);
        CheckLoginFree(login, AId);
    }
    if (name.isEmpty())
        throw EUserInput(TUserInput::Name, QStringLiteral("Укажите имя пользователя."));
    const bool server = m_db.OnServer();
    // A new engine user is needed only when the engine names differ. If EngineUserName gives the
    // same name for both logins, the engine user stays and no password is asked.
    const bool newEngineUser = server && EngineUserName(login) != EngineUserName(row.Login);
    if (newEngineUser) {
        try {
            CheckNewPassword(login, AEnginePassword, AEngineRepeat);
        } catch (const EUserInput &e) {
            // The refusal moves to the engine-password control, its message prefixed with why a
            // password is needed.
            throw EUserInput(TUserInput::EnginePassword,
                             QStringLiteral("Новый логин на сервере получает новый пароль. ") + e.Message());
        }
    }
    inTransaction(m_db, QStringLiteral("переименовать пользователя"), [&] {
        execWrite(m_db, QStringLiteral("update USR set USR_LOGIN = :L, USR_NAME = :N where USR_ID = :ID"),
                  {{QStringLiteral("L"), login}, {QStringLiteral("N"), name}, {QStringLiteral("ID"), AId}});
        if (newEngineUser)
            EngineRenameUser(m_db, row.Login, login, AEnginePassword, row.Admin, !row.Blocked);
    });
    row.Login = login;
    row.Name = name;
    Replace(row);
    // The session's own name follows when the user renamed himself.
    if (AId == m_db.CurrentUserId)
        m_db.CurrentUserName = name;
}

void TUsers::Move(int AId, int AGroupId)
{
    TUserRow row = Row(AId);
    CheckGroup(AGroupId);
    inTransaction(m_db, QStringLiteral("перенести пользователя в другую группу"), [&] {
        execWrite(m_db, QStringLiteral("update USR set USRGRP_ID = :G where USR_ID = :ID"),
                  {{QStringLiteral("G"), AGroupId}, {QStringLiteral("ID"), AId}});
    });
    row.GroupId = AGroupId;
    Replace(row);
}

void TUsers::SetBlocked(int AId, bool ABlocked)
{
    TUserRow row = Row(AId);
    if (ABlocked) {
        // Only blocking is checked: nobody may block himself, and an unblocked administrator may
        // be blocked only while another unblocked one remains. Unblocking passes without checks.
        if (AId == m_db.CurrentUserId)
            RaiseExceptionPos(QStringLiteral("Нельзя заблокировать самого себя."));
        if (row.Admin && !row.Blocked)
            CheckOtherAdmin(AId, QStringLiteral("Нельзя заблокировать пользователя ") + quoted(row.Name));
    }
    inTransaction(
        m_db, ABlocked ? QStringLiteral("заблокировать пользователя") : QStringLiteral("разблокировать пользователя"),
        [&] {
            execWrite(m_db, QStringLiteral("update USR set USR_BLOCKED = :B where USR_ID = :ID"),
                      {{QStringLiteral("B"), flag(ABlocked)}, {QStringLiteral("ID"), AId}});
            // On a server the engine user's active state follows the block, in the same
            // transaction.
            if (m_db.OnServer())
                EngineSetActive(m_db, row.Login, !ABlocked);
        });
    row.Blocked = ABlocked;
    Replace(row);
}

void TUsers::SetAdmin(int AId, bool AAdmin)
{
    TUserRow row = Row(AId);
    // Checked only when an unblocked administrator loses the flag; granting it, or taking it from
    // a blocked user, cannot leave the program without one.
    if (!AAdmin && row.Admin && !row.Blocked)
        CheckOtherAdmin(AId, QStringLiteral("Нельзя снять права администратора с пользователя ") + quoted(row.Name));
    inTransaction(m_db, QStringLiteral("изменить права администратора"), [&] {
        execWrite(m_db, QStringLiteral("update USR set USR_ADMIN = :A where USR_ID = :ID"),
                  {{QStringLiteral("A"), flag(AAdmin)}, {QStringLiteral("ID"), AId}});
        if (m_db.OnServer())
            EngineSetAdmin(m_db, row.Login, AAdmin);
    });
    row.Admin = AAdmin;
    Replace(row);
    // The session's own administrator flag follows when the current user is changed.
    if (AId == m_db.CurrentUserId)
        m_db.CurrentUserAdmin = AAdmin;
}

void TUsers::SetPassword(int AId, const QString &APassword, const QString &ARepeat, bool AMustChange)
{
    TUserRow row = Row(AId);
    CheckNewPassword(row.Login, APassword, ARepeat);
    const bool server = m_db.OnServer();
    // On a server USR_PWHASH is written as null, since the engine keeps the password.
    const Variant hash = server ? Variant::null() : Variant(HashPassword(APassword));
    inTransaction(m_db, QStringLiteral("установить пароль"), [&] {
        execWrite(m_db, QStringLiteral("update USR set USR_PWHASH = :H, USR_PWCHANGE = :C where USR_ID = :ID"),
                  {{QStringLiteral("H"), hash}, {QStringLiteral("C"), flag(AMustChange)}, {QStringLiteral("ID"), AId}});
        if (server)
            EngineSetPassword(m_db, row.Login, APassword);
    });
    row.MustChange = AMustChange;
    Replace(row);
}

void TUsers::SetMustChange(int AId, bool AMustChange)
{
    TUserRow row = Row(AId);
    // Only the USR flag changes; the engine user is not touched.
    inTransaction(m_db, QStringLiteral("изменить отметку смены пароля"), [&] {
        execWrite(m_db, QStringLiteral("update USR set USR_PWCHANGE = :C where USR_ID = :ID"),
                  {{QStringLiteral("C"), flag(AMustChange)}, {QStringLiteral("ID"), AId}});
    });
    row.MustChange = AMustChange;
    Replace(row);
}

namespace {

// The link columns of non-system objects that point at the users, with the
// number of rows naming AId in each; read through AQuery's transaction.
std::vector<TOwnedRecords>
ownedRecords(const std::function<QList<VariantList>(const QString &, const TParams &)> &ASelect, int AId)
{
    std::vector<TOwnedRecords> out;
    // DEP rows whose object has the table USR give every field linking to the users. Meta objects
    // and virtual fields are skipped.
    const QList<VariantList> links = ASelect(
        QStringLiteral("select trim(O.OBJ_TABLE), trim(F.FLD_FIELD), O.OBJ_CAPT2, F.FLD_CAPT from DEP D "
                       "join FLD F on F.FLD_ID = D.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                       "join OBJ P on P.OBJ_ID = D.OBJ_ID where P.OBJ_TABLE = 'USR' and "
                       "coalesce(O.OBJ_META, 0) = 0 and coalesce(F.FLD_VIRT, 0) = 0 order by O.OBJ_ID, F.FLD_ID"),
        {});
    for (const VariantList &l : links) {
        TOwnedRecords r;
        r.Table = l[0].toString();
        r.Field = l[1].toString();
        r.ObjCapt = l[2].toString();
        r.FieldCapt = l[3].toString();
        // Table and field names come from the catalog and go into the SQL text, because names
        // cannot be bound as parameters. Anything that is not a valid identifier is refused before
        // it reaches a statement.
        if (!IsValidIdentifier(r.Table) || !IsValidIdentifier(r.Field))
            RaiseExceptionPosFmt(QStringLiteral("Недопустимое имя столбца %s.%s в каталоге."), {r.Table, r.Field});
        const QList<VariantList> n =
            ASelect(QStringLiteral("select count(*) from %1 where %2 = :ID").arg(r.Table, r.Field),
                    {{QStringLiteral("ID"), AId}});
        // An empty result counts as zero, and only links that have records are kept.
        r.Count = n.isEmpty() ? 0 : int(n.front().front().toInt());
        if (r.Count > 0)
            out.push_back(r);
    }
    return out;
}

}  // namespace

QString TUsers::DeleteRefusal(const QString &AName, const std::vector<TOwnedRecords> &AOwned)
{
    QStringList where;
    int total = 0;
    for (const TOwnedRecords &o : AOwned) {
        where << QStringLiteral("%1, поле %2: %3").arg(o.ObjCapt, quoted(o.FieldCapt)).arg(o.Count);
        total += o.Count;
    }
    return QStringLiteral("Пользователя %1 нельзя удалить: он указан владельцем записей (%2 всего): %3. "
                          "Заблокируйте его вместо удаления: войти он не сможет, а записи останутся за ним.")
        .arg(quoted(AName))
        .arg(total)
        .arg(where.join(QStringLiteral("; ")));
}

std::vector<TOwnedRecords> TUsers::OwnedRecords(int AId) const
{
    // Counted on the read transaction, for showing before a deletion; Delete counts again in its
    // own transaction.
    return ownedRecords([this](const QString &s, const TParams &p) { return selectRead(m_db, s, p); }, AId);
}

void TUsers::CheckCanDelete(int AId) const
{
    // Row refuses an unknown key before the other checks run.
    const TUserRow &row = Row(AId);
    if (AId == m_db.CurrentUserId)
        RaiseExceptionPos(QStringLiteral("Нельзя удалить самого себя."));
    if (row.Admin && !row.Blocked)
        CheckOtherAdmin(AId, QStringLiteral("Нельзя удалить пользователя ") + quoted(row.Name));
}

void TUsers::Delete(int AId)
{
    const TUserRow row = Row(AId);
    CheckCanDelete(AId);
    inTransaction(m_db, QStringLiteral("удалить пользователя"), [&] {
        // Counted in the deleting transaction: a record given to the user
        // a moment ago counts too.
        const std::vector<TOwnedRecords> owned =
            ownedRecords([this](const QString &s, const TParams &p) { return selectWrite(m_db, s, p); }, AId);
        // The refusal is raised inside the transaction, so it rolls back and nothing is deleted.
        if (!owned.empty())
            RaiseExceptionPos(DeleteRefusal(row.Name, owned));
        execWrite(m_db, QStringLiteral("delete from USR where USR_ID = :ID"), {{QStringLiteral("ID"), AId}});
        // The engine user is dropped after the USR row, in the same transaction.
        if (m_db.OnServer())
            EngineDropUser(m_db, row.Login);
    });
    // The row leaves memory only after the commit.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](const TUserRow &r) { return r.Id == AId; }),
                 m_rows.end());
}
