/*
 * Wraps the engine's object API for the program. TIBDatabase holds the attachment and lists the
 * transactions and statements that refer to it, so closing or dropping it first frees those
 * statements' handles and ends those transactions. TIBSQL turns :NAME parameters into '?' markers
 * and prepares against its transaction. It builds an input message laid out for the current
 * values' own types, executes, and decodes fetched rows into Variants or packs them into a
 * TRowPacker. Every engine failure passes through raiseFb, which maps status codes to an EIBError
 * kind with a user message and attaches the engine's text as a detail; the shutdown helpers end
 * the engine's threads and keep its plugins mapped.
 */
#include "ibsql.h"

#include "engine.h"

#include <QRegularExpression>

#include <firebird/Interface.h>

#include <QDate>

#include <dlfcn.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Firebird;

namespace ibapi {

// Function-local statics are initialised once, on first use, and shared afterwards.
IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util()
{
    static IUtil *u = master()->getUtilInterface();
    return u;
}

namespace {
std::atomic<bool> providerUsed{false};
}

IProvider *provider()
{
    // The flag records that the dispatcher was ever requested; the shutdown object checks it, so a
    // run that never touched the engine skips the shutdown.
    static IProvider *p = [] {
        providerUsed = true;
        return master()->getDispatcher();
    }();
    return p;
}

}  // namespace ibapi

