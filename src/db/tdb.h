#pragma once

#include "exceptionpos.h"
#include "ibsql.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TObjList;

// Connection settings read from client.ini.
struct TClientIni {
    QString DataBaseName;
    QStringList Params;
};

// Reads section "DataBase" of the given file. Missing file, section or key
// give the defaults; a key crypt_user_name / crypt_password, whatever its
// value, suppresses the user name / password parameter.
TClientIni ReadClientIni(const QString &fileName);
// client.ini next to the running executable.
QString DefaultClientIniPath();

// The session flags of the main window's settings menu.
extern bool DevMode;
extern bool ShowDebMsg;

// How the session shows things to the user; the GUI installs these. Without
// a GUI, errors and debug texts go to the standard error stream.
struct TUiHooks {
    std::function<void(const QString &text, QWidget *parent)> ShowError;
    std::function<void(const QString &text)> ShowInfo;
};
TUiHooks &UiHooks();

void DebugMsg(const QString &text);
void DebugMsgFmt(const QString &fmt, const VariantList &args);

// The one database session of the running program.
class TDB {
public:
    TDB();
    ~TDB();
    TDB(const TDB &) = delete;
    TDB &operator=(const TDB &) = delete;

    std::unique_ptr<TIBDatabase> ibdb;
    std::unique_ptr<TIBTransaction> ibtrs;  // read-only, read committed
    std::unique_ptr<TIBTransaction> ibtrc;  // no wait, read committed
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;
    std::unique_ptr<TObjList> ObjList;

    int CurrentUserId = 0;
    QString CurrentUserName;
    bool CurrentUserAdmin = false;
    bool Inited = false;
    bool Connected = false;

    // The settings file read by Connect; DefaultClientIniPath() unless set.
    QString IniFileName;

    TIBDatabase *CreateIBDB();
    TIBTransaction *CreateIBTRS();
    TIBTransaction *CreateIBTRC();
    TIBSQL *CreateIBSQLS();
    TIBSQL *CreateIBSQLC();

    void Connect();
    void Disconnect();
    void Init();
    void Deinit();
    void Login(const QString &ALog, const QString &APas);

    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    // Next value of the named sequence. Only a plain identifier is accepted.
    int GetGenId(const QString &AGenName);

    // Shows the full text of E in the error box, next to E's control when
    // it is an ExceptionPos.
    void ApplicationException(const std::exception &E);

    // ---- reference codes and schema operations ----------------------------
    // (declared below this line; implemented in their own source files)
};

// The session; null before the main window creates it.
extern TDB *DB;

// Runs F and hands any exception to the application's error box. Every
// entry point that the toolkit calls goes through it. Returns whether F
// finished without an exception.
bool GuardCall(const std::function<void()> &F);

// True for a plain SQL identifier: a Latin letter, then letters, digits,
// _ or $, at most 63 characters.
bool IsValidIdentifier(const QString &name);
