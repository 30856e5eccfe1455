// Measures the table window's grid on the offscreen platform next to the
// engine's own fetch of the same rows, and prints each figure with its
// baseline from the same run.
//
//   velmarix_gridbench [--data DIR] [--rows N]
//
// DIR holds the databases (the same as velmarix_bench's): N client rows
// and 1,000; missing ones are created first.

#include "benchcommon.h"

#include "catalogue/objlist.h"
#include "db/dbguard.h"
#include "db/engine.h"
#include "db/rowstore.h"
#include "layout/tbl.h"
#include "ui/data/wintbl.h"

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace {

// The table window of the clients on a shown host, as a user would have
// it, on a session of PATH as the administrator.
struct TGridRun {
    explicit TGridRun(const QString &path)
    {
        db = session(path);
        db->Init();
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText(QStringLiteral("select USR_ID from USR where USR_LOGIN = 'admin'"));
        q->ExecQuery();
        db->CurrentUserId = q->Fields(0).AsInteger();
        db->CurrentUserAdmin = true;
        q->Close();
        host = std::make_unique<QWidget>();
        host->resize(1000, 700);
        new QVBoxLayout(host.get());
        t = std::make_unique<TWinTbl>(host.get(), host.get());
        t->InitByUser(db->ObjList->GetObjByTable(QStringLiteral("CLIENT")), nullptr, db->CurrentUserId, true);
        host->show();
        QApplication::processEvents();
    }
    ~TGridRun()
    {
        t.reset();
        host.reset();
        db.reset();
        DB = nullptr;
    }
    int column(const char *field) const
    {
        const auto &cols = t->vt->Model()->Columns();
        for (int c = 0; c < int(cols.size()); ++c)
            if (static_cast<const TTblTree *>(cols[size_t(c)].Tag)->Fld()->Field() == QLatin1String(field))
                return c;
        return -1;
    }
    // Seconds until the first screen shows.
    double open()
    {
        t->Close();
        const auto t0 = Clock::now();
        t->Open();
        QApplication::processEvents();
        return secondsSince(t0);
    }
    std::unique_ptr<TDB> db;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<TWinTbl> t;
};

// The bytes of the rows' values as the engine holds them: numbers at their
// width, text as its UTF-8 bytes.
double rawBytes(const TRowStore &ARows)
{
    double n = 0;
    for (int r = 0; r < ARows.Count(); ++r)
        for (const Variant &v : ARows.Row(r))
            switch (v.type()) {
            case Variant::Type::Int: n += v.intValue() == qint32(v.intValue()) ? 4 : 8; break;
            case Variant::Type::String: n += v.stringValue().toUtf8().size(); break;
            case Variant::Type::Date: n += v.dateValue().hasTime() ? 8 : 4; break;
            case Variant::Type::Bool: n += 1; break;
            case Variant::Type::Float:
            case Variant::Type::Decimal: n += 8; break;
            default: break;
            }
    return n;
}

double repaintMs(TWinTbl &t)
{
    std::vector<double> v;
    for (int i = 0; i < 15; ++i) {
        const auto t0 = Clock::now();
        t.vt->viewport()->repaint();
        v.push_back(secondsSince(t0) * 1000);
    }
    return median(v);
}

// The select of the window with its values bound, through the engine.
double rawOfWindow(const QString &path, TWinTbl &t, long &rows)
{
    const QByteArray sql = t.IBSQLSelect->Text().toUtf8();
    return rawFetch(path, rows, sql.constData());
}

}  // namespace

