#include "tdb.h"

#include "catalogue/objlist.h"
#include "inifile.h"
#include "password.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cstdio>

#ifndef VELMARIX_DEFAULT_DB_PASSWORD
#define VELMARIX_DEFAULT_DB_PASSWORD ""
#endif

TDB *DB = nullptr;
bool DevMode = false;
bool ShowDebMsg = false;

TUiHooks &UiHooks()
{
    static TUiHooks hooks;
    return hooks;
}

void DebugMsg(const QString &text)
{
    if (!ShowDebMsg)
        return;
    if (UiHooks().ShowInfo)
        UiHooks().ShowInfo(text);
    else
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

void DebugMsgFmt(const QString &fmt, const VariantList &args)
{
    if (!ShowDebMsg)
        return;
    DebugMsg(FormatStr(fmt, args));
}

QString DefaultClientIniPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("client.ini"));
}

TClientIni ReadClientIni(const QString &fileName)
{
    static const QString sec = QStringLiteral("DataBase");
    const TIniFile ini(fileName);
    TClientIni r;
    r.DataBaseName = ini.ReadString(sec, QStringLiteral("DataBaseName"), QStringLiteral("base.fdb"));
    if (!ini.ValueExists(sec, QStringLiteral("crypt_user_name")))
        r.Params << QStringLiteral("user_name=") + ini.ReadString(sec, QStringLiteral("user_name"), QStringLiteral("SYSDBA"));
    if (!ini.ValueExists(sec, QStringLiteral("crypt_password")))
        r.Params << QStringLiteral("password=")
                        + ini.ReadString(sec, QStringLiteral("password"), QStringLiteral(VELMARIX_DEFAULT_DB_PASSWORD));
    r.Params << QStringLiteral("lc_ctype=UTF8");
    return r;
}

bool IsValidIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(name).hasMatch();
}

// ---- TDB --------------------------------------------------------------------

TDB::TDB()
{
    ObjList = std::make_unique<TObjList>();
    ibdb.reset(CreateIBDB());
    ibtrs.reset(CreateIBTRS());
    ibtrc.reset(CreateIBTRC());
    IBSQLS.reset(CreateIBSQLS());
    IBSQLC.reset(CreateIBSQLC());
}

TDB::~TDB()
{
    ObjList.reset();
    IBSQLS.reset();
    IBSQLC.reset();
    ibtrs.reset();
    ibtrc.reset();
    ibdb.reset();
}

TIBDatabase *TDB::CreateIBDB()
{
    auto *db = new TIBDatabase;
    db->LoginPrompt = false;
    return db;
}

TIBTransaction *TDB::CreateIBTRS()
{
    auto *t = new TIBTransaction(ibdb.get());
    t->DefaultAction = TIBTransaction::TAction::Rollback;
    t->Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    return t;
}

TIBTransaction *TDB::CreateIBTRC()
{
    auto *t = new TIBTransaction(ibdb.get());
    t->DefaultAction = TIBTransaction::TAction::Rollback;
    t->Params = {QStringLiteral("nowait"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    return t;
}

TIBSQL *TDB::CreateIBSQLS() { return new TIBSQL(ibdb.get(), ibtrs.get()); }
TIBSQL *TDB::CreateIBSQLC() { return new TIBSQL(ibdb.get(), ibtrc.get()); }

void TDB::Connect()
{
    const TClientIni ini = ReadClientIni(IniFileName.isEmpty() ? DefaultClientIniPath() : IniFileName);
    ibdb->DatabaseName = ini.DataBaseName;
    ibdb->Params = ini.Params;
    ibdb->Open();
    try {
        ibtrs->StartTransaction();
    } catch (...) {
        ibdb->Close();
        throw;
    }
    Connected = true;
}

void TDB::Disconnect()
{
    ibdb->Close();
    Connected = false;
    // Nobody is logged in on a closed session.
    CurrentUserId = 0;
    CurrentUserName.clear();
    CurrentUserAdmin = false;
}

void TDB::Init()
{
    ObjList->Load();
    Inited = true;
}

void TDB::Deinit()
{
    ObjList->Clear();
    Inited = false;
}

void TDB::Login(const QString &ALog, const QString &APas)
{
    IBSQLS->SetText(QStringLiteral(
        "select USR_ID, USR_LOGIN, USR_NAME, USR_PWHASH, USR_ADMIN from USR where USR_LOGIN = :USR_LOGIN"));
    try {
        IBSQLS->SetParamStr(QStringLiteral("USR_LOGIN"), ALog);
        IBSQLS->ExecQuery();
        // An unknown login and a wrong password read the same, so the box
        // does not tell which logins exist.
        if (IBSQLS->Eof() || !VerifyPassword(APas, IBSQLS->FieldByName(QStringLiteral("USR_PWHASH")).AsString()))
            RaiseExceptionPos(QStringLiteral("Неверный логин или пароль."));
        CurrentUserId = IBSQLS->FieldByName(QStringLiteral("USR_ID")).AsInteger();
        CurrentUserName = IBSQLS->FieldByName(QStringLiteral("USR_NAME")).AsString();
        CurrentUserAdmin = IBSQLS->FieldByName(QStringLiteral("USR_ADMIN")).AsBoolean();
    } catch (...) {
        IBSQLS->Close();
        CurrentUserId = 0;
        CurrentUserName.clear();
        CurrentUserAdmin = false;
        throw;
    }
    IBSQLS->Close();
}

void TDB::StartTransaction() { ibtrc->StartTransaction(); }
void TDB::CommitTransaction() { ibtrc->Commit(); }
void TDB::RollbackTransaction() { ibtrc->Rollback(); }

int TDB::GetGenId(const QString &AGenName)
{
    if (!IsValidIdentifier(AGenName))
        RaiseExceptionPosFmt(QStringLiteral("TDB.GetGenId: Недопустимое имя генератора \"%s\"."), {AGenName});
    IBSQLS->SetText(FormatStr(QStringLiteral("select gen_id(%s, 1) from RDB$DATABASE"), {AGenName}));
    int r = 0;
    try {
        IBSQLS->ExecQuery();
        r = VarToIntNotNull(IBSQLS->Fields(0).Value());
    } catch (...) {
        IBSQLS->Close();
        throw;
    }
    IBSQLS->Close();
    return r;
}

namespace {
void showError(const QString &text, QWidget *parent)
{
    if (UiHooks().ShowError)
        UiHooks().ShowError(text, parent);
    else
        std::fprintf(stderr, "Ошибка: %s\n", text.toUtf8().constData());
}

QWidget *parentOf(const std::exception &E)
{
    auto *p = dynamic_cast<const ExceptionPos *>(&E);
    return p ? p->Parent : nullptr;
}
} // namespace

void TDB::ApplicationException(const std::exception &E) { showError(ExceptionFullText(E), parentOf(E)); }

bool GuardCall(const std::function<void()> &F)
{
    try {
        F();
        return true;
    } catch (const EAbort &) {
        // Cancelled on purpose: nothing to show.
    } catch (const std::exception &e) {
        if (DB)
            DB->ApplicationException(e);
        else
            showError(ExceptionFullText(e), parentOf(e));
    } catch (...) {
        showError(QStringLiteral("Неизвестная ошибка."), nullptr);
    }
    return false;
}
