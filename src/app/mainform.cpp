/*
 * Runs the application's main window: an MDI area, the menus, a three-part status bar, and the
 * lifecycle that ties them to the global DB. The constructor creates DB, installs its catalogue,
 * puts the window in its logged-out state through DeinitMainForm, and starts a one-shot timer that
 * opens the login once the event loop runs. An accepted login, followed by any required password
 * change, leads to InitMainForm. InitMainForm creates the global MDIList, fills "Данные" from the
 * catalogue and shows the user and the database; DeinitMainForm undoes all of that. A re-login and
 * a close both tear down in the order DeinitMainForm, DB->Deinit, DB->Disconnect.
 */
#include "mainform.h"

#include "buildsettings.h"
#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "loginform.h"
#include "mdikinds.h"
#include "ui/config/mdiconfig.h"
#include "ui/users/userdlg.h"
#include "ui/widgets/desksettings.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "ui/widgets/keys.h"
#include "ui/widgets/mdi.h"
#include "users/ownpassword.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <utility>

TMainForm *MainForm = nullptr;
// MDIList exists only between InitMainForm and DeinitMainForm; the handlers treat a null MDIList
// as "no one is logged in".
TMDIList *MDIList = nullptr;

QUrl HomePageUrl() { return QUrl(QStringLiteral(VELMARIX_HOME_PAGE)); }

// Splits a connection string for the status bar. "srv/7000:/d/a.fdb" matches, giving host
// "srv/7000" and path "/d/a.fdb". "C:\d\a.fdb" does not match, because the part before the colon
// must be at least two characters with no slash or colon, so it is shown as "База: C:\d\a.fdb".
QString DatabaseCaption(const QString &AConnection)
{
    // "host:path" or "host/port:path" is a server; a drive letter is no host.
    static const QRegularExpression server(QStringLiteral("^([^:/\\\\]{2,}(?:/[0-9A-Za-z_]+)?):(.+)$"));
    if (const QRegularExpressionMatch m = server.match(AConnection); m.hasMatch())
        return QStringLiteral("Сервер %1, база %2").arg(m.captured(1), m.captured(2));
    return QStringLiteral("База: ") + AConnection;
}

namespace {
QAction *menuItem(QMenu *menu, const QString &objectName, const QString &caption)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(objectName);
    return a;
}

QMenu *topMenu(QMenuBar *bar, const QString &objectName, const QString &caption)
{
    QMenu *m = bar->addMenu(caption);
    m->setObjectName(objectName);
    // The menu's own action gets the name plus "Action", so the menu and its action do not share
    // one object name.
    m->menuAction()->setObjectName(objectName + QStringLiteral("Action"));
    return m;
}
}  // namespace

