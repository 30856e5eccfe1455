#pragma once

#include <QMainWindow>
#include <QUrl>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;
class TMDIList;
class TObj;

// The application's main window: menus, the MDI area for the child windows
// and the user in the status bar. Creates the database session and frees it.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget *AParent = nullptr);
    ~TMainForm() override;

    QMdiArea *mdi = nullptr;
    QLabel *sb = nullptr;    // the status bar's text: the user
    QLabel *sbDb = nullptr;  // and, at its right, the database
    // What of the catalogue could not be loaded, one line; hidden when all
    // of it was.
    QLabel *sbCatalogue = nullptr;
    QMenu *miFile = nullptr;
    QAction *miLogin = nullptr;
    QAction *miChangePassword = nullptr;
    QAction *miExit = nullptr;
    QMenu *miData = nullptr;
    QMenu *miSetup = nullptr;
    QAction *miConf = nullptr;
    QAction *miAcc = nullptr;
    QAction *miUsers = nullptr;
    QAction *miSetSep = nullptr;
    QAction *miDevMode = nullptr;
    QAction *miShowDebMsg = nullptr;
    QMenu *miWindows = nullptr;
    QAction *miCascade = nullptr;
    QAction *miTile = nullptr;
    QAction *miCloseAll = nullptr;
    QAction *miCloseWin = nullptr;
    QAction *miNextWin = nullptr;
    QAction *miPrevWin = nullptr;
    QAction *miWindowsSep = nullptr;
    QMenu *miHelp = nullptr;
    QAction *miHomePage = nullptr;
    QTimer *tmr = nullptr;

    bool IsInited() const { return m_initedMainForm; }

    // Credentials the first login dialog submits by itself (unattended
    // start); empty: the user types them.
    QString AutoLogin, AutoPassword;

    // The orderly end asked for by SIGINT or SIGTERM: open dialogs are
    // cancelled, the window closes (the session disconnects, whatever was
    // not saved is dropped) and the event loop ends with code 0.
    void QuitBySignal();

    void miLoginClick();
    void miExitClick();
    void miConfClick();
    void miAccClick();
    void miUsersClick();
    // The user's own password (old, new twice).
    void miChangePasswordClick();
    // After a login whose user must set a new password: the dialog, which
    // cannot be passed by; false (and logged out) when it was cancelled.
    bool ForcedPasswordChange();
    void miDevModeClick();
    void miShowDebMsgClick();
    void miHomePageClick();
    void miDataItemClick(int AObjId);
    // AClosed windows were closed because the catalogue changed: says so in
    // the status bar.
    void CatalogueStructureChanged(int AClosed);
    // Reads the catalogue again for the user logged in (after a repair):
    // the windows built on it close first; the configurator opens again
    // when it was open.
    void ReloadCatalogue();

    // The open windows at the end of "Окна".
    void FillWindowsMenu();
    // The window's place and size as the user left them (per user of the
    // machine); the first time, most of the screen, centred.
    void RestoreGeometry();
    void SaveGeometry();

    // Rebuilds the "Данные" menu from the catalogue.
    void FillDataMenu();
    // Appends one item to "Данные" that opens AObj's data window.
    QAction *AddDataMenuItem(TObj *AObj, const QString &ACapt2, bool ARef);

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void tmrTimer();
    void InitMainForm();
    void DeinitMainForm();
    void FormClose();

    bool m_initedMainForm = false;
    QString m_dataLetters;  // the accelerators taken in "Данные"
    int m_quitTries = 0;
};

// The main window; null before it is created and after it is gone.
extern TMainForm *MainForm;
// The registry of child windows while a user is logged in, else null.
extern TMDIList *MDIList;

// The product's home page.
QUrl HomePageUrl();

// How the status bar names the database of a connection string: a file, or
// a server and the database on it.
QString DatabaseCaption(const QString &AConnection);
