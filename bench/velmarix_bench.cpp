// Measures the core next to the database engine itself and prints every
// figure with its baseline from the same run.
//
//   velmarix_bench [--data DIR] [--rows N]
//
// DIR holds the databases the run needs; missing ones are created first
// (a demo database, one with N client rows, one with 1,000, and a demo
// database with a generated catalogue of 300 objects of 20 fields).

#include "catalogue/objlist.h"
#include "config/atrfld.h"
#include "config/atrobj.h"
#include "config/fldedit.h"
#include "config/objedit.h"
#include "db/engine.h"
#include "db/schema.h"
#include "db/tdb.h"
#include "dbcreate/dbcreate.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "sql/tsql.h"

#include "benchcommon.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

// Makes the id of the USR row whose login is admin the session's current user, so later layout
// loads and record operations run under that id.
void actAsAdmin(TDB &db)
{
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLS());
    q->SetText(QStringLiteral("select USR_ID from USR where USR_LOGIN = 'admin'"));
    q->ExecQuery();
    db.CurrentUserId = q->Fields(0).AsInteger();
    q->Close();
}

// Adds OBJECTS objects of FIELDS fields each (tables, columns, foreign keys
// and their catalogue rows) to the database of a session.
void generateCatalogue(TDB &db, int objects, int fields)
{
    // Each object takes two transactions. The first creates the table and its columns and is
    // committed. The second then inserts the catalogue rows and foreign keys that refer to them.
    TRowWriter w(db);
    // Looks up the id of the reference row with the given SID in TABLE, so catalogue rows carry
    // the codes this database holds rather than fixed numbers.
    auto code = [&](const char *table, const char *sid) {
        std::unique_ptr<TIBSQL> q(db.CreateIBSQLS());
        q->SetText(QStringLiteral("select %1_ID from %1 where %1_SID = :S").arg(QLatin1String(table)));
        q->SetParam(QStringLiteral("S"), QString::fromLatin1(sid));
        q->ExecQuery();
        const Variant v = q->Fields(0).Value();
        q->Close();
        return v;
    };
    const Variant ftPKc = code("FLDTYPE", "PK"), ftStr = code("FLDTYPE", "String"), ftFKc = code("FLDTYPE", "FK"),
                  ftIntc = code("FLDTYPE", "Integ"), ftNum = code("FLDTYPE", "Num182"), ftDt = code("FLDTYPE", "Date"),
                  ftBool = code("FLDTYPE", "Boolean"), noAction = code("FKRULE", "NoAction");
    // KINDS and KINDCODES are parallel: index k % 6 picks a column type and its FLDTYPE code. With
    // 20 fields, columns 5, 11 and 17 become foreign keys.
    const TFldType kinds[] = {ftString, ftInt, ftNum182, ftDate, ftBoolean, ftFK};
    const Variant kindCodes[] = {ftStr, ftIntc, ftNum, ftDt, ftBool, ftFKc};
    int prevObjId = 0, prevPkFld = 0;
    QString prevTable;
    for (int i = 0; i < objects; ++i) {
        // Padded to three digits, so object 7 gets table BX007 and primary key BX007_ID.
        const QString table = QStringLiteral("BX%1").arg(i, 3, 10, QLatin1Char('0'));
        const QString pk = table + QStringLiteral("_ID");
        db.StartTransaction();
        CreateTable(db, table, pk);
        for (int k = 1; k < fields; ++k) {
            TFldType t = kinds[k % 6];
            // The first object has no earlier table to point at, so its foreign-key columns are
            // made integers.
            if (t == ftFK && prevTable.isEmpty())
                t = ftInt;
            CreateField(db, table, QStringLiteral("%1_F%2").arg(table).arg(k), false, false, t, 50, {}, {}, {}, {});
        }
        db.CommitTransaction();

        db.StartTransaction();
        // Catalogue row of the object as a plain table: no tree, not a system or reference object.
        const int objId = w.Insert(QStringLiteral("OBJ"), {{"OBJ_TABLE", table},
                                                           {"OBJ_CAPT", QStringLiteral("Объект %1").arg(i)},
                                                           {"OBJ_CAPT2", QStringLiteral("Объекты %1").arg(i)},
                                                           {"OBJ_META", 0},
                                                           {"OBJ_REF", 0},
                                                           {"OBJ_SYS", 0},
                                                           {"OBJ_HASTREE", 0},
                                                           {"OBJ_TREE", 0}});
        auto fld = [&](const QString &field, const Variant &type, const QString &capt) {
            return w.Insert(QStringLiteral("FLD"), {{"OBJ_ID", objId},
                                                    {"FLD_FIELD", field},
                                                    {"FLDTYPE_ID", type},
                                                    {"FLD_SIZE", 50},
                                                    {"FLD_NOTNULL", 0},
                                                    {"FLD_CAPT", capt},
                                                    {"FLD_VIRT", 0},
                                                    {"FLD_SYS", 0},
                                                    {"FLD_HASFRML", 0},
                                                    {"FLD_DEF0", 0},
                                                    {"FLD_ROADDACC", 0},
                                                    {"FLD_ROEDTACC", 0},
                                                    {"FLD_META", 0},
                                                    {"FLD_ACC", 0}});
        };
        const int pkFld = fld(pk, ftPKc, QStringLiteral("Код"));
        for (int k = 1; k < fields; ++k) {
            int kind = k % 6;
            // Repeats the choice made when the columns were created, index 1 being the integer
            // kind, so each FLD row matches its column's type.
            if (kinds[kind] == ftFK && prevTable.isEmpty())
                kind = 1;
            const QString field = QStringLiteral("%1_F%2").arg(table).arg(k);
            const int fid = fld(field, kindCodes[kind], QStringLiteral("Поле %1").arg(k));
            if (kinds[kind] == ftFK) {
                // The key points from this column to the primary key of the table made in the
                // previous iteration, chaining each object after the first to the one before it.
                CreateFK(db, table, prevTable, field, prevTable + QStringLiteral("_ID"), fkNoAction);
                // The DEP row ties the previous object to this field; its SID joins table and
                // column number, e.g. BX004_5.
                w.Insert(QStringLiteral("DEP"), {{"DEP_SID", QStringLiteral("%1_%2").arg(table).arg(k)},
                                                 {"DEP_CAPT", QStringLiteral("Связь %1").arg(k)},
                                                 {"OBJ_ID", prevObjId},
                                                 {"FLD_ID", fid},
                                                 {"FKRULE_ID", noAction},
                                                 {"DEP_MAIN", 0},
                                                 {"DEP_DET", 0},
                                                 {"DEP_DELTR", 0},
                                                 {"DEP_SYS", 0}});
            }
        }
        db.CommitTransaction();
        // Kept for the next object's foreign keys.
        prevObjId = objId;
        prevPkFld = pkFld;
        prevTable = table;
    }
    (void)prevPkFld;
}

