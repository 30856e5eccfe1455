#include "services.h"

#include "engine.h"
#include "ibsql.h"

#include <firebird/Interface.h>

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Firebird;

EServiceError::EServiceError(Cause ACause, const QString &AMsg, const QString &AEngineText, std::vector<long> ACodes,
                             std::vector<long> AOsErrors)
    : EIBError(EIBError::Kind::Other, AMsg, AEngineText, std::move(ACodes)), m_cause(ACause),
      m_osErrors(std::move(AOsErrors))
{}

namespace {

struct Status {
    ThrowStatusWrapper w{ibapi::master()->getStatus()};
    ~Status() { w.dispose(); }
    ThrowStatusWrapper *operator&() { return &w; }
};

// "host:path" names a database on a server; a path alone one for the
// embedded engine.
struct TWhere {
    QString Host, Path;
};

TWhere where(const QString &ADatabase)
{
    const qsizetype colon = ADatabase.indexOf(QLatin1Char(':'));
    if (colon <= 1 || ADatabase.startsWith(QLatin1Char('/')))
        return {QString(), ADatabase};
    return {ADatabase.left(colon), ADatabase.mid(colon + 1)};
}

std::vector<unsigned char> buffer(IXpbBuilder *b, Status &st)
{
    const unsigned char *p = b->getBuffer(&st);
    return std::vector<unsigned char>(p, p + b->getBufferLength(&st));
}

struct XpbGuard {
    IXpbBuilder *b;
    ~XpbGuard() { b->dispose(); }
};

bool hasCode(const std::vector<long> &ACodes, long ACode)
{
    return std::find(ACodes.begin(), ACodes.end(), ACode) != ACodes.end();
}

// The engine's backup tool reports its own errors under facility 12.
bool isBackupToolCode(long ACode) { return ((ACode >> 16) & 0x1f) == 12; }

QString systemText(int AErrno) { return QString::fromLocal8Bit(std::strerror(AErrno)); }

// What a backup or restore is, for the first line of its failure.
enum class TAction { Backup, Restore };

QString failedText(TAction AAction)
{
    return AAction == TAction::Backup ? QStringLiteral("Резервная копия не создана")
                                      : QStringLiteral("База данных не восстановлена");
}

[[noreturn]] void raiseService(TAction AAction, const std::vector<long> &ACodes, const std::vector<long> &AOsErrors,
                               const QString &AText)
{
    using C = EServiceError::Cause;
    C cause = C::Other;
    QString reason = FileFailureReason(ACodes, AOsErrors, AText, &cause);
    if (!reason.isEmpty()) {
    } else if (hasCode(ACodes, isc_login)) {
        cause = C::LoginFailed;
        reason = QStringLiteral("сервер базы данных отклонил имя пользователя или пароль.");
    } else if (hasCode(ACodes, isc_network_error) || hasCode(ACodes, isc_net_read_err)
               || hasCode(ACodes, isc_net_write_err) || hasCode(ACodes, isc_conn_lost)) {
        reason = QStringLiteral("нет соединения с сервером базы данных.");
    } else if (hasCode(ACodes, isc_lock_timeout) || hasCode(ACodes, isc_obj_in_use)
               || AText.contains(QLatin1String("in use"), Qt::CaseInsensitive)
               || AText.contains(QLatin1String("already opened"), Qt::CaseInsensitive)) {
        cause = C::InUse;
        reason = QStringLiteral("база данных используется другими подключениями.");
    } else if (AAction == TAction::Restore
               && (std::any_of(ACodes.begin(), ACodes.end(), isBackupToolCode) || hasCode(ACodes, isc_bad_db_format)
                   || hasCode(ACodes, isc_db_corrupt))) {
        cause = C::NotABackup;
        reason = QStringLiteral("файл не является резервной копией базы данных или повреждён.");
    } else if (AAction == TAction::Backup
               && (hasCode(ACodes, isc_bad_db_format) || hasCode(ACodes, isc_db_corrupt) || hasCode(ACodes, isc_badpage)
                   || hasCode(ACodes, isc_bad_checksum))) {
        reason = QStringLiteral("файл не является базой данных Firebird или повреждён.");
    } else {
        reason = QStringLiteral("сервер базы данных сообщил об ошибке.");
    }
    throw EServiceError(cause, failedText(AAction) + QStringLiteral(": ") + reason, AText, ACodes, AOsErrors);
}

[[noreturn]] void raiseFromStatus(TAction AAction, IStatus *AStatus, const QStringList &ALastLines)
{
    std::vector<long> codes, os;
    const intptr_t *v = AStatus->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t arg = *v++;
        if (arg == isc_arg_gds)
            codes.push_back(long(*v++));
        else if (arg == isc_arg_unix)
            os.push_back(long(*v++));
        else if (arg == isc_arg_cstring)
            v += 2;
        else
            ++v;
    }
    char buf[4096];
    ibapi::util()->formatStatus(buf, sizeof buf, AStatus);
    QString text = QString::fromUtf8(buf).trimmed();
    text.replace(QLatin1String("\n-"), QLatin1String("\n"));
    // The engine's last lines say what it was doing when it failed.
    if (!ALastLines.isEmpty())
        text = ALastLines.join(QLatin1Char('\n')) + QLatin1Char('\n') + text;
    raiseService(AAction, codes, os, text);
}