// dl_iterate_phdr visits every object loaded in the process. RTLD_NOLOAD opens only an object
// already present, and RTLD_NODELETE keeps it mapped after its last dlclose. Returning 0 lets the
// walk go on to the next object.
void KeepEngineLoaded()
{
    // Every engine plugin the client library has loaded, opened once more
    // never to be unloaded.
    dl_iterate_phdr(
        [](dl_phdr_info *AInfo, size_t, void *) {
            const char *name = AInfo->dlpi_name;
            if (name && std::strstr(name, "/plugins/libEngine"))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

TEngineShutdown::~TEngineShutdown()
{
    if (!ibapi::providerUsed)
        return;
    // The plugins are pinned before the shutdown, so threads still finishing afterwards keep their
    // code.
    KeepEngineLoaded();
    IStatus *st = ibapi::master()->getStatus();
    // CheckStatusWrapper does not throw, so a failed or timed-out shutdown is ignored and the
    // destructor still returns.
    CheckStatusWrapper w(st);
    // Every attachment closed and its database written before it returns.
    ibapi::provider()->shutdown(&w, 10000, fb_shutrsn_app_stopped);
    st->dispose();
}

void EndEngineAndExit(int ACode)
{
    {
        // The inner block runs the destructor, and with it the engine shutdown, before anything
        // else here.
        TEngineShutdown engine;
    }
#ifdef __SANITIZE_ADDRESS__
    // The exit handlers that are skipped would have looked for leaks.
    __lsan_do_leak_check();
#endif
    // _Exit skips atexit handlers, static destructors and stdio flushing, so every open stream is
    // flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(ACode);
}

namespace {

// A throwing status for one call sequence; disposed with the scope.
struct Status {
    // Each Status takes a fresh status object from the master interface and disposes of it when
    // the scope ends.
    ThrowStatusWrapper w{ibapi::master()->getStatus()};
    ~Status() { w.dispose(); }
    // Overloading unary & makes calls written as &st receive the wrapper the API expects, not the
    // struct's address.
    ThrowStatusWrapper *operator&() { return &w; }
};

// The status vector is a run of tags, each followed by its arguments, and ends with isc_arg_end.
// Engine codes are collected, and operating-system error numbers are kept when osErrors is given.
// A counted string skips its length and pointer; any other tag skips its single argument.
std::vector<long> statusCodes(IStatus *s, std::vector<long> *osErrors = nullptr)
{
    std::vector<long> codes;
    const intptr_t *v = s->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t arg = *v++;
        if (arg == isc_arg_gds)
            codes.push_back(long(*v++));
        else if (arg == isc_arg_unix && osErrors)
            osErrors->push_back(long(*v++));
        else if (arg == isc_arg_cstring)
            v += 2;
        else
            ++v;
    }
    return codes;
}

QString statusText(IStatus *s)
{
    // The text is formatted into a fixed 4096-byte buffer, so a longer text is cut there.
    char buf[4096];
    ibapi::util()->formatStatus(buf, sizeof buf, s);
    QString t = QString::fromUtf8(buf).trimmed();
    // The engine marks continuation lines with a leading '-'; removing it leaves one message per
    // line.
    t.replace(QLatin1String("\n-"), QLatin1String("\n"));
    return t;
}

bool hasAny(const std::vector<long> &codes, std::initializer_list<long> wanted)
{
    for (long c : codes)
        if (std::find(wanted.begin(), wanted.end(), c) != wanted.end())
            return true;
    return false;
}

enum class Context { Statement, Connect };

// The tests run in order and the first match decides the kind and message, so specific codes are
// tested before general ones; the "already opened" text is matched before any code.
[[noreturn]] void raiseFb(const FbException &e, Context ctx = Context::Statement)
{
    IStatus *s = e.getStatus();
    std::vector<long> osErrors;
    const std::vector<long> codes = statusCodes(s, &osErrors);
    auto osError = [&](long code) { return std::find(osErrors.begin(), osErrors.end(), code) != osErrors.end(); };
    const QString server = statusText(s);
    using K = EIBError::Kind;
    K kind = K::Other;
    QString msg;
    if (server.contains(QLatin1String("already opened"), Qt::CaseInsensitive)) {
        kind = K::AlreadyOpened;
        msg = QStringLiteral(
            "Файл базы данных уже открыт сервером Firebird. Подключитесь к нему через сервер (host:path).");
    } else if (hasAny(codes, {isc_obj_in_use})) {
        // Comes with a lock conflict: test it first, the row message would mislead.
        kind = K::ObjectInUse;
        msg = QStringLiteral(
            "Таблицей сейчас пользуются другие пользователи, её структуру изменить нельзя. Повторите, когда они "
            "закроют её окна или выйдут из программы.");
    } else if (hasAny(codes, {isc_dsql_field_err, isc_dsql_relation_err, isc_gennotdef, isc_dsql_table_not_found,
                              isc_dyn_column_does_not_exist, isc_dyn_table_not_found})) {
        // A session keeps the catalogue it loaded at login. Once the
        // configurator has dropped a column or a table (with its sequence),
        // the statements the session builds name what is gone, and the
        // engine refuses them when they are prepared; a statement prepared
        // before the change goes on with the format it was prepared with.
        kind = K::SchemaChanged;
        msg = QStringLiteral(
            "Структура данных изменена администратором. Закройте окно и откройте его снова; если не поможет, "
            "войдите в программу заново.");
    } else if (hasAny(codes, {isc_update_conflict, isc_lock_conflict, isc_deadlock})) {
        kind = K::LockConflict;
        msg = QStringLiteral("Запись изменена или заблокирована другим пользователем. Повторите действие позже.");
    } else if (hasAny(codes, {isc_except}) && server.contains(QLatin1String("\nVMX_DENIED\n"))) {
        // The rights the database checks itself say no, in the program's
        // own words: the line after the exception's name.
        kind = K::NoPrivilege;
        // 12 is the length of the marker "\nVMX_DENIED\n", so the text starts right after it, and
        // only its first line becomes the message.
        const QString after = server.mid(server.indexOf(QLatin1String("\nVMX_DENIED\n")) + 12);
        msg = after.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (msg.isEmpty())
            msg = QStringLiteral("Нет доступа.");
    } else if (hasAny(codes, {isc_no_priv, isc_dyn_no_priv})) {
        kind = K::NoPrivilege;
        msg = QStringLiteral(
            "Пользователю базы данных, под которым работает это рабочее место, это действие не разрешено. Структуру "
            "базы на сервере, каталог, пользователей и права меняют только администраторы.");
    } else if (hasAny(codes, {isc_unique_key_violation, isc_no_dup})) {
        kind = K::UniqueViolation;
        msg = QStringLiteral("Запись с таким значением уже существует.");
    } else if (hasAny(codes, {isc_foreign_key})) {
        kind = K::ForeignKey;
        msg = QStringLiteral(
            "Нарушена ссылочная целостность: запись связана с другими записями или ссылается на отсутствующую.");
    } else if (hasAny(codes, {isc_numeric_out_of_range, isc_exception_integer_overflow})) {
        kind = K::NumericRange;
        msg = QStringLiteral("Числовое значение вне допустимого диапазона.");
    } else if (hasAny(codes, {isc_date_range_exceeded})) {
        kind = K::DateRange;
        msg = QStringLiteral("Дата вне допустимого диапазона.");
    } else if (hasAny(codes, {isc_bad_db_format})) {
        kind = K::NotADatabase;
        msg = QStringLiteral("Файл не является базой данных Firebird.");
    } else if (hasAny(codes, {isc_db_corrupt, isc_badpage, isc_bad_checksum})) {
        kind = K::Corrupt;
        msg = QStringLiteral("Файл базы данных повреждён.");
    } else if (hasAny(codes, {isc_string_truncation})) {
        kind = K::Truncation;
        msg = QStringLiteral("Текст длиннее, чем допускает поле.");
    } else if (hasAny(codes, {isc_login})) {
        kind = K::LoginFailed;
        msg = QStringLiteral("Сервер базы данных отклонил имя пользователя или пароль.");
    } else if (hasAny(codes, {isc_net_read_err, isc_net_write_err, isc_conn_lost, isc_lost_db_connection,
                              isc_att_shutdown, isc_shutdown})
               || (ctx == Context::Statement && hasAny(codes, {isc_network_error}))) {
        kind = K::ConnectionLost;
        msg = QStringLiteral("Соединение с сервером базы данных потеряно.");
    } else if (ctx == Context::Connect && hasAny(codes, {isc_network_error})) {
        kind = K::ConnectionLost;
        msg = QStringLiteral("Не удалось подключиться к серверу базы данных.");
    } else if (ctx == Context::Connect && hasAny(codes, {isc_io_open_err}) && osError(ENAMETOOLONG)) {
        kind = K::PathTooLong;
        msg = QStringLiteral("Не удалось открыть файл базы данных: слишком длинный путь или имя файла.");
    } else if (ctx == Context::Connect && hasAny(codes, {isc_io_error}) && !hasAny(codes, {isc_io_open_err})) {
        // The file opened, but its pages could not be read: it is shorter
        // than a database of its own header says, or no database at all.
        kind = K::FileTruncated;
        msg = QStringLiteral(
            "Не удалось прочитать файл базы данных: файл обрезан (короче, чем должен быть) или не является "
            "базой данных.");
    } else if (ctx == Context::Connect && hasAny(codes, {isc_io_error, isc_io_open_err})) {
        kind = K::FileNotFound;
        msg = QStringLiteral("Не удалось открыть файл базы данных: файл не найден или недоступен.");
    }
    // With no known kind, the engine's own text is the message, and serverDetail then attaches no
    // detail because the two texts are equal.
    if (msg.isEmpty())
        throw EIBError(kind, server, server, codes);
    throw EIBError(kind, msg, server, codes);
}

}  // namespace

// AConnect selects the connect-time reading of network and file errors.
void ibapi::raise(const FbException &AError, bool AConnect)
{
    raiseFb(AError, AConnect ? Context::Connect : Context::Statement);
}

namespace {

// Client errors carry no engine text and no codes.
[[noreturn]] void raiseClient(const QString &msg) { throw EIBError(EIBError::Kind::Client, msg, QString(), {}); }

unsigned char tpbTag(const QString &name)
{
    static const QHash<QString, unsigned char> tags = {
        {QStringLiteral("consistency"), isc_tpb_consistency},
        {QStringLiteral("concurrency"), isc_tpb_concurrency},
        {QStringLiteral("wait"), isc_tpb_wait},
        {QStringLiteral("nowait"), isc_tpb_nowait},
        {QStringLiteral("read"), isc_tpb_read},
        {QStringLiteral("write"), isc_tpb_write},
        {QStringLiteral("read_committed"), isc_tpb_read_committed},
        {QStringLiteral("rec_version"), isc_tpb_rec_version},
        {QStringLiteral("no_rec_version"), isc_tpb_no_rec_version},
        {QStringLiteral("no_auto_undo"), isc_tpb_no_auto_undo},
    };
    // Names match after trimming and in any case; an unknown one raises a client error.
    const auto it = tags.find(name.trimmed().toLower());
    if (it == tags.end())
        raiseClient(QStringLiteral("Неизвестный параметр транзакции \"%1\".").arg(name));
    return it.value();
}

// Dates on the wire count days from 17.11.1858.
constexpr qint64 kIscDateBaseJd = 2400001;

// ISC_TIME counts ten-thousandths of a second, so dividing by ten gives milliseconds; the result
// counts milliseconds from Julian day 0. Example: d 0 and t 0 give Julian day 2400001 at midnight.
DateTimeValue fromIsc(ISC_DATE d, ISC_TIME t)
{
    return {(qint64(d) + kIscDateBaseJd) * DateTimeValue::MsPerDay + qint64(t) / 10};
}

ISC_DATE iscDate(DateTimeValue v) { return ISC_DATE(v.date().toJulianDay() - kIscDateBaseJd); }
// The inverse of fromIsc: milliseconds times ten give the wire's ten-thousandths.
ISC_TIME iscTime(DateTimeValue v) { return ISC_TIME(v.msecsOfDay() * 10); }

// The caller must strip the nullable bit from t before this test.
bool isNumericType(unsigned t)
{
    return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64 || t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_D_FLOAT;
}

}  // namespace

// ---- EIBError ---------------------------------------------------------------

namespace {
std::exception_ptr serverDetail(const QString &msg, const QString &serverText)
{
    // No detail is attached when the engine said nothing or its text is already the message.
    if (serverText.isEmpty() || serverText == msg)
        return nullptr;
    ExceptionPos detail(serverText);
    // Detail sends this text to the error box's details instead of the user's message.
    detail.Detail = true;
    return std::make_exception_ptr(detail);
}
}  // namespace

EIBError::EIBError(Kind AKind, const QString &AMsg, const QString &AServerText, std::vector<long> ACodes)
    : ExceptionPos(AMsg, nullptr, serverDetail(AMsg, AServerText)), m_kind(AKind), m_serverText(AServerText),
      m_codes(std::move(ACodes))
{}

bool EIBError::hasCode(long ACode) const { return std::find(m_codes.begin(), m_codes.end(), ACode) != m_codes.end(); }

// ---- TIBDatabase ------------------------------------------------------------

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase()
{
    // Close ends statement handles and transactions first. The back pointers are cleared
    // afterwards, so later destructors of those objects leave this database alone.
    Close();
    for (TIBTransaction *t : m_transactions)
        t->m_db = nullptr;
    for (TIBSQL *s : m_statements)
        s->m_db = nullptr;
}

// Each entry of Params is "name=value", with the name in any case. An entry without '=' gives an
// empty value, and an unknown name raises a client error. The builder is disposed on every path.
std::vector<unsigned char> TIBDatabase::buildDpb(bool AForCreate, const QString &ACharset) const
{
    Status st;
    IXpbBuilder *dpb = ibapi::util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    try {
        for (const QString &p : Params) {
            const qsizetype eq = p.indexOf(QLatin1Char('='));
            const QString name = (eq < 0 ? p : p.left(eq)).trimmed().toLower();
            const QByteArray value = (eq < 0 ? QString() : p.mid(eq + 1)).toUtf8();
            if (name == QLatin1String("user_name"))
                dpb->insertString(&st, isc_dpb_user_name, value.constData());
            else if (name == QLatin1String("password"))
                dpb->insertString(&st, isc_dpb_password, value.constData());
            else if (name == QLatin1String("lc_ctype"))
                dpb->insertString(&st, isc_dpb_lc_ctype, value.constData());
            else if (name == QLatin1String("sql_role_name"))
                dpb->insertString(&st, isc_dpb_sql_role_name, value.constData());
            else
                raiseClient(QStringLiteral("Неизвестный параметр соединения \"%1\".").arg(name));
        }
        if (AForCreate) {
            // Only a new database gets these: 8192-byte pages, the given default charset and
            // dialect 3.
            dpb->insertInt(&st, isc_dpb_page_size, 8192);
            dpb->insertString(&st, isc_dpb_set_db_charset, ACharset.toUtf8().constData());
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        }
        // The buffer is copied out before dispose, which frees it.
        std::vector<unsigned char> out(dpb->getBuffer(&st), dpb->getBuffer(&st) + dpb->getBufferLength(&st));
        dpb->dispose();
        return out;
    } catch (const FbException &e) {
        dpb->dispose();
        raiseFb(e);
    } catch (...) {
        dpb->dispose();
        throw;
    }
}

void TIBDatabase::Open()
{
    // Opening an open database does nothing.
    if (m_att)
        return;
    const std::vector<unsigned char> dpb = buildDpb(false, {});
    const QByteArray name = DatabaseName.toUtf8();
    Status st;
    try {
        m_att = ibapi::provider()->attachDatabase(&st, name.constData(), unsigned(dpb.size()), dpb.data());
    } catch (const FbException &e) {
        // The attachment pointer is cleared on failure, so the object stays unattached.
        m_att = nullptr;
        raiseFb(e, Context::Connect);
    }
}

void TIBDatabase::CreateDatabase(const QString &ACharset)
{
    // Unlike Open, creating a database on a live attachment is an error.
    if (m_att)
        raiseClient(QStringLiteral("Соединение уже открыто."));
    const std::vector<unsigned char> dpb = buildDpb(true, ACharset);
    const QByteArray name = DatabaseName.toUtf8();
    Status st;
    try {
        m_att = ibapi::provider()->createDatabase(&st, name.constData(), unsigned(dpb.size()), dpb.data());
    } catch (const FbException &e) {
        m_att = nullptr;
        raiseFb(e, Context::Connect);
    }
}

void TIBDatabase::Close()
{
    if (!m_att)
        return;
    // Statement handles are freed and transactions ended before the detach; forceEnd ends each
    // transaction by its DefaultAction.
    for (TIBSQL *s : m_statements)
        s->FreeHandle();
    for (TIBTransaction *t : m_transactions)
        t->forceEnd();
    Status st;
    try {
        m_att->detach(&st);
    } catch (const FbException &) {
        // The connection is gone already; drop our reference all the same.
        m_att->release();
    }
    m_att = nullptr;
}

int TIBDatabase::PreparedStatementCount() const
{
    // Counts the statements of this database that currently hold a prepared handle.
    return int(std::count_if(m_statements.begin(), m_statements.end(), [](const TIBSQL *s) { return s->Prepared(); }));
}

void TIBDatabase::FreeStatementsNaming(const QStringList &ANames)
{
    QStringList words;
    for (const QString &n : ANames)
        words << QRegularExpression::escape(n);
    // Each name is escaped, and a match must stand as a whole word in any case, so freeing
    // "ORDERS" leaves a statement on "ORDERS_ARCHIVE" prepared. A freed statement is prepared
    // again by its next ExecQuery.
    const QRegularExpression named(QStringLiteral("\\b(") + words.join(QLatin1Char('|')) + QStringLiteral(")\\b"),
                                   QRegularExpression::CaseInsensitiveOption);
    for (TIBSQL *s : m_statements)
        if (s->Prepared() && named.match(s->Text()).hasMatch())
            s->FreeHandle();
}

void TIBDatabase::DropDatabase()
{
    if (!m_att)
        raiseClient(QStringLiteral("Соединение не открыто."));
    for (TIBSQL *s : m_statements)
        s->FreeHandle();
    for (TIBTransaction *t : m_transactions)
        t->forceEnd();
    Status st;
    try {
        m_att->dropDatabase(&st);
        // m_att is cleared only when the drop succeeds. After a failure the attachment stays,
        // although its statements and transactions have already been ended.
        m_att = nullptr;
    } catch (const FbException &e) {
        raiseFb(e);
    }
}

// ---- TIBTransaction ---------------------------------------------------------

TIBTransaction::TIBTransaction(TIBDatabase *ADatabase) { SetDefaultDatabase(ADatabase); }

TIBTransaction::~TIBTransaction()
{
    // Ending the transaction before unregistering lets forceEnd still reach this transaction's
    // cursors through the database.
    forceEnd();
    SetDefaultDatabase(nullptr);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase *ADatabase)
{
    // Moving to another database first unregisters from the old list, so an object is never listed
    // twice.
    if (m_db == ADatabase)
        return;
    if (m_db)
        std::erase(m_db->m_transactions, this);
    m_db = ADatabase;
    if (m_db)
        m_db->m_transactions.push_back(this);
}

void TIBTransaction::StartTransaction()
{
    if (!m_db || !m_db->Connected())
        raiseClient(QStringLiteral("Нет соединения с базой данных."));
    if (m_tra)
        raiseClient(QStringLiteral("Транзакция уже запущена."));
    Status st;
    IXpbBuilder *tpb = nullptr;
    try {
        tpb = ibapi::util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        // Each entry is either a transaction option name for tpbTag or "lock_timeout=N", where N
        // is a positive whole number of seconds.
        for (const QString &p : Params) {
            // "lock_timeout=N": wait at most N seconds for a lock.
            if (p.startsWith(QLatin1String("lock_timeout="))) {
                bool ok = false;
                // 13 is the length of "lock_timeout=".
                const int seconds = p.mid(13).toInt(&ok);
                if (!ok || seconds <= 0)
                    raiseClient(QStringLiteral("Неизвестный параметр транзакции \"%1\".").arg(p));
                tpb->insertInt(&st, isc_tpb_lock_timeout, seconds);
                continue;
            }
            tpb->insertTag(&st, tpbTag(p));
        }
        m_tra = m_db->m_att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
        tpb->dispose();
        // The statement counter that countStatement checks restarts with each transaction.
        m_statementsRun = 0;
    } catch (const FbException &e) {
        if (tpb)
            tpb->dispose();
        raiseFb(e);
    } catch (...) {
        if (tpb)
            tpb->dispose();
        throw;
    }
}

// Counts every execute in this transaction and returns true exactly once, when a positive m_failAt
// is reached. m_failAt is then cleared and m_failFired left set. Example: m_failAt 3 makes the
// third ExecQuery fail.
bool TIBTransaction::countStatement()
{
    ++m_statementsRun;
    if (m_failAt <= 0 || m_statementsRun != m_failAt)
        return false;
    m_failAt = 0;
    m_failFired = true;
    return true;
}

void TIBTransaction::Commit()
{
    if (!m_tra)
        raiseClient(QStringLiteral("Транзакция не запущена."));
    // Cursors of this transaction's statements are closed first, since the commit ends the
    // transaction under them.
    if (m_db)
        for (TIBSQL *s : m_db->m_statements)
            if (s->Transaction() == this)
                s->Close();
    Status st;
    try {
        m_tra->commit(&st);
        // m_tra is cleared only on success, so a failed commit leaves the transaction open for a
        // rollback.
        m_tra = nullptr;
    } catch (const FbException &e) {
        raiseFb(e);
    }
}

void TIBTransaction::Rollback()
{
    if (!m_tra)
        raiseClient(QStringLiteral("Транзакция не запущена."));
    if (m_db)
        for (TIBSQL *s : m_db->m_statements)
            if (s->Transaction() == this)
                s->Close();
    Status st;
    try {
        m_tra->rollback(&st);
        m_tra = nullptr;
    } catch (const FbException &e) {
        // A rollback that fails (a lost connection) still ends the
        // transaction for us.
        m_tra->release();
        m_tra = nullptr;
        raiseFb(e);
    }
}

void TIBTransaction::forceEnd()
{
    // Ends a transaction the caller left open; destructors and Close call it. DefaultAction
    // chooses commit or rollback, and an engine failure only drops the reference.
    if (!m_tra)
        return;
    if (m_db)
        for (TIBSQL *s : m_db->m_statements)
            if (s->Transaction() == this)
                s->Close();
    Status st;
    try {
        if (DefaultAction == TAction::Commit)
            m_tra->commit(&st);
        else
            m_tra->rollback(&st);
    } catch (const FbException &) {
        m_tra->release();
    }
    m_tra = nullptr;
}

// ---- TIBField ---------------------------------------------------------------

int TIBField::AsInteger() const { return m_value.isEmptyOrNull() ? 0 : VarToIntNotNull(m_value); }
// Like AsInteger, a null or empty value reads as 0 (false and 0.0 below), but without the int
// range check.
qint64 TIBField::AsInt64() const { return m_value.isEmptyOrNull() ? 0 : m_value.toInt(); }
double TIBField::AsDouble() const { return m_value.isEmptyOrNull() ? 0.0 : m_value.toFloat(); }
QString TIBField::AsString() const { return m_value.toString(); }
bool TIBField::AsBoolean() const { return m_value.isEmptyOrNull() ? false : m_value.toBool(); }

// ---- TIBSQL -----------------------------------------------------------------

namespace {
// Process-wide counters shared by every statement, kept as plain longs.
long g_executed = 0;
long g_prepared = 0;
}  // namespace

long TIBSQL::ExecutedCount() { return g_executed; }
long TIBSQL::PreparedCount() { return g_prepared; }

TIBSQL::TIBSQL(TIBDatabase *ADatabase, TIBTransaction *ATransaction) : m_db(ADatabase), m_tr(ATransaction)
{
    // Registering lets the database free this handle on Close, DropDatabase or its own
    // destruction.
    if (m_db)
        m_db->m_statements.push_back(this);
}

TIBSQL::~TIBSQL()
{
    FreeHandle();
    if (m_db)
        std::erase(m_db->m_statements, this);
}

void TIBSQL::SetText(const QString &AText)
{
    // New text invalidates the prepared statement and the parsed parameters.
    FreeHandle();
    // Lines split on CR LF only. Text rejoins them with CR LF after each line, so "a\r\nb" and
    // "a\r\nb\r\n" both read back as "a\r\nb\r\n".
    m_lines = AText.split(QStringLiteral("\r\n"));
    // A text that ends with a line break has no empty last line.
    if (!m_lines.isEmpty() && m_lines.back().isEmpty())
        m_lines.removeLast();
    m_parsed = false;
}

QString TIBSQL::Text() const
{
    QString t;
    for (const QString &l : m_lines) {
        t += l;
        t += QStringLiteral("\r\n");
    }
    return t;
}

void TIBSQL::Clear()
{
    FreeHandle();
    m_lines.clear();
    m_parsed = false;
}

void TIBSQL::Add(const QString &ALine)
{
    FreeHandle();
    m_lines.append(ALine);
    m_parsed = false;
}

// Replaces :NAME by ? outside string literals, quoted names and comments.
void TIBSQL::parse()
{
    // The parse is cached until the text changes.
    if (m_parsed)
        return;
    const QString src = Text();
    QString out;
    out.reserve(src.size());
    QStringList names;
    QHash<QString, int> index;
    std::vector<int> order;
    const qsizetype n = src.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = src[i];
        // Quoted strings and names are copied whole. A doubled quote stays inside, and a quote
        // never closed runs to the end of the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (src[j] == c) {
                    if (j + 1 < n && src[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out += QStringView(src).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && src[i + 1] == QLatin1Char('*')) {
            qsizetype j = src.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += QStringView(src).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && src[i + 1] == QLatin1Char('-')) {
            qsizetype j = i;
            while (j < n && src[j] != QLatin1Char('\n') && src[j] != QLatin1Char('\r'))
                ++j;
            out += QStringView(src).mid(i, j - i);
            i = j;
        } else if (c == QLatin1Char(':') && ParamCheck && i + 1 < n
                   && (src[i + 1].isLetterOrNumber() || src[i + 1] == QLatin1Char('_'))) {
            // A marker needs ParamCheck and a letter, digit or '_' after the colon; '$' is allowed
            // only later in the name. Names are upper-cased, and a repeated name maps to the same
            // slot: "a = :x or b = :X and c = :y" gives names X and Y with order 0, 0, 1.
            qsizetype j = i + 1;
            while (j < n && (src[j].isLetterOrNumber() || src[j] == QLatin1Char('_') || src[j] == QLatin1Char('$')))
                ++j;
            const QString name = src.mid(i + 1, j - i - 1).toUpper();
            auto it = index.find(name);
            if (it == index.end()) {
                it = index.insert(name, int(names.size()));
                names.append(name);
            }
            // m_paramOrder gives, for each '?' in turn, the slot that holds its value.
            order.push_back(it.value());
            out += QLatin1Char('?');
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    // Keep values already set for names that remain.
    VariantList values(names.size());
    // Values are carried over by name from the previous parse, so changed text keeps the values of
    // parameters it still uses; new names start unassigned.
    for (int k = 0; k < names.size(); ++k) {
        const auto old = m_paramIndex.find(names[k]);
        if (old != m_paramIndex.end() && old.value() < m_paramValues.size())
            values[k] = m_paramValues[old.value()];
    }
    m_processed = out;
    m_paramNames = names;
    m_paramIndex = index;
    m_paramOrder = std::move(order);
    m_paramValues = values;
    m_parsed = true;
}

void TIBSQL::SetParam(const QString &AName, const Variant &AValue)
{
    parse();
    // Names match in upper case, so :id and SetParam("ID") agree; an unknown name raises a client
    // error.
    const auto it = m_paramIndex.find(AName.toUpper());
    if (it == m_paramIndex.end())
        raiseClient(QStringLiteral("Параметр \"%1\" не найден в запросе.").arg(AName));
    m_paramValues[it.value()] = AValue;
}

bool TIBSQL::HasParam(const QString &AName)
{
    parse();
    return m_paramIndex.contains(AName.toUpper());
}

Variant TIBSQL::ParamValue(const QString &AName)
{
    parse();
    const auto it = m_paramIndex.find(AName.toUpper());
    if (it == m_paramIndex.end())
        raiseClient(QStringLiteral("Параметр \"%1\" не найден в запросе.").arg(AName));
    return m_paramValues[it.value()];
}

QStringList TIBSQL::ParamNames()
{
    parse();
    return m_paramNames;
}

void TIBSQL::ClearParams()
{
    parse();
    // Every value goes back to an unassigned Variant, which describeParam treats like null.
    for (Variant &v : m_paramValues)
        v = Variant();
}

void TIBSQL::checkReady(const char *AOperation)
{
    if (!m_db || !m_db->Connected())
        raiseClient(QStringLiteral("Нет соединения с базой данных (%1).").arg(QLatin1String(AOperation)));
    if (!m_tr || !m_tr->InTransaction())
        raiseClient(QStringLiteral("Транзакция не запущена (%1).").arg(QLatin1String(AOperation)));
}

void TIBSQL::Prepare()
{
    // Prepare does nothing while a handle exists; SetText, Clear, Add and FreeHandle are what drop
    // it.
    if (m_stmt)
        return;
    parse();
    if (m_processed.trimmed().isEmpty())
        raiseClient(QStringLiteral("Текст запроса пуст."));
    // checkReady runs after parsing, so an empty text is reported as such even without a
    // connection.
    checkReady("Prepare");
    const QByteArray sql = m_processed.toUtf8();
    Status st;
    try {
        // The statement is prepared in its transaction with dialect 3 (SQL_DIALECT_V6), and the
        // flag asks for the metadata in the same call.
        m_stmt = m_db->m_att->prepare(&st, m_tr->Handle(), 0, sql.constData(), SQL_DIALECT_V6,
                                      IStatement::PREPARE_PREFETCH_METADATA);
        ++g_prepared;
        m_stmtType = m_stmt->getType(&st);
        m_inMeta = m_stmt->getInputMetadata(&st);
        m_outMeta = m_stmt->getOutputMetadata(&st);
        const unsigned cnt = m_outMeta->getCount(&st);
        m_outBuf.assign(m_outMeta->getMessageLength(&st), 0);
        m_outCols.clear();
        m_fieldNames.clear();
        m_fieldIndex.clear();
        for (unsigned i = 0; i < cnt; ++i) {
            OutCol c;
            // The lowest bit of a type only marks it nullable, so it is cleared before any type
            // comparison.
            c.type = m_outMeta->getType(&st, i) & ~1u;
            c.subType = unsigned(m_outMeta->getSubType(&st, i));
            c.length = m_outMeta->getLength(&st, i);
            c.offset = m_outMeta->getOffset(&st, i);
            c.nullOffset = m_outMeta->getNullOffset(&st, i);
            c.scale = m_outMeta->getScale(&st, i);
            m_outCols.push_back(c);
            QString name = QString::fromUtf8(m_outMeta->getAlias(&st, i));
            // A column without an alias takes its field name, and the index keeps the first of
            // duplicate upper-case names.
            if (name.isEmpty())
                name = QString::fromUtf8(m_outMeta->getField(&st, i));
            m_fieldNames.append(name);
            if (!m_fieldIndex.contains(name.toUpper()))
                m_fieldIndex.insert(name.toUpper(), int(i));
        }
        m_row = VariantList(int(cnt));
        m_rowPending = false;
        // Clearing the remembered types makes bindInput build a new input layout for this handle.
        m_bindTypes.clear();
    } catch (const FbException &e) {
        // A failure part way frees whatever was obtained, leaving the statement unprepared.
        FreeHandle();
        raiseFb(e);
    }
}

namespace {

// The wire form of one parameter value in the input message: the value's own
// type where the engine converts it exactly to the column's type TARGET.
void describeParam(IMetadataBuilder *b, ThrowStatusWrapper *st, unsigned i, unsigned target, const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Unassigned:
    // A null keeps the column's own type, with the nullable bit, so the engine needs no
    // conversion.
    case Variant::Type::Null: b->setType(st, i, target | 1u); break;
    case Variant::Type::Int:
        // Integers go to boolean columns as booleans; every other column takes them as 64-bit
        // integers.
        if (target == SQL_BOOLEAN) {
            b->setType(st, i, SQL_BOOLEAN | 1u);
            b->setLength(st, i, 1);
        } else {
            b->setType(st, i, SQL_INT64 | 1u);
            b->setLength(st, i, 8);
            b->setScale(st, i, 0);
        }
        break;
    case Variant::Type::Float:
        b->setType(st, i, SQL_DOUBLE | 1u);
        b->setLength(st, i, 8);
        b->setScale(st, i, 0);
        break;
    case Variant::Type::Decimal:
        // A scaled 64-bit integer: the engine converts it exactly.
        b->setType(st, i, SQL_INT64 | 1u);
        b->setLength(st, i, 8);
        // The Decimal's scale, negated the way the engine counts it, makes units() the exact wire
        // value: 12.34, held as (1234, 2), goes as 1234 at scale -2.
        b->setScale(st, i, -v.decimalValue().scale());
        break;
    case Variant::Type::Bool:
        // Booleans go to numeric columns as SMALLINT 1 or 0.
        if (isNumericType(target)) {
            b->setType(st, i, SQL_SHORT | 1u);
            b->setLength(st, i, 2);
            b->setScale(st, i, 0);
        } else {
            b->setType(st, i, SQL_BOOLEAN | 1u);
            b->setLength(st, i, 1);
        }
        break;
    case Variant::Type::Date:
        // A date goes to a DATE or TIME column in that column's own type, and to any other column
        // as a TIMESTAMP.
        if (target == SQL_TYPE_DATE) {
            b->setType(st, i, SQL_TYPE_DATE | 1u);
            b->setLength(st, i, sizeof(ISC_DATE));
        } else if (target == SQL_TYPE_TIME) {
            b->setType(st, i, SQL_TYPE_TIME | 1u);
            b->setLength(st, i, sizeof(ISC_TIME));
        } else {
            b->setType(st, i, SQL_TIMESTAMP | 1u);
            b->setLength(st, i, sizeof(ISC_TIMESTAMP));
        }
        break;
    case Variant::Type::String:
        if (target == SQL_BLOB) {
            b->setType(st, i, SQL_BLOB | 1u);
            b->setLength(st, i, sizeof(ISC_QUAD));
            b->setSubType(st, i, 1);
            b->setCharSet(st, i, 4);
        } else {
            // The 32 spare bytes let a later, slightly longer text reuse this layout, which
            // bindLayoutFits checks.
            const unsigned len =
                std::max<unsigned>(1, unsigned(v.stringValue().toUtf8().size()) + 32);  // room for the next values
            b->setType(st, i, SQL_VARYING | 1u);
            b->setLength(st, i, len);
            b->setCharSet(st, i, 4);  // UTF8
            b->setScale(st, i, 0);
        }
        break;
    }
}

// Writes a value that is not null into its slot P, of the wire type TYPE that
// describeParam chose for it. Texts bound to blobs are not written here.
void encodeParam(unsigned char *p, unsigned type, const Variant &v)
{
    switch (v.type()) {
    case Variant::Type::Unassigned:
    // Nulls leave the slot untouched; the indicator that writeParam writes marks them.
    case Variant::Type::Null: break;
    case Variant::Type::Int:
        // The wire type that describeParam chose selects either a one-byte boolean or a raw 8-byte
        // copy.
        if (type == SQL_BOOLEAN)
            *reinterpret_cast<FB_BOOLEAN *>(p) = v.intValue() != 0 ? FB_TRUE : FB_FALSE;
        else {
            const qint64 x = v.intValue();
            std::memcpy(p, &x, 8);
        }
        break;
    case Variant::Type::Float: {
        const double d = v.floatValue();
        std::memcpy(p, &d, 8);
        break;
    }
    case Variant::Type::Decimal: {
        // Only the units are written; the scale lives in the layout.
        const qint64 x = v.decimalValue().units();
        std::memcpy(p, &x, 8);
        break;
    }
    case Variant::Type::Bool:
        if (type == SQL_SHORT) {
            const short s = v.boolValue() ? 1 : 0;
            std::memcpy(p, &s, 2);
        } else {
            *reinterpret_cast<FB_BOOLEAN *>(p) = v.boolValue() ? FB_TRUE : FB_FALSE;
        }
        break;
    case Variant::Type::Date: {
        const DateTimeValue d = v.dateValue();
        if (type == SQL_TYPE_DATE) {
            const ISC_DATE x = iscDate(d);
            std::memcpy(p, &x, sizeof x);
        } else if (type == SQL_TYPE_TIME) {
            const ISC_TIME x = iscTime(d);
            std::memcpy(p, &x, sizeof x);
        } else {
            ISC_TIMESTAMP x{iscDate(d), iscTime(d)};
            std::memcpy(p, &x, sizeof x);
        }
        break;
    }
    case Variant::Type::String: {
        const QByteArray u = v.stringValue().toUtf8();
        const unsigned short len = static_cast<unsigned short>(u.size());
        // A VARYING slot holds a 2-byte length followed by the UTF-8 bytes. They fit because
        // describeParam sized the slot from this value plus slack, or bindLayoutFits checked the
        // length.
        std::memcpy(p, &len, 2);
        std::memcpy(p + 2, u.constData(), len);
        break;
    }
    }
}

}  // namespace

void TIBSQL::bindInput()
{
    Status st;
    const unsigned cnt = m_inMeta->getCount(&st);
    // The engine's parameter count must equal the number of '?' markers that parse wrote.
    if (cnt != m_paramOrder.size())
        raiseClient(QStringLiteral("Число параметров запроса не совпадает с описанием сервера."));
    // The message layout is rebuilt only when the values no longer fit it.
    std::vector<Variant::Type> types(cnt);
    // Types are listed per marker, so a name used twice appears twice.
    for (unsigned i = 0; i < cnt; ++i)
        types[i] = m_paramValues[m_paramOrder[i]].type();
    // Rebuilding only on a change keeps repeated executes with similar values on the same layout
    // and buffer.
    if (!bindLayoutFits(types, &st))
        buildBindLayout(types, &st);
    for (unsigned i = 0; i < cnt; ++i)
        writeParam(i, m_paramValues[m_paramOrder[i]], &st);
}

// Whether the layout of the last execute takes the current values: the same
// value types, and the text lengths and decimal scales, which vary per
// execute, still fit.
bool TIBSQL::bindLayoutFits(const std::vector<Variant::Type> &ATypes, ThrowStatusWrapper *AStatus) const
{
    // With no layout yet, or a different type at any position, the layout is always rebuilt.
    if (!m_bindMeta || ATypes != m_bindTypes)
        return false;
    for (unsigned i = 0; i < ATypes.size(); ++i) {
        const Variant &v = m_paramValues[m_paramOrder[i]];
        if (ATypes[i] == Variant::Type::Decimal) {
            // The scale is part of the layout, so 1.5 bound after 1.25 needs a new one.
            if (m_bindMeta->getScale(AStatus, i) != -v.decimalValue().scale())
                return false;
        } else if (ATypes[i] == Variant::Type::String && (m_bindMeta->getType(AStatus, i) & ~1u) == SQL_VARYING
                   && unsigned(v.stringValue().toUtf8().size()) > m_bindMeta->getLength(AStatus, i)) {
            // Only VARYING lengths can be outgrown; a blob text has no length in the layout.
            return false;
        }
    }
    return true;
}

// A new input message layout (and buffer) for values of the given types.
void TIBSQL::buildBindLayout(const std::vector<Variant::Type> &ATypes, ThrowStatusWrapper *AStatus)
{
    if (m_bindMeta) {
        m_bindMeta->release();
        m_bindMeta = nullptr;
    }
    // The builder starts from the engine's own input description, and describeParam overrides each
    // item with the value's wire form.
    IMetadataBuilder *b = m_inMeta->getBuilder(AStatus);
    try {
        for (unsigned i = 0; i < ATypes.size(); ++i)
            describeParam(b, AStatus, i, m_inMeta->getType(AStatus, i) & ~1u, m_paramValues[m_paramOrder[i]]);
        m_bindMeta = b->getMetadata(AStatus);
        b->release();
    } catch (const FbException &e) {
        b->release();
        raiseFb(e);
    }
    // Types are remembered only once a layout has been built, and the buffer is resized and
    // zero-filled to the new message length.
    m_bindTypes = ATypes;
    m_inBuf.assign(m_bindMeta->getMessageLength(AStatus), 0);
}

// Writes parameter AIndex, its value AValue, into the input message.
void TIBSQL::writeParam(unsigned AIndex, const Variant &AValue, ThrowStatusWrapper *AStatus)
{
    unsigned char *buf = m_inBuf.data();
    unsigned char *p = buf + m_bindMeta->getOffset(AStatus, AIndex);
    // The null indicator is a short at its own offset: -1 means null and 0 a value.
    auto *nullInd = reinterpret_cast<short *>(buf + m_bindMeta->getNullOffset(AStatus, AIndex));
    *nullInd = AValue.isEmptyOrNull() ? -1 : 0;
    const unsigned type = m_bindMeta->getType(AStatus, AIndex) & ~1u;
    // Text bound to a blob column becomes a new blob, and only the blob's id goes into the slot.
    if (AValue.type() == Variant::Type::String && type == SQL_BLOB)
        writeBlob(AValue.stringValue().toUtf8(), p, AStatus);
    else
        encodeParam(p, type, AValue);
}

// Stores AText as a new blob and writes its id into the slot ASlot.
void TIBSQL::writeBlob(const QByteArray &AText, unsigned char *ASlot, ThrowStatusWrapper *AStatus)
{
    ISC_QUAD id{};
    try {
        // The blob is created in the statement's transaction and written in segments of at most
        // 32768 bytes; an empty text gives an empty blob.
        IBlob *blob = m_db->m_att->createBlob(AStatus, m_tr->Handle(), &id, 0, nullptr);
        for (qsizetype pos = 0; pos < AText.size(); pos += 32768)
            blob->putSegment(AStatus, unsigned(std::min<qsizetype>(32768, AText.size() - pos)),
                             AText.constData() + pos);
        blob->close(AStatus);
    } catch (const FbException &e) {
        raiseFb(e);
    }
    // The id goes into the slot only after the blob is closed.
    std::memcpy(ASlot, &id, sizeof id);
}

void TIBSQL::ExecQuery()
{
    // A cursor left open by the previous execute is closed first.
    Close();
    // checkReady runs before Prepare, so a missing connection or transaction is reported with this
    // operation's name.
    checkReady("ExecQuery");
    Prepare();
    ++g_executed;
    Status st;
    try {
        // countStatement runs on every execute, so the injected failure falls on a chosen
        // statement number within the transaction.
        if (m_tr->countStatement()) {
            // The injected fault: the engine itself fails inside this
            // transaction, exactly as a failing statement would.
            static const char *const failing = "execute block as declare i integer = 0; begin i = 1 / i; end";
            // Dividing by i, which is 0, makes the engine raise an arithmetic error; it reaches
            // raiseFb through the catch below like any statement error.
            m_db->m_att->execute(&st, m_tr->Handle(), 0, failing, 3, nullptr, nullptr, nullptr, nullptr);
        }
        IMessageMetadata *inMeta = nullptr;
        unsigned char *inBuf = nullptr;
        // Without parameters, no input message is sent.
        if (!m_paramOrder.empty()) {
            bindInput();
            inMeta = m_bindMeta;
            inBuf = m_inBuf.data();
        }
        m_recordCount = 0;
        if (m_stmtType == isc_info_sql_stmt_select || m_stmtType == isc_info_sql_stmt_select_for_upd) {
            // A SELECT opens a cursor and fetches the first row at once, so Eof is known right
            // after ExecQuery.
            m_rs = m_stmt->openCursor(&st, m_tr->Handle(), inMeta, inBuf, m_outMeta, 0);
            m_eof = false;
            fetch();
        } else if (!m_outCols.empty()) {
            // Procedures and statements with RETURNING give one row.
            m_stmt->execute(&st, m_tr->Handle(), inMeta, inBuf, m_outMeta, m_outBuf.data());
            ensureRow();
            m_recordCount = 1;
            m_eof = false;
        } else {
            // Statements without output leave nothing to read, so Eof is set.
            m_stmt->execute(&st, m_tr->Handle(), inMeta, inBuf, nullptr, nullptr);
            m_eof = true;
        }
    } catch (const FbException &e) {
        // A failed execute leaves no cursor and reports the end of data.
        if (m_rs) {
            m_rs->release();
            m_rs = nullptr;
        }
        m_eof = true;
        raiseFb(e);
    }
}

void TIBSQL::fetch()
{
    // One status object for every fetch: getting a fresh one per row costs
    // an allocation on the hottest path of the program.
    static ThrowStatusWrapper st(ibapi::master()->getStatus());
    // init clears whatever an earlier fetch left in the shared object.
    st.init();
    try {
        // A fetched row only sets m_rowPending; ensureRow converts the buffer to Variants later.
        // m_recordCount counts the rows fetched so far.
        if (m_rs->fetchNext(&st, m_outBuf.data()) == IStatus::RESULT_OK) {
            ++m_recordCount;
            m_rowPending = true;
        } else {
            m_eof = true;
        }
    } catch (const FbException &e) {
        m_eof = true;
        raiseFb(e);
    }
}

namespace {

// The value of a column that is not null and no blob: TYPE, SCALE and
// LENGTH as the output message describes it, its data at P.
Variant columnValue(unsigned type, int scale, unsigned length, const unsigned char *p, const QString &name)
{
    // Scaled integer types become a Decimal with the negated scale, and unscaled ones a qint64:
    // SQL_INT64 12345 at scale -2 gives 123.45.
    switch (type) {
    case SQL_VARYING: {
        unsigned short len;
        std::memcpy(&len, p, 2);
        return QString::fromUtf8(reinterpret_cast<const char *>(p + 2), len);
    }
    case SQL_TEXT: {
        unsigned len = length;
        // Fixed-length CHAR values arrive padded with blanks, which are dropped.
        while (len > 0 && p[len - 1] == ' ')
            --len;
        return QString::fromUtf8(reinterpret_cast<const char *>(p), len);
    }
    case SQL_SHORT: {
        short v;
        std::memcpy(&v, p, 2);
        return scale < 0 ? Variant(Decimal(v, -scale)) : Variant(qint64(v));
    }
    case SQL_LONG: {
        qint32 v;
        std::memcpy(&v, p, 4);
        return scale < 0 ? Variant(Decimal(v, -scale)) : Variant(qint64(v));
    }
    case SQL_INT64: {
        qint64 v;
        std::memcpy(&v, p, 8);
        // numeric / decimal columns: exact, as the engine holds them
        return scale < 0 ? Variant(Decimal(v, -scale)) : Variant(v);
    }
    case SQL_FLOAT: {
        float v;
        std::memcpy(&v, p, 4);
        return double(v);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double v;
        std::memcpy(&v, p, 8);
        return v;
    }
    case SQL_TYPE_DATE: {
        ISC_DATE d;
        std::memcpy(&d, p, sizeof d);
        return fromIsc(d, 0);
    }
    case SQL_TYPE_TIME: {
        ISC_TIME t;
        std::memcpy(&t, p, sizeof t);
        // A TIME value carries no date, so it is placed on 30.12.1899.
        return DateTimeValue{QDate(1899, 12, 30).toJulianDay() * DateTimeValue::MsPerDay + qint64(t) / 10};
    }
    case SQL_TIMESTAMP: {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        return fromIsc(ts.timestamp_date, ts.timestamp_time);
    }
    case SQL_BOOLEAN: return *reinterpret_cast<const FB_BOOLEAN *>(p) != FB_FALSE;
    case SQL_NULL: return Variant::null();
    // An unknown type raises a client error that names the type number and the column.
    default: raiseClient(QStringLiteral("Неподдерживаемый тип столбца %1 (\"%2\").").arg(type).arg(name));
    }
}

}  // namespace

void TIBSQL::ensureRow() const
{
    // Decodes the whole buffer into a new row: a nonzero null indicator gives null, blobs are read
    // through readBlob, and the rest goes through columnValue. The method is const but replaces
    // m_row, so a const statement still yields the fetched values.
    const unsigned char *buf = m_outBuf.data();
    // A fresh row: callers often keep the previous one (it is shared, not
    // copied), and writing into it would copy it first.
    VariantList row(qsizetype(m_outCols.size()));
    for (size_t i = 0; i < m_outCols.size(); ++i) {
        const OutCol &c = m_outCols[i];
        Variant &out = row[qsizetype(i)];
        if (*reinterpret_cast<const short *>(buf + c.nullOffset))
            out = Variant::null();
        else if (c.type == SQL_BLOB)
            out = readBlob(buf + c.offset);
        else
            out = columnValue(c.type, c.scale, c.length, buf + c.offset, m_fieldNames[int(i)]);
    }
    const_cast<TIBSQL *>(this)->m_row = std::move(row);
    m_rowPending = false;
}

void TIBSQL::PackRow(TRowPacker &AWriter) const
{
    // Writes the current buffer straight into AWriter without building Variants. The common types
    // decode as in columnValue, and the rest, such as TIME, FLOAT and DOUBLE, go through
    // columnValue and Add.
    const unsigned char *buf = m_outBuf.data();
    AWriter.Clear();
    for (size_t i = 0; i < m_outCols.size(); ++i) {
        const OutCol &c = m_outCols[i];
        const unsigned char *p = buf + c.offset;
        if (*reinterpret_cast<const short *>(buf + c.nullOffset)) {
            AWriter.Null();
            continue;
        }
        switch (c.type) {
        case SQL_VARYING: {
            unsigned short len;
            std::memcpy(&len, p, 2);
            AWriter.Text(reinterpret_cast<const char *>(p + 2), len);
            break;
        }
        case SQL_TEXT: {
            unsigned len = c.length;
            while (len > 0 && p[len - 1] == ' ')
                --len;
            AWriter.Text(reinterpret_cast<const char *>(p), len);
            break;
        }
        case SQL_LONG:
        case SQL_INT64:
        case SQL_SHORT: {
            qint64 v = 0;
            if (c.type == SQL_SHORT) {
                short s;
                std::memcpy(&s, p, 2);
                v = s;
            } else if (c.type == SQL_LONG) {
                qint32 l;
                std::memcpy(&l, p, 4);
                v = l;
            } else {
                std::memcpy(&v, p, 8);
            }
            // Scaled integers are passed as units and a decimal count, so 12345 at scale -2
            // becomes Dec(12345, 2).
            if (c.scale < 0)
                AWriter.Dec(v, -c.scale);
            else
                AWriter.Int(v);
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            AWriter.DateTime(fromIsc(d, 0).ms);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            AWriter.DateTime(fromIsc(ts.timestamp_date, ts.timestamp_time).ms);
            break;
        }
        case SQL_BOOLEAN: AWriter.Bool(*reinterpret_cast<const FB_BOOLEAN *>(p) != FB_FALSE); break;
        // Each packed row reads its blobs in full.
        case SQL_BLOB: AWriter.Text(readBlob(p)); break;
        default:
            // The rare kinds go the long way.
            AWriter.Add(columnValue(c.type, c.scale, c.length, p, m_fieldNames[int(i)]));
            break;
        }
    }
}

// The text of the blob whose id is at ASlot.
QString TIBSQL::readBlob(const unsigned char *ASlot) const
{
    // Reads segments of up to 32768 bytes in the statement's transaction until a call returns
    // neither OK nor SEGMENT, which happens once no data is left. SEGMENT means the segment was
    // longer than the chunk and continues in the next call. The bytes are decoded as UTF-8 once at
    // the end, so a character split between chunks stays whole.
    ISC_QUAD id;
    std::memcpy(&id, ASlot, sizeof id);
    QByteArray data;
    Status st;
    try {
        IBlob *blob = m_db->m_att->openBlob(&st, m_tr->Handle(), &id, 0, nullptr);
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
                data.append(chunk, got);
            else
                break;
        }
        blob->close(&st);
    } catch (const FbException &e) {
        raiseFb(e);
    }
    return QString::fromUtf8(data);
}

void TIBSQL::Next()
{
    // Without a cursor, or after the last row, nothing happens.
    if (!m_rs || m_eof)
        return;
    fetch();
}

void TIBSQL::Close()
{
    if (m_rs) {
        Status st;
        try {
            // A failed close only drops the reference; the cursor is forgotten either way.
            m_rs->close(&st);
        } catch (const FbException &) {
            m_rs->release();
        }
        m_rs = nullptr;
    }
    m_eof = true;
}

int TIBSQL::RowsAffected() const
{
    // Without a prepared statement there is nothing to count.
    if (!m_stmt)
        return 0;
    Status st;
    try {
        return int(m_stmt->getAffectedRecords(&st));
    } catch (const FbException &e) {
        raiseFb(e);
    }
}

void TIBSQL::FreeHandle()
{
    // Releases in dependency order: the cursor first, then the input layout and both metadata
    // objects, then the statement; a failed free only drops the reference. Clearing m_bindTypes
    // makes the next bind rebuild, while the field names and the last row are kept.
    Close();
    if (m_bindMeta) {
        m_bindMeta->release();
        m_bindMeta = nullptr;
    }
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    if (m_outMeta) {
        m_outMeta->release();
        m_outMeta = nullptr;
    }
    if (m_stmt) {
        Status st;
        try {
            m_stmt->free(&st);
        } catch (const FbException &) {
            m_stmt->release();
        }
        m_stmt = nullptr;
    }
    m_bindTypes.clear();
}

// Matches in any case and returns -1 for an unknown name, which FieldByName turns into an error.
int TIBSQL::FieldIndex(const QString &AName) const { return m_fieldIndex.value(AName.toUpper(), -1); }

QString TIBSQL::FieldName(int AIndex) const
{
    // Valid indexes run from 0 to the column count minus one, and the message names that range.
    if (AIndex < 0 || AIndex >= m_fieldNames.size())
        raiseClient(QStringLiteral("Номер столбца %1 вне диапазона 0..%2.").arg(AIndex).arg(m_fieldNames.size() - 1));
    return m_fieldNames[AIndex];
}

TIBField TIBSQL::Fields(int AIndex) const
{
    if (AIndex < 0 || AIndex >= m_fieldNames.size())
        raiseClient(QStringLiteral("Номер столбца %1 вне диапазона 0..%2.").arg(AIndex).arg(m_fieldNames.size() - 1));
    // Row() supplies the current row that the field wraps.
    return TIBField(m_fieldNames[AIndex], Row()[AIndex]);
}

TIBField TIBSQL::FieldByName(const QString &AName) const
{
    const int i = FieldIndex(AName);
    if (i < 0)
        raiseClient(QStringLiteral("Столбец \"%1\" не найден в результате запроса.").arg(AName));
    return TIBField(m_fieldNames[i], Row()[i]);
}
