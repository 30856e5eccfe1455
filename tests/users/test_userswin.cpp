// The users' window and the password dialogs, driven as a person would on
// the offscreen platform: the main window, its menus, the real dialogs.

#include "app/appfixture.h"
#include "app/loginform.h"
#include "app/mainform.h"
#include "db/ibsql.h"
#include "db/password.h"
#include "db/tdb.h"
#include "support/testdb.h"
#include "ui/users/userdlg.h"
#include "ui/users/winusers.h"
#include "ui/widgets/mdi.h"
#include "users/users.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// Finds the line edit by object name and fails the current test if it is missing. Clearing it
// first makes a retry replace the earlier text, so retyping leRepeat overwrites the mismatched
// value instead of appending to it.
void typeInto(QDialog &dlg, const char *name, const QString &text)
{
    auto *e = dlg.findChild<QLineEdit *>(QString::fromLatin1(name));
    ASSERT_TRUE(e) << name;
    e->setFocus();
    e->clear();
    // The test library types Latin keys only; other text goes in as a
    // paste would.
    bool latin = true;
    // A single code unit of 128 or above, such as any Cyrillic letter, switches the whole string
    // to insert. So "Новый-пароль" goes in as one piece.
    for (const QChar c : text)
        latin = latin && c.unicode() < 128;
    if (latin)
        QTest::keyClicks(e, text);
    else
        e->insert(text);
}

// Clicks btOk with the mouse, so the dialog's own click handler runs its checks. When they fail
// the dialog stays open, and the handlers rely on that to retry.
void pressOk(QDialog &dlg)
{
    auto *ok = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
    ASSERT_TRUE(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
}

// Error labels are named after their field plus "Error". An empty result means the label is
// missing or hidden, that is, no error is shown under that field.
QString errorUnder(QDialog &dlg, const char *name)
{
    auto *l = dlg.findChild<QLabel *>(QString::fromLatin1(name) + QStringLiteral("Error"));
    return l && l->isVisible() ? l->text() : QString();
}

// Every test gets a fresh user database and a client ini pointing at it; TearDown removes both
// files.
class UsersWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbPath = FreshUserDatabase();
        iniPath = WriteClientIni(dbPath);
    }
    void TearDown() override
    {
        // Deleting through the QPointer is a no-op when the window is already gone. FlushDeletes
        // runs the deferred deletions so that DB can be checked as cleared. A modal handler still
        // queued means a dialog the test expected never opened.
        delete form.data();
        FlushDeletes();
        EXPECT_EQ(DB, nullptr);
        EXPECT_EQ(script.PendingModals(), 0);
        QFile::remove(dbPath);
        QFile::remove(iniPath);
    }

    // Starts the main window and logs in (the login dialog typed into).
    void startAs(const QString &login, const QString &password = QStringLiteral("velmarix"))
    {
        // The login handler has to be queued before launch, because the main window's timer opens
        // the login dialog as soon as the window is shown.
        expectLogin(login, password);
        launch();
    }
    void expectLogin(const QString &login, const QString &password = QStringLiteral("velmarix"))
    {
        // After OK the handler returns dlg.result(). The dialog is accepted only when its own
        // checks passed, so a refused login comes back as not accepted.
        script.ExpectModal([login, password](QDialog &dlg) {
            typeInto(dlg, "leLogin", login);
            typeInto(dlg, "lePass", password);
            pressOk(dlg);
            return dlg.result();
        });
    }
    // The main window, whose timer opens the login dialog.
    void launch()
    {
        form = new TMainForm;
        // The ini path is set before show, so the login that the timer starts reads this test's
        // client ini and database.
        DB->IniFileName = iniPath;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // WaitFor polls until every queued handler has been used, which shows the login dialog
        // opened and was answered.
        ASSERT_TRUE(WaitFor([this] { return script.PendingModals() == 0; })) << "the login dialog did not open";
    }

    TMDIUsers *openUsers()
    {
        // Triggering the menu action opens the window. The loop then looks for an MDI subwindow
        // titled "Пользователи" that holds a tree named tv, and returns the first TMDIUsers listed
        // in MDIList.
        EXPECT_TRUE(form->miUsers->isVisible());
        form->miUsers->trigger();
        for (QMdiSubWindow *w : form->mdi->subWindowList())
            if (auto *u = w->widget()->findChild<QTreeWidget *>(QStringLiteral("tv")))
                if (w->windowTitle() == QStringLiteral("Пользователи")) {
                    Q_UNUSED(u);
                    for (int i = 0; MDIList && i < MDIList->Count(); ++i)
                        if (auto *m = qobject_cast<TMDIUsers *>(MDIList->Item(i)))
                            return m;
                }
        ADD_FAILURE() << "the users' window did not open";
        return nullptr;
    }

    // Each value call queries the database file directly, so the checks see what was committed
    // rather than what the window shows.
    Variant value(const QString &sql, const QString &p = QString()) const { return QueryValue(dbPath, sql, p); }
    int idOf(const QString &login) const
    {
        return value(QStringLiteral("select USR_ID from USR where USR_LOGIN = :P"), login).toInt();
    }

    // script holds the queue of modal handlers, used in the order they were added. It also records
    // every message box, answering each with script.answer.
    DialogScript script;
    QPointer<TMainForm> form;
    QString dbPath, iniPath;
};

