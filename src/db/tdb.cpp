#include "tdb.h"

#include <firebird/Interface.h>

#include "buildsettings.h"
#include "dbguard.h"
#include "dbversion.h"
#include "inifile.h"
#include "password.h"
#include "refcodes.h"
#include "sessioncatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstdio>

TDB *DB = nullptr;
bool DevMode = false;
bool ShowDebMsg = false;

TUiHooks &UiHooks()
{
    static TUiHooks hooks;
    return hooks;
}

void DebugMsg(const QString &AText)
{
    if (!ShowDebMsg)
        return;
    if (UiHooks().ShowInfo)
        UiHooks().ShowInfo(AText);
    else
        std::fprintf(stderr, "%s\n", AText.toUtf8().constData());
}

void DebugMsgFmt(const QString &AFmt, const VariantList &AArgs)
{
    if (!ShowDebMsg)
        return;
    DebugMsg(FormatStr(AFmt, AArgs));
}

QString ExeClientIniPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("client.ini"));
}

QString UserConfigDir()
{
    // The same folder as the desk settings (QSettings of organization
    // "Velmarix"), whatever the running program is called.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Velmarix"));
}

QString UserClientIniPath() { return QDir(UserConfigDir()).filePath(QStringLiteral("client.ini")); }

QString FindClientIni()
{
    for (const QString &path : {ExeClientIniPath(), UserClientIniPath()})
        if (QFileInfo(path).isFile())
            return path;
    return {};
}

QString DefaultClientIniPath()
{
    const QString found = FindClientIni();
    return found.isEmpty() ? ExeClientIniPath() : found;
}

TClientIni ReadClientIni(const QString &AFileName)
{
    static const QString sec = QStringLiteral("DataBase");
    const TIniFile ini(AFileName);
    TClientIni r;
    r.DataBaseName = ini.ReadString(sec, QStringLiteral("DataBaseName"), QStringLiteral("base.fdb"));
    if (!ini.ValueExists(sec, QStringLiteral("crypt_user_name")))
        r.Params << QStringLiteral("user_name=")
                        + ini.ReadString(sec, QStringLiteral("user_name"), QStringLiteral("SYSDBA"));
    if (!ini.ValueExists(sec, QStringLiteral("crypt_password")))
        r.Params << QStringLiteral("password=")
                        + ini.ReadString(sec, QStringLiteral("password"), QStringLiteral(VELMARIX_DEFAULT_DB_PASSWORD));
    r.Params << QStringLiteral("lc_ctype=UTF8");
    return r;
}

bool IsValidIdentifier(const QString &AName)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(AName).hasMatch();
}

// ---- TDB --------------------------------------------------------------------

TDB::TDB()
{
    m_refCodes = std::make_unique<TRefCodes>(*this);
    ibdb.reset(CreateIBDB());
    ibtrs.reset(CreateIBTRS());
    ibtrc.reset(CreateIBTRC());
    IBSQLS.reset(CreateIBSQLS());
    IBSQLC.reset(CreateIBSQLC());
}