TMainForm::TMainForm(QWidget *AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Платформа Velmarix"));
    MainForm = this;

    mdi = new QMdiArea(this);
    mdi->setObjectName(QStringLiteral("mdi"));
    setCentralWidget(mdi);

    sb = new QLabel(this);
    sb->setObjectName(QStringLiteral("sb"));
    statusBar()->addWidget(sb, 1);
    sbCatalogue = new QLabel(this);
    sbCatalogue->setObjectName(QStringLiteral("sbCatalogue"));
    // Hidden until InitMainForm has load problems to report.
    sbCatalogue->setStyleSheet(QStringLiteral("color: #a00000;"));
    sbCatalogue->setVisible(false);
    statusBar()->addWidget(sbCatalogue, 3);
    sbDb = new QLabel(this);
    sbDb->setObjectName(QStringLiteral("sbDb"));
    statusBar()->addPermanentWidget(sbDb);

    QMenuBar *mm = menuBar();
    mm->setObjectName(QStringLiteral("mm"));
    // Every caption has its underlined letter (Alt+letter, or the letter
    // in an open menu).
    miFile = topMenu(mm, QStringLiteral("miFile"), QStringLiteral("&Файл"));
    miLogin = menuItem(miFile, QStringLiteral("miLogin"), QStringLiteral("&Авторизация"));
    miChangePassword = menuItem(miFile, QStringLiteral("miChangePassword"), QStringLiteral("Сменить &пароль…"));
    miFile->addSeparator();
    miExit = menuItem(miFile, QStringLiteral("miExit"), QStringLiteral("В&ыход"));
    miExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    miData = topMenu(mm, QStringLiteral("miData"), QStringLiteral("&Данные"));
    miSetup = topMenu(mm, QStringLiteral("miSetup"), QStringLiteral("&Настройки"));
    miConf = menuItem(miSetup, QStringLiteral("miConf"), QStringLiteral("&Конфигуратор"));
    miAcc = menuItem(miSetup, QStringLiteral("miAcc"), QStringLiteral("&Права доступа"));
    miUsers = menuItem(miSetup, QStringLiteral("miUsers"), QStringLiteral("П&ользователи"));
    miSetSep = miSetup->addSeparator();
    miSetSep->setObjectName(QStringLiteral("miSetSep"));
    miDevMode = menuItem(miSetup, QStringLiteral("miDevMode"), QStringLiteral("&Режим разработчика"));
    miDevMode->setCheckable(true);
    miShowDebMsg = menuItem(miSetup, QStringLiteral("miShowDebMsg"), QStringLiteral("&Выводить отладочные сообщения"));
    miShowDebMsg->setCheckable(true);
    // The developer switches stay hidden; nothing shows them.
    miSetSep->setVisible(false);
    miDevMode->setVisible(false);
    miShowDebMsg->setVisible(false);
    miWindows = topMenu(mm, QStringLiteral("miWindows"), QStringLiteral("&Окна"));
    miCascade = menuItem(miWindows, QStringLiteral("miCascade"), QStringLiteral("&Каскадом"));
    miTile = menuItem(miWindows, QStringLiteral("miTile"), QStringLiteral("&Мозаикой"));
    miCloseAll = menuItem(miWindows, QStringLiteral("miCloseAll"), QStringLiteral("&Закрыть все"));
    miWindows->addSeparator();
    miCloseWin = menuItem(miWindows, QStringLiteral("miCloseWin"), QStringLiteral("Закрыть &окно"));
    miCloseWin->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
    miNextWin = menuItem(miWindows, QStringLiteral("miNextWin"), QStringLiteral("&Следующее окно"));
    miNextWin->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab));
    miPrevWin = menuItem(miWindows, QStringLiteral("miPrevWin"), QStringLiteral("&Предыдущее окно"));
    miPrevWin->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab));
    miWindowsSep = miWindows->addSeparator();
    miHelp = topMenu(mm, QStringLiteral("miHelp"), QStringLiteral("&Справка"));
    miHomePage = menuItem(miHelp, QStringLiteral("miHomePage"), QStringLiteral("&Домашняя страница"));
    miHomePage->setShortcut(QKeySequence(Qt::Key_F1));
    // The window's shortcuts work wherever the focus is inside it, the
    // child windows included, and are not left to whichever child has one.
    for (QAction *a : {miExit, miCloseWin, miNextWin, miPrevWin, miHomePage}) {
        a->setShortcutContext(Qt::ApplicationShortcut);
        addAction(a);
    }
    // F10 opens the menu bar, as in every desktop program.
    auto *f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    f10->setObjectName(QStringLiteral("scMenuBar"));
    // Opens the first top menu that is visible and enabled; if none qualifies, F10 does nothing.
    connect(f10, &QShortcut::activated, this, [mm] {
        for (QAction *a : mm->actions())
            if (a->isVisible() && a->isEnabled()) {
                mm->setFocus(Qt::MenuBarFocusReason);
                mm->setActiveAction(a);
                return;
            }
    });

    GuardConnect(miLogin, &QAction::triggered, this, &TMainForm::miLoginClick);
    GuardConnect(miExit, &QAction::triggered, this, &TMainForm::miExitClick);
    GuardConnect(miConf, &QAction::triggered, this, &TMainForm::miConfClick);
    GuardConnect(miAcc, &QAction::triggered, this, &TMainForm::miAccClick);
    GuardConnect(miUsers, &QAction::triggered, this, &TMainForm::miUsersClick);
    GuardConnect(miChangePassword, &QAction::triggered, this, &TMainForm::miChangePasswordClick);
    GuardConnect(miDevMode, &QAction::triggered, this, &TMainForm::miDevModeClick);
    GuardConnect(miShowDebMsg, &QAction::triggered, this, &TMainForm::miShowDebMsgClick);
    GuardConnect(miHomePage, &QAction::triggered, this, &TMainForm::miHomePageClick);
    connect(miCascade, &QAction::triggered, mdi, &QMdiArea::cascadeSubWindows);
    connect(miTile, &QAction::triggered, mdi, &QMdiArea::tileSubWindows);
    GuardConnect(miCloseAll, &QAction::triggered, this, [this] { mdi->closeAllSubWindows(); });
    GuardConnect(miCloseWin, &QAction::triggered, this, [this] {
        if (QMdiSubWindow *w = mdi->activeSubWindow())
            w->close();
    });
    GuardConnect(miNextWin, &QAction::triggered, this, [this] { mdi->activateNextSubWindow(); });
    GuardConnect(miPrevWin, &QAction::triggered, this, [this] { mdi->activatePreviousSubWindow(); });
    // The list of open windows is rebuilt each time the menu is about to open, so it is never
    // stale.
    GuardConnect(miWindows, &QMenu::aboutToShow, this, [this] { FillWindowsMenu(); });
    // Nothing to arrange or close without child windows.
    auto windowsChanged = [this] {
        const bool any = !mdi->subWindowList().isEmpty();
        for (QAction *a : {miCascade, miTile, miCloseAll, miCloseWin, miNextWin, miPrevWin})
            a->setEnabled(any);
    };
    // subWindowActivated also arrives with a null window once the last child deactivates, which is
    // what disables these items again.
    connect(mdi, &QMdiArea::subWindowActivated, this, windowsChanged);
    windowsChanged();

    // Where the user left it; the first time, most of the screen.
    RestoreGeometry();

    // Starts the login as soon as the window is up.
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    // The timeout can only be delivered once app.exec() runs in main, which happens after
    // form.show(), so the login dialog opens over a visible main window.
    tmr->setInterval(1);
    tmr->setSingleShot(true);
    GuardConnect(tmr, &QTimer::timeout, this, &TMainForm::tmrTimer);
    tmr->start();

    // The window owns the global DB: it is created here and deleted in the destructor.
    // DeinitMainForm comes last because it needs the menus and labels built above, and it checks
    // DB before touching its catalogue.
    DB = new TDB;
    InstallCatalogue(*DB);
    DeinitMainForm();
}

