/*
 * Drives the main window end to end against a fresh user database: the window opens the login
 * dialog by itself, scripted answers log in or cancel, and the tests inspect the menus, the status
 * bar, the MDI registry MDIList and the global DB. MainFormTest creates a database and a client
 * ini in SetUp. start() builds TMainForm and waits until every queued modal has been answered, and
 * TearDown deletes the form and checks that DB, MainForm and the pending modals are cleared.
 * DeskTest adds helpers for opening data windows and checking layout. A few standalone tests cover
 * the MDI window class, database captions and Qt's own translated texts.
 */
#include "app/loginform.h"
#include "app/mainform.h"
#include "appfixture.h"
#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "config/atrobj.h"
#include "config/objedit.h"
#include "db/tdb.h"
#include "support/testdb.h"
#include "ui/config/mdiconfig.h"
#include "ui/config/wintblobj.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/mdi.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// The message every failed login expects, whether the login is unknown or the password is wrong or
// empty.
const QString kBadLogin = QStringLiteral("Неверный логин или пароль.");
// The message MDIList->Show raises when asked for a data window without an object.
const QString kUnknownKind = QStringLiteral("Неизвестный тип MDI-окна.");

// Types credentials into the login dialog and presses OK with the mouse.
void typeAndPressOk(QDialog &dlg, const QString &login, const QString &password)
{
    // The widgets are found by object name, so renaming them in the login form breaks every login
    // test.
    auto *leLogin = dlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
    auto *lePass = dlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
    auto *btOk = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
    ASSERT_TRUE(leLogin && lePass && btOk);
    // Clearing first means a retry in the same dialog does not append to the last attempt, and the
    // prefilled login is replaced.
    leLogin->clear();
    QTest::keyClicks(leLogin, login);
    lePass->clear();
    QTest::keyClicks(lePass, password);
    // A mouse click rather than a direct call, so the button's real clicked signal and its guard
    // run.
    QTest::mouseClick(btOk, Qt::LeftButton);
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own database and ini file, both removed in TearDown.
        dbPath = FreshUserDatabase();
        iniPath = WriteClientIni(dbPath);
        // The global developer flags are reset so that a switch left on by another test does not
        // leak into this one.
        DevMode = false;
        ShowDebMsg = false;
    }

    void TearDown() override
    {
        // form is a QPointer, so this deletes nothing when a test already freed the window;
        // FlushDeletes then runs the deferred deletions the checks below rely on.
        delete form.data();
        FlushDeletes();
        // Once the main window is gone, the globals it set must be null again and every queued
        // modal answered.
        EXPECT_EQ(DB, nullptr);
        EXPECT_EQ(MainForm, nullptr);
        EXPECT_EQ(script.PendingModals(), 0);
        QFile::remove(dbPath);
        QFile::remove(iniPath);
    }

    // Creates and shows the main window; its timer then opens the login
    // dialog, which the scripted steps answer.
    void start()
    {
        form = new TMainForm;
        // Set before show, so the connection settings point at this test's ini before the login
        // dialog opens.
        DB->IniFileName = iniPath;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        // The login dialog opens after show without user action; no pending scripted modal means
        // it opened and was answered.
        ASSERT_TRUE(WaitFor([this] { return script.PendingModals() == 0; })) << "the login dialog did not open";
    }

    // Starts and logs in as LOGIN with the good password.
    void startAs(const QString &login)
    {
        // Logs in with the password shared by the users these tests use; the dialog's own result
        // is returned so ExecModal reports what the OK click did.
        script.ExpectModal([login](QDialog &dlg) {
            typeAndPressOk(dlg, login, QStringLiteral("velmarix"));
            return dlg.result();
        });
        start();
        // IsInited is true only after a successful login; the message names the user whose login
        // failed.
        ASSERT_TRUE(form->IsInited()) << "login as " << login.toStdString() << " failed";
    }

    // A QMenu appears in the bar through its menuAction, so its visibility is read from that
    // action.
    bool menuShown(QMenu *m) const { return m->menuAction()->isVisible(); }
    QString userName(const QString &login) const
    {
        // Reads straight from the database file, apart from the form, so the expected values do
        // not come from the code under test.
        return QueryValue(dbPath, QStringLiteral("select USR_NAME from USR where USR_LOGIN = :P"), login).toString();
    }
    bool userAdmin(const QString &login) const
    {
        return QueryValue(dbPath, QStringLiteral("select USR_ADMIN from USR where USR_LOGIN = :P"), login).toInt() != 0;
    }
    // The captions of Данные without their & markers, in menu order, for comparison with
    // expectedDataMenu.
    QStringList dataMenuTexts() const
    {
        QStringList r;
        for (QAction *a : form->miData->actions())
            r << PlainCaption(a->text());
        return r;
    }
    // The status bar label named sb, which holds the current user.
    QString statusText() const { return form->findChild<QLabel *>(QStringLiteral("sb"))->text(); }
    int subWindows() const { return form->mdi->subWindowList().size(); }

    DialogScript script;
    QPointer<TMainForm> form;
    QString dbPath;
    QString iniPath;
};

TEST_F(MainFormTest, MainWindowHasItsCaptionAndMenus)
{
    // Cancels the login so the window is checked in its logged-out state.
    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    start();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Платформа Velmarix"));
    struct Item {
        const char *name;
        const char *caption;
        bool visible;  // while logged out
    };
    const Item items[] = {
        {"miLogin", "Авторизация", true},
        {"miExit", "Выход", true},
        {"miConf", "Конфигуратор", false},
        {"miAcc", "Права доступа", false},
        {"miDevMode", "Режим разработчика", false},
        {"miShowDebMsg", "Выводить отладочные сообщения", false},
        {"miHomePage", "Домашняя страница", true},
        {"miFileAction", "Файл", true},
        {"miDataAction", "Данные", false},
        {"miSetupAction", "Настройки", false},
        {"miHelpAction", "Справка", true},
        {"miWindowsAction", "Окна", true},
        {"miCascade", "Каскадом", true},
        {"miTile", "Мозаикой", true},
        {"miCloseAll", "Закрыть все", true},
        {"miCloseWin", "Закрыть окно", true},
        {"miNextWin", "Следующее окно", true},
        {"miPrevWin", "Предыдущее окно", true},
    };
    // Each action is looked up by object name and checked for its caption, exactly one accelerator
    // marker and its visibility before login.
    for (const Item &it : items) {
        auto *a = form->findChild<QAction *>(QString::fromLatin1(it.name));
        ASSERT_NE(a, nullptr) << it.name;
        EXPECT_EQ(PlainCaption(a->text()), QString::fromUtf8(it.caption)) << it.name;
        // Every caption has its underlined letter.
        EXPECT_EQ(a->text().count('&'), 1) << it.name;
        EXPECT_EQ(a->isVisible(), it.visible) << it.name;
    }
    // The settings separator exists and is hidden before login as well.
    auto *sep = form->findChild<QAction *>(QStringLiteral("miSetSep"));
    ASSERT_NE(sep, nullptr);
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_FALSE(sep->isVisible());
    EXPECT_TRUE(form->miDevMode->isCheckable());
    EXPECT_TRUE(form->miShowDebMsg->isCheckable());
}