// 2. The same rows through the access layer, kept as rows of values.
double layerFetch(const QString &path, long &rows, long &peakKbDelta)
{
    // The session is opened before the clock and the memory baseline, so connecting counts in
    // neither.
    auto db = session(path);
    std::vector<VariantList> held;
    // VmHWM is the process's peak resident size, so the delta shows only growth above any earlier
    // peak. For this reason main keeps the largest delta of its passes.
    const long hwm0 = procStatusKb("VmHWM:");
    const auto t0 = Clock::now();
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    q->SetText(QString::fromLatin1(kClientSelect));
    q->ExecQuery();
    while (!q->Eof()) {
        // Every row is kept so that the memory figure covers all held values, not one row at a
        // time.
        held.push_back(q->Row());
        q->Next();
    }
    const double s = secondsSince(t0);
    rows = long(held.size());
    peakKbDelta = procStatusKb("VmHWM:") - hwm0;
    // The query goes before its session, and the global is cleared once the session is gone.
    q.reset();
    db.reset();
    DB = nullptr;
    return s;
}

struct LoadFigures {
    double seconds;
    long statements, prepares;
    int objects;
};

LoadFigures catalogueLoad(const QString &path)
{
    auto db = session(path);
    std::vector<double> times;
    long stmts = 0, preps = 0;
    // Five loads on one connection. The statement and prepare counts are those of the last load,
    // and the time is the median, the third fastest.
    for (int i = 0; i < 5; ++i) {
        const long e0 = TIBSQL::ExecutedCount(), p0 = TIBSQL::PreparedCount();
        const auto t0 = Clock::now();
        db->Init();
        times.push_back(secondsSince(t0));
        stmts = TIBSQL::ExecutedCount() - e0;
        preps = TIBSQL::PreparedCount() - p0;
        // The last load stays in place so its object count can be read.
        if (i < 4)
            db->Deinit();
    }
    const int n = db->ObjList->Count();
    db->Deinit();
    db.reset();
    DB = nullptr;
    return {median(times), stmts, preps, n};
}