// An administrator adds a user (a mismatched repeat is shown under its
// field first and the dialog stays), sets his password, blocks him; a
// delete of a manager of deals is refused with their number and blocking
// is offered.
TEST_F(UsersWinTest, AdministratorAddsSetsPasswordBlocksAndIsRefusedADelete)
{
    // With no password given, startAs uses the default one shared by the seeded users.
    startAs("admin");
    ASSERT_TRUE(form->IsInited());
    EXPECT_TRUE(form->miUsers->isVisible());
    EXPECT_EQ(PlainCaption(form->miUsers->text()), "Пользователи");
    TMDIUsers *win = openUsers();
    ASSERT_TRUE(win);
    QTreeWidget *tv = win->tv;
    EXPECT_GE(tv->topLevelItemCount(), 1);
    EXPECT_EQ(tv->topLevelItem(0)->text(0), "Все пользователи");
    ASSERT_TRUE(win->UserItem(idOf("ivanov")));
    EXPECT_EQ(win->UserItem(idOf("ivanov"))->parent()->text(0), "Отдел продаж");

    // Add: first with a repeat that differs, then right.
    QStringList rulesShown;
    // The handler fills the form with a mismatched repeat first. After OK the error must show
    // under leRepeat and the dialog must stay visible. Then only the repeat is retyped and OK
    // pressed again.
    script.ExpectModal([&](QDialog &dlg) {
        auto *rules = dlg.findChild<QLabel *>(QStringLiteral("lbRules"));
        rulesShown << (rules ? rules->text() : QString());
        typeInto(dlg, "leLogin", "Novikov");
        typeInto(dlg, "leName", "Новиков Николай");
        auto *group = dlg.findChild<QComboBox *>(QStringLiteral("cbGroup"));
        // MatchEndsWith picks the entry whose text ends with the group name, so any prefix the
        // combo puts before the name does not matter.
        group->setCurrentIndex(group->findText("Склад", Qt::MatchEndsWith));
        typeInto(dlg, "lePass", "Sekret-2026");
        typeInto(dlg, "leRepeat", "Sekret-2027");
        pressOk(dlg);
        EXPECT_EQ(errorUnder(dlg, "leRepeat"), "Пароль и его повтор не совпадают.");
        EXPECT_TRUE(dlg.isVisible());
        typeInto(dlg, "leRepeat", "Sekret-2026");
        pressOk(dlg);
        return dlg.result();
    });
    // trigger runs the modal dialog synchronously, so the handler has finished by the time it
    // returns.
    win->acAdd->trigger();
    // Exactly one recorded rules text proves the add dialog opened once, even though OK was
    // pressed twice.
    EXPECT_EQ(rulesShown, QStringList{"Пароль: не короче 8 символов и не совпадает с логином. Введите его дважды."});
    const int id = idOf("Novikov");
    ASSERT_GT(id, 0);
    EXPECT_EQ(value("select G.USRGRP_NAME from USR U join USRGRP G on G.USRGRP_ID = U.USRGRP_ID where U.USR_LOGIN = "
                    ":P",
                    "Novikov")
                  .toString(),
              "Склад");
    ASSERT_TRUE(win->UserItem(id));
    EXPECT_EQ(win->UserItem(id)->parent()->text(0), "Склад");
    EXPECT_EQ(win->SelectedUserId(), id);
    EXPECT_EQ(win->lbInfo->text(), "Пользователь \"Новиков Николай\" добавлен.");

    // A password of his: short first.
    script.ExpectModal([&](QDialog &dlg) {
        // Seven characters is one below the eight-character minimum stated in the rules label.
        typeInto(dlg, "lePass", "1234567");
        typeInto(dlg, "leRepeat", "1234567");
        pressOk(dlg);
        EXPECT_EQ(errorUnder(dlg, "lePass"), "Пароль короче 8 символов.");
        typeInto(dlg, "lePass", "Новый-пароль");
        typeInto(dlg, "leRepeat", "Новый-пароль");
        // The must-change box sets USR_PWCHANGE to 1, which the tree shows as "да" in column 4.
        dlg.findChild<QCheckBox *>(QStringLiteral("chMustChange"))->setChecked(true);
        pressOk(dlg);
        return dlg.result();
    });
    win->acPassword->trigger();
    EXPECT_TRUE(
        VerifyPassword("Новый-пароль", value("select USR_PWHASH from USR where USR_LOGIN = :P", "Novikov").toString()));
    EXPECT_EQ(value("select USR_PWCHANGE from USR where USR_LOGIN = :P", "Novikov").toInt(), 1);
    EXPECT_EQ(win->UserItem(id)->text(4), "да");

    // Block him.
    EXPECT_EQ(win->acBlock->text(), "Заблокировать");
    // acBlock toggles. After blocking, its text flips to the unblock wording and column 3 shows
    // "да".
    win->acBlock->trigger();
    EXPECT_EQ(value("select USR_BLOCKED from USR where USR_LOGIN = :P", "Novikov").toInt(), 1);
    EXPECT_EQ(win->UserItem(id)->text(3), "да");
    EXPECT_EQ(win->acBlock->text(), "Разблокировать");
    EXPECT_EQ(win->lbInfo->text(), "Пользователь \"Новиков Николай\" заблокирован: войти в программу он не сможет.");

    // Deleting Ivanov, a manager of deals: refused with the count; "Отмена"
    // changes nothing, "Заблокировать" blocks him.
    const int ivanov = idOf("ivanov");
    // The deal count is read from the database rather than hard-coded. It fills both %1 places,
    // the total and the per-field count, which match because deals are the only records this user
    // owns here.
    const int deals =
        value("select count(*) from DEAL D join USR U on U.USR_ID = D.USR_ID where U.USR_LOGIN = :P", "ivanov").toInt();
    ASSERT_GT(deals, 0);
    win->SelectUser(ivanov);
    // Answering No to the block offer must leave the user unblocked and still present. The same
    // delete is then repeated with Yes, which blocks him but keeps the row.
    script.answer = QMessageBox::No;
    win->acDelete->trigger();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text.toStdString(),
              QString("Пользователя «Иванов Иван Петрович» нельзя удалить: он указан владельцем записей (%1 всего): "
                      "Сделки, поле «Менеджер»: %1. Заблокируйте его вместо удаления: войти он не сможет, а записи "
                      "останутся за ним.\n\nЗаблокировать пользователя?")
                  .arg(deals)
                  .toStdString());
    EXPECT_EQ(value("select coalesce(USR_BLOCKED, 0) from USR where USR_LOGIN = :P", "ivanov").toInt(), 0);
    EXPECT_EQ(value("select count(*) from USR where USR_LOGIN = :P", "ivanov").toInt(), 1);
    script.answer = QMessageBox::Yes;
    win->acDelete->trigger();
    EXPECT_EQ(value("select USR_BLOCKED from USR where USR_LOGIN = :P", "ivanov").toInt(), 1);
    EXPECT_EQ(value("select count(*) from USR where USR_LOGIN = :P", "ivanov").toInt(), 1);

    // Novikov owns nothing: deleted after the question.
    win->SelectUser(id);
    // No answer is set here. script.answer is still Yes from the previous step, and that confirms
    // the delete question.
    win->acDelete->trigger();
    EXPECT_EQ(value("select count(*) from USR where USR_LOGIN = :P", "Novikov").toInt(), 0);
    EXPECT_EQ(win->UserItem(id), nullptr);

    // Blocking himself is refused in the error box.
    const size_t before = script.boxes.size();
    // Selecting the logged-in user's own id makes the window refuse with an error box rather than
    // a question.
    win->SelectUser(DB->CurrentUserId);
    win->acBlock->trigger();
    ASSERT_EQ(script.boxes.size(), before + 1);
    EXPECT_EQ(script.boxes.back().text, "Нельзя заблокировать самого себя.");
    EXPECT_EQ(value("select coalesce(USR_BLOCKED, 0) from USR where USR_LOGIN = :P", "admin").toInt(), 0);
    // So is deleting himself, though he manages deals: no blocking is offered.
    win->acDelete->trigger();
    // Deleting oneself is refused before any owned records are counted, so no blocking offer
    // appears even though this user manages deals.
    ASSERT_EQ(script.boxes.size(), before + 2);
    EXPECT_EQ(script.boxes.back().text, "Нельзя удалить самого себя.");
    EXPECT_EQ(value("select count(*) from USR where USR_LOGIN = :P", "admin").toInt(), 1);
}

