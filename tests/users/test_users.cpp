// The users an administrator keeps, on a copy of the demo database (an
// embedded file): each change, its refusals, and every statement of a change
// failing in turn.

#include "db/dbguard.h"
#include "db/logins.h"
#include "db/password.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"
#include "users/ownpassword.h"
#include "users/users.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Each test runs on the demo session logged in as admin, with a TUsers loaded for that session.
class UsersTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        db->Login("admin", "velmarix");
        users = std::make_unique<TUsers>(*db);
        users->Load();
    }
    void TearDown() override
    {
        // TUsers was built on *db, so it goes before the base tears the session down.
        users.reset();
        DemoSessionTest::TearDown();
    }

    int idOf(const QString &login) { return Scalar("select USR_ID from USR where USR_LOGIN = :P", {login}).toInt(); }
    int groupOf(const QString &name)
    {
        return Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = :P", {name}).toInt();
    }
    // The users' rows as stored, one line each.
    QStringList stored()
    {
        // Restarting the read transaction makes the select see what other transactions have
        // committed since the last read.
        db->RestartReadTransaction();
        // coalesce makes a null flag and a 0 read alike, so a null turned into 0 does not count as
        // a change.
        return Rows("select USR_ID, USR_LOGIN, USR_NAME, USRGRP_ID, USR_ADMIN, coalesce(USR_BLOCKED, 0), "
                    "coalesce(USR_PWCHANGE, 0), USR_PWHASH from USR order by USR_ID");
    }
    // What a fresh load reads equals what the window's rows hold.
    void expectMemoryEqualsDatabase(const std::string &where)
    {
        // A TUsers loaded afresh from the database is compared with the one the test changed. A
        // change that failed but still touched memory shows up as a difference.
        TUsers fresh(*db);
        fresh.Load();
        EXPECT_EQ(fresh.Rows(), users->Rows()) << where;
    }
    TNewUser newUser(const QString &login)
    {
        // A new user that passes every check. Each refusal case below changes one field of it.
        TNewUser n;
        n.Login = login;
        n.Name = "Новиков Николай";
        n.GroupId = groupOf("Склад");
        n.Password = n.Repeat = "Sekret-2026";
        return n;
    }
    // The refusal's control and text, or "<no error>".
    std::pair<TUserInput, QString> refusal(const std::function<void()> &f)
    {
        // EUserInput is caught first so that its control is kept; any other ExceptionPos reports
        // None. When f throws nothing, the text "<no error>" makes a case that expects a refusal
        // fail on its text.
        try {
            f();
        } catch (const EUserInput &e) {
            return {e.Input, e.Message()};
        } catch (const ExceptionPos &e) {
            return {TUserInput::None, e.Message()};
        }
        return {TUserInput::None, "<no error>"};
    }

    std::unique_ptr<TUsers> users;
};

TEST(Logins, TheRuleForNewLogins)
{
    struct TCase {
        const char *Login;
        bool Valid;
    };
    // Cases for the login rule. 31 characters is accepted and 32 is not. The first character must
    // be a Latin letter, and only Latin letters, digits and "_" may follow. The reserved names are
    // refused in any case. "rdbx" is accepted, so starting with "rdb" is not refused by itself.
    const TCase cases[] = {
        {"ivanov", true},
        {"Ivanov_2", true},
        {"a", true},
        {"abcdefghij_abcdefghij_abcdefghi", true},    // 31
        {"abcdefghij_abcdefghij_abcdefghij", false},  // 32
        {"", false},
        {"2ivanov", false},
        {"_ivanov", false},
        {"iva nov", false},
        {"ivanov-p", false},
        {"иванов", false},
        {"ivanov$", false},
        {"sysdba", false},
        {"SYSDBA", false},
        {"Public", false},
        {"RDB$ADMIN", false},
        {"rdbx", true},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(IsValidLogin(c.Login), c.Valid) << c.Login;
        // The yes/no check and the message check must agree: an empty message means the login is
        // valid.
        EXPECT_EQ(LoginRuleViolation(c.Login).isEmpty(), c.Valid) << c.Login;
    }
    // The engine's user name is the login in upper case.
    EXPECT_EQ(EngineUserName("Ivanov_2"), "IVANOV_2");
}

