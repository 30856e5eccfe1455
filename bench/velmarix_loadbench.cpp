// Many desks at once against the Firebird server: each desk is a process of
// its own with its own session, opening, editing and paying deals, adding
// products, shipping, moving products between groups and opening the first
// screen of the clients table. After every round the database is checked.
//
//   velmarix_loadbench [--desks 2,8,32] [--seconds S] [--rows N]
//                      [--server HOST] [--dir DIR] [--unchecked-saves]
//                      [--as-users]
//
// --as-users makes every desk log in as the engine's user of the login
// "admin" (the logins become the server's users first), so that each write
// goes through the rights the engine checks; without it the desks connect
// as the server's administrator, whom the engine does not check.
//
// The server's SYSDBA password comes from VELMARIX_FB_PASSWORD (see
// scripts/fbserver.sh). The database, the demo company with N clients, is
// made once in DIR (the server's own file system) and reused. The exit code
// is non-zero when any check fails. --unchecked-saves makes the desks save
// deals, payments and shipments without comparing what they read with the
// database, as the checks' own proof: such rounds must fail them.
//
// A desk is started by the program itself with --desk K; it writes one line
// per operation to its standard output (a file):
//   OP <kind> <microseconds> <ok|lock|changed|refused|error>
//   EDIT <deal> <marker written> <1 committed|0 not|U unknown> <=marker read|~ (empty)>
//   END <operations> <seconds>

#include "catalogue/objlist.h"
#include "config/schemacheck.h"
#include "data/amounts.h"
#include "data/dealops.h"
#include "data/grouprecs.h"
#include "data/tree.h"
#include "db/dbguard.h"
#include "db/engine.h"
#include "db/tdb.h"
#include "dbcreate/dbcreate.h"
#include "dbcreate/serverusers.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "sql/tsql.h"

#include "benchcommon.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

// The position of each name is the kind number that attempt, op and readDeskLog use, and Run's
// weights and switch follow the same order; an OP line whose name is not listed here is skipped
// when the log is read.
const char *const kKinds[] = {"open", "edit", "addprod", "payment", "shipment", "move", "clients"};
// Must equal the number of names in kKinds, because the round's latency and outcome arrays and the
// weights in Run are sized by it.
constexpr int kKindCount = 7;
// Kinds 1 to 5 (edit, addprod, payment, shipment, move) count as writes; open (0) and clients (6)
// are reads. This is used only to count the write attempts behind the conflict percentage.
bool isWrite(int AKind) { return AKind >= 1 && AKind <= 5; }

// Options for both modes: the runner reads the public ones from its command line, and a desk
// process also gets Desk, Db, Tag, Sync and Seed from the arguments runRound passes to it.
struct TArgs {
    std::vector<int> Desks{2, 8, 32};
    int Seconds = 20;
    int Rows = 1000000;
    QString Server = qEnvironmentVariable("VELMARIX_FB_SERVER", QStringLiteral("127.0.0.1"));
    QString Dir = qEnvironmentVariable("VELMARIX_FB_SERVER_DIR", QStringLiteral("/tmp/velmarix-server-tests"));
    QString Password = qEnvironmentVariable("VELMARIX_FB_PASSWORD");
    // Desk mode.
    int Desk = -1;
    // Db is the connection string "server:path", Tag is the round's label that goes into every
    // marker, and Sync is the round's temporary directory where the ready-K and go files meet.
    QString Db, Tag, Sync;
    // Seed for the desk's mt19937, so the same seed repeats the same sequence of picks; runRound
    // gives each desk a different one.
    quint32 Seed = 1;
    bool UncheckedSaves = false;
    bool AsUsers = false;
};

// The password the logins of the load test's database get as the server's
// users.
const char *const kBenchPassword = "velmarix-bench";