// An ordinary user has no "Пользователи" but changes his own password
// through Файл -> "Сменить пароль…"; the login box then offers his login.
TEST_F(UsersWinTest, AUserChangesHisOwnPasswordAndIsRemembered)
{
    startAs("petrova");
    ASSERT_TRUE(form->IsInited());
    EXPECT_FALSE(form->miUsers->isVisible());
    EXPECT_TRUE(form->miChangePassword->isVisible());
    EXPECT_TRUE(form->miFile->actions().contains(form->miChangePassword));
    EXPECT_EQ(PlainCaption(form->miChangePassword->text()), "Сменить пароль…");
    // The login is remembered right after a successful login, before any password change.
    EXPECT_EQ(RememberedLogin(), "petrova");

    script.ExpectModal([&](QDialog &dlg) {
        // The wrong old password is tried first. After the error only leOld is retyped; the new
        // password and its repeat keep their values for the second OK.
        typeInto(dlg, "leOld", "wrong-one");
        typeInto(dlg, "lePass", "Petrova-2026");
        typeInto(dlg, "leRepeat", "Petrova-2026");
        pressOk(dlg);
        EXPECT_EQ(errorUnder(dlg, "leOld"), "Старый пароль введён неверно.");
        typeInto(dlg, "leOld", "velmarix");
        pressOk(dlg);
        return dlg.result();
    });
    form->miChangePassword->trigger();
    EXPECT_EQ(form->statusBar()->currentMessage(), "Пароль изменён.");
    EXPECT_TRUE(
        VerifyPassword("Petrova-2026", value("select USR_PWHASH from USR where USR_LOGIN = :P", "petrova").toString()));

    // The next login box starts with her login and the password field.
    TLoginForm login(form);
    EXPECT_EQ(login.leLogin->text(), "petrova");
}

