#pragma once

#include "exceptionpos.h"
#include "ibsql.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TObjList;
class TRefCodes;
class TSessionCatalogue;

// The enumerations of the reference code tables, defined in refcodes.h.
enum TFldType : int;
enum TFKRule : int;
enum TFormulaFunc : int;
enum TFilterTreeType : int;
enum TCtrlType : int;
enum TAcc : int;

// Connection settings read from client.ini.
struct TClientIni {
    QString DataBaseName;
    QStringList Params;
};

// Reads section "DataBase" of the given file. Missing file, section or key
// give the defaults; a key crypt_user_name / crypt_password, whatever its
// value, suppresses the user name / password parameter.
TClientIni ReadClientIni(const QString &AFileName);
// client.ini next to the running executable.
QString ExeClientIniPath();
// The user's configuration folder: $XDG_CONFIG_HOME/Velmarix (by default
// ~/.config/Velmarix), where the desk settings live too.
QString UserConfigDir();
// client.ini in the user's configuration folder: the installed client's,
// written by the first start.
QString UserClientIniPath();
// The client.ini in use: the one next to the executable when there is one,
// else the user's; empty when neither exists.
QString FindClientIni();
// FindClientIni(), or, when there is none, the path next to the executable
// (Connect then says it was not found and takes the defaults).
QString DefaultClientIniPath();
// The file a connection string names, as the embedded engine opens it: a
// local path made absolute; a server's host:path as it is.
QString ResolvedDatabasePath(const QString &AName);

// True for a database name that goes to a server (host:path).
bool IsServerDatabaseName(const QString &AName);

// The session flags of the main window's settings menu.
extern bool DevMode;
extern bool ShowDebMsg;

// How the session shows things to the user; the GUI installs these. Without
// a GUI, errors and debug texts go to the standard error stream.
struct TUiHooks {
    // Receives the full text of the error, every line together.
    std::function<void(const QString &text, QWidget *parent)> ShowError;
    // The error box proper, used when ShowError is not set: the text for
    // the user and, apart, the engine's own text.
    std::function<void(const QString &text, const QString &details, QWidget *parent)> ShowErrorBox;
    std::function<void(const QString &text)> ShowInfo;
};
TUiHooks &UiHooks();