int main(int argc, char **argv)
{
    TEngineShutdown engine;  // the last to go, after every connection
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const TBenchArgs a = ParseBenchArgs(app.arguments());
    const QString dir = a.Dir;
    const int rows = a.Rows;
    const QString big = QDir(dir).absoluteFilePath(QStringLiteral("clients-%1.fdb").arg(rows));
    const QString small = QDir(dir).absoluteFilePath(QStringLiteral("clients-1000.fdb"));
    try {
        say("Velmarix grid benchmarks (%d cores, offscreen)\n", QThread::idealThreadCount());
        ensureDb(big, true, rows);
        ensureDb(small, true, 1000);
        TGridRun g(big);
        g.open();
        if (!g.t->IBSQLSelect->ParamNames().isEmpty())
            say("  note: the window's select takes parameters; the raw baseline runs it with none bound\n");

        // 1. Reading every row.
        long raw = 0;
        rawOfWindow(big, *g.t, raw);  // warm the file cache
        double rawS = 1e9, readS = 1e9;
        for (int pass = 0; pass < 2; ++pass) {
            rawS = std::min(rawS, rawOfWindow(big, *g.t, raw));
            g.open();
            const auto t0 = Clock::now();
            g.t->GotoEnd();
            readS = std::min(readS, secondsSince(t0));
        }
        say("\n1. raw fetch of the window's select %9.3f s  (%ld rows)\n", rawS, raw);
        say("   read all through the model        %9.3f s  (%d rows)  ratio %.2f  target <= 1.5  %s\n", readS,
            g.t->Count(), readS / rawS, readS / rawS <= 1.5 ? "met" : "MISSED");

        // 2. Memory of the rows held.
        const double held = double(g.t->Rows().HeldBytes()), data = rawBytes(g.t->Rows());
        say("2. rows held by the model           %9.1f bytes a row; their raw column bytes %.1f; ratio %.2f  target "
            "<= 1.5  %s\n",
            held / g.t->Count(), data / g.t->Count(), held / data, held / data <= 1.5 ? "met" : "MISSED");

        // 3. Repaint in the middle of all rows against a small table.
        g.t->vt->SetFocusedRow(g.t->Count() / 2);
        QApplication::processEvents();
        const double bigPaint = repaintMs(*g.t);
        double smallPaint = 0;
        {
            TGridRun s(small);
            s.open();
            s.t->GotoEnd();
            s.t->vt->SetFocusedRow(s.t->Count() / 2);
            QApplication::processEvents();
            smallPaint = repaintMs(*s.t);
        }
        DB = g.db.get();  // back to the large session
        say("3. repaint, middle of %d rows %9.3f ms; of 1,000 rows %.3f ms; ratio %.2f  target <= 1.5  %s\n",
            g.t->Count(), bigPaint, smallPaint, bigPaint / smallPaint, bigPaint / smallPaint <= 1.5 ? "met" : "MISSED");

        // 4. First screens: unsorted, sorted by the name (indexed here),
        // by the city (no index).
        {
            std::unique_ptr<TIBSQL> q(g.db->CreateIBSQLC());
            TWriteTransaction tr;
            // An index gives a sorted first screen only when it holds the
            // column and then the key, in the direction of the sort.
            const struct {
                const char *name, *create;
            } indexes[] = {
                {"BENCH_CLIENT_NAME_KEY", "create index BENCH_CLIENT_NAME_KEY on CLIENT (CLIENT_NAME, CLIENT_ID)"},
                {"BENCH_CLIENT_NAME_KEY_DESC",
                 "create descending index BENCH_CLIENT_NAME_KEY_DESC on CLIENT (CLIENT_NAME, CLIENT_ID)"},
            };
            for (const auto &ix : indexes) {
                q->SetText(QStringLiteral("select count(*) from RDB$INDICES where RDB$INDEX_NAME = '%1'")
                               .arg(QLatin1String(ix.name)));
                q->ExecQuery();
                const bool has = q->Fields(0).AsInteger() > 0;
                q->Close();
                if (!has) {
                    q->SetText(QString::fromLatin1(ix.create));
                    q->ExecQuery();
                }
            }
            tr.Commit();
        }
        std::vector<double> plain, byName, byNameDesc, byCity;
        const int name = g.column("CLIENT_NAME"), city = g.column("CLIENT_CITY");
        for (int pass = 0; pass < 3; ++pass) {
            plain.push_back(g.open());
            g.t->SortBy(name);
            byName.push_back(g.open());
            g.t->SortBy(name);
            byNameDesc.push_back(g.open());
            g.t->SortBy(name);
            g.t->SortBy(city);
            byCity.push_back(g.open());
            g.t->SortBy(city);
            g.t->SortBy(city);
        }
        const double p = median(plain), n = median(byName), nd = median(byNameDesc), c = median(byCity);
        say("4. first screen, unsorted            %9.3f ms\n", p * 1000);
        say("   sorted by an indexed column       %9.3f ms  ratio %.2f  target <= 2  %s\n", n * 1000, n / p,
            n / p <= 2 ? "met" : "MISSED");
        say("   the same, descending              %9.3f ms  ratio %.2f  target <= 2  %s\n", nd * 1000, nd / p,
            nd / p <= 2 ? "met" : "MISSED");
        say("   sorted by an unindexed column     %9.3f ms  (raw fetch of all rows %.3f s)\n", c * 1000, rawS);

        // 5. A search whose only match is near the end.
        std::unique_ptr<TIBSQL> q(g.db->CreateIBSQLS());
        q->SetText(QStringLiteral("select first 1 CLIENT_NAME from CLIENT order by CLIENT_ID desc"));
        q->ExecQuery();
        const QString needle = q->Fields(0).AsString();
        q->Close();
        g.t->SetSearchText(needle);
        const double found = g.open();
        say("5. search matching near the end     %9.3f ms  first screen, %d rows  (raw fetch of all rows %.3f s)\n",
            found * 1000, g.t->Count(), rawS);
        g.t->SetSearchText(QString());

        // 6. Export of every row.
        g.open();
        const QString csv = QDir(dir).absoluteFilePath(QStringLiteral("export.csv"));
        const QString xlsx = QDir(dir).absoluteFilePath(QStringLiteral("export.xlsx"));
        auto t0 = Clock::now();
        g.t->ExportTo(csv);
        const double csvS = secondsSince(t0);
        t0 = Clock::now();
        g.t->ExportTo(xlsx);
        const double xlsxS = secondsSince(t0);
        say("6. export to CSV                    %9.0f rows/s  (raw fetch %.0f rows/s)\n", raw / csvS, raw / rawS);
        say("   export to XLSX                   %9.0f rows/s\n", raw / xlsxS);
        QFile::remove(csv);
        QFile::remove(xlsx);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(ExceptionFullText(e)));
        return 1;
    }
    return 0;
}
