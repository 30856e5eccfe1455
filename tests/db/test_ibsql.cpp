/*
 * Tests the database access layer against a fresh empty database file for each test. It covers
 * parameter binding and typed reads, transaction and cursor guards, statement reuse, and fault
 * injection. It also checks error kinds with their Russian first line over the engine's text, and
 * the connection's counts of statements. The fixture opens one connection with a write transaction
 * trw and a read transaction trs, which SetUp starts and leaves open. Data goes in through trw and
 * comes back through trs. Some tests open a second connection to the same file to cause lock,
 * in-use and dropped-object conflicts.
 */
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QFile>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace {

// Read committed with rec_version lets the long-lived trs see each commit made by trw without
// being restarted.
const QStringList kReadParams = {"read", "read_committed", "rec_version"};
// nowait makes a lock conflict fail at once instead of waiting for the other transaction to end;
// LockConflictFailsAtOnceUnderNoWait relies on it.
const QStringList kWriteParams = {"nowait", "read_committed", "rec_version"};

class IBSqlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = CreateEmptyDatabase();
        open(db, path);
        trw.SetDefaultDatabase(&db);
        trw.Params = kWriteParams;
        trs.SetDefaultDatabase(&db);
        trs.Params = kReadParams;
        exec("create table T (ID integer not null primary key, I integer, B bigint, S smallint, "
             "V varchar(20) character set UTF8, C char(4) character set UTF8, N numeric(18,2), N4 numeric(18,4), "
             "N3 numeric(18,3), "
             "D double precision, DT date, TS timestamp, BL boolean, TX blob sub_type text character set UTF8)");
        exec("create sequence SEQ_T");
        // trs is started once here and stays open; tests that need a fresh one commit and restart
        // it themselves.
        trs.StartTransaction();
    }

    void TearDown() override
    {
        db.Close();
        QFile::remove(path);
    }

    // UTF8 as the connection character set lets the Cyrillic texts in the cases round-trip.
    static void open(TIBDatabase &d, const QString &p)
    {
        d.DatabaseName = p;
        d.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
        d.Open();
    }

    // Runs one statement in its own committed write transaction.
    void exec(const QString &sql)
    {
        trw.StartTransaction();
        TIBSQL q(&db, &trw);
        q.SetText(sql);
        q.ExecQuery();
        trw.Commit();
    }

    QString path;
    TIBDatabase db;
    TIBTransaction trw;
    TIBTransaction trs;
};

// The same parse as in the decimal tests, wrapped in a Variant so it can be bound and compared
// directly.
Variant dec(const char *text)
{
    Decimal d;
    EXPECT_TRUE(Decimal::tryParse(QString::fromLatin1(text), d, QLocale::c())) << text;
    return Variant(d);
}

struct RoundTrip {
    const char *column;
    Variant in;
    Variant expected;
};

TEST_F(IBSqlTest, EveryColumnTypeRoundTripsThroughParameters)
{
    // Doubles and integers written into numeric columns come back as Decimal, not as the type that
    // was bound. Both limits of each scale are checked: 92233720368547758.07 at two places,
    // 9223372036854775.807 at three and 922337203685477.5807 at four. A bool written into the
    // smallint column comes back as the integer 1.
    const std::vector<RoundTrip> cases = {
        {"I", Variant(-123456), Variant(-123456)},
        {"B", Variant(qint64(9000000000LL)), Variant(qint64(9000000000LL))},
        {"S", Variant(-7), Variant(-7)},
        {"V", Variant(QStringLiteral("Привет, мир")), Variant(QStringLiteral("Привет, мир"))},
        {"C", Variant(QStringLiteral("Юг")), Variant(QStringLiteral("Юг"))},
        // numeric columns come back as exact decimals, up to their limits
        {"N", Variant(1234.56), dec("1234.56")},
        {"N", Variant(qint64(17)), dec("17")},
        {"N4", Variant(0.1234), dec("0.1234")},
        {"N", dec("1234.56"), dec("1234.56")},
        {"N", dec("92233720368547758.07"), dec("92233720368547758.07")},
        {"N", dec("-92233720368547758.07"), dec("-92233720368547758.07")},
        {"N", dec("10000000000000000"), dec("10000000000000000")},
        {"N", dec("0.01"), dec("0.01")},
        {"N3", dec("9223372036854775.807"), dec("9223372036854775.807")},
        {"N3", dec("-9223372036854775.807"), dec("-9223372036854775.807")},
        {"N3", dec("1.5"), dec("1.5")},
        {"N4", dec("922337203685477.5807"), dec("922337203685477.5807")},
        {"N4", dec("-922337203685477.5807"), dec("-922337203685477.5807")},
        {"N4", dec("12"), dec("12")},
        {"N", Variant::null(), Variant::null()},
        {"D", Variant(2.5e-3), Variant(2.5e-3)},
        {"DT", Variant(QDate(2026, 2, 28)), Variant(QDate(2026, 2, 28))},
        {"TS", Variant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))),
         Variant(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)))},
        {"BL", Variant(true), Variant(true)},
        {"BL", Variant(false), Variant(false)},
        {"S", Variant(true), Variant(1)},  // a flag written into a 0/1 column
        {"TX", Variant(QStringLiteral("длинный текст")), Variant(QStringLiteral("длинный текст"))},
        {"I", Variant::null(), Variant::null()},
        {"V", Variant::null(), Variant::null()},
        {"DT", Variant::null(), Variant::null()},
        {"BL", Variant::null(), Variant::null()},
    };
    // Each case writes its own row, so a failed case leaves nothing for the next one to trip over.
    int id = 0;
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(std::string(c.column) + " <- " + c.in.toString().toStdString());
        ++id;
        // The row is committed through trw and then read through the already open trs, which sees
        // the commit under read committed.
        trw.StartTransaction();
        TIBSQL ins(&db, &trw);
        ins.SetText(QStringLiteral("insert into T (ID, %1) values (:ID, :VAL)").arg(c.column));
        ins.SetParam("ID", id);
        ins.SetParam("VAL", c.in);
        ins.ExecQuery();
        EXPECT_EQ(ins.RowsAffected(), 1);
        trw.Commit();

        TIBSQL sel(&db, &trs);
        sel.SetText(QStringLiteral("select %1 from T where ID = :ID").arg(c.column));
        sel.SetParam("ID", id);
        sel.ExecQuery();
        ASSERT_FALSE(sel.Eof());
        const Variant got = sel.Fields(0).Value();
        // Types must match as well, so a numeric column that came back as a float fails even when
        // the values compare equal.
        EXPECT_EQ(got.type(), c.expected.type());
        EXPECT_TRUE(got == c.expected) << got.toString().toStdString();
        // The result column must keep the name of the table column selected.
        EXPECT_EQ(sel.FieldName(0), QString::fromLatin1(c.column));
    }
}