void DebugMsg(const QString &AText);
void DebugMsgFmt(const QString &AFmt, const VariantList &AArgs);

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
    // The catalogue the session loads at login and clears at logout; null
    // until InstallCatalogue (catalogue/objlist.h) gives the session one.
    // The session owns it; this is the same object, typed for the callers.
    TObjList *ObjList = nullptr;

    int CurrentUserId = 0;
    QString CurrentUserName;
    bool CurrentUserAdmin = false;
    // The user logged in must set a new password before he goes on.
    bool CurrentUserMustChangePassword = false;
    bool Inited = false;
    bool Connected = false;

    // The settings file read by Connect; DefaultClientIniPath() unless set.
    QString IniFileName;

    TIBDatabase *CreateIBDB();
    TIBTransaction *CreateIBTRS();
    TIBTransaction *CreateIBTRC();
    TIBSQL *CreateIBSQLS();
    TIBSQL *CreateIBSQLC();

    // Connects with the settings of client.ini. With a login, a database on
    // a server is opened as the engine's user of that login and password
    // (the file's user and password are not used there); an embedded file
    // as the file says, the login being checked by Login.
    void Connect();
    void Connect(const QString &ALogin, const QString &APassword);
    void Disconnect();
    // Ends the read transaction and starts a new one. A transaction keeps
    // every table its statements read in use until it ends, and a table in
    // use cannot be dropped; the cursors still open on it are closed.
    void RestartReadTransaction();
    void Init();
    void Deinit();
    // Identifies the user. Refuses a wrong login or password and a blocked
    // user; sets CurrentUserMustChangePassword from the user's row.
    void Login(const QString &ALog, const QString &APas);
    // The open database is on a server (its name has a host part), not an
    // embedded file.
    bool OnServer() const;

    void StartTransaction();
    void CommitTransaction();
    void RollbackTransaction();

    // The name the session reads and writes the rows of ATable by: for a
    // desk of the desks' role on a server, a business table's read view
    // (db/tableguard.h), which shows only the rows its user may read;
    // anywhere else the table itself.
    QString DataTable(const QString &ATable) const;
    // Reads which tables have read views, when the session is a desk of the
    // desks' role; Connect does it, and so does a new catalogue.
    void ReadDataTables();

    // Next value of the named sequence. Only a plain identifier is accepted.
    int GetGenId(const QString &AGenName);

    // Shows the full text of AException in the error box, next to AException's control when
    // it is an ExceptionPos.
    void ApplicationException(const std::exception &AException);

    // Gives the session its catalogue, replacing any earlier one. TList is
    // TObjList: the catalogue layer calls this (InstallCatalogue), where the
    // type is complete.
    template <class TList> void SetCatalogue(std::unique_ptr<TList> AList)
    {
        ObjList = AList.get();
        m_catalogue = std::move(AList);
    }

    // ---- reference codes ---------------------------------------------------
    // The session's code tables (refcodes.h); the conversions below forward
    // to them.
    TRefCodes &RefCodes();

    TFldType CodeToFldType(const Variant &ACode);
    TFKRule CodeToFKRule(const Variant &ACode);
    TFormulaFunc CodeToFormulaFunc(const Variant &ACode);
    TFilterTreeType CodeToFilterTreeType(const Variant &ACode);
    TCtrlType CodeToCtrlTreeType(const Variant &ACode);
    TAcc CodeToAcc(const Variant &ACode);

    Variant FldTypeToCode(TFldType AFldType);
    Variant FKRuleToCode(TFKRule AFKRule);
    Variant FormulaFuncToCode(TFormulaFunc AFormulaFunc);
    Variant FilterTreeTypeToCode(TFilterTreeType AFilterTreeType);
    Variant CtrlTreeTypeToCode(TCtrlType ACtrlType);
    Variant AccToCode(TAcc AAcc);

    QString FldTypeToCapt(TFldType AFldType);
    QString FormulaFuncToCapt(TFormulaFunc AFormulaFunc);
    QString FilterTreeTypeToCapt(TFilterTreeType AFilterTreeType);
    QString CtrlTreeTypeToCapt(TCtrlType ACtrlType);
    QString AccToName(TAcc AAcc);
    QString FKRuleToSQL(TFKRule AFKRule);

    QString VarToStrByFldType(const Variant &AValue, TFldType AFldType);
    Variant StrToVarByFldType(const QString &AValue, TFldType AFldType);

private:
    std::unique_ptr<TRefCodes> m_refCodes;
    QHash<QString, QString> m_dataTables;  // table -> its read view
    std::unique_ptr<TSessionCatalogue> m_catalogue;
};

// The session; null before the main window creates it.
extern TDB *DB;

// A statement of the session (DB) made on first use: a holder that reads
// now and then keeps no statement, and no server handle, in between.
// Release frees it; the next use makes a new one.
class TLazyIBSQL {
public:
    enum class TKind { Read, Write };  // on the read (IBSQLS) or write (IBSQLC) transaction
    explicit TLazyIBSQL(TKind AKind = TKind::Read) : m_kind(AKind) {}

    TIBSQL &operator*();
    TIBSQL *operator->() { return &**this; }
    // The statement when one is made, else null.
    TIBSQL *get() const { return m_sql.get(); }
    void Release() { m_sql.reset(); }

private:
    TKind m_kind;
    std::unique_ptr<TIBSQL> m_sql;
};

// Runs AFunc and hands any exception to the application's error box (a silent
// abort shows nothing). Every entry point that the toolkit calls goes
// through it. Returns whether AFunc finished without an exception.
bool GuardCall(const std::function<void()> &AFunc);

// True for a plain SQL identifier: a Latin letter, then letters, digits,
// _ or $, at most 63 characters.
bool IsValidIdentifier(const QString &AName);