// The embedded engine runs the backup tool in a thread of this process, and
// that tool, when its backup file ends early, prints a prompt for the next
// volume on standard output and waits for a name on standard input. For the
// action's time standard input reads nothing and standard output goes into a
// file of its own, read back afterwards.
class TConsoleCapture {
public:
    TConsoleCapture()
    {
        std::fflush(stdout);
        m_capture = std::tmpfile();
        const int nul = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        m_in = ::dup(0);
        m_out = ::dup(1);
        if (nul >= 0) {
            ::dup2(nul, 0);
            ::dup2(m_capture ? ::fileno(m_capture) : nul, 1);
            ::close(nul);
        }
        std::clearerr(stdin);
    }
    ~TConsoleCapture() { Restore(); }
    // Gives back standard input and output and returns what was written.
    QString Restore()
    {
        if (m_out < 0)
            return m_text;
        std::fflush(stdout);
        ::dup2(m_in, 0);
        ::dup2(m_out, 1);
        ::close(m_in);
        ::close(m_out);
        m_in = m_out = -1;
        std::clearerr(stdin);
        if (m_capture) {
            std::rewind(m_capture);
            QByteArray bytes;
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, m_capture)) > 0 && bytes.size() < 65536)
                bytes.append(buf, qsizetype(n));
            std::fclose(m_capture);
            m_capture = nullptr;
            m_text = QString::fromUtf8(bytes).trimmed();
        }
        return m_text;
    }

private:
    FILE *m_capture = nullptr;
    int m_in = -1, m_out = -1;
    QString m_text;
};

// The line of the backup tool's verbose output that tells of an error or a
// warning.
bool isTroubleLine(const QString &ALine)
{
    // "gbak: ERROR:...", "gbak: WARNING:...": a table named ERROR is no error.
    static const QRegularExpression re(QStringLiteral("\\b(ERROR|WARNING):|Backup incomplete|Exiting before "
                                                      "completion"));
    return re.match(ALine).hasMatch();
}