// A user who must change his password is asked right after the login; a
// cancel logs him out, a new password lets him in and clears the flag.
TEST_F(UsersWinTest, MustChangeIsAskedRightAfterTheLogin)
{
    {
        // The flag is set through a separate connection before launch, so the application finds it
        // already set when the login runs.
        TDB s;
        s.ibdb->DatabaseName = dbPath;
        s.ibdb->Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
        s.ibdb->Open();
        s.StartTransaction();
        std::unique_ptr<TIBSQL> q(s.CreateIBSQLC());
        q->SetText("update USR set USR_PWCHANGE = 1 where USR_LOGIN = 'sidorov'");
        q->ExecQuery();
        s.CommitTransaction();
    }
    QString note;
    expectLogin("sidorov");
    // This handler answers the must-change dialog that follows the login. It records the note and
    // rejects, which has to log the user out.
    script.ExpectModal([&](QDialog &dlg) {
        auto *l = dlg.findChild<QLabel *>(QStringLiteral("lbNote"));
        note = l ? l->text() : QString();
        return int(QDialog::Rejected);
    });
    launch();
    EXPECT_EQ(note, "Администратор требует сменить пароль при входе. Без нового пароля работа в программе "
                    "невозможна.");
    // After the rejection the form is not inited, the connection is closed and the flag is still
    // set.
    EXPECT_FALSE(form->IsInited());
    EXPECT_FALSE(DB->Connected);
    EXPECT_EQ(value("select USR_PWCHANGE from USR where USR_LOGIN = :P", "sidorov").toInt(), 1);

    expectLogin("sidorov");
    // miLogin opens the login dialog and then the must-change dialog; the two queued handlers are
    // used in that order.
    script.ExpectModal([](QDialog &dlg) {
        typeInto(dlg, "leOld", "velmarix");
        typeInto(dlg, "lePass", "Sidorov-2026");
        typeInto(dlg, "leRepeat", "Sidorov-2026");
        pressOk(dlg);
        return dlg.result();
    });
    form->miLogin->trigger();
    EXPECT_TRUE(form->IsInited());
    EXPECT_EQ(value("select USR_PWCHANGE from USR where USR_LOGIN = :P", "sidorov").toInt(), 0);
    EXPECT_TRUE(
        VerifyPassword("Sidorov-2026", value("select USR_PWHASH from USR where USR_LOGIN = :P", "sidorov").toString()));
}