TEST_F(MainFormTest, LoginDialogOpensWithoutUserAction)
{
    QPointer<QDialog> seen;
    script.ExpectModal([&](QDialog &dlg) {
        seen = &dlg;
        EXPECT_EQ(LoginForm, qobject_cast<TLoginForm *>(&dlg));
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.isModal());
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Авторизация"));
        // The exact dialog size and progress bar geometry pin the login form's layout; a layout
        // change must update these numbers.
        EXPECT_EQ(dlg.size(), QSize(284, 161));
        EXPECT_EQ(dlg.parentWidget(), MainForm);
        auto *leLogin = dlg.findChild<QLineEdit *>(QStringLiteral("leLogin"));
        auto *lePass = dlg.findChild<QLineEdit *>(QStringLiteral("lePass"));
        auto *btOk = dlg.findChild<QPushButton *>(QStringLiteral("btOk"));
        auto *btCancel = dlg.findChild<QPushButton *>(QStringLiteral("btCancel"));
        auto *pb = dlg.findChild<QProgressBar *>(QStringLiteral("pb"));
        EXPECT_TRUE(leLogin && lePass && btOk && btCancel && pb);
        if (!(leLogin && lePass && btOk && btCancel && pb))
            return int(QDialog::Rejected);
        // The login field comes prefilled with admin, and the password field is enabled and
        // masked.
        EXPECT_EQ(leLogin->text(), QStringLiteral("admin"));
        EXPECT_TRUE(lePass->isEnabled());
        EXPECT_EQ(lePass->echoMode(), QLineEdit::Password);
        EXPECT_EQ(btOk->text(), QStringLiteral("ОК"));
        EXPECT_TRUE(btOk->isDefault());
        EXPECT_EQ(btCancel->text(), QStringLiteral("Отмена"));
        EXPECT_EQ(pb->geometry(), QRect(24, 112, 233, 2));
        // Cancel closes the dialog; afterwards the dialog object is freed and the global LoginForm
        // cleared, as checked after start().
        QTest::mouseClick(btCancel, Qt::LeftButton);
        EXPECT_FALSE(dlg.isVisible());
        return dlg.result();
    });
    start();
    EXPECT_TRUE(seen.isNull()) << "the dialog is freed after it closes";
    EXPECT_EQ(LoginForm, nullptr);
    EXPECT_FALSE(form->IsInited());
    EXPECT_EQ(MDIList, nullptr);
    EXPECT_FALSE(DB->Connected);
    EXPECT_FALSE(DB->Inited);
    EXPECT_TRUE(statusText().isEmpty());
}

TEST_F(MainFormTest, FailedLoginsKeepTheDialogOpenWithTheMessage)
{
    struct Attempt {
        const char *login;
        const char *password;
    };
    // Four failures with different causes, the last with both fields empty, all expect the same
    // kBadLogin box.
    const Attempt bad[] = {
        {"nobody", "velmarix"},  // unknown login
        {"ivanov", "wrong"},     // wrong password
        {"ivanov", ""},          // no password
        {"", ""},
    };
    // The number of rows in OBJ, which the progress bar's maximum must equal after the catalogue
    // load.
    const int objects = int(QueryValue(dbPath, QStringLiteral("select count(*) from OBJ")).toInt());
    ASSERT_GT(objects, 0);
    script.ExpectModal([&](QDialog &dlg) {
        auto *pb = dlg.findChild<QProgressBar *>(QStringLiteral("pb"));
        for (const Attempt &a : bad) {
            SCOPED_TRACE(a.login);
            // The box count before this attempt, so each attempt must add exactly one box.
            const size_t before = script.boxes.size();
            typeAndPressOk(dlg, QString::fromUtf8(a.login), QString::fromUtf8(a.password));
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_NE(dlg.result(), int(QDialog::Accepted));
            EXPECT_EQ(script.boxes.size(), before + 1);
            // The detail checks are skipped when the count is off, since back() would then be
            // another attempt's box or absent.
            if (script.boxes.size() != before + 1)
                continue;
            const ShownBox &b = script.boxes.back();
            EXPECT_EQ(b.text, kBadLogin);
            EXPECT_EQ(b.title, QStringLiteral("Ошибка"));
            EXPECT_EQ(b.icon, QMessageBox::Critical);
            EXPECT_EQ(b.buttons.size(), 1);
            EXPECT_EQ(b.owner.data(), &dlg) << "the error box belongs to the open dialog";
            EXPECT_FALSE(DB->Connected);
            EXPECT_FALSE(DB->Inited);
            // The catalogue loaded before the user was looked up; the bar
            // stays where the load left it.
            EXPECT_EQ(pb->maximum(), objects);
            EXPECT_GT(pb->value(), 0);
        }
        // The same dialog still takes a good login.
        typeAndPressOk(dlg, QStringLiteral("ivanov"), QStringLiteral("velmarix"));
        EXPECT_FALSE(dlg.isVisible());
        return dlg.result();
    });
    start();
    // One box for each bad attempt and none for the good one.
    EXPECT_EQ(script.boxes.size(), std::size(bad));
    EXPECT_TRUE(form->IsInited());
    EXPECT_EQ(statusText(), QStringLiteral("Пользователь: ") + userName(QStringLiteral("ivanov")));
}

TEST_F(MainFormTest, GoodLoginFillsStatusBarAndMenus)
{
    struct Case {
        const char *login;
        bool admin;
    };
    const Case cases[] = {
        {"admin", true},
        {"petrova", false},
    };
    // Each case logs in, checks the menus that depend on the admin flag, then deletes the form so
    // the next case starts with a new window and DB back to null.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        const QString login = QString::fromUtf8(c.login);
        // The expectations come from the USR table, so the seed data decides who is an
        // administrator.
        ASSERT_EQ(userAdmin(login), c.admin);
        const QString name = userName(login);
        ASSERT_FALSE(name.isEmpty());
        startAs(login);
        EXPECT_EQ(statusText(), QStringLiteral("Пользователь: ") + name);
        EXPECT_EQ(DB->CurrentUserName, name);
        EXPECT_TRUE(DB->Connected);
        EXPECT_TRUE(DB->Inited);
        EXPECT_NE(MDIList, nullptr);
        EXPECT_TRUE(menuShown(form->miData));
        EXPECT_EQ(menuShown(form->miSetup), c.admin);
        EXPECT_EQ(form->miConf->isVisible(), c.admin);
        EXPECT_EQ(form->miAcc->isVisible(), c.admin);
        // The developer switches stay hidden even for an administrator right after login.
        EXPECT_FALSE(form->miDevMode->isVisible());
        EXPECT_FALSE(form->miShowDebMsg->isVisible());
        EXPECT_FALSE(form->miSetSep->isVisible());
        // Freed here, the QPointer then reads null and TearDown's delete does nothing.
        delete form.data();
        FlushDeletes();
        ASSERT_EQ(DB, nullptr);
    }
}