TEST_F(UsersTest, AddRenameMoveBlockPasswordAndDelete)
{
    const int id = users->Add(newUser("Novikov"));
    EXPECT_EQ(Rows("select USR_LOGIN, USR_NAME, USR_ADMIN, USR_BLOCKED, USR_PWCHANGE from USR where USR_ID = :P", {id}),
              QStringList{"Novikov|Новиков Николай|0|0|0"});
    // The hash is checked through VerifyPassword, not compared with a fixed value.
    EXPECT_TRUE(VerifyPassword("Sekret-2026", Scalar("select USR_PWHASH from USR where USR_ID = :P", {id}).toString()));
    expectMemoryEqualsDatabase("add");
    // He logs in with it.
    {
        // A second connection through the same ini must be able to log in with the new password.
        TDB other;
        other.IniFileName = db->IniFileName;
        other.Connect();
        other.Login("Novikov", "Sekret-2026");
        EXPECT_EQ(other.CurrentUserId, id);
        EXPECT_FALSE(other.CurrentUserMustChangePassword);
    }

    users->Rename(id, "novikov_n", "Новиков Н. Н.");
    EXPECT_EQ(Rows("select USR_LOGIN, USR_NAME from USR where USR_ID = :P", {id}),
              QStringList{"novikov_n|Новиков Н. Н."});
    users->Move(id, groupOf("Отдел продаж"));
    EXPECT_EQ(Scalar("select USRGRP_ID from USR where USR_ID = :P", {id}).toInt(), groupOf("Отдел продаж"));
    users->SetBlocked(id, true);
    EXPECT_EQ(Scalar("select USR_BLOCKED from USR where USR_ID = :P", {id}).toInt(), 1);
    users->SetBlocked(id, false);
    EXPECT_EQ(Scalar("select USR_BLOCKED from USR where USR_ID = :P", {id}).toInt(), 0);
    // The last argument, true, sets USR_PWCHANGE to 1, which SetMustChange then clears.
    users->SetPassword(id, "Другой-пароль", "Другой-пароль", true);
    EXPECT_TRUE(
        VerifyPassword("Другой-пароль", Scalar("select USR_PWHASH from USR where USR_ID = :P", {id}).toString()));
    EXPECT_EQ(Scalar("select USR_PWCHANGE from USR where USR_ID = :P", {id}).toInt(), 1);
    users->SetMustChange(id, false);
    EXPECT_EQ(Scalar("select USR_PWCHANGE from USR where USR_ID = :P", {id}).toInt(), 0);
    users->SetAdmin(id, true);
    EXPECT_EQ(Scalar("select USR_ADMIN from USR where USR_ID = :P", {id}).toInt(), 1);
    expectMemoryEqualsDatabase("after the changes");
    // The in-memory row follows the rename.
    EXPECT_EQ(users->ById(id)->Login, "novikov_n");

    users->Delete(id);
    EXPECT_EQ(Scalar("select count(*) from USR where USR_ID = :P", {id}).toInt(), 0);
    EXPECT_EQ(users->ById(id), nullptr);
    expectMemoryEqualsDatabase("delete");
}

