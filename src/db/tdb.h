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
// The file a connection string names, as the embedded engine opens it: a
// local path made absolute; a server's host:path as it is.
QString ResolvedDatabasePath(const QString &AName);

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

    // Enumerations whose database codes live in the reference code tables.
    // The first value of each means "not set" and has no code. refcodes.h
    // brings the types and their values to namespace scope.
    enum TFldType { ftNone, ftPK, ftString, ftFK, ftInt, ftBoolean, ftNum182, ftNum183, ftNum184, ftDate,
                    ftFormula, ftObjTempl };
    enum TFKRule { fkNone, fkNoAction, fkCascade, fkSetNull };
    enum TFormulaFunc { ffNone, ffAdd, ffDed, ffMul, ffDiv, ffRate, ffCurD, ffCurU, ffParId };
    enum TFilterTreeType { fttNone, fttAnd, fttOr, fttEqual, fttGreater, fttLess, fttEmpty, fttContaining,
                           fttBetween, fttIn, fttExist };
    enum TCtrlType { ctNone, ctRoot, ctPageControl, ctTabSheet, ctEditStr, ctEditInt, ctEditNum182, ctEditNum183,
                     ctEditNum184, ctEditObj, ctDateEdit, ctCheckBx, ctFormula, ctObjTempl, ctLabel, ctButtn };
    enum TAcc { aNone, aNoAcc, aAsGroup, aReadTable, aReadCard, aEdit, aFull, aDetail };

    struct TFldTypeRec { int Id; QString SId; TFldType FldType; QString Capt; };
    struct TFKRuleRec { int Id; QString SId; TFKRule FKRule; QString SQL; };
    struct TFormulaFuncRec { int Id; QString SId; TFormulaFunc FormulaFunc; QString Capt; };
    struct TFilterTreeTypeRec { int Id; QString SId; TFilterTreeType FilterTreeType; QString Capt; };
    struct TCtrlTypeRec { int Id; QString SId; TCtrlType CtrlType; QString Capt; };
    struct TAccRec { int Id; QString SId; QString Name; TAcc Acc; };

    // The code tables: registered on first use, completed from the database
    // the first time a conversion needs them.
    std::vector<TFldTypeRec> FldTypeTable;
    std::vector<TFKRuleRec> FKRuleTable;
    std::vector<TFormulaFuncRec> FormulaFuncTable;
    std::vector<TFilterTreeTypeRec> FilterTreeTypeTable;
    std::vector<TCtrlTypeRec> CtrlTypeTable;
    std::vector<TAccRec> AccTable;
    bool FldTypeTableLoaded = false;
    bool FKRuleTableLoaded = false;
    bool FormulaFuncTableLoaded = false;
    bool FilterTreeTypeTableLoaded = false;
    bool CtrlTypeTableLoaded = false;
    bool AccTableLoaded = false;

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

    // Schema statements, run on IBSQLC inside the caller's write transaction.
    void CreateTable(const QString &ATable, const QString &APKField);
    void DropTable(const QString &ATable, const QString &APKFlied);
    void CreateField(const QString &ATable, const QString &AField, bool ANotNull, bool ADef0, TFldType AFldType,
                     int ASize, const QString &AAgrTable, const QString &AAgrField, const QString &APKField,
                     const QString &AAgrChildField);
    void DropField(const QString &ATable, const QString &AField);
    void CreateFK(const QString &AChildObjTable, const QString &AParentObjTable, const QString &AChildField,
                  const QString &AParentObjPKField, TFKRule AFKRule);
    void CreateFKTrigger(const QString &AParentTable, const QString &AChildTable, const QString &APKField,
                         const QString &AFKField);
    void DropFKTrigger(const QString &AParentTable, const QString &AChildTable);

private:
    bool RefCodesRegistered = false;
    void RegisterRefCodes();
    void FldTypeTableLoad();
    void FKRuleTableLoad();
    void FormulaFuncTableLoad();
    void FilterTreeTypeTableLoad();
    void CtrlTypeTableLoad();
    void AccTableLoad();
    // Runs IBSQLC with the given text (parameters off for trigger bodies).
    void ExecDDL(const QString &AText, bool ATrigger = false);
};

// The session; null before the main window creates it.
extern TDB *DB;

// Runs F and hands any exception to the application's error box (a silent
// abort shows nothing). Every entry point that the toolkit calls goes
// through it. Returns whether F finished without an exception.
bool GuardCall(const std::function<void()> &F);

// True for a plain SQL identifier: a Latin letter, then letters, digits,
// _ or $, at most 63 characters.
bool IsValidIdentifier(const QString &name);