// Flags without a value are found anywhere with contains; valued options are read as pairs from
// index 1, which skips the program name. A valued option given last has no value and is ignored,
// because the loop needs i + 1 to exist. Values are clamped: "--desks 0,,8" gives {1, 8},
// --seconds is at least 1 and --rows at least 0.
TArgs parseArgs(const QStringList &a)
{
    TArgs r;
    r.UncheckedSaves = a.contains(QStringLiteral("--unchecked-saves"));
    r.AsUsers = a.contains(QStringLiteral("--as-users"));
    for (int i = 1; i + 1 < a.size(); ++i) {
        const QString &k = a[i];
        const QString v = a[i + 1];
        if (k == QLatin1String("--desks")) {
            r.Desks.clear();
            for (const QString &s : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
                r.Desks.push_back(std::max(1, s.toInt()));
        } else if (k == QLatin1String("--seconds"))
            r.Seconds = std::max(1, v.toInt());
        else if (k == QLatin1String("--rows"))
            r.Rows = std::max(0, v.toInt());
        else if (k == QLatin1String("--server"))
            r.Server = v;
        else if (k == QLatin1String("--dir"))
            r.Dir = v;
        else if (k == QLatin1String("--desk"))
            r.Desk = v.toInt();
        else if (k == QLatin1String("--db"))
            r.Db = v;
        else if (k == QLatin1String("--tag"))
            r.Tag = v;
        else if (k == QLatin1String("--sync"))
            r.Sync = v;
        else if (k == QLatin1String("--seed"))
            r.Seed = v.toUInt();
        else
            continue;
        // Skips the value just used; unknown tokens such as --as-users take the continue above and
        // move on by one, so the token after them is still read as an option.
        ++i;
    }
    return r;
}

// The SYSDBA connection parameters used to create the database and to set up the server's users.
QStringList serverParams(const QString &APassword)
{
    return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=") + APassword};
}

// A logged-in session on the server's database: the global DB, catalogue
// loaded, acting as the administrator.
std::unique_ptr<TDB> openSession(const QString &AConn, const QString &APassword, bool AAsUser = false)
{
    // The global DB is pointed at this session, and the rest of the program reaches the database
    // only through DB, so each process holds one session at a time. Callers keep the returned
    // pointer alive and set DB back to nullptr after Disconnect, as Run and runAll do.
    auto db = std::make_unique<TDB>();
    InstallCatalogue(*db);
    DB = db.get();
    // The settings file is named by the process id, so desks started on the same machine do not
    // write over each other's file.
    const QString ini =
        QDir::temp().filePath(QStringLiteral("velmarix-loadbench-%1.ini").arg(QCoreApplication::applicationPid()));
    {
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the connection settings");
        // Limited to the owner before anything is written, because in administrator mode the file
        // carries the SYSDBA password.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        // As a desk does: the database's name only, the login's own user.
        QByteArray text = "[DataBase]\nDataBaseName=" + AConn.toUtf8() + "\n";
        // As a user, the file holds only the database's name and the login and password are passed
        // to Connect; otherwise the SYSDBA credentials come from the file.
        if (!AAsUser)
            text += "user_name=SYSDBA\npassword=" + APassword.toUtf8() + "\n";
        f.write(text);
    }
    db->IniFileName = ini;
    try {
        if (AAsUser)
            db->Connect(QStringLiteral("admin"), QString::fromLatin1(kBenchPassword));
        else
            db->Connect();
    } catch (...) {
        // The file is removed whether Connect succeeds or throws, so the password is kept on disk
        // only while connecting.
        QFile::remove(ini);
        throw;
    }
    QFile::remove(ini);
    db->Init();
    // As a user, the session takes its identity through Login; the administrator path sets the
    // user id and the admin flag directly from the USR row of the login "admin" without a Login.
    if (AAsUser) {
        db->Login(QStringLiteral("admin"), QString::fromLatin1(kBenchPassword));
        return db;
    }
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    q->SetText(QStringLiteral("select USR_ID from USR where USR_LOGIN = 'admin'"));
    q->ExecQuery();
    db->CurrentUserId = q->Fields(0).AsInteger();
    db->CurrentUserAdmin = true;
    q->Close();
    return db;
}

// Collects the first column of every row in the order the query returns them; Run's queries order
// by the id, so the lists are ascending.
std::vector<int> readIds(const QString &AText)
{
    std::vector<int> r;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(AText);
    q->ExecQuery();
    while (!q->Eof()) {
        r.push_back(q->Fields(0).AsInteger());
        q->Next();
    }
    q->Close();
    return r;
}

// A marker value as the logs and the checks keep it: empty for none.
QString markerOf(const Variant &AValue) { return AValue.isEmptyOrNull() ? QString() : AValue.toString(); }

// ---- a desk -------------------------------------------------------------------------

class TDesk {
public:
    TDesk(const TArgs &AArgs) : m_args(AArgs), m_rnd(AArgs.Seed) {}
    int Run();

private:
    // Uniform over 0 to n-1, so n must be at least 1; Run stops before the start if any id list is
    // empty. For example, pick(5) gives 0 to 4, so addProduct's count is 1 to 5.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rnd); }
    template <class T> T pickOf(const std::vector<T> &v) { return v[size_t(pick(int(v.size())))]; }
    // Sleeps 0 to AMaxMs milliseconds inclusive, e.g. think(20) sleeps between 0 and 20 ms.
    void think(int AMaxMs) { std::this_thread::sleep_for(std::chrono::milliseconds(pick(AMaxMs + 1))); }
    // Writes one OP line with the microseconds since AStart; m_ops counts every attempt, failed
    // ones too, for the END line.
    void op(int AKind, Clock::time_point AStart, const char *AOutcome)
    {
        const long us = long(std::chrono::duration<double, std::micro>(Clock::now() - AStart).count());
        std::printf("OP %s %ld %s\n", kKinds[AKind], us, AOutcome);
        ++m_ops;
    }
    // Runs one attempt of an operation, logs it with its outcome and returns
    // it; an unexpected error also goes to the error stream.
    const char *attempt(int AKind, const std::function<void()> &AWork);

    void openDeal();
    void editDeal();
    void addProduct();
    void payment();
    void shipment();
    void moveProduct();
    void clientsScreen();

    // Held by reference, so the TArgs must outlive the desk; main keeps it in scope for the whole
    // run.
    const TArgs &m_args;
    std::mt19937 m_rnd;
    long m_ops = 0;
    // One counter for edit markers and for payment and shipment numbers, so each value a desk
    // writes is unique within that desk; the tag and the desk number make markers unique across
    // desks.
    int m_seq = 0;
    // Filled once in Run before the start signal; the desks add deal products but never new deals,
    // products or groups, so the lists stay usable for the round.
    std::vector<int> m_deals, m_prods, m_groups;
    // Looked up by table name in Run before any operation uses them.
    TObj *m_deal = nullptr, *m_dealProd = nullptr, *m_paym = nullptr, *m_ship = nullptr, *m_prod = nullptr,
         *m_client = nullptr;
};

// The first handler whose type fits the thrown exception decides the outcome, so their order
// matters; exceptions of other types are not caught here and leave the operation.
const char *TDesk::attempt(int AKind, const std::function<void()> &AWork)
{
    const auto t0 = Clock::now();
    const char *outcome = "ok";
    try {
        AWork();
    } catch (const EChangedSinceRead &) {
        outcome = "changed";
    } catch (const EDealProdChanged &) {
        // Paid or shipped by another desk since this one read the products:
        // the next try reads them again, as the user who takes theirs.
        outcome = "changed";
    } catch (const EIBError &e) {
        // Lock conflicts are expected under load and go to the log only; every other engine error
        // is also written to the error stream for the desk's failure report.
        outcome = e.kind() == EIBError::Kind::LockConflict ? "lock" : "error";
        if (e.kind() != EIBError::Kind::LockConflict)
            std::fprintf(stderr, "%s: %s\n", kKinds[AKind], qPrintable(ExceptionFullText(e)));
    } catch (const ECheckFldException &e) {
        outcome = "error";
        std::fprintf(stderr, "%s: %s\n", kKinds[AKind], qPrintable(ExceptionFullText(e)));
    } catch (const ExceptionPos &e) {
        // The program's own refusals (nothing owed, nothing left to ship).
        outcome = "refused";
        std::fprintf(stderr, "%s refused: %s\n", kKinds[AKind], qPrintable(ExceptionFullText(e)));
    } catch (const std::exception &e) {
        outcome = "error";
        std::fprintf(stderr, "%s: %s\n", kKinds[AKind], qPrintable(ExceptionFullText(e)));
    }
    // Every attempt is logged whatever its outcome, so the latency figures include failed
    // attempts.
    op(AKind, t0, outcome);
    return outcome;
}

// Reads one deal the way its card would: ForCard is set on every item before the record is loaded.
void TDesk::openDeal()
{
    const int id = pickOf(m_deals);
    attempt(0, [&] {
        TAtr a;
        a.SetObj(m_deal);
        for (int i = 0; i < a.Count(); ++i)
            a[i]->ForCard = true;
        a.SetRecId(id);
    });
}

// Opens a deal, keeps it open a moment and saves a new note, the desk's own
// marker. A conflict is met as a user would: a locked record is saved again
// after a pause; over another user's saved change the desk either writes its
// own value over it or takes theirs. What was read, what was written and
// whether it was committed goes to the log for the lost-update check.
void TDesk::editDeal()
{
    // The read is logged as an "open" operation; if it fails, no EDIT line is written, because
    // nothing was saved.
    const int id = pickOf(m_deals);
    TAtr a;
    a.SetObj(m_deal);
    for (int i = 0; i < a.Count(); ++i)
        a[i]->ForCard = true;
    if (std::strcmp(attempt(0, [&] { a.SetRecId(id); }), "ok") != 0)
        return;
    TAtrItem *note = a.GetByField(QStringLiteral("DEAL_NOTE"));
    // The note as this desk saw it, which the lost-update check expects the saved marker to sit
    // on.
    QString basis = markerOf(note->Value());
    // For example, tag "L123456n8", desk 3 and the seventh value of the counter give
    // "L123456n8-3-7".
    const QString marker = QStringLiteral("%1-%2-%3").arg(m_args.Tag).arg(m_args.Desk).arg(++m_seq);
    // With --unchecked-saves the comparison with the database is switched off, so a save over a
    // stale note goes through and the lost-update check must then report it.
    a.CheckChangedSinceRead = !m_args.UncheckedSaves;
    think(20);
    note->SetValue(marker);
    // Stays "0" until an attempt succeeds; it becomes "U" when Post passed but a later step
    // failed, since it is then unknown whether the change landed.
    const char *committed = "0";
    // At most four save attempts: lock pauses and the choice to keep this desk's own value each
    // lead to another round.
    for (int round = 0; round < 4; ++round) {
        bool posted = false;
        std::vector<TChangedField> theirs;
        bool gone = false;
        const char *outcome = attempt(1, [&] {
            try {
                TWriteTransaction tr;
                a.Post();
                posted = true;
                tr.Commit();
            } catch (const EChangedSinceRead &e) {
                // A changed-since-read error with no fields is taken as the deal being gone, and
                // the edit stops.
                theirs = e.Fields;
                gone = e.Fields.empty();
                throw;
            } catch (...) {
                // Post succeeded but Commit or something after it threw, so the commit is
                // unconfirmed.
                if (posted)
                    committed = "U";
                throw;
            }
        });
        if (std::strcmp(outcome, "ok") == 0) {
            committed = "1";
            // Marks the record as saved once the commit is done.
            a.SetModifiedFalse();
            break;
        }
        // On a lock the same marker is saved again after a pause of up to 10 ms.
        if (std::strcmp(outcome, "lock") == 0) {
            think(10);
            continue;
        }
        // Any other outcome, or a deal that is gone, ends the edit with committed as it stands.
        if (std::strcmp(outcome, "changed") != 0 || gone)
            break;
        // What the other user saved is now what this desk has seen.
        for (const TChangedField &c : theirs)
            if (c.Item == note)
                basis = markerOf(c.Now);
        // A coin toss: keepMine saves this desk's marker over theirs in the next round, and
        // otherwise the desk takes theirs and stops with committed "0". readDeskLog counts the
        // CHOICE lines.
        const bool keepMine = pick(2) == 0;
        std::printf("CHOICE %s\n", keepMine ? "kept" : "taken");
        a.AcceptChanges(theirs, keepMine);
        if (!keepMine)
            break;
    }
    // For example "EDIT 42 L1n2-0-3 1 =L1n2-1-2". The basis goes last because it may contain
    // blanks, and readDeskLog takes the rest of the line.
    std::printf("EDIT %d %s %s %s\n", id, qPrintable(marker), committed,
                basis.isEmpty() ? "~" : qPrintable(QLatin1Char('=') + basis));
}

// Retries an attempt after a lock conflict or a change by another desk, as
// a user would, a few times.
template <class F> void withRetries(F AAttempt)
{
    // At most three attempts, each logged on its own, with no pause between them; the loop stops
    // at the first outcome that is neither lock nor changed.
    for (int round = 0; round < 3; ++round) {
        const char *outcome = AAttempt();
        if (std::strcmp(outcome, "lock") != 0 && std::strcmp(outcome, "changed") != 0)
            return;
    }
}

void TDesk::addProduct()
{
    // Deal, product and count are picked once, outside the retries, so a retry saves the same line
    // again.
    const int deal = pickOf(m_deals);
    const int prod = pickOf(m_prods);
    const int cnt = 1 + pick(5);
    withRetries([&] {
        return attempt(2, [&] {
            TAtr p;
            p.SetObj(m_dealProd);
            p.SetDefaultValues(DealChildLink("DEAL", "DealProd"), deal);
            p.GetByField(QStringLiteral("PROD_ID"))->SetValue(prod);
            p.GetByField(QStringLiteral("DEALPROD_CNT"))->SetValue(cnt);
            TWriteTransaction tr;
            p.Post();
            tr.Commit();
        });
    });
}

void TDesk::payment()
{
    const int deal = pickOf(m_deals);
    // pick(91) gives 0 to 90, so the payment is 10 to 100 percent of what is owed.
    const int percent = 10 + pick(91);
    // Taken once, so a retry keeps the payment number "desk/num".
    const int num = ++m_seq;
    withRetries([&] {
        return attempt(3, [&] {
            // Read inside the attempt, so a retry after "changed" starts from the current figures
            // rather than the stale ones.
            TDealProdSumList shares;
            {
                std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
                q->SetText(QStringLiteral(
                    "select DEALPROD_ID, DEALPROD_PAY, DEALPROD_PAID from DEALPROD where DEAL_ID = :D order by 1"));
                q->SetParam(QStringLiteral("D"), deal);
                q->ExecQuery();
                while (!q->Eof()) {
                    if (DealProdUnpaid(q->Fields(1).Value(), q->Fields(2).Value()))
                        shares.push_back(DealProdDue(q->Fields(0).Value(), q->Fields(1).Value(), q->Fields(2).Value()));
                    q->Next();
                }
                q->Close();
            }
            qint64 owed = 0;
            for (const TDealProdSum &s : shares)
                owed += s.DealProdPay;
            // For example, 25000 owed at 40 percent gives 10000. The sum is at least 1, so a save
            // is still attempted when nothing is owed.
            const qint64 sum = std::max<qint64>(1, owed * percent / 100);
            SplitDealPayment(shares, sum);
            // The checks' proof mode: the paid amounts as read are dropped from each share, the
            // same switch that is used for deals.
            if (m_args.UncheckedSaves)
                for (TDealProdSum &s : shares)
                    s.PaidRead = Variant();
            TAtr pm;
            pm.SetObj(m_paym);
            pm.SetDefaultValues(DealChildLink("DEAL", "DealPaym"), deal);
            pm.GetByField(QStringLiteral("DEALPAYM_NUM"))->SetValue(QStringLiteral("%1/%2").arg(m_args.Desk).arg(num));
            pm.GetByField(QStringLiteral("DEALPAYM_SUM"))->SetValue(CentsToVar(sum));
            PostDealPayment(pm, shares);
        });
    });
}

void TDesk::shipment()
{
    const int deal = pickOf(m_deals);
    const int num = ++m_seq;
    withRetries([&] {
        return attempt(4, [&] {
            // Each line with a quantity left ships 1 unit, or the whole remainder when that is at
            // most 1: 3.5 left ships 1, and 0.25 left ships 0.25.
            TDealShipRowList rows;
            {
                std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
                q->SetText(QStringLiteral(
                    "select DEALPROD_ID, DEALPROD_SHIP, DEALPROD_SHPD from DEALPROD where DEAL_ID = :D order by 1"));
                q->SetParam(QStringLiteral("D"), deal);
                q->ExecQuery();
                while (!q->Eof()) {
                    // The third row field is what the desk read as shipped: Variant::null() when
                    // nothing was shipped, the value otherwise, and an empty Variant in unchecked
                    // mode.
                    const Variant shipped = q->Fields(2).Value();
                    const Variant left = DealProdToShip(
                        q->Fields(1).Value(),
                        shipped.isEmptyOrNull() ? 0 : ToCurrency(shipped, QStringLiteral("DEALPROD_SHPD")));
                    if (DealShipsQty(left) && left.toFloat() > 0)
                        rows.push_back({q->Fields(0).AsInteger(), left.toFloat() > 1 ? Variant(1) : left,
                                        m_args.UncheckedSaves     ? Variant()
                                        : shipped.isEmptyOrNull() ? Variant::null()
                                                                  : shipped,
                                        QString()});
                    q->Next();
                }
                q->Close();
            }
            TAtr sh;
            sh.SetObj(m_ship);
            sh.SetDefaultValues(DealChildLink("DEAL", "DealShip"), deal);
            sh.GetByField(QStringLiteral("DEALSHIP_NUM"))->SetValue(QStringLiteral("%1/%2").arg(m_args.Desk).arg(num));
            PostDealShipment(sh, rows);
        });
    });
}

void TDesk::moveProduct()
{
    const int prod = pickOf(m_prods);
    const int grp = pickOf(m_groups);
    withRetries([&] { return attempt(5, [&] { MoveRecordToGroup(m_prod, prod, grp); }); });
}

// The clients table window as it opens: the user's layout, its select and
// the first screen of rows.
void TDesk::clientsScreen()
{
    // At most 50 rows are fetched, as on a first screen; no rows at all is thrown as an error, so
    // checkDesks counts it.
    attempt(6, [&] {
        TTbl tbl;
        // The layout stored for the user the session acts as.
        tbl.LoadByUser(m_client, nullptr, DB->CurrentUserId, true);
        TSQL sql;
        sql.SetObj(m_client);
        sql.AddTbl(&tbl);
        std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
        q->SetText(sql.GetSelectSQL());
        sql.SetParams(*q);
        q->ExecQuery();
        int rows = 0;
        while (!q->Eof() && rows < 50) {
            (void)q->Row();
            ++rows;
            q->Next();
        }
        q->Close();
        if (rows == 0)
            throw std::runtime_error("the clients table shows no rows");
    });
}

int TDesk::Run()
{
    // The order is session, catalogue objects, ids, ready file, wait for go, the timed loop, then
    // END, disconnect and DB reset.
    auto db = openSession(m_args.Db, m_args.Password, m_args.AsUsers);
    m_deal = DB->ObjList->GetObjByTable(QStringLiteral("DEAL"));
    m_dealProd = DB->ObjList->GetObjByTable(QStringLiteral("DEALPROD"));
    m_paym = DB->ObjList->GetObjByTable(QStringLiteral("DEALPAYM"));
    m_ship = DB->ObjList->GetObjByTable(QStringLiteral("DEALSHIP"));
    m_prod = DB->ObjList->GetObjByTable(QStringLiteral("PROD"));
    m_client = DB->ObjList->GetObjByTable(QStringLiteral("CLIENT"));
    m_deals = readIds(QStringLiteral("select DEAL_ID from DEAL order by 1"));
    m_prods = readIds(QStringLiteral("select PROD_ID from PROD order by 1"));
    m_groups = readIds(QStringLiteral("select PRODGRP_ID from PRODGRP order by 1"));
    // Empty lists would give pick(0); this desk throws before it writes its ready file, and the
    // runner counts it as exited.
    if (m_deals.empty() || m_prods.empty() || m_groups.empty())
        throw std::runtime_error("the database has no deals, products or groups");

    const QDir sync(m_args.Sync);
    // An empty ready-K file tells the runner this desk is connected; the desk then polls every 5
    // ms for the go file, with no timeout of its own.
    QFile ready(sync.filePath(QStringLiteral("ready-%1").arg(m_args.Desk)));
    ready.open(QIODevice::WriteOnly);
    ready.close();
    while (!QFile::exists(sync.filePath(QStringLiteral("go"))))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // The mix: reads as often as writes.
    const int weights[kKindCount] = {20, 25, 10, 10, 10, 10, 15};
    std::discrete_distribution<int> mix(std::begin(weights), std::end(weights));
    const auto start = Clock::now();
    // The time is checked only between operations, so a desk may run past Seconds by one
    // operation.
    while (secondsSince(start) < m_args.Seconds) {
        switch (mix(m_rnd)) {
        case 0: openDeal(); break;
        case 1: editDeal(); break;
        case 2: addProduct(); break;
        case 3: payment(); break;
        case 4: shipment(); break;
        case 5: moveProduct(); break;
        default: clientsScreen(); break;
        }
    }
    std::printf("END %ld %.3f\n", m_ops, secondsSince(start));
    // Flushed so the log file holds every line before the session closes and the process exits.
    std::fflush(stdout);
    db->Disconnect();
    DB = nullptr;
    return 0;
}

// ---- the round: desks, figures, checks ----------------------------------------------------

struct TEdit {
    // Committed is '1', '0' or 'U', as on the EDIT line; Basis is empty for "~".
    int Desk;
    QString Marker, Basis;
    char Committed;
};

struct TRound {
    // Latencies in milliseconds by kind; Outcomes counts each outcome word by kind.
    std::vector<double> Lat[kKindCount];
    std::map<QString, long> Outcomes[kKindCount];
    std::map<int, std::vector<TEdit>> Edits;  // by deal
    long Ops = 0;
    double Seconds = 0;
    QStringList DeskFailures;
    // Counts of CHOICE lines: saves that kept this desk's value and saves that took the other
    // user's.
    long Kept = 0, Taken = 0;
};

struct TCheck {
    QString Name;
    bool Passed;
    QString Detail;
};

// The first column of the first row as an integer, used for count(*) queries.
long count(const QString &AText)
{
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(AText);
    q->ExecQuery();
    const long n = long(q->Fields(0).AsInt64());
    q->Close();
    return n;
}

// Every deal's note through markerOf, so null notes become empty.
std::map<int, QString> readNotes()
{
    std::map<int, QString> r;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select DEAL_ID, DEAL_NOTE from DEAL"));
    q->ExecQuery();
    while (!q->Eof()) {
        r[q->Fields(0).AsInteger()] = markerOf(q->Fields(1).Value());
        q->Next();
    }
    q->Close();
    return r;
}

// What each deal product has been paid beyond its sum and shipped beyond its
// quantity, in ten-thousandths.
std::map<int, std::pair<qint64, qint64>> readExcess()
{
    std::map<int, std::pair<qint64, qint64>> r;
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    q->SetText(QStringLiteral("select DEALPROD_ID, DEALPROD_PAY, DEALPROD_PAID, DEALPROD_SHIP, DEALPROD_SHPD "
                              "from DEALPROD"));
    q->ExecQuery();
    // Null counts as 0, and the excess is never below 0. For example, paid 120.00 against 100.00
    // gives 20.00, kept as 200000.
    auto units = [](const Variant &v) { return v.isEmptyOrNull() ? 0 : ToCurrency(v, QStringLiteral("DEALPROD")); };
    while (!q->Eof()) {
        const VariantList row = q->Row();
        r[row[0].toInt()] = {std::max<qint64>(0, units(row[2]) - units(row[1])),
                             std::max<qint64>(0, units(row[4]) - units(row[3]))};
        q->Next();
    }
    q->Close();
    return r;
}

// The desks pay and ship only what they read as still owed or left; a save
// built on a stale reading must be stopped, so no product may end the round
// paid or shipped further beyond its sum or quantity than it began.
TCheck checkExcess(const std::map<int, std::pair<qint64, qint64>> &ABefore,
                   const std::map<int, std::pair<qint64, qint64>> &AAfter)
{
    TCheck c{QStringLiteral("nothing paid or shipped beyond what is left"), true, {}};
    QStringList bad;
    for (const auto &[id, excess] : AAfter) {
        // Lines added during the round have no earlier entry and start from no excess.
        const auto was = ABefore.count(id) ? ABefore.at(id) : std::pair<qint64, qint64>{0, 0};
        if (excess.first > was.first)
            bad << QStringLiteral("product line %1 paid %2 beyond its sum")
                       .arg(id)
                       .arg(CurrencyToVar(excess.first - was.first).toString());
        if (excess.second > was.second)
            bad << QStringLiteral("product line %1 shipped %2 beyond its quantity")
                       .arg(id)
                       .arg(CurrencyToVar(excess.second - was.second).toString());
    }
    c.Passed = bad.isEmpty();
    c.Detail =
        bad.isEmpty() ? QStringLiteral("%1 product lines").arg(AAfter.size()) : bad.mid(0, 5).join(QLatin1String("; "));
    return c;
}

// Every sum field (a field kept by triggers as the sum of a field of the rows
// under a link) against the sum of its rows, for every object of the
// catalogue.
TCheck checkSums()
{
    TCheck c{QStringLiteral("sum fields equal the sums of their rows"), true, {}};
    QStringList seen, bad;
    for (const auto &obj : *DB->ObjList)
        for (TFld *f : obj->FldList) {
            // A sum field has both an aggregate link and an aggregate field and is not virtual.
            if (!f->AgrObjLink() || !f->AgrFld() || f->Virt())
                continue;
            TObjLink *l = f->AgrObjLink();
            const QString child = l->ChildFld()->Obj()->Table(), link = l->ChildFld()->Field();
            // For parent P the query compares coalesce(P.field, 0) with coalesce(sum of the child
            // field over rows whose link equals P's key, 0), so a parent with no rows and a null
            // sum count as equal.
            const QString sub = QStringLiteral("(select sum(C.%1) from %2 C where C.%3 = P.%4)")
                                    .arg(f->AgrFld()->Field(), child, link, obj->PKFld->Field());
            const long n = count(QStringLiteral("select count(*) from %1 P where coalesce(P.%2, 0) <> coalesce(%3, 0)")
                                     .arg(obj->Table(), f->Field(), sub));
            const long rows = count(QStringLiteral("select count(*) from %1").arg(obj->Table()));
            seen << QStringLiteral("%1.%2 = sum %3.%4 (%5 rows)")
                        .arg(obj->Table(), f->Field(), child, f->AgrFld()->Field())
                        .arg(rows);
            if (n)
                bad << QStringLiteral("%1.%2: %3 rows differ").arg(obj->Table(), f->Field()).arg(n);
        }
    // Passes only if at least one sum field was found, so a catalogue without any cannot pass.
    c.Passed = bad.isEmpty() && !seen.isEmpty();
    c.Detail =
        seen.isEmpty() ? QStringLiteral("the catalogue has no sum field") : (bad + seen).join(QStringLiteral("; "));
    return c;
}

TCheck checkPayments()
{
    TCheck c{QStringLiteral("every payment equals its distribution"), true, {}};
    // A payment with no PRODPAYM rows compares with 0; a null DEALPAYM_SUM makes the comparison
    // unknown, so that row is not counted.
    const long n = count(QStringLiteral(
        "select count(*) from DEALPAYM P where P.DEALPAYM_SUM <> "
        "coalesce((select sum(D.PRODPAYM_SUM) from PRODPAYM D where D.DEALPAYM_ID = P.DEALPAYM_ID), 0)"));
    const long all = count(QStringLiteral("select count(*) from DEALPAYM"));
    c.Passed = n == 0;
    c.Detail = QStringLiteral("%1 of %2 payments differ from the sum of PRODPAYM_SUM under them").arg(n).arg(all);
    return c;
}

// Rows whose link field names a parent row that does not exist, for every
// link of the catalogue.
TCheck checkOrphans()
{
    TCheck c{QStringLiteral("no orphan rows"), true, {}};
    int links = 0;
    QStringList bad;
    for (const auto &obj : *DB->ObjList)
        for (TObjLink *l : obj->ChildList) {
            TFld *cf = l->ChildFld();
            if (!cf || cf->Virt() || !cf->Obj())
                continue;
            ++links;
            // Null link values are left out; only rows that name a missing parent count.
            const long n = count(QStringLiteral("select count(*) from %1 C where C.%2 is not null and not exists "
                                                "(select 1 from %3 P where P.%4 = C.%2)")
                                     .arg(cf->Obj()->Table(), cf->Field(), obj->Table(), obj->PKFld->Field()));
            if (n)
                bad << QStringLiteral("%1.%2 -> %3: %4 rows").arg(cf->Obj()->Table(), cf->Field(), obj->Table()).arg(n);
        }
    // At least one link must have been checked for a pass.
    c.Passed = bad.isEmpty() && links > 0;
    c.Detail = bad.isEmpty() ? QStringLiteral("%1 links checked").arg(links) : bad.join(QStringLiteral("; "));
    return c;
}

// The committed edits of each deal must form one chain from the note the
// deal had before the round: each written over the marker of the one before
// it, as its desk read it or as a reported conflict showed it; the note in
// the database is the end of the chain. Two edits over the same marker are a
// lost update; an edit over a marker never current is one written without
// seeing the value it replaced.
TCheck checkLostUpdates(const TRound &R, const std::map<int, QString> &ABefore, const std::map<int, QString> &AAfter)
{
    TCheck c{QStringLiteral("no silent lost update (deal notes)"), true, {}};
    long committed = 0, unknown = 0;
    int deals = 0;
    QStringList bad;
    // For each deal, committed edits ('1') are indexed by the marker they were written over,
    // unconfirmed ones ('U') are kept aside, and '0' edits are ignored.
    for (const auto &[deal, edits] : R.Edits) {
        std::multimap<QString, const TEdit *> byBasis;
        std::vector<const TEdit *> maybe;
        int mustUse = 0;
        for (const TEdit &e : edits)
            if (e.Committed == '1') {
                byBasis.emplace(e.Basis, &e);
                ++mustUse;
            } else if (e.Committed == 'U') {
                maybe.push_back(&e);
            }
        if (!mustUse && maybe.empty())
            continue;
        ++deals;
        committed += mustUse;
        unknown += long(maybe.size());
        // Walks the chain from the note before the round. For example, before "" with committed A
        // over "" and B over A, and the note B: "" leads to A, A leads to B, then nothing follows,
        // so used is 2 and B matches the note. Two edits over "" stop the walk as a lost update.
        QString cur = ABefore.count(deal) ? ABefore.at(deal) : QString();
        int used = 0;
        // Each step uses up one edit or breaks, so the bound of one step per edit plus one always
        // ends the walk.
        for (int guard = 0; guard <= mustUse + int(maybe.size()); ++guard) {
            auto [lo, hi] = byBasis.equal_range(cur);
            const long n = long(std::distance(lo, hi));
            if (n > 1) {
                QStringList who;
                for (auto it = lo; it != hi; ++it)
                    who << it->second->Marker;
                bad << QStringLiteral("deal %1: %2 written over the same \"%3\"").arg(deal).arg(who.join(',')).arg(cur);
                break;
            }
            if (n == 1) {
                cur = lo->second->Marker;
                byBasis.erase(lo);
                ++used;
                continue;
            }
            // A write whose commit was not confirmed may be in the chain.
            auto m = std::find_if(maybe.begin(), maybe.end(), [&](const TEdit *e) { return e->Basis == cur; });
            // An unconfirmed edit extends the chain only if it was written over the current marker
            // and its marker is the note now in the database.
            if (m == maybe.end() || (*m)->Marker != (AAfter.count(deal) ? AAfter.at(deal) : QString()))
                break;
            cur = (*m)->Marker;
            maybe.erase(m);
        }
        // This message is added only while nothing is listed yet for any deal.
        if (used != mustUse && bad.isEmpty())
            bad << QStringLiteral("deal %1: %2 committed edits written over markers they never saw")
                       .arg(deal)
                       .arg(mustUse - used);
        const QString now = AAfter.count(deal) ? AAfter.at(deal) : QString();
        // The end of the chain must be the note in the database.
        if (now != cur)
            bad << QStringLiteral("deal %1: the note is \"%2\", the last committed edit wrote \"%3\"")
                       .arg(deal)
                       .arg(now, cur);
    }
    // A round with no committed edit fails, because it proves nothing.
    c.Passed = bad.isEmpty() && committed > 0;
    c.Detail = QStringLiteral("%1 committed edits of %2 deals, %3 with the commit unconfirmed")
                   .arg(committed)
                   .arg(deals)
                   .arg(unknown);
    if (committed == 0)
        c.Detail += QStringLiteral(": nothing to check");
    if (!bad.isEmpty())
        c.Detail += QStringLiteral("; ") + bad.mid(0, 5).join(QStringLiteral("; "));
    return c;
}

TCheck checkCatalogue()
{
    const QStringList m = CatalogueSchemaMismatches(*DB);
    return {QStringLiteral("catalogue agrees with the schema"), m.isEmpty(),
            m.isEmpty() ? QStringLiteral("no mismatch") : m.mid(0, 5).join(QStringLiteral("; "))};
}

// Passes unless loading the group tree throws; the detail gives the number of groups.
TCheck checkGroupTree()
{
    TCheck c{QStringLiteral("product groups form one nested set"), true, {}};
    try {
        TTree t;
        t.Load(DB->ObjList->GetObjByTable(QStringLiteral("PRODGRP")));
        c.Detail = QStringLiteral("%1 groups").arg(count(QStringLiteral("select count(*) from PRODGRP")));
    } catch (const std::exception &e) {
        c.Passed = false;
        c.Detail = ExceptionFullText(e);
    }
    return c;
}

TCheck checkDesks(const TRound &R, int ADesks)
{
    long errors = 0;
    // Error outcomes are summed over every kind.
    for (const auto &m : R.Outcomes)
        errors += m.count(QStringLiteral("error")) ? m.at(QStringLiteral("error")) : 0;
    QStringList d = R.DeskFailures;
    if (errors)
        d << QStringLiteral("%1 operations failed with an unexpected error (see the desks' error output)").arg(errors);
    return {QStringLiteral("every desk ran to its end without unexpected errors"), d.isEmpty(),
            d.isEmpty() ? QStringLiteral("%1 desks").arg(ADesks) : d.mid(0, 5).join(QStringLiteral("; "))};
}

// Nearest rank on a sorted copy. With 10 values, p = 0.99 gives index ceil(9.9) - 1 = 9, the
// largest, and p = 0.5 gives index 4, the fifth smallest; an empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t k = size_t(std::max(0.0, std::ceil(p * double(v.size())) - 1));
    return v[std::min(k, v.size() - 1)];
}