TEST_F(IBSqlTest, DecimalsOfChangingScaleThroughOneStatement)
{
    // The message layout carries the scale: a second value of another
    // scale must not be read with the first one's.
    trw.StartTransaction();
    // Prepared once and executed four times into numeric(18,4) with values of scale 1, 4, 0 and 2;
    // each must arrive as its own value.
    TIBSQL ins(&db, &trw);
    ins.SetText("insert into T (ID, N4) values (:ID, :VAL)");
    const std::vector<std::pair<int, Variant>> rows = {
        {1, dec("1.5")}, {2, dec("0.0001")}, {3, dec("7")}, {4, dec("-12.34")}};
    for (const auto &[id, v] : rows) {
        ins.SetParam("ID", id);
        ins.SetParam("VAL", v);
        ins.ExecQuery();
    }
    trw.Commit();
    TIBSQL sel(&db, &trs);
    sel.SetText("select ID, N4 from T order by ID");
    sel.ExecQuery();
    for (const auto &[id, v] : rows) {
        ASSERT_FALSE(sel.Eof());
        EXPECT_EQ(sel.Fields(0).AsInteger(), id);
        EXPECT_TRUE(sel.Fields(1).Value() == v) << sel.Fields(1).Value().toString(QLocale::c()).toStdString();
        sel.Next();
    }
}