// Runs one service action on the service manager of AHOST's engine (the
// embedded one when empty) and waits for it to end, handing each line it
// writes to ALOG. Fails on the engine's error, on a line that tells of an
// error or a warning, and when no line contains ALASTSTEP (the words of the
// tool's last step: an output that stops before them is an action that did
// not finish).
void runService(TAction AAction, const QString &AHost, const QStringList &AParams,
                const std::function<void(IXpbBuilder *, Status &)> &AStart, const QString &ALastStep,
                const TServiceLog &ALog)
{
    Status st;
    IService *svc = nullptr;
    QStringList lines;  // the last lines, for a failure's detail
    QStringList trouble;
    bool finished = false;
    std::unique_ptr<TConsoleCapture> console;
    const auto keepLine = [&](const QString &ALine) {
        if (ALog)
            ALog(ALine);
        lines << ALine;
        if (lines.size() > 5)
            lines.removeFirst();
        if (isTroubleLine(ALine))
            trouble << ALine;
        if (ALine.contains(ALastStep))
            finished = true;
    };
    try {
        IXpbBuilder *attach = ibapi::util()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        XpbGuard ag{attach};
        for (const QString &p : AParams) {
            const qsizetype eq = p.indexOf(QLatin1Char('='));
            const QString name = (eq < 0 ? p : p.left(eq)).trimmed().toLower();
            const QByteArray value = (eq < 0 ? QString() : p.mid(eq + 1)).toUtf8();
            if (name == QLatin1String("user_name"))
                attach->insertString(&st, isc_spb_user_name, value.constData());
            else if (name == QLatin1String("password"))
                attach->insertString(&st, isc_spb_password, value.constData());
        }
        const std::vector<unsigned char> spb = buffer(attach, st);
        const QByteArray manager =
            (AHost.isEmpty() ? QStringLiteral("service_mgr") : AHost + QStringLiteral(":service_mgr")).toUtf8();
        svc = ibapi::provider()->attachServiceManager(&st, manager.constData(), unsigned(spb.size()), spb.data());
        // The embedded engine runs the action in a thread of this process,
        // which may outlive the action by a little.
        if (AHost.isEmpty()) {
            KeepEngineLoaded();
            console = std::make_unique<TConsoleCapture>();
        }

        IXpbBuilder *start = ibapi::util()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        XpbGuard sg{start};
        AStart(start, st);
        const std::vector<unsigned char> action = buffer(start, st);
        svc->start(&st, unsigned(action.size()), action.data());

        // The action's output, line by line, until it ends.
        const unsigned char items[] = {isc_info_svc_line};
        std::vector<unsigned char> out(16384);
        for (;;) {
            svc->query(&st, 0, nullptr, sizeof items, items, unsigned(out.size()), out.data());
            const unsigned char *p = out.data();
            if (*p != isc_info_svc_line)
                break;
            ++p;
            const int len = int(p[0]) | (int(p[1]) << 8);  // two bytes, low first
            p += 2;
            if (len == 0)
                break;
            const QString chunk = QString::fromUtf8(reinterpret_cast<const char *>(p), len);
            for (const QString &l : chunk.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                keepLine(l.trimmed());
        }
        // The output ends a little before the action does (its database
        // closed): wait for that, so that the file is whole and free when we
        // return.
        const unsigned char running[] = {isc_info_svc_running};
        for (int waited = 0; waited < 60000; waited += 20) {
            svc->query(&st, 0, nullptr, sizeof running, running, unsigned(out.size()), out.data());
            // The item, then its value in four bytes, low first.
            const bool still = out[0] == isc_info_svc_running && (out[1] | out[2] | out[3] | out[4]) != 0;
            if (!still)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        svc->detach(&st);
        svc = nullptr;
    } catch (const FbException &e) {
        if (console)
            console->Restore();
        if (svc) {
            Status st2;
            try {
                svc->detach(&st2);
            } catch (const FbException &) {
                svc->release();
            }
        }
        raiseFromStatus(AAction, e.getStatus(), lines);
    }
    const QString consoleText = console ? console->Restore() : QString();
    if (!consoleText.isEmpty())
        trouble << consoleText;
    if (!trouble.isEmpty() || !finished) {
        using C = EServiceError::Cause;
        const bool incomplete = consoleText.contains(QLatin1String("Backup incomplete"))
                                || trouble.join(QLatin1Char('\n')).contains(QLatin1String("Backup incomplete"))
                                || (trouble.isEmpty() && !finished);
        QString detail = trouble.join(QLatin1Char('\n'));
        if (!finished)
            detail = (lines.isEmpty() ? QStringLiteral("(no output)") : lines.join(QLatin1Char('\n')))
                     + (detail.isEmpty() ? QString() : QLatin1Char('\n') + detail);
        if (incomplete && AAction == TAction::Restore)
            throw EServiceError(C::Incomplete,
                                failedText(AAction)
                                    + QStringLiteral(": резервная копия неполная (файл обрезан или её создание было "
                                                     "прервано)."),
                                detail, {}, {});
        throw EServiceError(C::Other,
                            failedText(AAction)
                                + (finished ? QStringLiteral(": сервер базы данных сообщил об ошибке или "
                                                             "предупреждении.")
                                            : QStringLiteral(": сервер базы данных прервал работу до её конца.")),
                            detail, {}, {});
    }
}

}  // namespace

QString FileFailureReason(const std::vector<long> &ACodes, const std::vector<long> &AOsErrors,
                          const QString &AEngineText, EServiceError::Cause *ACause)
{
    using C = EServiceError::Cause;
    const auto os = [&](int AErrno) {
        return std::find(AOsErrors.begin(), AOsErrors.end(), long(AErrno)) != AOsErrors.end()
               || AEngineText.contains(systemText(AErrno), Qt::CaseInsensitive);
    };
    C cause = C::Other;
    QString reason;
    // The backup tool says so in words of its own when it writes the backup.
    if (os(ENOSPC) || os(EFBIG) || os(EDQUOT)
        || AEngineText.contains(QLatin1String("free disk space exhausted"), Qt::CaseInsensitive)) {
        cause = C::DiskFull;
        reason = QStringLiteral("на диске нет места (или превышен допустимый размер файла). Освободите место и "
                                "повторите.");
    } else if (os(EROFS)) {
        cause = C::ReadOnly;
        reason = QStringLiteral("файловая система смонтирована только для чтения.");
    } else if (os(EACCES) || os(EPERM)
               || AEngineText.contains(QLatin1String("read-write access to database"), Qt::CaseInsensitive)
               || hasCode(ACodes, isc_read_only_database)) {
        cause = C::ReadOnly;
        reason = QStringLiteral("нет прав на запись в файл или его папку (права доступа к файлу, а не пользователя "
                                "базы данных).");
    } else if (os(EEXIST)) {
        cause = C::Exists;
        reason = QStringLiteral("файл уже существует.");
    } else if (os(ENOENT)) {
        cause = C::NotFound;
        reason = QStringLiteral("файл или папка не найдены.");
    }
    if (ACause)
        *ACause = cause;
    return reason;
}

void BackupDatabase(const QString &ADatabase, const QStringList &AParams, const QString &AFile, const TServiceLog &ALog)
{
    const TWhere w = where(ADatabase);
    const QByteArray db = w.Path.toUtf8(), file = AFile.toUtf8();
    runService(
        TAction::Backup, w.Host, AParams,
        [&](IXpbBuilder *b, Status &st) {
            b->insertTag(&st, isc_action_svc_backup);
            b->insertString(&st, isc_spb_dbname, db.constData());
            b->insertString(&st, isc_spb_bkp_file, file.constData());
            b->insertTag(&st, isc_spb_verbose);
        },
        QStringLiteral("closing file, committing, and finishing"), ALog);
}

void RestoreDatabase(const QString &AFile, const QString &ADatabase, const QStringList &AParams, bool AReplace,
                     const TServiceLog &ALog)
{
    const TWhere w = where(ADatabase);
    const QByteArray db = w.Path.toUtf8(), file = AFile.toUtf8();
    runService(
        TAction::Restore, w.Host, AParams,
        [&](IXpbBuilder *b, Status &st) {
            b->insertTag(&st, isc_action_svc_restore);
            b->insertString(&st, isc_spb_bkp_file, file.constData());
            b->insertString(&st, isc_spb_dbname, db.constData());
            b->insertInt(&st, isc_spb_options, AReplace ? isc_spb_res_replace : isc_spb_res_create);
            b->insertTag(&st, isc_spb_verbose);
        },
        QStringLiteral("finishing, closing, and going home"), ALog);
}