// A log that cannot be opened adds nothing and leaves AEnded false, so the desk counts as failed.
void readDeskLog(const QString &APath, int ADesk, TRound &R, bool &AEnded)
{
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("OP "))) {
            const QStringList p = line.split(QLatin1Char(' '));
            if (p.size() < 4)
                continue;
            // An unknown name gives the index kKindCount and the line is skipped.
            const int k = int(std::find_if(std::begin(kKinds), std::end(kKinds),
                                           [&](const char *s) { return p[1] == QLatin1String(s); })
                              - std::begin(kKinds));
            if (k >= kKindCount)
                continue;
            // Microseconds are converted to milliseconds.
            R.Lat[k].push_back(p[2].toDouble() / 1000.0);
            ++R.Outcomes[k][p[3]];
            ++R.Ops;
        } else if (line.startsWith(QLatin1String("EDIT "))) {
            const QStringList p = line.split(QLatin1Char(' '));
            if (p.size() < 5)
                continue;
            // The marker read is the rest of the line, blanks and all.
            qsizetype at = 0;
            // Finds the fourth blank, after "EDIT", the deal, the marker and the committed flag.
            // "EDIT 7 M 1 =a b" gives the basis "=a b", read as "a b"; "~" does not start with '='
            // and gives an empty basis.
            for (int blanks = 0; blanks < 4 && at >= 0; ++blanks)
                at = line.indexOf(QLatin1Char(' '), at + 1);
            const QString basis = at < 0 ? QString() : line.mid(at + 1);
            R.Edits[p[1].toInt()].push_back(
                {ADesk, p[2], basis.startsWith(QLatin1Char('=')) ? basis.mid(1) : QString(), p[3].at(0).toLatin1()});
        } else if (line == QLatin1String("CHOICE kept")) {
            ++R.Kept;
        } else if (line == QLatin1String("CHOICE taken")) {
            ++R.Taken;
        } else if (line.startsWith(QLatin1String("END "))) {
            AEnded = true;
            // The round's length is the longest a desk ran.
            R.Seconds = std::max(R.Seconds, line.split(QLatin1Char(' ')).value(2).toDouble());
        }
    }
}