// The guards end what they guard on every way out of the scope.
TEST_F(IBSqlTest, GuardsEndTransactionsAndCursorsOnEveryWayOut)
{
    // Commits and restarts trs, then counts the rows of T with a fresh statement.
    auto rows = [&] {
        trs.Commit();
        trs.StartTransaction();
        TIBSQL q(&db, &trs);
        q.SetText("select count(*) from T");
        q.ExecQuery();
        const int n = q.Fields(0).AsInteger();
        q.Close();
        return n;
    };
    auto insert = [&](int id) {
        TIBSQL q(&db, &trw);
        q.SetText("insert into T (ID) values (:ID)");
        q.SetParam("ID", id);
        q.ExecQuery();
    };

    // Left by an exception: rolled back.
    EXPECT_THROW(
        {
            TWriteTransaction tr(trw);
            insert(1);
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    // The exception left the guard's scope before any Commit, so the guard rolled back and the
    // insert of 1 is gone.
    EXPECT_FALSE(trw.InTransaction());
    EXPECT_EQ(rows(), 0);

    // Committed: kept, and the end of the scope does not touch it.
    {
        TWriteTransaction tr(trw);
        insert(2);
        tr.Commit();
        // After Commit the guard is inactive, and its destructor does nothing.
        EXPECT_FALSE(tr.Active());
    }
    EXPECT_EQ(rows(), 1);

    // Rolled back by hand first (a save restoring its memory after it), or
    // ended by someone else: the end of the scope adds nothing and raises
    // nothing.
    {
        TWriteTransaction tr(trw);
        insert(3);
        tr.Rollback();
        EXPECT_FALSE(trw.InTransaction());
    }
    {
        TWriteTransaction tr(trw);
        insert(4);
        // The transaction ends without the guard knowing; at scope end the guard must not roll
        // back again or throw.
        trw.Rollback();
    }
    EXPECT_FALSE(trw.InTransaction());
    // Only row 2 remains: 1 went with the exception, 3 with the guard's Rollback and 4 with the
    // direct rollback.
    EXPECT_EQ(rows(), 1);

    // An engine error inside the scope: rolled back, the next one starts clean.
    exec("create table U (ID integer not null, constraint UQ_U unique (ID) using index UQ_U)");
    // Executing the same insert twice breaks the unique constraint on U. The EIBError leaves the
    // scope before Commit, so the guard rolls back.
    EXPECT_THROW(
        {
            TWriteTransaction tr(trw);
            TIBSQL q(&db, &trw);
            q.SetText("insert into U (ID) values (1)");
            q.ExecQuery();
            q.ExecQuery();
            tr.Commit();
        },
        EIBError);
    EXPECT_FALSE(trw.InTransaction());

    // A cursor left open by an exception is closed, and the statement runs again.
    TIBSQL q(&db, &trs);
    q.SetText("select ID from T");
    EXPECT_THROW(
        {
            TCursorGuard open(q);
            q.ExecQuery();
            EXPECT_TRUE(q.Open());
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    // The guard closed the cursor on the way out, so the statement can execute again without being
    // closed by hand.
    EXPECT_FALSE(q.Open());
    {
        TCursorGuard open(q);
        q.ExecQuery();
        // Row 2 is the only row left in T.
        EXPECT_EQ(q.Fields(0).AsInteger(), 2);
    }
    EXPECT_FALSE(q.Open());
}

TEST_F(IBSqlTest, OneStatementTakesValuesOfChangingKindAndLength)
{
    // The input layout is kept between executes while the values fit it;
    // a longer text, another kind of value or null must still arrive whole.
    const QString longText = QString(20, QChar(0x0416));               // 40 bytes in UTF-8
    const QString hugeText = QString(70000, QChar(0x044F)) + "конец";  // several blob segments
    // Each row changes what a parameter holds. V goes from a one-character text to 40 bytes, to
    // null and to an empty text. BL takes 1, 0, a bool, null and a bool. TX gets the
    // 70005-character text in row 2 only.
    const std::vector<std::pair<Variant, Variant>> rows = {
        {Variant("a"), Variant(1)},
        {Variant(longText), Variant(0)},
        {Variant::null(), Variant(true)},
        {Variant(""), Variant::null()},
        {Variant(hugeText.left(20)), Variant(false)},
    };
    trw.StartTransaction();
    TIBSQL ins(&db, &trw);
    ins.SetText("insert into T (ID, V, BL, TX) values (:ID, :V, :BL, :TX)");
    int id = 0;
    for (const auto &[v, bl] : rows) {
        ins.SetParam("ID", ++id);
        ins.SetParam("V", v);
        ins.SetParam("BL", bl);
        ins.SetParam("TX", id == 2 ? Variant(hugeText) : v);
        ins.ExecQuery();
    }
    trw.Commit();
    TIBSQL sel(&db, &trs);
    sel.SetText("select ID, V, BL, TX from T order by ID");
    sel.ExecQuery();
    id = 0;
    for (const auto &[v, bl] : rows) {
        SCOPED_TRACE(++id);
        ASSERT_FALSE(sel.Eof());
        EXPECT_EQ(sel.Fields(0).AsInteger(), id);
        EXPECT_TRUE(sel.Fields(1).Value() == v) << sel.Fields(1).AsString().toStdString();
        // Integers bound to the boolean column come back as booleans, so 1 and 0 are expected as
        // true and false.
        const Variant wantBl = bl.type() == Variant::Type::Int ? Variant(bl.intValue() != 0) : bl;
        EXPECT_TRUE(sel.Fields(2).Value() == wantBl) << sel.Fields(2).Value().typeName().toStdString();
        EXPECT_TRUE(sel.Fields(3).Value() == (id == 2 ? Variant(hugeText) : v)) << sel.Fields(3).AsString().size();
        sel.Next();
    }
    EXPECT_TRUE(sel.Eof());
}

TEST_F(IBSqlTest, ColonsInLiteralsAndCommentsAreNotParameters)
{
    // Stored values containing colons; the query below must treat them as plain text.
    exec("insert into T (ID, V) values (1, 'a:b')");
    exec("insert into T (ID, V) values (2, 'x')");
    TIBSQL q(&db, &trs);
    q.SetText("select /* caption: \"Имя:Фамилия\" */ ID, V\r\n"
              "from T -- comment :NOTAPARAM\r\n"
              "where V = 'a:b' or (ID = :ID and ID = :id)");
    // :ID and :id name the same parameter, so only one name is listed. The colons in the literal,
    // the block comment and the line comment are not parameters.
    EXPECT_EQ(q.ParamNames(), QStringList{"ID"});
    q.SetParam("ID", 2);
    q.ExecQuery();
    QList<qint64> ids;
    while (!q.Eof()) {
        ids << q.FieldByName("ID").AsInt64();
        q.Next();
    }
    // Row 1 matches the literal 'a:b', and row 2 matches the parameter.
    EXPECT_EQ(ids, (QList<qint64>{1, 2}));
    // Once the whole result has been read, RecordCount gives the rows fetched, here 2.
    EXPECT_EQ(q.RecordCount(), 2);
}

TEST_F(IBSqlTest, NumberedParametersAndUnknownParameter)
{
    TIBSQL q(&db, &trs);
    // Placeholders may be digits; they are set through the same text names.
    q.SetText("select cast(:0 as integer) + cast(:1 as integer) from RDB$DATABASE");
    q.SetParam("0", 40);
    q.SetParam("1", 2);
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 42);
    // An unknown name throws EIBError at SetParam, before anything runs.
    try {
        q.SetParam("NOPE", 1);
        FAIL() << "no error for an unknown parameter";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Параметр \"NOPE\" не найден в запросе."));
    }
}

TEST_F(IBSqlTest, EofNextRecordCountAndReexecute)
{
    for (int i = 1; i <= 3; ++i)
        exec(QStringLiteral("insert into T (ID, I) values (%1, %2)").arg(i).arg(i * 10));
    TIBSQL q(&db, &trs);
    q.SetText("select I from T where ID >= :ID order by ID");
    q.SetParam("ID", 2);
    q.ExecQuery();
    EXPECT_FALSE(q.Eof());
    // RecordCount counts the rows fetched so far, not the rows of the result: 1 after the execute,
    // 2 once the end is reached.
    EXPECT_EQ(q.RecordCount(), 1);
    // Field names are matched without regard to case.
    EXPECT_EQ(q.FieldByName("i").AsInteger(), 20);
    q.Next();
    EXPECT_EQ(q.FieldByName("I").AsInteger(), 30);
    q.Next();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecordCount(), 2);
    q.Next();  // past the end stays at the end
    EXPECT_TRUE(q.Eof());
    // The same prepared statement runs again with another value.
    q.SetParam("ID", 4);
    // Executing again with ID 4 matches no row, so Eof holds at once and the count starts again
    // from 0.
    q.ExecQuery();
    EXPECT_TRUE(q.Eof());
    EXPECT_EQ(q.RecordCount(), 0);
    q.Close();
}