TDB::~TDB()
{
    ObjList = nullptr;
    m_catalogue.reset();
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

TIBSQL &TLazyIBSQL::operator*()
{
    if (!m_sql)
        m_sql.reset(m_kind == TKind::Read ? DB->CreateIBSQLS() : DB->CreateIBSQLC());
    return *m_sql;
}

QString ResolvedDatabasePath(const QString &AName)
{
    // host:path and host/port:path go to a server as they are; a drive
    // letter ("C:...") is no host.
    const qsizetype colon = AName.indexOf(QLatin1Char(':'));
    if (colon > 1)
        return AName;
    return QFileInfo(AName).absoluteFilePath();
}

namespace {

// The parameters without the ones naming a user, a password or a role.
QStringList withoutCredentials(const QStringList &AParams)
{
    QStringList r;
    for (const QString &p : AParams) {
        const QString name = p.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        if (name != QLatin1String("user_name") && name != QLatin1String("password")
            && name != QLatin1String("sql_role_name"))
            r << p;
    }
    return r;
}

// One value read in a short transaction of its own, before the session's
// transactions start.
Variant scalarOn(TIBDatabase &ADb, const QString &ASelect)
{
    TIBTransaction t(&ADb);
    t.Params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version")};
    t.StartTransaction();
    TIBSQL q(&ADb, &t);
    q.SetText(ASelect);
    q.ExecQuery();
    const Variant r = q.Fields(0).Value();
    q.Close();
    t.Commit();
    return r;
}

QString currentRole(TIBDatabase &ADb)
{
    return scalarOn(ADb, QStringLiteral("select trim(current_role) from RDB$DATABASE")).toString();
}

// Whether the database has the desks' role (it is set up for its logins
// to be the server's users).
bool hasDeskRole(TIBDatabase &ADb)
{
    return scalarOn(ADb, QStringLiteral("select count(*) from RDB$ROLES where RDB$ROLE_NAME = 'VMX_USER'")).toInt() > 0;
}

}  // namespace

bool IsServerDatabaseName(const QString &AName)
{
    // "C:\..." is a local Windows path, not a host.
    return AName.indexOf(QLatin1Char(':')) > 1;
}

void TDB::Connect() { Connect(QString(), QString()); }

void TDB::Connect(const QString &ALogin, const QString &APassword)
{
    const QString iniPath = IniFileName.isEmpty() ? DefaultClientIniPath() : IniFileName;
    const TClientIni ini = ReadClientIni(iniPath);
    ibdb->DatabaseName = ini.DataBaseName;
    ibdb->Params = ini.Params;
    // On a server each user is the engine's user of his login: the server
    // checks the password, and the roles give the rights. An administrator
    // works with the engine's administrators' role, anybody else with the
    // desks' one (the engine takes a role only from those it was granted).
    const bool engineLogin = !ALogin.isEmpty() && IsServerDatabaseName(ini.DataBaseName);
    if (engineLogin)
        ibdb->Params = withoutCredentials(ini.Params)
                       << QStringLiteral("user_name=") + ALogin.trimmed() << QStringLiteral("password=") + APassword
                       << QStringLiteral("sql_role_name=RDB$ADMIN");
    try {
        ibdb->Open();
        if (engineLogin && currentRole(*ibdb) != QLatin1String("RDB$ADMIN")) {
            ibdb->Close();
            ibdb->Params.removeLast();
            ibdb->Params << QStringLiteral("sql_role_name=VMX_USER");
            ibdb->Open();
            // A user of the server whom this database does not know as a
            // login gets no role here: he is refused as a wrong login, not
            // by the first table he cannot read.
            if (currentRole(*ibdb) == QLatin1String("NONE") && hasDeskRole(*ibdb)) {
                ibdb->Close();
                RaiseExceptionPos(QStringLiteral("Неверный логин или пароль."));
            }
        }
    } catch (const EIBError &e) {
        if (engineLogin && std::find(e.Codes().begin(), e.Codes().end(), long(isc_login)) != e.Codes().end())
            throw EIBError(e.kind(), QStringLiteral("Неверный логин или пароль."), e.ServerText(), e.Codes());
        // Say where the name of the database came from.
        const QString where =
            QFileInfo::exists(iniPath)
                ? FormatStr(QStringLiteral("База данных \"%s\" (\"%s\") указана в файле настроек \"%s\"."),
                            {ini.DataBaseName, ResolvedDatabasePath(ini.DataBaseName), iniPath})
                : FormatStr(QStringLiteral("Файл настроек \"%s\" не найден, поэтому взята база данных по умолчанию "
                                           "\"%s\" (\"%s\")."),
                            {iniPath, ini.DataBaseName, ResolvedDatabasePath(ini.DataBaseName)});
        const QString first =
            e.Message() == e.ServerText() ? QStringLiteral("Не удалось подключиться к базе данных.") : e.Message();
        throw EIBError(e.kind(), first + QStringLiteral("\r\n") + where, e.ServerText(), e.Codes());
    }
    try {
        ibtrs->StartTransaction();
        ReadDataTables();
    } catch (...) {
        ibdb->Close();
        throw;
    }
    Connected = true;
}

void TDB::ReadDataTables()
{
    m_dataTables.clear();
    if (!OnServer() || currentRole(*ibdb) != QLatin1String("VMX_USER"))
        return;
    TIBSQL q(ibdb.get(), ibtrs.get());
    q.SetText(QStringLiteral("select trim(VR.RDB$RELATION_NAME), trim(VR.RDB$VIEW_NAME) from RDB$VIEW_RELATIONS VR "
                             "join RDB$RELATIONS R on R.RDB$RELATION_NAME = VR.RDB$VIEW_NAME where "
                             "VR.RDB$VIEW_NAME starting with 'VMX$' and VR.RDB$RELATION_NAME <> 'RDB$DATABASE'"));
    for (const VariantList &r : FetchAllRows(q))
        m_dataTables.insert(r[0].toString(), r[1].toString());
}

QString TDB::DataTable(const QString &ATable) const { return m_dataTables.value(ATable.toUpper(), ATable); }

void TDB::RestartReadTransaction()
{
    if (ibtrs->InTransaction())
        ibtrs->Commit();
    ibtrs->StartTransaction();
}

void TDB::Disconnect()
{
    ibdb->Close();
    Connected = false;
    // The codes were read from the database just left: the next one reads
    // its own.
    m_refCodes = std::make_unique<TRefCodes>(*this);
    // Nobody is logged in on a closed session.
    CurrentUserId = 0;
    CurrentUserName.clear();
    CurrentUserAdmin = false;
    CurrentUserMustChangePassword = false;
}

bool TDB::OnServer() const
{
    // As ResolvedDatabasePath reads a name: a host part before the colon (a
    // drive letter is none).
    return ibdb->DatabaseName.indexOf(QLatin1Char(':')) > 1;
}

void TDB::Init()
{
    if (!m_catalogue)
        RaiseExceptionPos(QStringLiteral("TDB.Init: Сеансу не назначен каталог."));
    // A database of another version, or one whose creation did not finish,
    // is refused before its catalogue is read: the program would misread it.
    RequireCurrentDbVersion(*ibdb, *ibtrs);
    // A new catalogue may name business tables made since the connection.
    ReadDataTables();
    m_catalogue->Load();
    Inited = true;
}

void TDB::Deinit()
{
    if (m_catalogue)
        m_catalogue->Clear();
    Inited = false;
}

void TDB::Login(const QString &ALog, const QString &APas)
{
    // On a server the engine has checked the password at the connection
    // when the connection is the login's own engine user. Any other
    // connection (an embedded file, the server's administrator) is checked
    // against the hash the database keeps; a database set up for desks on
    // a server keeps none.
    IBSQLS->SetText(QStringLiteral("select USR_ID, USR_LOGIN, USR_NAME, USR_PWHASH, USR_ADMIN, USR_BLOCKED, "
                                   "USR_PWCHANGE, iif(upper(USR_LOGIN) = current_user, 1, 0) as ENGINE_USER from USR "
                                   "where USR_LOGIN = :USR_LOGIN"));
    const bool server = IsServerDatabaseName(ibdb->DatabaseName);
    try {
        IBSQLS->SetParamStr(QStringLiteral("USR_LOGIN"), ALog.trimmed());
        IBSQLS->ExecQuery();
        // An unknown login and a wrong password read the same, so the box
        // does not tell which logins exist.
        const bool engineChecked =
            !IBSQLS->Eof() && server && IBSQLS->FieldByName(QStringLiteral("ENGINE_USER")).AsInteger() == 1;
        if (IBSQLS->Eof()
            || (!engineChecked && !VerifyPassword(APas, IBSQLS->FieldByName(QStringLiteral("USR_PWHASH")).AsString())))
            RaiseExceptionPos(QStringLiteral("Неверный логин или пароль."));
        // Told only to whoever knows the password.
        if (IBSQLS->FieldByName(QStringLiteral("USR_BLOCKED")).AsInteger() == 1)
            RaiseExceptionPos(QStringLiteral("Пользователь заблокирован. Обратитесь к администратору."));
        CurrentUserId = IBSQLS->FieldByName(QStringLiteral("USR_ID")).AsInteger();
        CurrentUserName = IBSQLS->FieldByName(QStringLiteral("USR_NAME")).AsString();
        CurrentUserAdmin = IBSQLS->FieldByName(QStringLiteral("USR_ADMIN")).AsBoolean();
        CurrentUserMustChangePassword = IBSQLS->FieldByName(QStringLiteral("USR_PWCHANGE")).AsInteger() == 1;
    } catch (...) {
        IBSQLS->Close();
        CurrentUserId = 0;
        CurrentUserName.clear();
        CurrentUserAdmin = false;
        CurrentUserMustChangePassword = false;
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
    {
        TCursorGuard open(*IBSQLS);
        IBSQLS->ExecQuery();
        r = VarToIntNotNull(IBSQLS->Fields(0).Value());
    }
    return r;
}

namespace {
QWidget *parentOf(const std::exception &E)
{
    auto *p = dynamic_cast<const ExceptionPos *>(&E);
    return p ? p->Parent : nullptr;
}

void showError(const QString &text, const QString &details, QWidget *parent)
{
    if (UiHooks().ShowError) {
        QString full = text;
        if (!details.isEmpty())
            full += QStringLiteral("\r\n") + details;
        UiHooks().ShowError(full, parent);
    } else if (UiHooks().ShowErrorBox) {
        UiHooks().ShowErrorBox(text, details, parent);
    } else {
        std::fprintf(stderr, "Ошибка: %s\n", text.toUtf8().constData());
        if (!details.isEmpty())
            std::fprintf(stderr, "%s\n", details.toUtf8().constData());
    }
}

void showError(const std::exception &E)
{
    if (UiHooks().ShowError) {
        UiHooks().ShowError(ExceptionFullText(E), parentOf(E));
        return;
    }
    QString text, details;
    ExceptionBoxTexts(E, text, details);
    showError(text, details, parentOf(E));
}
}  // namespace

void TDB::ApplicationException(const std::exception &AException) { showError(AException); }

bool GuardCall(const std::function<void()> &AFunc)
{
    try {
        AFunc();
        return true;
    } catch (const EAbort &) {
        // Cancelled on purpose: nothing to show.
    } catch (const std::exception &e) {
        if (DB)
            DB->ApplicationException(e);
        else
            showError(e);
    } catch (...) {
        showError(QStringLiteral("Неизвестная ошибка."), QString(), nullptr);
    }
    return false;
}