// One round of ADesks desks: starts them together, gathers their logs,
// prints the figures and runs the checks; false when a check fails.
bool runRound(const TArgs &A, const QString &AConn, int ADesks)
{
    // For example "L123456n8": seconds modulo one million plus the desk count, so markers differ
    // between rounds.
    const QString tag = QStringLiteral("L%1n%2").arg(QDateTime::currentSecsSinceEpoch() % 1000000).arg(ADesks);
    QTemporaryDir dir;
    if (!dir.isValid())
        throw std::runtime_error("cannot make a temporary directory");
    say("\n%d desks, %d s each (tag %s)\n", ADesks, A.Seconds, qPrintable(tag));
    // Read before any desk starts, as the start of every chain and the base for the excess check.
    const std::map<int, QString> before = readNotes();
    const auto excessBefore = readExcess();

    std::vector<std::unique_ptr<QProcess>> procs;
    for (int k = 0; k < ADesks; ++k) {
        auto p = std::make_unique<QProcess>();
        // The logs go to the temporary directory, which is removed when the round ends.
        p->setStandardOutputFile(dir.filePath(QStringLiteral("desk-%1.log").arg(k)));
        p->setStandardErrorFile(dir.filePath(QStringLiteral("desk-%1.err").arg(k)));
        QStringList args = {QStringLiteral("--desk"),
                            QString::number(k),
                            QStringLiteral("--db"),
                            AConn,
                            QStringLiteral("--seconds"),
                            QString::number(A.Seconds),
                            QStringLiteral("--tag"),
                            tag,
                            QStringLiteral("--sync"),
                            dir.path(),
                            QStringLiteral("--seed"),
                            QString::number(quint32(QDateTime::currentMSecsSinceEpoch()) + quint32(k) * 7919u)};
        if (A.UncheckedSaves)
            args << QStringLiteral("--unchecked-saves");
        if (A.AsUsers)
            args << QStringLiteral("--as-users");
        // The same executable is started again in desk mode.
        p->start(QCoreApplication::applicationFilePath(), args);
        if (!p->waitForStarted(30000))
            throw std::runtime_error("a desk did not start");
        procs.push_back(std::move(p));
    }
    const auto t0 = Clock::now();
    // Waits until every desk has either written its ready file or exited, for example after
    // failing to connect, polling every 20 ms for up to 600 s.
    for (;;) {
        int ready = 0, exited = 0;
        for (int k = 0; k < ADesks; ++k) {
            ready += QFile::exists(dir.filePath(QStringLiteral("ready-%1").arg(k)));
            exited += procs[size_t(k)]->state() == QProcess::NotRunning;
        }
        if (ready + exited >= ADesks)
            break;
        if (secondsSince(t0) > 600)
            throw std::runtime_error("the desks did not get ready in 10 minutes");
        QThread::msleep(20);
    }
    say("  desks connected and ready in %.1f s\n", secondsSince(t0));
    {
        // One empty go file starts all waiting desks at about the same moment.
        QFile go(dir.filePath(QStringLiteral("go")));
        go.open(QIODevice::WriteOnly);
    }
    TRound R;
    for (int k = 0; k < ADesks; ++k) {
        QProcess &p = *procs[size_t(k)];
        // Each desk gets max(60, 10 × Seconds) seconds, e.g. 200 s for a 20 s round, and is killed
        // after that.
        p.waitForFinished(std::max(60, A.Seconds * 10) * 1000);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
            R.DeskFailures << QStringLiteral("desk %1 did not end in time").arg(k);
        }
        bool ended = false;
        readDeskLog(dir.filePath(QStringLiteral("desk-%1.log").arg(k)), k, R, ended);
        // A desk fails on an abnormal exit, a non-zero code or a missing END line; the last line
        // of its error file goes into the report.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || !ended) {
            QFile err(dir.filePath(QStringLiteral("desk-%1.err").arg(k)));
            err.open(QIODevice::ReadOnly);
            const QStringList tail = QString::fromUtf8(err.readAll()).trimmed().split(QLatin1Char('\n'));
            // Splitting an empty text still gives one element, so back() always has a line.
            R.DeskFailures << QStringLiteral("desk %1 exited with %2: %3").arg(k).arg(p.exitCode()).arg(tail.back());
        }
    }

    // Figures.
    long writes = 0, lock = 0, changed = 0, refused = 0;
    say("  %-9s %7s %9s %9s %7s %6s %8s %8s %6s\n", "operation", "count", "p50 ms", "p99 ms", "ok", "lock", "changed",
        "refused", "error");
    for (int k = 0; k < kKindCount; ++k) {
        auto n = [&](const char *o) {
            return R.Outcomes[k].count(QLatin1String(o)) ? R.Outcomes[k].at(QLatin1String(o)) : 0L;
        };
        say("  %-9s %7zu %9.2f %9.2f %7ld %6ld %8ld %8ld %6ld\n", kKinds[k], R.Lat[k].size(), percentile(R.Lat[k], 0.5),
            percentile(R.Lat[k], 0.99), n("ok"), n("lock"), n("changed"), n("refused"), n("error"));
        if (isWrite(k))
            writes += long(R.Lat[k].size());
        // Locks, changes and refusals are summed over every kind, while writes counts only kinds 1
        // to 5.
        lock += n("lock");
        changed += n("changed");
        refused += n("refused");
    }
    // Falls back to the requested seconds if no END line was read.
    const double secs = R.Seconds > 0 ? R.Seconds : A.Seconds;
    say("  throughput            %10.1f operations/s (%ld operations in %.1f s, all desks)\n", double(R.Ops) / secs,
        R.Ops, secs);
    say("  conflicts             %10.1f %% of write attempts (%ld of %ld: %ld locked, %ld changed since read)\n",
        writes ? 100.0 * double(lock + changed) / double(writes) : 0.0, lock + changed, writes, lock, changed);
    say("  after changed since read: %ld wrote their own value again, %ld took the other user's\n", R.Kept, R.Taken);
    say("  refusals              %10ld (nothing left to pay or ship)\n", refused);

    // Checks.
    DB->RestartReadTransaction();
    const std::map<int, QString> after = readNotes();
    std::vector<TCheck> checks;
    checks.push_back(checkDesks(R, ADesks));
    checks.push_back(checkLostUpdates(R, before, after));
    checks.push_back(checkSums());
    checks.push_back(checkPayments());
    checks.push_back(checkExcess(excessBefore, readExcess()));
    checks.push_back(checkOrphans());
    checks.push_back(checkGroupTree());
    checks.push_back(checkCatalogue());
    bool ok = true;
    say("  checks:\n");
    for (const TCheck &c : checks) {
        say("    %-6s %s: %s\n", c.Passed ? "passed" : "FAILED", qPrintable(c.Name), qPrintable(c.Detail));
        // Every check runs and is printed, even after one has failed.
        ok = ok && c.Passed;
    }
    return ok;
}