TEST_F(UsersTest, RefusalsNameTheirControlAndChangeNothing)
{
    // Every refusal must leave the stored rows exactly as they are here.
    const QStringList before = stored();
    const int ivanov = idOf("ivanov");
    struct TCase {
        const char *What;
        std::function<void()> Op;
        TUserInput Input;
        QString Text;
    };
    // Builds a variant of newUser("novikov") and captures it by value. The returned lambda stays
    // valid after with returns.
    auto with = [&](const std::function<void(TNewUser &)> &f) {
        TNewUser n = newUser("novikov");
        f(n);
        return [this, n] { users->Add(n); };
    };
    const std::vector<TCase> cases = {
        {"bad login", with([](TNewUser &n) { n.Login = "2novikov"; }), TUserInput::Login,
         "Логин начинается с латинской буквы и состоит из латинских букв, цифр и знака \"_\"."},
        {"cyrillic login", with([](TNewUser &n) { n.Login = "новиков"; }), TUserInput::Login,
         "Логин начинается с латинской буквы и состоит из латинских букв, цифр и знака \"_\"."},
        {"reserved login", with([](TNewUser &n) { n.Login = "Sysdba"; }), TUserInput::Login,
         "Логин \"Sysdba\" занят сервером базы данных."},
        {"duplicate by case", with([](TNewUser &n) { n.Login = "IVANOV"; }), TUserInput::Login,
         "Логин «IVANOV» уже есть: ivanov (Иванов Иван Петрович). Логины не различаются по регистру букв."},
        {"no name", with([](TNewUser &n) { n.Name = "  "; }), TUserInput::Name, "Укажите имя пользователя."},
        {"no group", with([](TNewUser &n) { n.GroupId = 0; }), TUserInput::Group, "Выберите группу пользователя."},
        {"short password", with([](TNewUser &n) { n.Password = n.Repeat = "Kor0tk1"; }), TUserInput::Password,
         "Пароль короче 8 символов."},
        {"password is the login", with([](TNewUser &n) { n.Password = n.Repeat = "NOVIKOV"; }), TUserInput::Password,
         "Пароль короче 8 символов."},
        {"password is the login, long", with([](TNewUser &n) {
             // Password is first set to the login and then replaced by a case variant of it. The
             // refusal is "matches the login", not "repeat differs", even though Repeat differs
             // from Password only by case. So a password equal to the login except for case is
             // refused before the repeat is judged. "NOVIKOV" above is only 7 characters, so the
             // length refusal comes first there.
             n.Login = n.Password = "novikov_nn";
             n.Repeat = "NOVIKOV_NN";
             n.Password = "Novikov_NN";
         }),
         TUserInput::Password, "Пароль не может совпадать с логином."},
        {"mismatched repeat", with([](TNewUser &n) { n.Repeat = "Sekret-2027"; }), TUserInput::Repeat,
         "Пароль и его повтор не совпадают."},
        {"rename to a login taken", [&] { users->Rename(ivanov, "Petrova", "Иванов"); }, TUserInput::Login,
         "Логин «Petrova» уже есть: petrova (Петрова Анна Сергеевна). Логины не различаются по регистру букв."},
        {"rename to a bad login", [&] { users->Rename(ivanov, "ivanov.i", "Иванов"); }, TUserInput::Login,
         "Логин начинается с латинской буквы и состоит из латинских букв, цифр и знака \"_\"."},
        {"set a short password", [&] { users->SetPassword(ivanov, "1234567", "1234567", false); }, TUserInput::Password,
         "Пароль короче 8 символов."},
        {"set a mismatched password", [&] { users->SetPassword(ivanov, "12345678", "12345679", false); },
         TUserInput::Repeat, "Пароль и его повтор не совпадают."},
        {"move to no group", [&] { users->Move(ivanov, 999999); }, TUserInput::Group, "Выберите группу пользователя."},
        {"block himself", [&] { users->SetBlocked(db->CurrentUserId, true); }, TUserInput::None,
         "Нельзя заблокировать самого себя."},
        {"delete himself", [&] { users->Delete(db->CurrentUserId); }, TUserInput::None, "Нельзя удалить самого себя."},
        {"the last administrator loses the flag", [&] { users->SetAdmin(db->CurrentUserId, false); }, TUserInput::None,
         "Нельзя снять права администратора с пользователя «Администратор»: это последний незаблокированный "
         "администратор. Сначала назначьте администратором другого пользователя."},
    };
    // For each case: the expected text, the expected control, unchanged rows and unchanged memory.
    for (const TCase &c : cases) {
        const auto [input, text] = refusal(c.Op);
        EXPECT_EQ(text.toStdString(), c.Text.toStdString()) << c.What;
        EXPECT_EQ(int(input), int(c.Input)) << c.What;
        EXPECT_EQ(stored(), before) << c.What;
        expectMemoryEqualsDatabase(c.What);
    }
}

