#include "services.h"

#include "engine.h"
#include "ibsql.h"

#include <firebird/Interface.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace Firebird;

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
    if (colon <= 0 || ADatabase.startsWith(QLatin1Char('/')))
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

// Runs one service action on the service manager of AHOST's engine (the
// embedded one when empty) and waits for it to end, handing each line it
// writes to ALOG.
void runService(const QString &AHost, const QStringList &AParams,
                const std::function<void(IXpbBuilder *, Status &)> &AStart, const TServiceLog &ALog)
{
    Status st;
    IService *svc = nullptr;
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
        if (AHost.isEmpty())
            KeepEngineLoaded();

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
            if (ALog)
                ALog(QString::fromUtf8(reinterpret_cast<const char *>(p), len));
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
        if (svc) {
            Status st2;
            try {
                svc->detach(&st2);
            } catch (const FbException &) {
                svc->release();
            }
        }
        ibapi::raise(e, true);
    }
}

}  // namespace

void BackupDatabase(const QString &ADatabase, const QStringList &AParams, const QString &AFile, const TServiceLog &ALog)
{
    const TWhere w = where(ADatabase);
    const QByteArray db = w.Path.toUtf8(), file = AFile.toUtf8();
    runService(
        w.Host, AParams,
        [&](IXpbBuilder *b, Status &st) {
            b->insertTag(&st, isc_action_svc_backup);
            b->insertString(&st, isc_spb_dbname, db.constData());
            b->insertString(&st, isc_spb_bkp_file, file.constData());
            b->insertTag(&st, isc_spb_verbose);
        },
        ALog);
}

void RestoreDatabase(const QString &AFile, const QString &ADatabase, const QStringList &AParams, bool AReplace,
                     const TServiceLog &ALog)
{
    const TWhere w = where(ADatabase);
    const QByteArray db = w.Path.toUtf8(), file = AFile.toUtf8();
    runService(
        w.Host, AParams,
        [&](IXpbBuilder *b, Status &st) {
            b->insertTag(&st, isc_action_svc_restore);
            b->insertString(&st, isc_spb_bkp_file, file.constData());
            b->insertString(&st, isc_spb_dbname, db.constData());
            b->insertInt(&st, isc_spb_options, AReplace ? isc_spb_res_replace : isc_spb_res_create);
            b->insertTag(&st, isc_spb_verbose);
        },
        ALog);
}