TEST_F(IBSqlTest, MissingColumnGivesClearError)
{
    TIBSQL q(&db, &trs);
    q.SetText("select ID from T");
    q.ExecQuery();
    // A missing column is not an engine error; it throws ExceptionPos with its own message.
    try {
        q.FieldByName("NO_SUCH");
        FAIL() << "no error for a missing column";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Столбец \"NO_SUCH\" не найден в результате запроса."));
    }
}

TEST_F(IBSqlTest, SqlErrorCarriesServerText)
{
    TIBSQL q(&db, &trs);
    // (An unknown column has its own kind and message, see below.)
    q.SetText("select NO_SUCH_FUNCTION(ID) from T");
    try {
        q.ExecQuery();
        FAIL();
    } catch (const EIBError &e) {
        // An unknown function falls into no special kind, and Message keeps the engine's text
        // naming it.
        EXPECT_EQ(e.kind(), EIBError::Kind::Other);
        EXPECT_TRUE(e.Message().contains("NO_SUCH_FUNCTION")) << e.Message().toStdString();
    }
}

TEST_F(IBSqlTest, DdlAndDmlRollBackAndCommitTogether)
{
    exec("insert into T (ID, I) values (1, 1)");
    auto columnExists = [&](const QString &col) {
        TIBSQL q(&db, &trs);
        q.SetText("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'T' and RDB$FIELD_NAME = :F");
        q.SetParam("F", col);
        q.ExecQuery();
        return q.Fields(0).AsInteger() == 1;
    };
    auto valueOfI = [&] {
        TIBSQL q(&db, &trs);
        q.SetText("select I from T where ID = 1");
        q.ExecQuery();
        return q.Fields(0).AsInteger();
    };
    // Rollback runs first. Once the commit has added EXTRA, a second alter adding it would fail.
    for (bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        trw.StartTransaction();
        TIBSQL q(&db, &trw);
        q.SetText("alter table T add EXTRA integer");
        q.ExecQuery();
        q.SetText("update T set I = 99 where ID = 1");
        q.ExecQuery();
        // The alter and the update share one transaction, so both are undone together or both
        // kept.
        if (commit)
            trw.Commit();
        else
            trw.Rollback();
        EXPECT_EQ(columnExists("EXTRA"), commit);
        EXPECT_EQ(valueOfI(), commit ? 99 : 1);
    }
}

TEST_F(IBSqlTest, InjectedFaultFailsTheNthStatementOnceInTheEngine)
{
    auto countRows = [&] {
        TIBSQL q(&db, &trs);
        q.SetText("select count(*) from T");
        q.ExecQuery();
        return q.Fields(0).AsInteger();
    };
    // The second statement run in trw fails in the engine with a divide-by-zero error; the first
    // one runs normally.
    trw.SetFailAtStatement(2);
    trw.StartTransaction();
    TIBSQL q(&db, &trw);
    q.SetText("insert into T (ID) values (:ID)");
    q.SetParam("ID", 1);
    q.ExecQuery();
    EXPECT_FALSE(trw.FailFired());
    q.SetParam("ID", 2);
    const QString text = errorText([&] { q.ExecQuery(); });
    EXPECT_TRUE(trw.FailFired());
    EXPECT_TRUE(text.contains("divide by zero", Qt::CaseInsensitive)) << text.toStdString();
    // The fault fires once: the same statement runs on the next try.
    q.ExecQuery();
    // The failed execute counts as well: the first insert, the failure and the retry make 3.
    EXPECT_EQ(trw.StatementsRun(), 3);
    trw.Rollback();
    // The rollback removes both inserted rows.
    EXPECT_EQ(countRows(), 0);
}