// Ivanov manages deals (their owner link, "Менеджер"): deleting him is
// refused with their number, and blocking is offered; without deals he goes.
TEST_F(UsersTest, DeletingAnOwnerOfDealsIsRefusedWithTheCount)
{
    // Ivanov must own deals, and they must be the only records he owns.
    const int ivanov = idOf("ivanov");
    const int deals = Scalar("select count(*) from DEAL where USR_ID = :P", {ivanov}).toInt();
    ASSERT_GT(deals, 0);
    const std::vector<TOwnedRecords> owned = users->OwnedRecords(ivanov);
    ASSERT_EQ(owned.size(), 1u);
    EXPECT_EQ(owned[0].Table, "DEAL");
    EXPECT_EQ(owned[0].Field, "USR_ID");
    EXPECT_EQ(owned[0].Count, deals);
    const QStringList before = stored();
    const QString text = refusal([&] { users->Delete(ivanov); }).second;
    EXPECT_EQ(text.toStdString(),
              QString("Пользователя «Иванов Иван Петрович» нельзя удалить: он указан владельцем записей (%1 всего): "
                      "Сделки, поле «Менеджер»: %1. Заблокируйте его вместо удаления: войти он не сможет, а записи "
                      "останутся за ним.")
                  .arg(deals)
                  .toStdString());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(Scalar("select count(*) from DEAL where USR_ID = :P", {ivanov}).toInt(), deals);

    // With the owner links cleared, OwnedRecords is empty and the delete goes through.
    Exec({QString("update DEAL set USR_ID = null where USR_ID = %1").arg(ivanov)});
    EXPECT_TRUE(users->OwnedRecords(ivanov).empty());
    users->Delete(ivanov);
    EXPECT_EQ(Scalar("select count(*) from USR where USR_ID = :P", {ivanov}).toInt(), 0);
    // His rights went with him.
    EXPECT_EQ(Scalar("select count(*) from UOA where USR_ID = :P", {ivanov}).toInt(), 0);
}

// With a second administrator the first may lose his flag; the last
// unblocked one may not be blocked or deleted by the other either.
TEST_F(UsersTest, TheLastUnblockedAdministratorStays)
{
    // Petrova is made an administrator and then blocked, so admin is again the last unblocked
    // administrator.
    const int admin = db->CurrentUserId;
    const int petrova = idOf("petrova");
    users->SetAdmin(petrova, true);
    // Petrova, now the other administrator, is blocked: admin is the last
    // unblocked one again.
    users->SetBlocked(petrova, true);
    // Acting as Petrova keeps the "not yourself" refusals from firing. The refusal then has to
    // come from the last-administrator rule.
    db->CurrentUserId = petrova;  // acting as Petrova (as if she had logged in before)
    EXPECT_EQ(refusal([&] { users->SetBlocked(admin, true); }).second.toStdString(),
              "Нельзя заблокировать пользователя «Администратор»: это последний незаблокированный администратор. "
              "Сначала назначьте администратором другого пользователя.");
    EXPECT_EQ(refusal([&] { users->Delete(admin); }).second.toStdString(),
              "Нельзя удалить пользователя «Администратор»: это последний незаблокированный администратор. Сначала "
              "назначьте администратором другого пользователя.");
    db->CurrentUserId = admin;
    // Petrova is unblocked first so that admin is no longer the last one and may drop his flag.
    users->SetBlocked(petrova, false);
    users->SetAdmin(admin, false);
    EXPECT_EQ(Scalar("select USR_ADMIN from USR where USR_ID = :P", {admin}).toInt(), 0);
    // Dropping his own flag also updates the current session's flag.
    EXPECT_FALSE(db->CurrentUserAdmin);
    expectMemoryEqualsDatabase("admins");
}

