/*
 * Checks that the session's current-user fields follow the latest Login call: filled on success,
 * and reset to zero and empty by a failed login or by Disconnect.
 */
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

namespace {

class LoginTest : public DemoSessionTest {};

TEST_F(LoginTest, IdentityFollowsTheLastLogin)
{
    db->Login("admin", "velmarix");
    EXPECT_GT(db->CurrentUserId, 0);
    EXPECT_EQ(db->CurrentUserName, "Администратор");
    EXPECT_TRUE(db->CurrentUserAdmin);

    // A failed attempt leaves nobody logged in, not the previous user.
    for (const auto &[login, password] : {std::pair{"admin", "wrong"}, std::pair{"nobody", "velmarix"}}) {
        try {
            db->Login(login, password);
            // Reached only if Login returned without throwing, which counts as a failure for that
            // login and password.
            FAIL() << login;
        } catch (const ExceptionPos &e) {
            EXPECT_EQ(e.Message(), "Неверный логин или пароль.");
        }
        EXPECT_EQ(db->CurrentUserId, 0);
        EXPECT_EQ(db->CurrentUserName, "");
        EXPECT_FALSE(db->CurrentUserAdmin);
    }

    db->Login("ivanov", "velmarix");
    EXPECT_FALSE(db->CurrentUserAdmin);
    // Disconnect clears the identity in the same way as a failed login.
    db->Disconnect();
    EXPECT_EQ(db->CurrentUserId, 0);
    EXPECT_EQ(db->CurrentUserName, "");
}

}  // namespace