TEST_F(IBSqlTest, FailEachStatementDrivesASaveThroughEveryFailure)
{
    auto rows = [&] {
        TIBSQL q(&db, &trs);
        q.SetText("select count(*), coalesce(sum(I), 0) from T");
        q.ExecQuery();
        return std::pair(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
    };
    // A careful save: one transaction, rolled back on any error.
    auto save = [&] {
        trw.StartTransaction();
        try {
            TIBSQL q(&db, &trw);
            q.SetText("insert into T (ID, I) values (:ID, :I)");
            for (int id = 1; id <= 3; ++id) {
                q.SetParam("ID", id);
                q.SetParam("I", id * 10);
                q.ExecQuery();
            }
            trw.Commit();
        } catch (...) {
            trw.Rollback();
            throw;
        }
    };
    std::vector<int> failed;
    // FailEachStatement runs save again and again, failing statement 1, then 2, then 3, and calls
    // the check after each failure; a last run without a fault has to succeed. It returns the
    // number of statements a clean run executes, here the three inserts.
    const int statements = FailEachStatement(trw, save, [&](int n) {
        failed.push_back(n);
        EXPECT_EQ(rows(), std::pair(0, 0)) << "after statement " << n << " failed";
    });
    EXPECT_EQ(statements, 3);
    EXPECT_EQ(failed, (std::vector<int>{1, 2, 3}));
    // 10 + 20 + 30 = 60, so all three rows are present, each once.
    EXPECT_EQ(rows(), std::pair(3, 60));
}

TEST_F(IBSqlTest, GenIdInReadTransaction)
{
    TIBSQL q(&db, &trs);
    // The sequence moves even in the read transaction; each execute of gen_id gives the next
    // value.
    q.SetText("select gen_id(SEQ_T, 1) from RDB$DATABASE");
    q.ExecQuery();
    const qint64 a = q.Fields(0).AsInt64();
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInt64(), a + 1);
}

TEST_F(IBSqlTest, LockConflictFailsAtOnceUnderNoWait)
{
    exec("insert into T (ID, I) values (1, 0)");
    // A second connection, so that a second transaction competes with trw for the same row.
    TIBDatabase db2;
    open(db2, path);
    TIBTransaction tr2(&db2);
    tr2.Params = kWriteParams;

    trw.StartTransaction();
    TIBSQL u1(&db, &trw);
    u1.SetText("update T set I = 1 where ID = 1");
    // trw now holds an uncommitted change to row 1.
    u1.ExecQuery();

    tr2.StartTransaction();
    TIBSQL u2(&db2, &tr2);
    u2.SetText("update T set I = 2 where ID = 1");
    const auto start = std::chrono::steady_clock::now();
    try {
        u2.ExecQuery();
        FAIL() << "the second update did not fail";
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::LockConflict);
        EXPECT_EQ(e.Message(),
                  QStringLiteral("Запись изменена или заблокирована другим пользователем. Повторите действие позже."));
        // The engine's own text is kept apart from the Russian Message and is also part of the
        // full text.
        EXPECT_FALSE(e.ServerText().isEmpty());
        EXPECT_TRUE(ExceptionFullText(e).contains(e.ServerText()));
    }
    // No lock wait: a waiting transaction would block until the first one ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    tr2.Rollback();
    trw.Commit();
}

// Dropping a table while another connection uses it: the engine refuses at
// the commit, the message says why in Russian, the transaction is rolled
// back and the table is as it was.
TEST_F(IBSqlTest, StructureChangeOfATableInUseSaysSo)
{
    exec("insert into T (ID, I) values (1, 0)");
    TIBDatabase db2;
    open(db2, path);
    TIBTransaction tr2(&db2);
    tr2.Params = kReadParams;
    tr2.StartTransaction();
    // The other connection keeps a cursor open on T, so T is in use while the drop is tried.
    TIBSQL other(&db2, &tr2);
    other.SetText("select ID from T");
    other.ExecQuery();
    ASSERT_FALSE(other.Eof());

    // (Adding or dropping a column while others read the table is allowed:
    // the engine keeps both formats.)
    for (const char *ddl : {"drop table T"}) {
        SCOPED_TRACE(ddl);
        trw.StartTransaction();
        try {
            TIBSQL q(&db, &trw);
            q.SetText(ddl);
            q.ExecQuery();
            trw.Commit();
            FAIL() << "the change went through";
        } catch (const EIBError &e) {
            EXPECT_EQ(e.kind(), EIBError::Kind::ObjectInUse) << e.ServerText().toStdString();
            EXPECT_EQ(e.Message(),
                      QStringLiteral("Таблицей сейчас пользуются другие пользователи, её структуру изменить нельзя. "
                                     "Повторите, когда они закроют её окна или выйдут из программы."));
            EXPECT_TRUE(ExceptionFullText(e).contains(e.ServerText()));
        }
        // The refusal can leave trw active; rolling it back here lets the later steps start
        // without it.
        if (trw.InTransaction())
            trw.Rollback();
    }
    other.Close();
    tr2.Commit();
    db2.Close();
    // Nothing of the changes stayed.
    TIBSQL q(&db, &trs);
    q.SetText("select count(*) from T");
    q.ExecQuery();
    // T still holds its one row.
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
}