TMainForm::~TMainForm()
{
    // Normally FormClose has torn everything down already; a window freed
    // without being closed does it here.
    GuardCall([this] { FormClose(); });
    // The area outlives this part of the window and tells of its windows
    // going as it goes: nothing here is to hear it any more.
    if (mdi)
        mdi->disconnect(this);
    // By this point FormClose has already deinited and disconnected DB.
    delete DB;
    DB = nullptr;
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::tmrTimer()
{
    tmr->stop();
    miLoginClick();
}

void TMainForm::miLoginClick()
{
    // Tears down from the outside in (the window's use of the catalogue, then the catalogue, then
    // the connection), so every login starts from nothing.
    if (m_initedMainForm)
        DeinitMainForm();
    if (DB->Inited)
        DB->Deinit();
    if (DB->Connected)
        DB->Disconnect();
    TLoginForm dlg(this);
    // LoginForm points at this stack dialog only while ExecModal runs.
    LoginForm = &dlg;
    if (!AutoLogin.isEmpty()) {
        // The automatic login happens only once: std::exchange empties AutoLogin and AutoPassword
        // as the lambda captures them, so a later "Авторизация" shows the ordinary dialog. The
        // zero delay clicks OK only after the dialog's own loop has started, and using &dlg as the
        // context stops the call from outliving the dialog.
        QTimer::singleShot(0, &dlg,
                           [&dlg, login = std::exchange(AutoLogin, {}), pass = std::exchange(AutoPassword, {})] {
                               dlg.leLogin->setText(login);
                               dlg.lePass->setText(pass);
                               dlg.btOk->click();
                           });
    }
    const int r = ExecModal(dlg);
    LoginForm = nullptr;
    // An accepted login whose required password change is refused never reaches InitMainForm;
    // ForcedPasswordChange has already disconnected.
    if (r == QDialog::Accepted && ForcedPasswordChange())
        InitMainForm();
}

// Returns true when the user may work: either no change is required, or the dialog was accepted
// and DB no longer reports the change as required.
bool TMainForm::ForcedPasswordChange()
{
    if (!DB->CurrentUserMustChangePassword)
        return true;
    TUserDlg dlg(TUserDlg::TKind::MustChange, this, DB->OnServer());
    dlg.OnSave = [](TUserDlg &d) { ChangeOwnPassword(*DB, d.OldPassword(), d.Password(), d.Repeat()); };
    if (ExecModal(dlg) == QDialog::Accepted && !DB->CurrentUserMustChangePassword)
        return true;
    // No work without the new password: back to where no one is logged in.
    DB->Deinit();
    DB->Disconnect();
    // Shown for 30 seconds, pointing the user back to the login.
    statusBar()->showMessage(QStringLiteral("Вход не выполнен: нужно сменить пароль. Файл → Авторизация."), 30000);
    return false;
}

void TMainForm::InitMainForm()
{
    MDIList = new TMDIList(mdi, &CreateMDIWindow, &MDIObjId);
    // Windows point into the catalogue: whatever leaves it, they go first.
    DB->ObjList->OnBeforeFree = [this] {
        if (MDIList)
            CatalogueStructureChanged(MDIList->CloseAllExcept(TMDIType::mtConfig));
    };
    miData->menuAction()->setVisible(true);
    FillDataMenu();
    // Only administrators have anything under "Настройки".
    const bool admin = DB->CurrentUserAdmin;
    miConf->setVisible(admin);
    miAcc->setVisible(admin);
    miUsers->setVisible(admin);
    miSetup->menuAction()->setVisible(admin);
    miChangePassword->setVisible(true);
    sb->setText(QStringLiteral("Пользователь: ") + DB->CurrentUserName);
    sbDb->setText(DatabaseCaption(DB->ibdb->DatabaseName));
    sbDb->setToolTip(DB->ibdb->DatabaseName);
    // What could not be loaded, in one line that stays; the administrator
    // finds the list in the configurator.
    const TLoadProblems &problems = DB->ObjList->LoadProblems();
    QString notice = LoadProblemsNotice(problems);
    // The hint about where to find the list is added for administrators only.
    if (!notice.isEmpty() && admin)
        notice += QStringLiteral(" Список: \"Настройки\" → \"Конфигуратор\", вкладка \"Ошибки каталога\".");
    sbCatalogue->setText(notice);
    QStringList lines;
    for (const TLoadProblem &p : problems)
        lines << p.Line();
    // The tooltip shows every problem, one per line.
    sbCatalogue->setToolTip(lines.join(QLatin1Char('\n')));
    sbCatalogue->setVisible(!notice.isEmpty());
    // miLoginClick and FormClose check this flag before calling DeinitMainForm.
    m_initedMainForm = true;
}

void TMainForm::ReloadCatalogue()
{
    if (!m_initedMainForm || !DB->Inited)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    // Remembers whether a configurator window was open, because DeinitMainForm deletes MDIList; if
    // one was open, the configurator is reopened after the reload.
    bool confOpen = false;
    for (int i = 0; MDIList && i < MDIList->Count(); ++i)
        confOpen = confOpen || qobject_cast<TMDIConfig *>(MDIList->Item(i)) != nullptr;
    DeinitMainForm();
    DB->Deinit();
    // DeinitMainForm has already run, so a failed Init also drops the connection, leaving the
    // window fully logged out.
    try {
        DB->Init();
    } catch (...) {
        // Nothing to work on without a catalogue: back to the login.
        DB->Disconnect();
        throw;
    }
    InitMainForm();
    if (confOpen)
        miConfClick();
}

void TMainForm::DeinitMainForm()
{
    // The hook is removed first, so freeing the catalogue later cannot call back into an MDIList
    // that is about to be deleted. The constructor also calls this method, before any login.
    if (DB && DB->ObjList)
        DB->ObjList->OnBeforeFree = nullptr;
    delete MDIList;
    MDIList = nullptr;
    miData->menuAction()->setVisible(false);
    miData->clear();
    miSetup->menuAction()->setVisible(false);
    miConf->setVisible(false);
    miAcc->setVisible(false);
    miUsers->setVisible(false);
    miChangePassword->setVisible(false);
    sb->clear();
    sbCatalogue->clear();
    sbCatalogue->setToolTip({});
    sbCatalogue->setVisible(false);
    sbDb->clear();
    sbDb->setToolTip({});
    m_initedMainForm = false;
}

void TMainForm::FillDataMenu()
{
    miData->clear();
    // The letters already taken are forgotten so that WithAccelerator assigns underlined letters
    // afresh for the new list.
    m_dataLetters.clear();
    // Catalogue order, as the catalogue query returned the objects; system
    // objects only in developer mode.
    for (const auto &o : *DB->ObjList) {
        // Objects for which Meta() is true appear only in developer mode.
        if (o->Meta() && !DevMode)
            continue;
        AddDataMenuItem(o.get(), o->Capt2(), o->Ref());
    }
}

QAction *TMainForm::AddDataMenuItem(TObj *AObj, const QString &ACapt2, bool ARef)
{
    // Objects for which Ref() is true get " (Спр.)" appended to their caption.
    QAction *a = miData->addAction(WithAccelerator(ARef ? ACapt2 + QStringLiteral(" (Спр.)") : ACapt2, m_dataLetters));
    // The item keeps the object's id: the object may be gone by the time
    // the item is chosen.
    const int id = AObj->Id();
    // Using the action as the connection context makes the connection end when miData->clear()
    // deletes the action.
    GuardConnect(a, &QAction::triggered, a, [this, id] { miDataItemClick(id); });
    return a;
}

void TMainForm::miDataItemClick(int AObjId)
{
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    // Looks the object up by id in the current catalogue; the first match is shown.
    for (const auto &o : *DB->ObjList)
        if (o->Id() == AObjId) {
            MDIList->Show(TMDIType::mtData, o.get());
            return;
        }
    // The object left the catalogue after the menu was filled.
    FillDataMenu();
    RaiseExceptionPos(QStringLiteral("Этого объекта больше нет в описании данных: его удалили в конфигураторе. "
                                     "Меню \"Данные\" обновлено."));
}

void TMainForm::CatalogueStructureChanged(int AClosed)
{
    // Stays silent when no window was actually closed.
    if (AClosed > 0)
        statusBar()->showMessage(QStringLiteral("Окна данных закрыты: описание объектов изменено в конфигураторе. "
                                                "Откройте их снова из меню \"Данные\"."),
                                 30000);
}

void TMainForm::miConfClick()
{
    CheckAdminAccess(QStringLiteral("Конфигуратор"));
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    // Objects added, renamed or deleted in the configurator change "Данные".
    if (auto *conf = qobject_cast<TMDIConfig *>(MDIList->Show(TMDIType::mtConfig, nullptr))) {
        conf->OnObjChangeData = [this] { FillDataMenu(); };
        conf->OnBeforeStructureChange = [this] {
            CatalogueStructureChanged(MDIList->CloseAllExcept(TMDIType::mtConfig));
        };
        conf->OnObjStructureChanged = [this](TObj *AObj) { CatalogueStructureChanged(MDIList->CloseWindowsOf(AObj)); };
        // The window goes with the reload: after the handler that asked.
        conf->OnReloadCatalogue = [this] {
            QTimer::singleShot(0, this, [this] { GuardCall([this] { ReloadCatalogue(); }); });
        };
    }
}

void TMainForm::miAccClick()
{
    CheckAdminAccess(QStringLiteral("Права доступа"));
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    MDIList->Show(TMDIType::mtAcc, nullptr);
}

void TMainForm::miUsersClick()
{
    CheckAdminAccess(QStringLiteral("Пользователи"));
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    MDIList->Show(TMDIType::mtUsers, nullptr);
}

void TMainForm::miChangePasswordClick()
{
    // A CurrentUserId of zero or less counts as no user being logged in.
    if (!m_initedMainForm || DB->CurrentUserId <= 0)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    TUserDlg dlg(TUserDlg::TKind::OwnPassword, this, DB->OnServer());
    dlg.OnSave = [](TUserDlg &d) { ChangeOwnPassword(*DB, d.OldPassword(), d.Password(), d.Repeat()); };
    // Confirmation shown in the status bar for 10 seconds.
    if (ExecModal(dlg) == QDialog::Accepted)
        statusBar()->showMessage(QStringLiteral("Пароль изменён."), 10000);
}

void TMainForm::miDevModeClick()
{
    // The click has already toggled this checkable item, so the check is put back to match DevMode
    // before raising the error.
    if (!m_initedMainForm || !DB->CurrentUserAdmin) {
        miDevMode->setChecked(DevMode);
        RaiseExceptionPos(QStringLiteral("Режим разработчика доступен только администратору."));
    }
    DevMode = miDevMode->isChecked();
    // Refilling the menu shows or hides the objects for which Meta() is true.
    FillDataMenu();
}

void TMainForm::miShowDebMsgClick()
{
    if (!m_initedMainForm || !DB->CurrentUserAdmin) {
        // As with developer mode, the toggled check is put back to match ShowDebMsg before
        // raising.
        miShowDebMsg->setChecked(ShowDebMsg);
        RaiseExceptionPos(QStringLiteral("Отладочные сообщения доступны только администратору."));
    }
    ShowDebMsg = miShowDebMsg->isChecked();
}

void TMainForm::miHomePageClick()
{
    const QUrl url = HomePageUrl();
    // Fails when the configured address is invalid or empty, or when the desktop cannot open it;
    // the message includes the address.
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось открыть адрес \"%s\"."), {url.toString()});
}

