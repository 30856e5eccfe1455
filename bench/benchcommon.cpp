/*
 * Helpers the benchmark programs share: a steady-clock timer, the process's memory figures, a
 * median and the databases they measure. ensureDb creates a database only when its file is
 * missing. session opens one through the access layer and makes it the global DB. rawFetch opens
 * its own attachment through the client library, so its time includes none of the access layer.
 */
#include "benchcommon.h"

#include "catalogue/objlist.h"
#include "dbcreate/dbcreate.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Takes the first space-separated word after KEY on its line, so "VmHWM:   52340 kB" gives 52340;
// -1 when the file cannot be opened or no line matches.
long procStatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(strlen(key))).trimmed().split(' ').front().toLong();
    return -1;
}

// V is taken by value, so the caller's order is kept; with an even count the upper middle value is
// returned, so {1, 2, 3, 4} gives 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QStringList params() { return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("lc_ctype=UTF8")}; }

void ensureDb(const QString &path, bool demo, int rows)
{
    // An existing file is reused as it stands, whatever DEMO and ROWS are now.
    if (QFile::exists(path))
        return;
    say("  creating %s ...\n", qPrintable(path));
    TCreateDbOptions o;
    o.DatabaseName = path;
    o.Params = params();
    o.Demo = demo;
    o.BulkRows = rows;
    CreateVelmarixDatabase(o);
}

// A session on PATH, the catalogue not loaded.
std::unique_ptr<TDB> session(const QString &path)
{
    auto db = std::make_unique<TDB>();
    InstallCatalogue(*db);
    // The global points at this session from here on; callers clear it after releasing the
    // session.
    DB = db.get();
    // The process id in the name keeps runs at the same time apart; each call rewrites the file.
    const QString ini =
        QDir::temp().filePath(QStringLiteral("velmarix-bench-%1.ini").arg(QCoreApplication::applicationPid()));
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write("[DataBase]\nDataBaseName=" + path.toUtf8() + "\nuser_name=SYSDBA\n");
    f.close();
    db->IniFileName = ini;
    db->Connect();
    return db;
}

const char *kClientSelect = "select CLIENT_ID, CLIENT_NAME, CLIENT_INN, CLIENT_CITY from CLIENT";

// 1. Plain fetch through the client library, nothing decoded.
double rawFetch(const QString &path, long &rows, const char *select)
{
    using namespace Firebird;
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IUtil *util = master->getUtilInterface();
    IXpbBuilder *dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
    IAttachment *att = master->getDispatcher()->attachDatabase(&st, path.toUtf8().constData(),
                                                               dpb->getBufferLength(&st), dpb->getBuffer(&st));
    dpb->dispose();
    IXpbBuilder *tpb = util->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    tpb->insertTag(&st, isc_tpb_read);
    tpb->insertTag(&st, isc_tpb_read_committed);
    tpb->insertTag(&st, isc_tpb_rec_version);
    ITransaction *tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    tpb->dispose();
    // The clock starts after attach and transaction start, so the time covers prepare, open and
    // fetch only.
    const auto t0 = Clock::now();
    IStatement *stmt = att->prepare(&st, tra, 0, select ? select : kClientSelect, SQL_DIALECT_V6,
                                    IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata *meta = stmt->getOutputMetadata(&st);
    std::vector<unsigned char> buf(meta->getMessageLength(&st));
    IResultSet *rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
    rows = 0;
    // Each row lands in BUF in its message layout and stays undecoded; the loop ends at the first
    // status other than a fetched row.
    while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK)
        ++rows;
    const double s = secondsSince(t0);
    rs->close(&st);
    meta->release();
    stmt->free(&st);
    tra->commit(&st);
    att->detach(&st);
    st.dispose();
    return s;
}

TBenchArgs ParseBenchArgs(const QStringList &AArgs)
{
    TBenchArgs a;
    // Starts past the program name and reads a flag only when a value follows it, so a trailing
    // flag alone is ignored; any other word is skipped.
    for (int i = 1; i + 1 < AArgs.size(); ++i) {
        if (AArgs[i] == QLatin1String("--data"))
            a.Dir = AArgs[++i];
        else if (AArgs[i] == QLatin1String("--rows"))
            a.Rows = AArgs[++i].toInt();
    }
    QDir().mkpath(a.Dir);
    return a;
}