// Another connection dropped a column, a table and its sequence. A
// statement prepared before goes on with the format it was prepared with;
// every statement prepared after that names one of them is refused with
// one Russian first line, the engine's text under the details, and the
// transaction it ran in can be rolled back.
TEST_F(IBSqlTest, StatementsNamingWhatAnotherConnectionDroppedSaySo)
{
    exec("alter table T add X integer");
    exec("create table GONE (ID integer not null primary key)");
    exec("create sequence GONE_ID");
    exec("insert into T (ID, I, X) values (1, 0, 5)");
    TIBDatabase db2;
    open(db2, path);
    TIBTransaction rd2(&db2), wr2(&db2);
    rd2.Params = kReadParams;
    wr2.Params = kWriteParams;
    rd2.StartTransaction();
    // Prepared and run on the second connection before the drops; after them it must still run
    // with the format it was prepared with.
    TIBSQL before(&db2, &rd2);
    before.SetText("select ID, X from T");
    before.ExecQuery();
    before.Close();

    exec("alter table T drop X");
    exec("drop table GONE");
    exec("drop sequence GONE_ID");

    EXPECT_NO_THROW({
        before.ExecQuery();
        before.Close();
    });

    // Each statement names a dropped column, table or sequence, covering selects, inserts,
    // updates, deletes, a generator call and DDL.
    const char *const statements[] = {
        "select ID, X from T",
        "select T0.ID from T T0 where T0.X = 1",
        "insert into T (ID, X) values (2, 1)",
        "update T set X = 1 where ID = 1",
        "update T set I = 1 where X = 5",
        "select ID from GONE",
        "insert into GONE (ID) values (1)",
        "delete from GONE where ID = 1",
        "select gen_id(GONE_ID, 1) from RDB$DATABASE",
        "alter table T drop X",
        "alter table GONE add Y integer",
        "drop table GONE",
    };
    for (const char *sql : statements) {
        SCOPED_TRACE(sql);
        wr2.StartTransaction();
        TIBSQL q(&db2, &wr2);
        q.SetText(sql);
        try {
            q.ExecQuery();
            ADD_FAILURE() << "no error";
        } catch (const EIBError &e) {
            EXPECT_EQ(e.kind(), EIBError::Kind::SchemaChanged) << e.ServerText().toStdString();
            EXPECT_EQ(e.Message(), QStringLiteral("Структура данных изменена администратором. Закройте окно и "
                                                  "откройте его снова; если не поможет, войдите в программу заново."));
            EXPECT_FALSE(e.ServerText().isEmpty());
            // ExceptionBoxTexts splits the error for the error box: the Russian line becomes the
            // text and the engine's text the details.
            QString text, details;
            ExceptionBoxTexts(e, text, details);
            EXPECT_EQ(text, e.Message());
            EXPECT_EQ(details, e.ServerText());
        }
        // A refused statement leaves its transaction open for the rollback below.
        EXPECT_TRUE(wr2.InTransaction());
        wr2.Rollback();
    }
    // The statement prepared before the drops is freed before rd2 commits and the second
    // connection closes.
    before.FreeHandle();
    rd2.Commit();
    db2.Close();
    TIBSQL q(&db, &trs);
    q.SetText("select count(*), min(I) from T");
    q.ExecQuery();
    // The row inserted at the start is unchanged; none of the refused updates took effect.
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    EXPECT_EQ(q.Fields(1).AsInteger(), 0);
}

TEST_F(IBSqlTest, ConstraintErrorsGetRussianFirstLine)
{
    exec("create table P (ID integer not null primary key)");
    exec("create table CH (ID integer not null primary key, P_ID integer references P(ID), "
         "NAME varchar(3) character set UTF8)");
    exec("insert into P (ID) values (1)");
    struct Case {
        const char *sql;
        EIBError::Kind kind;
    };
    // One case per kind: a duplicate primary key, a reference to a missing parent, and a
    // 14-character text into varchar(3).
    const Case cases[] = {
        {"insert into P (ID) values (1)", EIBError::Kind::UniqueViolation},
        {"insert into CH (ID, P_ID) values (1, 5)", EIBError::Kind::ForeignKey},
        {"insert into CH (ID, NAME) values (2, 'слишком длинно')", EIBError::Kind::Truncation},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        trw.StartTransaction();
        TIBSQL q(&db, &trw);
        q.SetText(c.sql);
        try {
            q.ExecQuery();
            ADD_FAILURE() << "no error";
        } catch (const EIBError &e) {
            EXPECT_EQ(e.kind(), c.kind) << e.ServerText().toStdString();
            EXPECT_NE(e.Message(), e.ServerText());
            // The full text ends with the engine's text, after the Russian line.
            EXPECT_TRUE(ExceptionFullText(e).endsWith(e.ServerText()));
            // The error box shows the Russian line alone, the engine's text apart.
            QString text, details;
            ExceptionBoxTexts(e, text, details);
            EXPECT_EQ(text, e.Message());
            EXPECT_EQ(details, e.ServerText());
        }
        trw.Rollback();
    }
    // A long text passed as a parameter is refused the same way.
    trw.StartTransaction();
    TIBSQL q(&db, &trw);
    q.SetText("insert into CH (ID, NAME) values (3, :NAME)");
    // Six characters for a three-character column, bound as a parameter instead of written as a
    // literal.
    q.SetParam("NAME", QStringLiteral("четыре"));
    EXPECT_THROW(q.ExecQuery(), EIBError);
    trw.Rollback();
}

TEST(IBDatabase, MissingFileGivesClearError)
{
    TIBDatabase d;
    d.DatabaseName = FreshTestPath();
    d.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    try {
        d.Open();
        FAIL();
    } catch (const EIBError &e) {
        EXPECT_EQ(e.kind(), EIBError::Kind::FileNotFound) << ExceptionFullText(e).toStdString();
        // A failed Open leaves the object disconnected.
        EXPECT_FALSE(d.Connected());
    }
}

