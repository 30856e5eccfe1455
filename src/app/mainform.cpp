#include "mainform.h"

#include "buildsettings.h"
#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "loginform.h"
#include "mdikinds.h"
#include "ui/config/mdiconfig.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <utility>

TMainForm *MainForm = nullptr;
TMDIList *MDIList = nullptr;

QUrl HomePageUrl() { return QUrl(QStringLiteral(VELMARIX_HOME_PAGE)); }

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

    QMenuBar *mm = menuBar();
    mm->setObjectName(QStringLiteral("mm"));
    miFile = topMenu(mm, QStringLiteral("miFile"), QStringLiteral("Файл"));
    miLogin = menuItem(miFile, QStringLiteral("miLogin"), QStringLiteral("Авторизация"));
    miExit = menuItem(miFile, QStringLiteral("miExit"), QStringLiteral("Выход"));
    miData = topMenu(mm, QStringLiteral("miData"), QStringLiteral("Данные"));
    miSetup = topMenu(mm, QStringLiteral("miSetup"), QStringLiteral("Настройки"));
    miConf = menuItem(miSetup, QStringLiteral("miConf"), QStringLiteral("Конфигуратор"));
    miAcc = menuItem(miSetup, QStringLiteral("miAcc"), QStringLiteral("Права доступа"));
    miSetSep = miSetup->addSeparator();
    miSetSep->setObjectName(QStringLiteral("miSetSep"));
    miDevMode = menuItem(miSetup, QStringLiteral("miDevMode"), QStringLiteral("Режим разработчика"));
    miDevMode->setCheckable(true);
    miShowDebMsg = menuItem(miSetup, QStringLiteral("miShowDebMsg"), QStringLiteral("Выводить отладочные сообщения"));
    miShowDebMsg->setCheckable(true);
    // The developer switches stay hidden; nothing shows them.
    miSetSep->setVisible(false);
    miDevMode->setVisible(false);
    miShowDebMsg->setVisible(false);
    miHelp = topMenu(mm, QStringLiteral("miHelp"), QStringLiteral("Справка"));
    miHomePage = menuItem(miHelp, QStringLiteral("miHomePage"), QStringLiteral("Домашняя страница"));

    GuardConnect(miLogin, &QAction::triggered, this, &TMainForm::miLoginClick);
    GuardConnect(miExit, &QAction::triggered, this, &TMainForm::miExitClick);
    GuardConnect(miConf, &QAction::triggered, this, &TMainForm::miConfClick);
    GuardConnect(miAcc, &QAction::triggered, this, &TMainForm::miAccClick);
    GuardConnect(miDevMode, &QAction::triggered, this, &TMainForm::miDevModeClick);
    GuardConnect(miShowDebMsg, &QAction::triggered, this, &TMainForm::miShowDebMsgClick);
    GuardConnect(miHomePage, &QAction::triggered, this, &TMainForm::miHomePageClick);

    // The client area of the form as designed, below the menu bar.
    resize(426, 286 + mm->sizeHint().height());

    // Starts the login as soon as the window is up.
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1);
    tmr->setSingleShot(true);
    GuardConnect(tmr, &QTimer::timeout, this, &TMainForm::tmrTimer);
    tmr->start();

    DB = new TDB;
    InstallCatalogue(*DB);
    DeinitMainForm();
}

TMainForm::~TMainForm()
{
    // Normally FormClose has torn everything down already; a window freed
    // without being closed does it here.
    GuardCall([this] { FormClose(); });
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
    if (m_initedMainForm)
        DeinitMainForm();
    if (DB->Inited)
        DB->Deinit();
    if (DB->Connected)
        DB->Disconnect();
    TLoginForm dlg(this);
    LoginForm = &dlg;
    if (!AutoLogin.isEmpty()) {
        QTimer::singleShot(0, &dlg,
                           [&dlg, login = std::exchange(AutoLogin, {}), pass = std::exchange(AutoPassword, {})] {
                               dlg.leLogin->setText(login);
                               dlg.lePass->setText(pass);
                               dlg.btOk->click();
                           });
    }
    const int r = ExecModal(dlg);
    LoginForm = nullptr;
    if (r == QDialog::Accepted)
        InitMainForm();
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
    miSetup->menuAction()->setVisible(admin);
    sb->setText(QStringLiteral("Пользователь: ") + DB->CurrentUserName);
    m_initedMainForm = true;
}