void TMainForm::miExitClick() { close(); }

void TMainForm::QuitBySignal()
{
    // A modal dialog runs a loop of its own inside some handler: cancel it
    // and come back once that handler has returned.
    if (QWidget *m = QApplication::activeModalWidget(); m && m_quitTries < 100) {
        // m_quitTries caps the retries at 100, so a modal widget that refuses to go cannot
        // reschedule this forever; after the cap the window closes anyway.
        ++m_quitTries;
        if (auto *d = qobject_cast<QDialog *>(m))
            d->reject();
        else
            m->close();
        QTimer::singleShot(0, this, &TMainForm::QuitBySignal);
        return;
    }
    close();
    // Ends app.exec() with code 0 even if a modal widget is still up.
    QCoreApplication::exit(0);
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    // Geometry is saved while the window still has it, before FormClose runs.
    GuardCall([this] { SaveGeometry(); });
    GuardCall([this] { FormClose(); });
    QMainWindow::closeEvent(AEvent);
}

// Every step checks its own flag, so the second call from the destructor, after closeEvent, finds
// nothing left to do.
void TMainForm::FormClose()
{
    if (m_initedMainForm)
        DeinitMainForm();
    if (DB && DB->Inited)
        DB->Deinit();
    if (DB && DB->Connected)
        DB->Disconnect();
}