struct TEngineErrorCase {
    const char *What;
    EIBError::Kind Kind;
    const char *Message;
};

// The text for the user and the engine's own text, as the error box splits them.
void ExpectRussianOverEngineText(const EIBError &e, const TEngineErrorCase &c)
{
    // Checks the kind and the Russian Message, and that the error box shows that line over the
    // engine's text.
    EXPECT_EQ(e.kind(), c.Kind) << e.ServerText().toStdString();
    EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
    EXPECT_FALSE(e.ServerText().isEmpty());
    QString text, details;
    ExceptionBoxTexts(e, text, details);
    EXPECT_EQ(text, QString::fromUtf8(c.Message));
    EXPECT_EQ(details, e.ServerText());
}

TEST_F(IBSqlTest, ValueRangeErrorsGetRussianFirstLine)
{
    // Cases: overflow inside procedural code, casts out of range for numeric(18,2) and for
    // integer, and a date past 9999-12-31.
    const std::vector<std::pair<const char *, TEngineErrorCase>> cases = {
        {"execute block as declare n numeric(18,2); begin n = 92233720368547758.07; n = n + 1; end",
         {"numeric overflow", EIBError::Kind::NumericRange, "Числовое значение вне допустимого диапазона."}},
        {"select cast(1e300 as numeric(18,2)) from RDB$DATABASE",
         {"numeric out of range", EIBError::Kind::NumericRange, "Числовое значение вне допустимого диапазона."}},
        {"select cast(3000000000 as integer) from RDB$DATABASE",
         {"integer out of range", EIBError::Kind::NumericRange, "Числовое значение вне допустимого диапазона."}},
        {"select cast('9999-12-31' as date) + 1 from RDB$DATABASE",
         {"date out of range", EIBError::Kind::DateRange, "Дата вне допустимого диапазона."}},
    };
    for (const auto &[sql, c] : cases) {
        SCOPED_TRACE(c.What);
        TIBSQL q(&db, &trs);
        q.SetText(sql);
        try {
            q.ExecQuery();
            // The error may only come during the fetch, so the rows are read to the end inside the
            // try.
            while (!q.Eof())
                q.Next();
            ADD_FAILURE() << "no error";
        } catch (const EIBError &e) {
            ExpectRussianOverEngineText(e, c);
        }
        q.Close();
    }
}

// Files that cannot be opened as a database, each with its own reason.
TEST(IBDatabase, BadFilesGetRussianFirstLine)
{
    // A valid database file, whose bytes are copied and damaged below.
    const QString good = CreateEmptyDatabase();
    QFile src(good);
    ASSERT_TRUE(src.open(QIODevice::ReadOnly));
    const QByteArray bytes = src.readAll();
    src.close();
    // At least eight blocks of 8192 bytes, so that overwriting bytes 24576 to 49151 below stays
    // inside the file.
    ASSERT_GT(bytes.size(), 8 * 8192);
    auto writeFile = [](const QByteArray &data) {
        const QString p = FreshTestPath();
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        return p;
    };
    QByteArray garbled = bytes;
    for (int i = 3 * 8192; i < 6 * 8192; ++i)
        garbled[i] = 'Z';
    // At least 64 KiB of text; unlike the short text file, it is expected as no database rather
    // than as a cut-off one.
    QByteArray text;
    for (int i = 0; text.size() < 64 * 1024; ++i)
        text += QStringLiteral("Это просто текст, а не база данных. Строка %1\n").arg(i).toUtf8();
    // A file name of 300 characters.
    const QString tooLong =
        TestTmpDir() + QStringLiteral("/") + QString(300, QLatin1Char('x')) + QStringLiteral(".fdb");

    // Half of a good file and a short text are both reported as truncated. The long text is
    // reported as no database, and overwritten middle blocks as damage. A long name and an absent
    // file each get their own open failure.
    const std::vector<std::pair<QString, TEngineErrorCase>> cases = {
        {writeFile(bytes.left(bytes.size() / 2)),
         {"a truncated copy", EIBError::Kind::FileTruncated,
          "Не удалось прочитать файл базы данных: файл обрезан (короче, чем должен быть) или не является базой "
          "данных."}},
        {writeFile("короткий текст\n"),
         {"a short text file", EIBError::Kind::FileTruncated,
          "Не удалось прочитать файл базы данных: файл обрезан (короче, чем должен быть) или не является базой "
          "данных."}},
        {writeFile(text),
         {"a text file named .fdb", EIBError::Kind::NotADatabase, "Файл не является базой данных Firebird."}},
        {writeFile(garbled), {"damaged pages", EIBError::Kind::Corrupt, "Файл базы данных повреждён."}},
        {tooLong,
         {"a path too long", EIBError::Kind::PathTooLong,
          "Не удалось открыть файл базы данных: слишком длинный путь или имя файла."}},
        {FreshTestPath(),
         {"no file", EIBError::Kind::FileNotFound,
          "Не удалось открыть файл базы данных: файл не найден или недоступен."}},
    };
    for (const auto &[path, c] : cases) {
        SCOPED_TRACE(c.What);
        TIBDatabase d;
        d.DatabaseName = path;
        d.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
        try {
            d.Open();
            ADD_FAILURE() << "opened";
        } catch (const EIBError &e) {
            ExpectRussianOverEngineText(e, c);
        }
        EXPECT_FALSE(d.Connected());
        // Each case's file is removed whether or not it opened.
        QFile::remove(path);
    }
    QFile::remove(good);
}