// First row of a table window's select (layout, access joins) on CLIENT.
double firstRow(const QString &path)
{
    auto db = session(path);
    db->Init();
    actAsAdmin(*db);
    TObj *client = db->ObjList->GetObjByTable(QStringLiteral("CLIENT"));
    std::vector<double> times;
    // Seven rounds, each rebuilding access data, the user's layout and the select. Only setting
    // the text, binding and executing until a row is there are timed. The median is the fourth
    // fastest round.
    for (int i = 0; i < 7; ++i) {
        client->ReadAcc();
        TTbl tbl;
        tbl.LoadByUser(client, nullptr, db->CurrentUserId, true);
        TSQL sql;
        sql.SetObj(client);
        sql.AddTbl(&tbl);
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        const auto t0 = Clock::now();
        q->SetText(sql.GetSelectSQL());
        sql.SetParams(*q);
        q->ExecQuery();
        // An empty table would time a query that produced no first row, so the run stops with an
        // error.
        if (q->Eof())
            throw std::runtime_error("no rows");
        times.push_back(secondsSince(t0));
        q->Close();
    }
    db->Deinit();
    db.reset();
    DB = nullptr;
    return median(times);
}

void recordOps(const QString &path, double &openMs, double &postMs, double &postOnlyMs)
{
    auto db = session(path);
    db->Init();
    actAsAdmin(*db);
    TObj *deal = db->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    std::vector<int> ids;
    {
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText(QStringLiteral("select DEAL_ID from DEAL"));
        q->ExecQuery();
        while (!q->Eof()) {
            ids.push_back(q->Fields(0).AsInteger());
            q->Next();
        }
    }
    const int rounds = 200;
    // A load before the clock, so first-time costs of the DEAL object fall outside the measured
    // rounds.
    TAtr warm;
    warm.SetObj(deal);
    // Every item is marked for the card so that all of them take part in the load.
    for (int i = 0; i < warm.Count(); ++i)
        warm[i]->ForCard = true;
    warm.SetRecId(ids.front());

    auto t0 = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        TAtr a;
        a.SetObj(deal);
        for (int i = 0; i < a.Count(); ++i)
            a[i]->ForCard = true;
        // Cycles through the deal ids: with 200 rounds and 50 deals, each deal is loaded four
        // times.
        a.SetRecId(ids[size_t(r) % ids.size()]);
    }
    openMs = secondsSince(t0) * 1000.0 / rounds;

    TAtr a;
    a.SetObj(deal);
    for (int i = 0; i < a.Count(); ++i)
        a[i]->ForCard = true;
    a.SetRecId(ids.front());
    t0 = Clock::now();
    double inPost = 0;
    for (int r = 0; r < rounds; ++r) {
        // A different note each round, e.g. Замер 7, so every Post has a changed value to write.
        a.GetByField(QStringLiteral("DEAL_NOTE"))->SetValue(QStringLiteral("Замер %1").arg(r));
        db->StartTransaction();
        // Only Post is inside this timer. postMs also covers setting the value, starting the
        // transaction and the commit.
        const auto p0 = Clock::now();
        a.Post();
        inPost += secondsSince(p0);
        db->CommitTransaction();
        // Cleared after the commit so the next round starts from an unmodified record.
        a.SetModifiedFalse();
    }
    postMs = secondsSince(t0) * 1000.0 / rounds;
    postOnlyMs = inPost * 1000.0 / rounds;
    db->Deinit();
    db.reset();
    DB = nullptr;
}

}  // namespace