// Every statement of each change failing in turn leaves the users as they
// were (database and memory), and the change then goes through.
TEST_F(UsersTest, EveryStatementFailingChangesNothingAndTheRetrySucceeds)
{
    // Clearing Sidorov's deals keeps the final "delete" case from being refused for owned records.
    // Users are reloaded after this direct update.
    const int sidorov = idOf("sidorov");
    Exec({QString("update DEAL set USR_ID = null where USR_ID = %1").arg(sidorov)});
    users->Load();
    struct TCase {
        const char *What;
        std::function<void()> Op;
    };
    // The cases run in order on the same user, each after the previous one has succeeded, with
    // delete last. "must change" sets false, and the row only changes because "password" has just
    // set the flag to 1.
    const std::vector<TCase> cases = {
        {"add", [&] { users->Add(newUser("novikov")); }},
        {"rename", [&] { users->Rename(sidorov, "sidorov_p", "Сидоров П."); }},
        {"move", [&] { users->Move(sidorov, groupOf("Отдел продаж")); }},
        {"block", [&] { users->SetBlocked(sidorov, true); }},
        {"admin", [&] { users->SetAdmin(sidorov, true); }},
        {"password", [&] { users->SetPassword(sidorov, "Новый-пароль-1", "Новый-пароль-1", true); }},
        {"must change", [&] { users->SetMustChange(sidorov, false); }},
        {"delete", [&] { users->Delete(sidorov); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        const QStringList before = stored();
        // The callback is called after each forced failure, with the number N of the failing
        // statement. Each time the rows and the memory must match the state before the change.
        // After the loop the change must have gone through.
        const int n = FailEachStatement(*db->ibtrc, c.Op, [&](int N) {
            EXPECT_EQ(stored(), before) << "statement " << N;
            expectMemoryEqualsDatabase(std::string(c.What) + ", statement " + std::to_string(N));
        });
        EXPECT_GE(n, 1);
        // Each operation changes a stored column, so the successful run must leave the rows
        // different.
        EXPECT_NE(stored(), before);
        expectMemoryEqualsDatabase(std::string(c.What) + " done");
    }
}

// Same fixture as UsersTest, grouped under its own name.
class OwnPasswordTest : public UsersTest {};

TEST_F(OwnPasswordTest, BlockedUserIsRefusedAndMustChangeIsReportedAndCleared)
{
    const int ivanov = idOf("ivanov");
    users->SetBlocked(ivanov, true);
    TDB desk;
    desk.IniFileName = db->IniFileName;
    desk.Connect();
    // A wrong password reads as before; the right one is told he is blocked.
    EXPECT_EQ(errorText([&] { desk.Login("ivanov", "wrong"); }), "Неверный логин или пароль.");
    EXPECT_EQ(errorText([&] { desk.Login("ivanov", "velmarix"); }),
              "Пользователь заблокирован. Обратитесь к администратору.");
    // A refused login leaves no current user.
    EXPECT_EQ(desk.CurrentUserId, 0);
    users->SetBlocked(ivanov, false);

    // The password is set with the must-change flag on, and the desk's login reports that flag.
    users->SetPassword(ivanov, "Временный-1", "Временный-1", true);
    desk.Login("ivanov", "Временный-1");
    EXPECT_EQ(desk.CurrentUserId, ivanov);
    EXPECT_TRUE(desk.CurrentUserMustChangePassword);

    const QStringList before = stored();
    struct TCase {
        const char *Old, *New, *Repeat;
        TUserInput Input;
        const char *Text;
    };
    // Refused cases. "Коротк" and "IVANOV" each have 6 characters, so the length refusal comes
    // before any comparison with the login. A new password equal to the old one is refused on the
    // Password control.
    const TCase refused[] = {
        {"velmarix", "Постоянный-2", "Постоянный-2", TUserInput::OldPassword, "Старый пароль введён неверно."},
        {"Временный-1", "Коротк", "Коротк", TUserInput::Password, "Пароль короче 8 символов."},
        {"Временный-1", "Постоянный-2", "Постоянный-3", TUserInput::Repeat, "Пароль и его повтор не совпадают."},
        {"Временный-1", "Временный-1", "Временный-1", TUserInput::Password, "Новый пароль совпадает со старым."},
        {"Временный-1", "IVANOV", "IVANOV", TUserInput::Password, "Пароль короче 8 символов."},
    };
    for (const TCase &c : refused) {
        const auto [input, text] = refusal([&] { ChangeOwnPassword(desk, c.Old, c.New, c.Repeat); });
        EXPECT_EQ(text.toStdString(), c.Text) << c.New;
        EXPECT_EQ(int(input), int(c.Input)) << c.New;
        EXPECT_TRUE(desk.CurrentUserMustChangePassword);
        EXPECT_EQ(stored(), before);
    }
    // Every statement of the change failing: the old password and the flag stay.
    FailEachStatement(
        *desk.ibtrc, [&] { ChangeOwnPassword(desk, "Временный-1", "Постоянный-2", "Постоянный-2"); },
        [&](int N) {
            // The flag is cleared only when the change succeeds; no failed statement may clear it
            // early.
            EXPECT_EQ(stored(), before) << N;
            EXPECT_TRUE(desk.CurrentUserMustChangePassword) << N;
        });
    EXPECT_FALSE(desk.CurrentUserMustChangePassword);
    EXPECT_EQ(Scalar("select USR_PWCHANGE from USR where USR_ID = :P", {ivanov}).toInt(), 0);
    desk.Login("ivanov", "Постоянный-2");
    EXPECT_FALSE(desk.CurrentUserMustChangePassword);
    // The temporary password no longer logs in.
    EXPECT_EQ(errorText([&] { desk.Login("ivanov", "Временный-1"); }), "Неверный логин или пароль.");
}

}  // namespace