// The connection counts its statement objects and those of them holding a
// prepared statement: one counts from its first execute until its text
// changes, its handle is freed, the connection closes or it goes.
TEST_F(IBSqlTest, ConnectionCountsItsPreparedStatements)
{
    // Counts are compared against their values here, not against zero.
    const int made = db.StatementCount(), prepared = db.PreparedStatementCount();
    auto a = std::make_unique<TIBSQL>(&db, &trs);
    TIBSQL b(&db, &trs);
    // Constructing a statement object counts it; setting its text does not prepare it.
    EXPECT_EQ(db.StatementCount(), made + 2);
    EXPECT_EQ(db.PreparedStatementCount(), prepared);
    a->SetText("select count(*) from T");
    b.SetText("select count(*) from T where ID = :ID");
    EXPECT_EQ(db.PreparedStatementCount(), prepared);
    a->ExecQuery();
    a->Close();
    // The first execute prepares a. Close ends the cursor but keeps the prepared statement.
    EXPECT_EQ(db.PreparedStatementCount(), prepared + 1);
    b.SetParam("ID", 1);
    b.ExecQuery();
    b.Close();
    b.ExecQuery();  // the same text: no second statement
    b.Close();
    EXPECT_EQ(db.PreparedStatementCount(), prepared + 2);
    b.SetText("select count(*) from T where ID > :ID");
    // New text drops b's prepared statement until its next execute.
    EXPECT_EQ(db.PreparedStatementCount(), prepared + 1);
    a->FreeHandle();
    // FreeHandle releases a's prepared statement, while the object stays counted.
    EXPECT_EQ(db.PreparedStatementCount(), prepared);
    a->ExecQuery();
    a->Close();
    EXPECT_EQ(db.PreparedStatementCount(), prepared + 1);
    a.reset();
    // Destroying a removes it from both counts.
    EXPECT_EQ(db.StatementCount(), made + 1);
    EXPECT_EQ(db.PreparedStatementCount(), prepared);
    // Prepare counts without any execute.
    b.Prepare();
    EXPECT_EQ(db.PreparedStatementCount(), prepared + 1);
    db.Close();
    // Closing the connection releases every prepared statement but leaves the statement objects
    // counted.
    EXPECT_EQ(db.PreparedStatementCount(), 0);
    EXPECT_EQ(db.StatementCount(), made + 1);
}

TEST(IBDatabase, CloseEndsTransactionsAndStatements)
{
    const QString path = CreateEmptyDatabase();
    TIBDatabase d;
    d.DatabaseName = path;
    d.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    d.Open();
    TIBTransaction t(&d);
    t.Params = kReadParams;
    t.StartTransaction();
    TIBSQL q(&d, &t);
    q.SetText("select 1 from RDB$DATABASE");
    q.ExecQuery();
    // Close ends the open transaction and unprepares the statement, but both objects stay usable.
    d.Close();
    EXPECT_FALSE(t.InTransaction());
    EXPECT_FALSE(q.Prepared());
    // Reconnect and use the same objects again.
    d.Open();
    t.StartTransaction();
    // The statement prepares again on the reopened connection.
    q.ExecQuery();
    EXPECT_EQ(q.Fields(0).AsInteger(), 1);
    d.Close();
    QFile::remove(path);
}

}  // namespace

namespace {

// Rows packed straight from the fetch buffer read back as the decoded rows
// do, for every kind of column, nulls included.
TEST_F(IBSqlTest, PackedRowsEqualDecodedRows)
{
    trw.StartTransaction();
    TIBSQL ins(&db, &trw);
    // Row 1 fills every column of T and row 2 only ID, so every other column is null in row 2.
    ins.SetText("insert into T (ID, I, B, S, V, C, N, N4, N3, D, DT, TS, BL, TX) values (1, -7, 9000000000, 3, "
                "'Привет', 'абв', -12345.67, 1.0001, 0.001, 0.25, '2026-12-13', '2026-12-13 10:11:12.345', true, "
                "'длинный текст')");
    ins.ExecQuery();
    ins.SetText("insert into T (ID) values (2)");
    ins.ExecQuery();
    trw.Commit();
    TIBSQL q(&db, &trs);
    q.SetText("select * from T order by ID");
    q.ExecQuery();
    TRowStore store;
    TRowPacker w;
    std::vector<VariantList> decoded;
    while (!q.Eof()) {
        // Each row is packed from the fetch buffer and also decoded with Row before Next moves on.
        q.PackRow(w);
        store.AppendPacked(w);
        decoded.push_back(q.Row());
        q.Next();
    }
    ASSERT_EQ(store.Count(), 2);
    for (int r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        // Rows are compared by value and then column by column by type. A decimal packed as a
        // float would fail there, even though the two compare equal.
        EXPECT_EQ(store.Row(r), decoded[size_t(r)]);
        for (int c = 0; c < decoded[size_t(r)].size(); ++c)
            EXPECT_EQ(store.Value(r, c).type(), decoded[size_t(r)][c].type()) << c;
    }
    // Column 4 is V in the column order of select *.
    EXPECT_EQ(store.Value(0, 4), Variant(QStringLiteral("Привет")));
    EXPECT_EQ(store.Value(1, 4).type(), Variant::Type::Null);
}

}  // namespace