// ---- windows ------------------------------------------------------------------------

void TMainForm::FillWindowsMenu()
{
    // The list of open windows after the last separator, numbered; the
    // active one checked.
    const QList<QAction *> all = miWindows->actions();
    // Deletes the entries left from the previous opening, which are every action after
    // miWindowsSep.
    for (qsizetype i = all.indexOf(miWindowsSep) + 1; i < all.size(); ++i)
        delete all[i];
    const QList<QMdiSubWindow *> list = mdi->subWindowList();
    miWindowsSep->setVisible(!list.isEmpty());
    for (qsizetype i = 0; i < list.size(); ++i) {
        QMdiSubWindow *w = list[i];
        QString title = w->windowTitle();
        // Doubles each "&" so a title is shown as written and not as an underlined letter.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // The first nine windows get the underlined digits 1 to 9: for example, the first window
        // becomes "&1 Title"; from the tenth on, only the title is shown.
        QAction *a = miWindows->addAction(i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(title) : title);
        a->setObjectName(QStringLiteral("miWindow%1").arg(i + 1));
        a->setCheckable(true);
        a->setChecked(w == mdi->activeSubWindow());
        // A QPointer makes the entry for a window closed since the menu opened do nothing.
        connect(a, &QAction::triggered, this, [this, w = QPointer<QMdiSubWindow>(w)] {
            if (!w)
                return;
            if (w->isMinimized())
                w->showNormal();
            mdi->setActiveSubWindow(w);
        });
    }
}