// 7. The configurator's changes on a table of N rows, each next to a raw
// fetch of the rows it touches. Runs on a copy of the N-row database: a
// field added to the clients; a detail object of the clients with one row
// per client, and a sum field over it on the clients; the clients made
// hierarchical (every row put into the root).
struct ConfigFigures {
    // Row counts of the client and detail tables as the raw fetches report them.
    long clients = 0, details = 0;
    // All in seconds: the two fetch baselines, then each change and the filling of existing rows
    // that follows it.
    double fetchClients = 0, fetchDetails = 0, addField = 0, addSum = 0, sums = 0, hierarchy = 0, root = 0;
};

ConfigFigures configuratorChanges(const QString &big)
{
    ConfigFigures r;
    // Works on a copy beside the large database. An older copy is removed first because
    // QFile::copy does not overwrite, and this copy is removed at the end.
    const QString path = big + QStringLiteral(".config.fdb");
    QFile::remove(path);
    if (!QFile::copy(big, path))
        throw std::runtime_error("cannot copy the database");
    // Owner read and write, so the engine can change the copy whatever permissions the original
    // carried.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The first fetch warms the file cache; the second is the baseline.
    rawFetch(path, r.clients);
    r.fetchClients = rawFetch(path, r.clients);
    {
        auto db = session(path);
        db->Init();
        actAsAdmin(*db);
        TObj *clients = db->ObjList->GetObjByTable(QStringLiteral("CLIENT"));
        TObj *fldObj = db->ObjList->GetObjByTable(QStringLiteral("FLD"));
        TObjLink *objFld =
            db->ObjList->GetObjByTable(QStringLiteral("OBJ"))->ChildList.GetByChiObjTable(QStringLiteral("FLD"));
        // Turned on for the configurator changes below and off again before Deinit.
        DevMode = true;
        // Builds an unsaved FLD row for object O through the OBJ-to-FLD link, with type T and
        // COLUMN as both its caption and its column name.
        auto field = [&](TObj *o, TFldType t, const QString &column) {
            auto a = std::make_unique<TAtrFld>();
            a->SetObj(fldObj);
            a->SetDefaultValues(objFld, o->Id());
            a->Item("FLDTYPE_ID")->SetValue(db->FldTypeToCode(t));
            a->Item("FLD_CAPT")->SetValue(column);
            a->Item("FLD_FIELD")->SetValue(column);
            return a;
        };

        auto t0 = Clock::now();
        // The whole PostFld of the new number field on the existing clients is timed.
        PostFld(*field(clients, ftNum182, QStringLiteral("CLIENT_LIMIT")));
        r.addField = secondsSince(t0);

        // The detail object and its rows, not timed.
        auto visit = std::make_unique<TAtrObj>();
        visit->SetObj(db->ObjList->GetObjByTable(QStringLiteral("OBJ")));
        visit->SetDefaultValues();
        visit->GetByField(QStringLiteral("OBJ_CAPT"))->SetValue(QStringLiteral("Визит"));
        visit->GetByField(QStringLiteral("OBJ_TABLE"))->SetValue(QStringLiteral("VISIT"));
        TObj *visits = PostObj(*visit);
        auto link = field(visits, ftFK, QStringLiteral("CLIENT_ID"));
        link->Item("OBJ_ID_V")->SetValue(clients->Id());
        link->Item("FLD_FIELD")->SetValue(QStringLiteral("CLIENT_ID"));
        TFld *linkFld = PostFld(*link);
        TFld *amount = PostFld(*field(visits, ftNum182, QStringLiteral("VISIT_SUM")));
        db->StartTransaction();
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLC());
        // Adds one visit per client, keyed by the client's own id. VISIT_SUM is the id's last
        // three digits over 100, so client 123456 gets 4.56.
        q->SetText(QStringLiteral("insert into VISIT (VISIT_ID, CLIENT_ID, VISIT_SUM) "
                                  "select CLIENT_ID, CLIENT_ID, mod(CLIENT_ID, 1000) / 100.0 from CLIENT"));
        q->ExecQuery();
        db->CommitTransaction();
        // Fetched twice, the first to warm the cache; the second's time and count are kept.
        r.fetchDetails = rawFetch(path, r.details, "select VISIT_ID, CLIENT_ID, VISIT_SUM from VISIT");
        r.fetchDetails = rawFetch(path, r.details, "select VISIT_ID, CLIENT_ID, VISIT_SUM from VISIT");

        auto sum = field(clients, ftNum182, QStringLiteral("CLIENT_VISITS"));
        // The sum runs over the clients' child link made by LINKFLD and adds up VISIT_SUM.
        sum->Item("DEP_ID_AGR")->SetValue(clients->ChildList.GetByFld(linkFld)->Id());
        sum->Item("FLD_ID_AGR")->SetValue(amount->Id());
        t0 = Clock::now();
        TFld *sumFld = PostFld(*sum);
        r.addSum = secondsSince(t0);
        t0 = Clock::now();
        // Filling in the sums of the existing clients is timed apart from creating the field.
        RecomputeSumFld(*sumFld);
        r.sums = secondsSince(t0);

        auto tree = std::make_unique<TAtrObj>();
        tree->SetObj(db->ObjList->GetObjByTable(QStringLiteral("OBJ")));
        // Reopens the OBJ row of the clients themselves and sets its tree flag.
        tree->SetRecId(clients->Id());
        tree->GetByField(QStringLiteral("OBJ_HASTREE"))->SetValue(true);
        t0 = Clock::now();
        PostObj(*tree);
        r.hierarchy = secondsSince(t0);
        t0 = Clock::now();
        // Timed apart from the change itself: placing the existing rows into the root.
        CompleteHierarchy(*clients);
        r.root = secondsSince(t0);
        DevMode = false;
        db->Deinit();
    }
    // The session ended with the block, so the global is cleared and the copy deleted.
    DB = nullptr;
    QFile::remove(path);
    return r;
}