// A blocked user gets the message in the login box and stays out.
TEST_F(UsersWinTest, ABlockedUserCannotLogIn)
{
    {
        TDB s;
        s.ibdb->DatabaseName = dbPath;
        s.ibdb->Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
        s.ibdb->Open();
        s.StartTransaction();
        std::unique_ptr<TIBSQL> q(s.CreateIBSQLC());
        q->SetText("update USR set USR_BLOCKED = 1 where USR_LOGIN = 'ivanov'");
        q->ExecQuery();
        s.CommitTransaction();
    }
    // After OK the blocked user's dialog must still be visible with the message box recorded. The
    // handler then rejects to end the login.
    script.ExpectModal([](QDialog &dlg) {
        typeInto(dlg, "leLogin", "ivanov");
        typeInto(dlg, "lePass", "velmarix");
        pressOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        return int(QDialog::Rejected);
    });
    // These are the same steps as launch; the login here ends rejected.
    form = new TMainForm;
    DB->IniFileName = iniPath;
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    ASSERT_TRUE(WaitFor([this] { return script.PendingModals() == 0; }));
    EXPECT_FALSE(form->IsInited());
    ASSERT_FALSE(script.boxes.empty());
    EXPECT_EQ(script.boxes.back().text, "Пользователь заблокирован. Обратитесь к администратору.");
    // Nothing remembered from a refused login: the box offers "admin".
    EXPECT_EQ(RememberedLogin(), "");
    TLoginForm login(form);
    EXPECT_EQ(login.leLogin->text(), "admin");
}

}  // namespace