void TMainForm::DeinitMainForm()
{
    if (DB && DB->ObjList)
        DB->ObjList->OnBeforeFree = nullptr;
    delete MDIList;
    MDIList = nullptr;
    miData->menuAction()->setVisible(false);
    miData->clear();
    miSetup->menuAction()->setVisible(false);
    miConf->setVisible(false);
    miAcc->setVisible(false);
    sb->clear();
    m_initedMainForm = false;
}

void TMainForm::FillDataMenu()
{
    miData->clear();
    // Catalogue order, as the catalogue query returned the objects; system
    // objects only in developer mode.
    for (const auto &o : *DB->ObjList) {
        if (o->Meta() && !DevMode)
            continue;
        AddDataMenuItem(o.get(), o->Capt2(), o->Ref());
    }
}

QAction *TMainForm::AddDataMenuItem(TObj *AObj, const QString &ACapt2, bool ARef)
{
    QAction *a = miData->addAction(ARef ? ACapt2 + QStringLiteral(" (Спр.)") : ACapt2);
    // The item keeps the object's id: the object may be gone by the time
    // the item is chosen.
    const int id = AObj->Id();
    GuardConnect(a, &QAction::triggered, a, [this, id] { miDataItemClick(id); });
    return a;
}

void TMainForm::miDataItemClick(int AObjId)
{
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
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
    }
}

void TMainForm::miAccClick()
{
    CheckAdminAccess(QStringLiteral("Права доступа"));
    if (!MDIList)
        RaiseExceptionPos(QStringLiteral("Вход в систему не выполнен."));
    MDIList->Show(TMDIType::mtAcc, nullptr);
}

void TMainForm::miDevModeClick()
{
    if (!m_initedMainForm || !DB->CurrentUserAdmin) {
        miDevMode->setChecked(DevMode);
        RaiseExceptionPos(QStringLiteral("Режим разработчика доступен только администратору."));
    }
    DevMode = miDevMode->isChecked();
    FillDataMenu();
}

void TMainForm::miShowDebMsgClick()
{
    if (!m_initedMainForm || !DB->CurrentUserAdmin) {
        miShowDebMsg->setChecked(ShowDebMsg);
        RaiseExceptionPos(QStringLiteral("Отладочные сообщения доступны только администратору."));
    }
    ShowDebMsg = miShowDebMsg->isChecked();
}

void TMainForm::miHomePageClick()
{
    const QUrl url = HomePageUrl();
    if (!url.isValid() || url.isEmpty() || !QDesktopServices::openUrl(url))
        RaiseExceptionPosFmt(QStringLiteral("Не удалось открыть адрес \"%s\"."), {url.toString()});
}

void TMainForm::miExitClick() { close(); }

void TMainForm::QuitBySignal()
{
    // A modal dialog runs a loop of its own inside some handler: cancel it
    // and come back once that handler has returned.
    if (QWidget *m = QApplication::activeModalWidget(); m && m_quitTries < 100) {
        ++m_quitTries;
        if (auto *d = qobject_cast<QDialog *>(m))
            d->reject();
        else
            m->close();
        QTimer::singleShot(0, this, &TMainForm::QuitBySignal);
        return;
    }
    close();
    QCoreApplication::exit(0);
}

void TMainForm::closeEvent(QCloseEvent *AEvent)
{
    GuardCall([this] { FormClose(); });
    QMainWindow::closeEvent(AEvent);
}

void TMainForm::FormClose()
{
    if (m_initedMainForm)
        DeinitMainForm();
    if (DB && DB->Inited)
        DB->Deinit();
    if (DB && DB->Connected)
        DB->Disconnect();
}