TEST_F(MainFormTest, SameRequestGivesOneWindowBroughtToFront)
{
    startAs(QStringLiteral("admin"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // mtNone with no object gives a plain child window; Show returns the registry's entry for it.
    TMDI *first = MDIList->Show(TMDIType::mtNone, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->GetForm(), nullptr);
    EXPECT_EQ(first->MDIType, TMDIType::mtNone);
    EXPECT_EQ(first->GetForm()->mdiArea(), form->mdi);

    // Another sub-window comes in front of it.
    auto *other = form->mdi->addSubWindow(new QLabel(QStringLiteral("другое")));
    other->show();
    form->mdi->setActiveSubWindow(other);
    ASSERT_EQ(form->mdi->activeSubWindow(), other);

    // Asking again for the same kind returns the same TMDI and activates its form instead of
    // making another; subWindows is 2 because of the label window.
    TMDI *second = MDIList->Show(TMDIType::mtNone, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(subWindows(), 2);
    EXPECT_EQ(form->mdi->activeSubWindow(), first->GetForm());
}

TEST_F(MainFormTest, ClosedWindowLeavesRegistryAndIsMadeAnew)
{
    startAs(QStringLiteral("admin"));
    TMDI *first = MDIList->Show(TMDIType::mtNone, nullptr);
    QPointer<QMdiSubWindow> firstForm = first->GetForm();
    QPointer<TMDI> firstMdi = first;
    ASSERT_FALSE(firstForm.isNull());
    // Closing the sub-window removes the registry entry: after the deferred deletions both the
    // form and its TMDI are gone.
    firstForm->close();
    FlushDeletes();
    EXPECT_TRUE(firstForm.isNull());
    EXPECT_TRUE(firstMdi.isNull()) << "the registry frees the window's object";
    EXPECT_EQ(MDIList->Count(), 0);
    EXPECT_EQ(subWindows(), 0);

    // The next request builds a new window instead of reusing the freed one.
    TMDI *again = MDIList->Show(TMDIType::mtNone, nullptr);
    ASSERT_NE(again->GetForm(), nullptr);
    EXPECT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(subWindows(), 1);
    EXPECT_TRUE(again->GetForm()->isVisible());
}

TEST_F(MainFormTest, ReloginClosesAllWindowsAndCancelLeavesMenusHidden)
{
    startAs(QStringLiteral("admin"));
    QPointer<QMdiSubWindow> w = MDIList->Show(TMDIType::mtNone, nullptr)->GetForm();
    ASSERT_FALSE(w.isNull());
    // Runs when the login item is triggered again; at that moment the earlier session must already
    // be torn down.
    script.ExpectModal([&](QDialog &dlg) {
        // Everything is torn down before the dialog shows.
        EXPECT_TRUE(w.isNull());
        EXPECT_EQ(MDIList, nullptr);
        EXPECT_FALSE(DB->Connected);
        EXPECT_FALSE(DB->Inited);
        EXPECT_FALSE(menuShown(form->miData));
        EXPECT_FALSE(menuShown(form->miSetup));
        // Escape rejects the dialog, the same as Cancel.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        return dlg.result();
    });
    // trigger() returns only after the scripted modal has run, so the checks below see the
    // cancelled state.
    form->miLogin->trigger();
    EXPECT_EQ(script.PendingModals(), 0);
    EXPECT_EQ(subWindows(), 0);
    EXPECT_FALSE(form->IsInited());
    EXPECT_FALSE(menuShown(form->miData));
    EXPECT_FALSE(menuShown(form->miSetup));
    EXPECT_TRUE(statusText().isEmpty());
    EXPECT_TRUE(script.boxes.empty());

    // Logging in again as someone else works from the same window.
    script.ExpectModal([](QDialog &dlg) {
        typeAndPressOk(dlg, QStringLiteral("sidorov"), QStringLiteral("velmarix"));
        return dlg.result();
    });
    form->miLogin->trigger();
    EXPECT_TRUE(form->IsInited());
    EXPECT_EQ(statusText(), QStringLiteral("Пользователь: ") + userName(QStringLiteral("sidorov")));
    EXPECT_FALSE(menuShown(form->miSetup));
}

TEST_F(MainFormTest, ChildKindsWithoutAWindowAreRefused)
{
    startAs(QStringLiteral("admin"));
    // A data window needs its object.
    try {
        // Without an object Show throws kUnknownKind and registers nothing.
        MDIList->Show(TMDIType::mtData, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), kUnknownKind);
    }
    EXPECT_EQ(MDIList->Count(), 0);
    EXPECT_EQ(subWindows(), 0);
    // The configurator and the access editor open for an administrator,
    // once each.
    int opened = 0;
    // For an administrator each settings kind opens once and asking again returns the same entry,
    // so the counts go 1 and then 2.
    for (TMDIType t : {TMDIType::mtConfig, TMDIType::mtAcc}) {
        SCOPED_TRACE(int(t));
        TMDI *first = MDIList->Show(t, nullptr);
        ++opened;
        EXPECT_EQ(MDIList->Show(t, nullptr), first);
        EXPECT_EQ(MDIList->Count(), opened);
        EXPECT_EQ(subWindows(), opened);
    }
}

TEST_F(MainFormTest, NonAdministratorCannotOpenSettingsWindows)
{
    startAs(QStringLiteral("ivanov"));
    struct Case {
        QAction *item;
        void (TMainForm::*click)();
        TMDIType kind;
        QString message;
    };
    // Each case reaches the refusal three ways, through the menu item, the slot called directly
    // and MDIList->Show, and all three must give the same message.
    const Case cases[] = {
        {form->miConf, &TMainForm::miConfClick, TMDIType::mtConfig,
         QStringLiteral("Окно \"Конфигуратор\" доступно только администратору.")},
        {form->miAcc, &TMainForm::miAccClick, TMDIType::mtAcc,
         QStringLiteral("Окно \"Права доступа\" доступно только администратору.")},
    };
    // The items are hidden for a non-administrator, yet triggering them from code must still be
    // refused.
    EXPECT_FALSE(menuShown(form->miSetup));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        EXPECT_FALSE(c.item->isVisible());
        // Through the menu item: the guard shows the refusal.
        const size_t before = script.boxes.size();
        // The menu item goes through the guarded slot, so the refusal ends in a box rather than an
        // exception.
        c.item->trigger();
        ASSERT_EQ(script.boxes.size(), before + 1);
        EXPECT_EQ(script.boxes.back().text, c.message);
        EXPECT_EQ(script.boxes.back().title, QStringLiteral("Ошибка"));
        // Called directly.
        try {
            (form->*c.click)();
            ADD_FAILURE() << "no exception";
        } catch (const ExceptionPos &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Asked of the registry.
        try {
            MDIList->Show(c.kind, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const ExceptionPos &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(MDIList->Count(), 0);
        EXPECT_EQ(subWindows(), 0);
    }
}

TEST_F(MainFormTest, DeveloperSwitchesAreRefusedToNonAdministrators)
{
    startAs(QStringLiteral("ivanov"));
    struct Case {
        QAction *item;
        bool *flag;
    };
    // A non-administrator gets one box per switch, and neither the global flag nor the item's
    // check state changes.
    for (const Case &c : {Case{form->miDevMode, &DevMode}, Case{form->miShowDebMsg, &ShowDebMsg}}) {
        SCOPED_TRACE(c.item->text().toStdString());
        const size_t before = script.boxes.size();
        c.item->trigger();
        EXPECT_EQ(script.boxes.size(), before + 1);
        EXPECT_FALSE(*c.flag);
        EXPECT_FALSE(c.item->isChecked());
    }
}

TEST_F(MainFormTest, DeveloperSwitchesSetTheFlagsForAdministrators)
{
    startAs(QStringLiteral("admin"));
    struct Case {
        QAction *item;
        bool *flag;
    };
    // For an administrator each trigger toggles the flag: on after the first, off after the
    // second.
    for (const Case &c : {Case{form->miDevMode, &DevMode}, Case{form->miShowDebMsg, &ShowDebMsg}}) {
        SCOPED_TRACE(c.item->text().toStdString());
        c.item->trigger();
        EXPECT_TRUE(*c.flag);
        c.item->trigger();
        EXPECT_FALSE(*c.flag);
    }
    EXPECT_TRUE(script.boxes.empty());
}

// The "Данные" items the catalogue calls for: catalogue order, reference
// books marked, system objects only in developer mode.
QStringList expectedDataMenu(bool devMode)
{
    // Walks DB->ObjList in order; Meta() objects are included only in developer mode and Ref()
    // objects get the reference-book suffix, as the menu does.
    QStringList r;
    for (const auto &o : *DB->ObjList)
        if (!o->Meta() || devMode)
            r << (o->Ref() ? o->Capt2() + QStringLiteral(" (Спр.)") : o->Capt2());
    return r;
}

TEST_F(MainFormTest, DataMenuListsTheCatalogue)
{
    startAs(QStringLiteral("admin"));
    // meta counts system objects; ref counts reference books that are not system objects, the only
    // ones the normal menu shows.
    int meta = 0, ref = 0;
    for (const auto &o : *DB->ObjList) {
        meta += o->Meta() ? 1 : 0;
        ref += (o->Ref() && !o->Meta()) ? 1 : 0;
    }
    ASSERT_GT(meta, 0) << "the demo catalogue has system objects";
    ASSERT_GT(ref, 0) << "the demo catalogue has reference books";

    const QStringList normal = expectedDataMenu(false);
    EXPECT_EQ(dataMenuTexts(), normal);
    // In normal mode there is one item per non-system object: for example 12 objects with 3 system
    // ones give 9 items.
    EXPECT_EQ(normal.size(), DB->ObjList->Count() - meta);
    EXPECT_EQ(normal.filter(QStringLiteral(" (Спр.)")).size(), ref);

    // Developer mode rebuilds the menu with every object, and switching it off restores the normal
    // list.
    form->miDevMode->trigger();
    EXPECT_TRUE(DevMode);
    EXPECT_EQ(dataMenuTexts(), expectedDataMenu(true));
    EXPECT_EQ(dataMenuTexts().size(), DB->ObjList->Count());
    form->miDevMode->trigger();
    EXPECT_FALSE(DevMode);
    EXPECT_EQ(dataMenuTexts(), normal);
    EXPECT_TRUE(script.boxes.empty());
}

TEST_F(MainFormTest, DataMenuItemOpensThroughTheRegistry)
{
    startAs(QStringLiteral("ivanov"));
    // The actions are copied before triggering; the first one must open a data window.
    const QList<QAction *> items = form->miData->actions();
    ASSERT_FALSE(items.isEmpty());
    // The item opens the object's data window; a second click brings the
    // same window forward.
    items.front()->trigger();
    EXPECT_TRUE(script.boxes.empty());
    ASSERT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(MDIList->Item(0)->MDIType, TMDIType::mtData);
    EXPECT_EQ(subWindows(), 1);
    // A second trigger brings the same window forward rather than adding one.
    items.front()->trigger();
    EXPECT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(subWindows(), 1);
}

TEST_F(MainFormTest, ConfiguratorOpensFromTheMenuAndRefillsTheDataMenu)
{
    startAs(QStringLiteral("admin"));
    form->miConf->trigger();
    EXPECT_TRUE(script.boxes.empty());
    ASSERT_EQ(MDIList->Count(), 1);
    auto *conf = qobject_cast<TMDIConfig *>(MDIList->Item(0));
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(conf->GetForm()->windowTitle(), QStringLiteral("Конфигуратор"));
    // The configurator window exposes OnObjChangeData, which must already be set when it opens
    // from the menu.
    ASSERT_TRUE(conf->OnObjChangeData);

    // A change of the objects rebuilds "Данные" from the catalogue.
    TObj *client = DB->ObjList->GetObjByTable(QStringLiteral("CLIENT"));
    const QString oldCapt = client->Capt2();
    // Changing the caption alone leaves the menu stale until the table window reports a data
    // change.
    client->SetCapt2(QStringLiteral("Заказчики"));
    EXPECT_FALSE(dataMenuTexts().contains(QStringLiteral("Заказчики (Спр.)")));
    // Calls the table window's change handler, which must reach OnObjChangeData and rebuild
    // Данные.
    conf->WinTblObj->OnChangeData(conf->WinTblObj.get());
    EXPECT_TRUE(dataMenuTexts().contains(QStringLiteral("Заказчики (Спр.)")));
    EXPECT_FALSE(dataMenuTexts().contains(oldCapt + QStringLiteral(" (Спр.)")));

    // Chosen again: the same window, its hook set again.
    conf->OnObjChangeData = nullptr;
    // With the hook cleared, opening the configurator again must set it anew on the existing
    // window.
    form->miConf->trigger();
    EXPECT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(subWindows(), 1);
    EXPECT_EQ(MDIList->Item(0), conf);
    EXPECT_TRUE(conf->OnObjChangeData);
    // Restores the caption and rebuilds through the hook, so the menu matches the catalogue again.
    client->SetCapt2(oldCapt);
    conf->OnObjChangeData();
    EXPECT_EQ(dataMenuTexts(), expectedDataMenu(false));
    EXPECT_TRUE(script.boxes.empty());
}

// A hierarchy saved without its root (the second step failed) gets the
// root when its data window opens; a structure change in the configurator
// first closes the other windows, which may point at what it frees.
TEST_F(MainFormTest, DataWindowsCompleteAHierarchyAndGoBeforeAStructureChange)
{
    startAs(QStringLiteral("admin"));
    // Builds a new catalogue object, a reference book with a tree, posted through PostObj;
    // HierarchyIncomplete then reports the hierarchy as incomplete.
    TAtrObj a;
    a.SetObj(DB->ObjList->GetObjByTable(QStringLiteral("OBJ")));
    a.SetDefaultValues();
    a.GetByField(QStringLiteral("OBJ_CAPT"))->SetValue(QStringLiteral("Склад"));
    a.GetByField(QStringLiteral("OBJ_CAPT2"))->SetValue(QStringLiteral("Склады"));
    a.GetByField(QStringLiteral("OBJ_REF"))->SetValue(true);
    a.GetByField(QStringLiteral("OBJ_HASTREE"))->SetValue(true);
    TObj *stock = PostObj(a);
    ASSERT_TRUE(HierarchyIncomplete(*stock));

    // Opening its data window completes the hierarchy without a box; the tree link's parent object
    // then holds the root row under id 1.
    TMDI *data = MDIList->Show(TMDIType::mtData, stock);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_FALSE(HierarchyIncomplete(*stock));
    TObj *group = stock->GetObjTreeLink()->ParentObj();
    EXPECT_EQ(group->GetValueById(1), QStringLiteral("Корень"));

    // Opens the configurator; Show with mtConfig returns that window, which must carry both
    // structure hooks.
    form->miConf->trigger();
    auto *conf = qobject_cast<TMDIConfig *>(MDIList->Show(TMDIType::mtConfig, nullptr));
    ASSERT_NE(conf, nullptr);
    ASSERT_TRUE(conf->OnBeforeStructureChange);
    ASSERT_TRUE(conf->OnObjStructureChanged);

    // A change of an object closes its windows only: the next one shows it
    // as it is now.
    TMDI *deals = MDIList->Show(TMDIType::mtData, DB->ObjList->GetObjByTable(QStringLiteral("DEAL")));
    QPointer<QMdiSubWindow> stockForm = data->GetForm();
    // With a DEAL window also open, a change reported for stock closes only stock's window,
    // leaving the DEAL and configurator entries: two in all.
    conf->OnObjStructureChanged(stock);
    FlushDeletes();
    EXPECT_TRUE(stockForm.isNull());
    ASSERT_EQ(MDIList->Count(), 2);
    // Reopening stock gives a new, third entry.
    data = MDIList->Show(TMDIType::mtData, stock);
    ASSERT_EQ(MDIList->Count(), 3);
    EXPECT_NE(deals->GetForm(), nullptr);

    QPointer<QMdiSubWindow> dataForm = data->GetForm();
    // Before a structure change every window except the configurator closes, leaving it as the
    // only entry.
    conf->OnBeforeStructureChange();
    FlushDeletes();
    EXPECT_TRUE(dataForm.isNull());
    ASSERT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(MDIList->Item(0), conf);
}

// Windows point into the catalogue: when it lets go of an object, the data
// windows go first and the status bar says why; the registry finds windows
// by object id; the menu item of an object that is gone says so and the
// menu is filled again.
TEST_F(MainFormTest, DataWindowsGoBeforeTheCatalogueLetsGoOfAnObject)
{
    startAs(QStringLiteral("admin"));
    // CLIENT opens through its menu item and DEAL through the registry; the menu item is kept for
    // later.
    TObj *client = DB->ObjList->GetObjByTable(QStringLiteral("CLIENT"));
    TObj *deal = DB->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    const QString clientItemText = client->Capt2() + QStringLiteral(" (Спр.)");
    QAction *clientItem = nullptr;
    for (QAction *a : form->miData->actions())
        if (PlainCaption(a->text()) == clientItemText)
            clientItem = a;
    ASSERT_NE(clientItem, nullptr);
    clientItem->trigger();
    TMDI *deals = MDIList->Show(TMDIType::mtData, deal);
    ASSERT_EQ(MDIList->Count(), 2);
    // The same object from another load of the catalogue is the same window.
    {
        // A separate catalogue load makes other TObj instances; Show still returns the existing
        // DEAL window, so matching does not depend on the pointer.
        TObjList other;
        other.Load();
        EXPECT_EQ(MDIList->Show(TMDIType::mtData, other.GetObjByTable(QStringLiteral("DEAL"))), deals);
        EXPECT_EQ(MDIList->Count(), 2);
    }
    EXPECT_TRUE(script.boxes.empty());

    // QPointers to every sub-window, so the test can see that each one was freed.
    QList<QPointer<QMdiSubWindow>> forms;
    for (QMdiSubWindow *w : form->mdi->subWindowList())
        forms << w;
    // Removing CLIENT closes every data window, DEAL's included, and explains this in the status
    // bar without a box.
    ASSERT_TRUE(DB->ObjList->Remove(client));
    FlushDeletes();
    for (const auto &w : forms)
        EXPECT_TRUE(w.isNull());
    EXPECT_EQ(MDIList->Count(), 0);
    EXPECT_EQ(form->statusBar()->currentMessage(),
              QStringLiteral("Окна данных закрыты: описание объектов изменено в конфигураторе. "
                             "Откройте их снова из меню \"Данные\"."));
    EXPECT_TRUE(script.boxes.empty());

    // The menu was filled while the client was there.
    clientItem->trigger();
    // The kept action still refers to the removed object; triggering it shows one box and rebuilds
    // the menu without that caption.
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, QStringLiteral("Этого объекта больше нет в описании данных: его удалили в "
                                                   "конфигураторе. Меню \"Данные\" обновлено."));
    EXPECT_EQ(MDIList->Count(), 0);
    EXPECT_FALSE(dataMenuTexts().contains(clientItemText));
    // Other objects open as before.
    MDIList->Show(TMDIType::mtData, DB->ObjList->GetObjByTable(QStringLiteral("PROD")));
    // Another object still opens normally and adds no box.
    EXPECT_EQ(MDIList->Count(), 1);
    EXPECT_EQ(script.boxes.size(), 1u);
}

TEST_F(MainFormTest, ExitClosesWindowsAndDisconnects)
{
    startAs(QStringLiteral("admin"));
    QPointer<QMdiSubWindow> w = MDIList->Show(TMDIType::mtNone, nullptr)->GetForm();
    // Exit closes the sub-windows and disconnects; the main window is hidden, not deleted, so the
    // QPointer stays valid.
    form->miExit->trigger();
    FlushDeletes();
    EXPECT_TRUE(w.isNull());
    ASSERT_FALSE(form.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(MDIList, nullptr);
    EXPECT_FALSE(DB->Connected);
    EXPECT_FALSE(DB->Inited);
}

// What a desk keeps prepared on the server: after login a few statements
// of the session's own, not one or more per catalogue object; the data
// windows opened add theirs and give them back when they close.
TEST_F(MainFormTest, PreparedStatementsStayFewAfterLoginAndWindows)
{
    startAs(QStringLiteral("admin"));
    // Counts taken on the engine connection: PreparedStatementCount and StatementCount right after
    // login, with five data windows open, and after those windows close.
    TIBDatabase &ibdb = *DB->ibdb;
    const int objects = DB->ObjList->Count();
    const int afterLogin = ibdb.PreparedStatementCount();
    const int objectsAfterLogin = ibdb.StatementCount();
    std::vector<QPointer<QMdiSubWindow>> windows;
    for (const char *table : {"CLIENT", "PROD", "DEAL", "DEALPROD", "CURR"}) {
        TMDI *w = MDIList->Show(TMDIType::mtData, DB->ObjList->GetObjByTable(QString::fromLatin1(table)));
        ASSERT_NE(w, nullptr) << table;
        windows.emplace_back(w->GetForm());
    }
    const int withWindows = ibdb.PreparedStatementCount();
    for (auto &w : windows)
        w->close();
    FlushDeletes();
    const int afterClose = ibdb.PreparedStatementCount();
    // Prints the counts for inspection; the bounds below are the actual checks.
    std::printf("objects %d; prepared after login %d (statement objects %d), with %zu data windows %d, after "
                "closing them %d\n",
                objects, afterLogin, objectsAfterLogin, windows.size(), withWindows, afterClose);
    // The login's own statement: the catalogue's objects keep none of the
    // statements they loaded with.
    EXPECT_LE(afterLogin, 3);
    EXPECT_LE(objectsAfterLogin, 5);
    // A window's statements are its own: a handful each.
    EXPECT_LT(withWindows, objects);
    // With a login baseline of 3, five windows may bring the total to at most 28, below the object
    // count; after they close at most one statement per window remains, so at most 8.
    EXPECT_LE(withWindows, afterLogin + 5 * int(windows.size()));
    // What stays is an object's reading of the user's rights on it, one for
    // each object whose window was open.
    EXPECT_LE(afterClose, afterLogin + int(windows.size()));
    EXPECT_TRUE(script.boxes.empty());
}

// Receives the addresses the desktop would open.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Every address delivered to open(), in order.
    QList<QUrl> urls;
public slots:
    // A slot, because QDesktopServices calls the handler by method name.
    void open(const QUrl &url) { urls << url; }
};

TEST_F(MainFormTest, HomePageGoesToTheDesktopUrlHandler)
{
    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    start();
    // HomePageUrl must be an absolute http or https address with a host.
    const QUrl url = HomePageUrl();
    ASSERT_TRUE(url.isValid());
    ASSERT_TRUE(url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http"));
    ASSERT_FALSE(url.host().isEmpty());
    UrlSink sink;
    // A handler for the scheme routes URL opening to the sink instead of the desktop; it is
    // removed right after the trigger.
    QDesktopServices::setUrlHandler(url.scheme(), &sink, "open");
    form->miHomePage->trigger();
    QDesktopServices::unsetUrlHandler(url.scheme());
    ASSERT_EQ(sink.urls.size(), 1);
    EXPECT_EQ(sink.urls.front(), url);
    EXPECT_TRUE(script.boxes.empty());
}

// A child window that counts how often it lost activation.
class CountingMDI : public TMDI {
public:
    using TMDI::TMDI;
    // Incremented only by the Deactivate override.
    int deactivations = 0;

protected:
    // Overrides the hook that TMDI calls when its sub-window loses activation, as the test below
    // checks.
    void Deactivate() override { ++deactivations; }
};

TEST(MDIWindow, LosingActivationCallsDeactivateButClosingDoesNot)
{
    DialogScript script;
    QMainWindow window;
    auto *area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(800, 600);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    auto *a = new CountingMDI(area);
    auto *b = new CountingMDI(area);
    QPointer<TMDI> aAlive = a;
    // Showing a activates it; showing b afterwards must deactivate a exactly once.
    a->Show();
    ASSERT_EQ(area->activeSubWindow(), a->GetForm());
    const int before = a->deactivations;
    b->Show();
    EXPECT_EQ(area->activeSubWindow(), b->GetForm());
    EXPECT_EQ(a->deactivations, before + 1);

    // Closing the active window frees its form and reports it, without a
    // deactivation on the way out.
    std::vector<TMDI *> reported;
    // OnFormDestroy is called when the form goes away by itself, as when the user closes it; the
    // closing window gets no Deactivate call.
    b->OnFormDestroy = [&](TMDI *m) { reported.push_back(m); };
    const int bBefore = b->deactivations;
    b->GetForm()->close();
    FlushDeletes();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), b);
    EXPECT_EQ(b->GetForm(), nullptr);
    EXPECT_EQ(b->deactivations, bBefore);
    // b's form is already gone, so deleting b frees only the TMDI.
    delete b;

    // Freeing a window frees its form without reporting it.
    QPointer<QMdiSubWindow> aForm = a->GetForm();
    a->OnFormDestroy = [&](TMDI *m) { reported.push_back(m); };
    // Deleting a TMDI with a live form frees the form without calling OnFormDestroy, so reported
    // still holds only b.
    delete a;
    EXPECT_TRUE(aForm.isNull());
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(area->subWindowList().isEmpty());
    EXPECT_TRUE(script.boxes.empty());
}

// ---- the desk's windows, keys and language -----------------------------------

class DeskTest : public MainFormTest {
protected:
    // Opens the data windows of the first N items of "Данные".
    std::vector<QMdiSubWindow *> openData(int n)
    {
        std::vector<QMdiSubWindow *> r;
        const QList<QAction *> items = form->miData->actions();
        // Stops early when Данные has fewer than n items, so the result may be shorter than n;
        // each entry is the sub-window active right after its trigger.
        for (int i = 0; i < n && i < items.size(); ++i) {
            items[i]->trigger();
            r.push_back(form->mdi->activeSubWindow());
        }
        return r;
    }
    // The MDI viewport rectangle, the area every child must fit into.
    QRect area() const { return form->mdi->viewport()->rect(); }
    // The contents fill the window: laid out to whatever size it has.
    static void expectLaidOut(QMdiSubWindow *w)
    {
        ASSERT_NE(w->widget(), nullptr);
        // The child widget's geometry must equal the sub-window's contents rectangle, that is, it
        // was laid out to the current size.
        EXPECT_EQ(w->widget()->geometry(), w->contentsRect()) << w->windowTitle().toStdString();
    }
};

TEST(DatabaseCaption, NamesAFileOrAServer)
{
    // Paths, including ones with a colon inside them or a drive letter, are captioned as files;
    // host-then-path forms, with or without a port after the host, as server and database.
    const struct {
        const char *connection, *caption;
    } cases[] = {
        {"/home/user/base.fdb", "База: /home/user/base.fdb"},
        {"/data/a:b.fdb", "База: /data/a:b.fdb"},
        {"base.fdb", "База: base.fdb"},
        {"C:\\Базы\\demo.fdb", "База: C:\\Базы\\demo.fdb"},
        {"localhost:/srv/firebird/demo.fdb", "Сервер localhost, база /srv/firebird/demo.fdb"},
        {"127.0.0.1/3051:demo", "Сервер 127.0.0.1/3051, база demo"},
        {"server.example:C:\\db\\x.fdb", "Сервер server.example, база C:\\db\\x.fdb"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DatabaseCaption(QString::fromUtf8(c.connection)), QString::fromUtf8(c.caption)) << c.connection;
}

// Child windows open cascaded and wholly inside the area, even a small
// one; "Окна" lists them, checks the active one and activates the one
// chosen; Ctrl+Tab and Ctrl+Shift+Tab cycle, Ctrl+F4 closes the active one;
// tile and cascade keep them inside; "Закрыть все" empties the registry.
TEST_F(DeskTest, WindowsMenuAndKeys)
{
    startAs(QStringLiteral("ivanov"));
    form->resize(900, 640);
    QApplication::processEvents();
    // With no child windows the arrangement items are disabled.
    EXPECT_FALSE(form->miCascade->isEnabled());
    EXPECT_FALSE(form->miCloseWin->isEnabled());
    const std::vector<QMdiSubWindow *> w = openData(3);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(MDIList->Count(), 3);
    for (size_t i = 0; i < w.size(); ++i) {
        SCOPED_TRACE(i);
        // Every new window lies wholly in the area, and each one is offset down and to the right
        // of the one before.
        EXPECT_TRUE(area().contains(w[i]->geometry())) << w[i]->x() << "," << w[i]->y();
        expectLaidOut(w[i]);
        if (i > 0) {
            EXPECT_GT(w[i]->x(), w[i - 1]->x());
            EXPECT_GT(w[i]->y(), w[i - 1]->y());
        }
    }
    EXPECT_TRUE(form->miCascade->isEnabled());

    // The list in "Окна".
    form->FillWindowsMenu();
    // Builds the numbered entries miWindow1 to miWindow3; the last one opened is active and so the
    // only one checked.
    QStringList listed;
    for (int i = 1; i <= 3; ++i) {
        auto *a = form->findChild<QAction *>(QStringLiteral("miWindow%1").arg(i));
        ASSERT_NE(a, nullptr) << i;
        listed << PlainCaption(a->text());
        EXPECT_EQ(a->isChecked(), i == 3) << i;
    }
    EXPECT_EQ(listed,
              (QStringList{"1 " + w[0]->windowTitle(), "2 " + w[1]->windowTitle(), "3 " + w[2]->windowTitle()}));
    form->findChild<QAction *>(QStringLiteral("miWindow1"))->trigger();
    EXPECT_EQ(form->mdi->activeSubWindow(), w[0]);
    // Filled again, the list is not doubled.
    form->FillWindowsMenu();
    // Refilling replaces the entries rather than appending them, so there is no miWindow4.
    EXPECT_EQ(form->findChild<QAction *>(QStringLiteral("miWindow4")), nullptr);

    // Keys, wherever the focus is inside the active window.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // The keys go to whatever widget inside the active sub-window has the focus, as they would for
    // a user.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // Ctrl+Tab moves off w[0]; Ctrl+Shift+Tab, sent as Backtab, returns to it, and Ctrl+Tab again
    // reaches the same next window.
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_NE(form->mdi->activeSubWindow(), w[0]);
    QMdiSubWindow *next = form->mdi->activeSubWindow();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->mdi->activeSubWindow(), w[0]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(form->mdi->activeSubWindow(), next);
    QPointer<QMdiSubWindow> closing = next;
    // Ctrl+F4 closes the active window, leaving two registry entries.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F4, Qt::ControlModifier);
    FlushDeletes();
    EXPECT_TRUE(closing.isNull());
    EXPECT_EQ(MDIList->Count(), 2);
    EXPECT_TRUE(script.boxes.empty());

    // Tile and cascade keep every window inside, tiled ones side by side.
    form->miTile->trigger();
    const QList<QMdiSubWindow *> left = form->mdi->subWindowList();
    ASSERT_EQ(left.size(), 2);
    // Tiled windows must not overlap each other.
    EXPECT_FALSE(left[0]->geometry().intersects(left[1]->geometry()));
    for (QMdiSubWindow *x : left) {
        EXPECT_TRUE(area().contains(x->geometry()));
        expectLaidOut(x);
    }
    form->miCascade->trigger();
    for (QMdiSubWindow *x : left)
        EXPECT_TRUE(area().contains(x->geometry()));
    form->miCloseAll->trigger();
    FlushDeletes();
    EXPECT_EQ(MDIList->Count(), 0);
    EXPECT_EQ(subWindows(), 0);
    // With no children left, Закрыть все is disabled again.
    EXPECT_FALSE(form->miCloseAll->isEnabled());

    // A small main window: a new window fits inside, smaller if need be.
    form->resize(420, 330);
    // A 420x330 main window leaves an area smaller than a usual child, so new windows must shrink
    // to fit inside it.
    QApplication::processEvents();
    const std::vector<QMdiSubWindow *> small = openData(2);
    for (QMdiSubWindow *x : small) {
        EXPECT_TRUE(area().contains(x->geometry())) << x->geometry().x() << "," << x->geometry().width();
        expectLaidOut(x);
    }
}

// A window opened while another is maximised opens maximised with its
// contents laid out to the whole area; restored, it has its own normal
// size and place, contents laid out again; sizes the user gives are kept
// for the next opening.
TEST_F(DeskTest, MaximisedAndRestoredWindowsLayOutTheirContents)
{
    startAs(QStringLiteral("ivanov"));
    form->resize(1000, 700);
    QApplication::processEvents();
    // a is maximised; the next window from Данные must open maximised to the full area too.
    QMdiSubWindow *a = openData(1)[0];
    a->showMaximized();
    QApplication::processEvents();
    const QList<QAction *> items = form->miData->actions();
    items[1]->trigger();
    QMdiSubWindow *b = form->mdi->activeSubWindow();
    ASSERT_NE(b, a);
    QApplication::processEvents();
    EXPECT_TRUE(b->isMaximized());
    EXPECT_EQ(b->size(), area().size());
    expectLaidOut(b);
    b->showNormal();
    QApplication::processEvents();
    EXPECT_FALSE(b->isMaximized());
    // Restored, it takes its own normal size, 760x420 here, inside the area.
    EXPECT_EQ(b->size(), QSize(760, 420));
    EXPECT_TRUE(area().contains(b->geometry()));
    expectLaidOut(b);

    // The size the user leaves is the size of the next opening.
    b->resize(610, 330);
    // A user resize to 610x330 must be kept after close and used when the same object opens again.
    QApplication::processEvents();
    const QString title = b->windowTitle();
    b->close();
    FlushDeletes();
    // a is still maximised, so the reopened window opens maximised; showNormal then reveals its
    // kept normal size.
    items[1]->trigger();
    QMdiSubWindow *again = form->mdi->activeSubWindow();
    ASSERT_EQ(again->windowTitle(), title);
    QApplication::processEvents();
    again->showNormal();
    QApplication::processEvents();
    EXPECT_EQ(again->size(), QSize(610, 330));
    expectLaidOut(again);
    EXPECT_TRUE(script.boxes.empty());
}

// The main window opens at most of the screen the first time, then where
// and as large as it was left.
TEST_F(DeskTest, MainWindowGeometryIsRemembered)
{
    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    start();
    const QRect work = form->screen()->availableGeometry();
    // The first opening covers at least 640x480, or the whole area on a smaller screen, with its
    // centre on the screen.
    EXPECT_GE(form->width(), std::min(640, work.width()));
    EXPECT_GE(form->height(), std::min(480, work.height()));
    EXPECT_TRUE(work.contains(form->geometry().center()));
    // An uneven offset and size, so that a match with some default geometry is unlikely.
    form->setGeometry(QRect(work.topLeft() + QPoint(37, 41), QSize(613, 457)));
    QApplication::processEvents();
    const QRect left = form->geometry();
    form->close();
    // After the window is destroyed and a new one is started, the exact rectangle must come back.
    delete form.data();
    FlushDeletes();

    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    start();
    EXPECT_EQ(form->geometry(), left);
}

// The menus answer the keyboard: F10 opens the menu bar, Alt and a menu's
// underlined letter its menu; the items of "Данные" have distinct letters.
TEST_F(DeskTest, MenusAnswerTheKeyboard)
{
    startAs(QStringLiteral("admin"));
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    QMenuBar *mm = form->menuBar();
    // Alt+Д: the "Данные" menu opens.
    int shown = 0;
    // Counts aboutToShow on Данные, so the test can wait for the menu to open rather than checking
    // only once.
    QObject::connect(form->miData, &QMenu::aboutToShow, form, [&shown] { ++shown; });
    // Press and release are sent separately, with Д as both the key and its text, as a keyboard
    // would send them.
    QTest::sendKeyEvent(QTest::Press, form, Qt::Key(0x0414), QStringLiteral("Д"), Qt::AltModifier);
    QTest::sendKeyEvent(QTest::Release, form, Qt::Key(0x0414), QStringLiteral("Д"), Qt::AltModifier);
    EXPECT_TRUE(WaitFor([&shown] { return shown > 0; }, 2000));
    // Closes the menu and clears the bar's active action, so the F10 check starts from a resting
    // menu bar.
    form->miData->hide();
    mm->setActiveAction(nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // F10: the menu bar, at its first menu.
    QTest::keyClick(form, Qt::Key_F10);
    EXPECT_EQ(mm->activeAction(), form->miFile->menuAction());
    // Escape is sent twice to bring the bar back to rest before the letter check.
    QTest::keyClick(mm, Qt::Key_Escape);
    QTest::keyClick(mm, Qt::Key_Escape);
    QApplication::processEvents();

    QString letters;
    // Each caption in Данные must have a marker, and the letters after the markers, compared in
    // lower case, must all differ.
    for (QAction *a : form->miData->actions()) {
        const qsizetype at = a->text().indexOf('&');
        ASSERT_GE(at, 0) << a->text().toStdString();
        const QChar letter = a->text()[at + 1].toLower();
        EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
        letters += letter;
    }
    // An object caption with an ampersand keeps it.
    QString used;
    // used carries letters across calls: the first call takes П and doubles the literal &, the
    // second skips the taken П and marks л, and ПЛ gets no marker because both its letters are
    // taken.
    EXPECT_EQ(WithAccelerator("Продажи & закупки", used), "&Продажи && закупки");
    EXPECT_EQ(WithAccelerator("Платежи", used), "П&латежи");
    EXPECT_EQ(WithAccelerator("ПЛ", used), "ПЛ");
}

// The status bar names the database next to the user.
TEST_F(DeskTest, StatusBarNamesTheDatabase)
{
    startAs(QStringLiteral("petrova"));
    auto *db = form->findChild<QLabel *>(QStringLiteral("sbDb"));
    ASSERT_NE(db, nullptr);
    // The database label shows this test's database path as a file caption.
    EXPECT_EQ(db->text(), "База: " + dbPath);
    EXPECT_TRUE(db->isVisible());
    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    // Logging out through the login item, then cancelling, empties the label.
    form->miLogin->trigger();
    EXPECT_EQ(db->text(), QString());
}

// Qt's own texts are Russian: a line edit's menu, standard buttons.
TEST(QtTexts, AreRussian)
{
    // Fails with a hint when Qt's translation files are not installed on the machine.
    ASSERT_TRUE(InstallQtTranslation()) << "qt6-translations-l10n is not installed";
    QLineEdit edit;
    edit.setText("текст");
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    // The shortcut part after the tab is dropped before the texts are compared.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << PlainCaption(a->text()).split('\t').first();
    EXPECT_TRUE(texts.contains("Копировать")) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains("Вставить")) << texts.join(", ").toStdString();
    EXPECT_FALSE(texts.contains("Copy"));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Close);
    EXPECT_EQ(PlainCaption(box.button(QDialogButtonBox::Cancel)->text()), "Отмена");
    EXPECT_EQ(PlainCaption(box.button(QDialogButtonBox::Close)->text()), "Закрыть");
}

// A box with no control lands wholly on the screen, however far off the
// screen its owner window sits.
TEST_F(DeskTest, BoxesStayOnTheScreen)
{
    script.ExpectModal([](QDialog &) { return int(QDialog::Rejected); });
    start();
    const QRect work = form->screen()->availableGeometry();
    // One position far above and to the left of the area and one near its bottom-right corner, for
    // a 420x300 owner window.
    const QPoint corners[] = {work.topLeft() + QPoint(-300, -200), work.bottomRight() - QPoint(50, 40)};
    for (const QPoint at : corners) {
        form->setGeometry(QRect(at, QSize(420, 300)));
        // A text of 200 repeated characters makes the box wide enough to spill off the screen
        // unless it is clamped.
        QMessageBox box(QMessageBox::Critical, "Ошибка", QString(200, QChar(0x0436)), QMessageBox::Ok, form);
        box.adjustSize();
        // Without a control, the box is placed by its owner window and must still lie wholly
        // within the area.
        SetFormPosByControl(nullptr, &box);
        EXPECT_TRUE(work.contains(QRect(box.pos(), box.size()))) << box.x() << "," << box.y();
        // Over a control near the edge, too.
        SetFormPosByControl(form->menuBar(), &box);
        EXPECT_TRUE(work.contains(QRect(box.pos(), box.size()))) << box.x() << "," << box.y();
    }
}

}  // namespace

#include "test_mainform.moc"