int main(int argc, char **argv)
{
    TEngineShutdown engine;  // the last to go, after every connection
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale::c());
    const TBenchArgs a = ParseBenchArgs(app.arguments());
    const QString dir = a.Dir;
    const int rows = a.Rows;
    // File names follow the row counts, so a different --rows makes its own large database while
    // the demo and small ones are shared.
    const QString demo = QDir(dir).absoluteFilePath(QStringLiteral("demo.fdb"));
    const QString big = QDir(dir).absoluteFilePath(QStringLiteral("clients-%1.fdb").arg(rows));
    const QString small = QDir(dir).absoluteFilePath(QStringLiteral("clients-1000.fdb"));
    const QString wide = QDir(dir).absoluteFilePath(QStringLiteral("catalogue-300x20.fdb"));
    try {
        say("Velmarix benchmarks (%d cores)\n", QThread::idealThreadCount());
        ensureDb(demo, true, 0);
        ensureDb(big, true, rows);
        ensureDb(small, true, 1000);
        // Built under a temporary name and renamed only after generation, so the final name never
        // holds a half-generated catalogue.
        if (!QFile::exists(wide)) {
            ensureDb(wide + QStringLiteral(".tmp"), true, 0);
            auto db = session(wide + QStringLiteral(".tmp"));
            say("  generating 300 objects of 20 fields ...\n");
            generateCatalogue(*db, 300, 20);
            db.reset();
            DB = nullptr;
            QFile::rename(wide + QStringLiteral(".tmp"), wide);
        }

        long rawRows = 0, rows2 = 0, peakKb = 0;
        // Warm the file cache first so that every pass reads from memory;
        // then the best of three passes of each, taken in turn.
        rawFetch(big, rawRows);
        // Start far above any real time so that the first pass always replaces them.
        double raw = 1e9, layer = 1e9;
        // Raw and layer passes alternate so that both see the same cache state, and each keeps its
        // fastest pass.
        for (int pass = 0; pass < 3; ++pass) {
            raw = std::min(raw, rawFetch(big, rawRows));
            long kb = 0;
            layer = std::min(layer, layerFetch(big, rows2, kb));
            peakKb = std::max(peakKb, kb);
        }
        // Rows per second: 1,000,000 rows in 0.5 s give 2,000,000.
        const double rawRate = rawRows / raw, layerRate = rows2 / layer;
        say("\n1. raw fetch, client library      %10.0f rows/s  (%ld rows, %.2f s)\n", rawRate, rawRows, raw);
        // Met when the layer keeps at least 70% of the raw rate; for example, 1,500,000 against
        // 2,000,000 rows/s gives 0.75.
        say("2. access layer into value rows   %10.0f rows/s  ratio to (1) %.2f  target >= 0.70  %s\n", layerRate,
            layerRate / rawRate, layerRate / rawRate >= 0.7 ? "met" : "MISSED");

        const LoadFigures d = catalogueLoad(demo);
        // This database also holds the demo objects, so its count is 300 plus the demo's.
        const LoadFigures w = catalogueLoad(wide);
        say("3. catalogue load, demo           %10.1f ms  %d objects, %ld statements executed, %ld prepared\n",
            d.seconds * 1000, d.objects, d.statements, d.prepares);
        say("   catalogue load, 300x20 + demo  %10.1f ms  %d objects, %ld statements executed, %ld prepared"
            "  target < 1000 ms  %s\n",
            w.seconds * 1000, w.objects, w.statements, w.prepares, w.seconds < 1.0 ? "met" : "MISSED");

        double openMs = 0, postMs = 0, postOnlyMs = 0;
        recordOps(demo, openMs, postMs, postOnlyMs);
        say("4. open a deal (RecId)            %10.3f ms  target < 5 ms  %s\n", openMs, openMs < 5 ? "met" : "MISSED");
        say("   save a changed deal (Post)     %10.3f ms  target < 5 ms  %s\n", postOnlyMs,
            postOnlyMs < 5 ? "met" : "MISSED");
        say("   ... with its commit            %10.3f ms  (the commit is the engine's durable write)\n", postMs);

        // Met when the large table's first row takes less than three times the small one's.
        const double fBig = firstRow(big), fSmall = firstRow(small);
        say("5. first row, %7d-row table    %10.3f ms\n", rows, fBig * 1000);
        say("   first row, 1000-row table      %10.3f ms  ratio %.2f  target close to 1  %s\n", fSmall * 1000,
            fBig / fSmall, fBig / fSmall < 3.0 ? "met" : "MISSED");

        // Peak growth per held row: 100,000 KiB for 1,000,000 rows gives 102.4 bytes, and no rows
        // print 0.
        say("6. peak memory of (2)             %10.1f bytes per row  (%ld KiB for %ld rows)\n",
            rows2 ? peakKb * 1024.0 / rows2 : 0.0, peakKb, rows2);

        // Runs on its own copy of the large database, so the shared file stays as the earlier
        // measurements used it.
        const ConfigFigures c = configuratorChanges(big);
        say("7. raw fetch of the %ld clients     %10.3f s   (baseline of the changes below)\n", c.clients,
            c.fetchClients);
        // Each change is set against the fetch of the rows it touches, e.g. 2.0 s against a 0.5 s
        // fetch gives 4.00.
        say("   add a number field to them     %10.3f s   ratio to the fetch %.2f\n", c.addField,
            c.addField / c.fetchClients);
        say("   raw fetch of %ld detail rows    %10.3f s   (baseline of the sum field)\n", c.details, c.fetchDetails);
        say("   add a sum field over them      %10.3f s   (catalogue rows, column, triggers)\n", c.addSum);
        say("   ... its sums of existing rows  %10.3f s   ratio to the fetch %.2f\n", c.sums, c.sums / c.fetchDetails);
        say("   make the clients hierarchical  %10.3f s   (group object, table, link, foreign key)\n", c.hierarchy);
        say("   ... every row into the root    %10.3f s   ratio to the fetch %.2f\n", c.root, c.root / c.fetchClients);
    } catch (const std::exception &e) {
        // Any failure in setup or measuring ends the run with exit code 1 after printing the full
        // exception text.
        std::fprintf(stderr, "error: %s\n", qPrintable(ExceptionFullText(e)));
        return 1;
    }
    return 0;
}