int runAll(const TArgs &A)
{
    // Exit code 2 tells a missing password apart from a failed check, which gives 1.
    if (A.Password.isEmpty()) {
        say("VELMARIX_FB_PASSWORD is not set: run through scripts/loadbench.sh, which starts the server.\n");
        return 2;
    }
    // The row count is part of the file name, so each --rows value has its own database, reused
    // when QFile::exists finds it at this path.
    const QString path = QDir(A.Dir).filePath(QStringLiteral("velmarix-load-%1.fdb").arg(A.Rows));
    const QString conn = A.Server + QLatin1Char(':') + path;
    say("Velmarix load test: desks on the server %s (%d cores)\n", qPrintable(A.Server), QThread::idealThreadCount());
    say("  database %s: the demo company with %d clients\n", qPrintable(conn), A.Rows);
    if (A.UncheckedSaves)
        say("  deals saved WITHOUT the changed-since-read check: the lost-update check must fail\n");
    if (!QFile::exists(path)) {
        say("  creating it (once) ...\n");
        const auto t0 = Clock::now();
        TCreateDbOptions o;
        o.DatabaseName = conn;
        o.Params = serverParams(A.Password);
        o.Demo = true;
        o.BulkRows = A.Rows;
        CreateVelmarixDatabase(o);
        say("  created in %.1f s\n", secondsSince(t0));
    }
    if (A.AsUsers) {
        say("  desks log in as the server's user ADMIN; the engine checks every write\n");
        TServerUsersOptions o;
        o.DatabaseName = conn;
        o.Params = serverParams(A.Password);
        // All four logins get the same password; this runs on every start with --as-users.
        for (const char *l : {"admin", "ivanov", "petrova", "sidorov"})
            o.Passwords.insert(QString::fromLatin1(l), QString::fromLatin1(kBenchPassword));
        SetUpServerUsers(o);
    }
    // The runner's own session, as the administrator, used for the figures and every round's
    // checks.
    auto db = openSession(conn, A.Password);
    say("  %ld clients, %ld deals, %ld deal products, %ld payments\n",
        count(QStringLiteral("select count(*) from CLIENT")), count(QStringLiteral("select count(*) from DEAL")),
        count(QStringLiteral("select count(*) from DEALPROD")), count(QStringLiteral("select count(*) from DEALPAYM")));
    bool ok = true;
    for (int n : A.Desks)
        ok = runRound(A, conn, n) && ok;
    say("\n%s\n", ok ? "all checks passed" : "SOME CHECKS FAILED");
    db->Disconnect();
    DB = nullptr;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    // Declared first, so it is destroyed last, after every session has gone.
    TEngineShutdown engine;  // the last to go, after every connection
    QCoreApplication app(argc, argv);
    const TArgs a = parseArgs(QCoreApplication::arguments());
    try {
        // A --desk value of 0 or more makes this process a desk.
        if (a.Desk >= 0) {
            TDesk desk(a);
            return desk.Run();
        }
        return runAll(a);
    } catch (const std::exception &e) {
        // Stdout is flushed first so a desk's log lines reach its file before the error is
        // written; any std::exception gives exit code 1.
        std::fflush(stdout);
        std::fprintf(stderr, "error: %s\n", qPrintable(ExceptionFullText(e)));
        return 1;
    }
}