void TMainForm::RestoreGeometry()
{
    std::unique_ptr<QSettings> s = AppSettings();
    const QByteArray kept = s->value(QStringLiteral("main/geometry")).toByteArray();
    // Data that restoreGeometry rejects falls through to the default size below.
    if (!kept.isEmpty() && restoreGeometry(kept)) {
        // Back on a screen that is there now, wholly.
        if (const QScreen *sc = screen()) {
            const QRect work = sc->availableGeometry();
            QRect g = geometry();
            g.setSize(g.size().boundedTo(work.size()));
            // Keeps the window wholly on the work area. On a work area 1920 wide starting at 0, a
            // window 1000 wide at left 1500 is clamped to 1920 − 1000 = 920.
            g.moveLeft(std::clamp(g.left(), work.left(), work.right() - g.width() + 1));
            g.moveTop(std::clamp(g.top(), work.top(), work.bottom() - g.height() + 1));
            // A maximized window is left as restored.
            if (!isMaximized())
                setGeometry(g);
        }
        return;
    }
    const QScreen *sc = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect work = sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
    // Four fifths of the work area, at least 640×480, capped at the work area's size and centred:
    // a 1920×1040 area gives 1536×832.
    const QSize size(std::max(640, work.width() * 4 / 5), std::max(480, work.height() * 4 / 5));
    const QSize fit = size.boundedTo(work.size());
    setGeometry(QRect(work.center() - QPoint(fit.width() / 2, fit.height() / 2), fit));
}

// Called from closeEvent; RestoreGeometry reads this same key back at the next start.
void TMainForm::SaveGeometry() { AppSettings()->setValue(QStringLiteral("main/geometry"), saveGeometry()); }
