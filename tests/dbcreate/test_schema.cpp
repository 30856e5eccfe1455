// The schema statements: their exact texts and what they do to a database.

#include "db/schema.h"
#include "db/schemanames.h"
#include "dbcreate/dbcreate.h"
#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// A database with the domains and the reference codes, and nothing else.
class SchemaTest : public ::testing::Test {
protected:
    // The fixture builds an empty database with only the domains and two reference tables, with
    // fixed ids, so that generated statement texts can be compared exactly.
    void SetUp() override
    {
        path = CreateEmptyDatabase();
        db = OpenSession(path);
        // These domain names are the ones the generated column statements refer to (INTEG, BOOL,
        // NUM182 and the others), so the statements can run in this minimal database.
        ExecWrite(*db, {"create domain PK as integer", "create domain FK as integer", "create domain INTEG as integer",
                        "create domain BOOL as smallint", "create domain NUM182 as numeric(18, 2)",
                        "create domain NUM183 as numeric(18, 3)", "create domain NUM184 as numeric(18, 4)",
                        "create domain DATEONLY as date",
                        "create table FKRULE (FKRULE_ID integer not null primary key, FKRULE_SID varchar(31), "
                        "FKRULE_SQL varchar(31))",
                        "create table FLDTYPE (FLDTYPE_ID integer not null primary key, FLDTYPE_SID varchar(31), "
                        "FLDTYPE_CAPT varchar(100))"});
        // The FLDTYPE captions are what error messages quote; "Формула" appears in the refused
        // formula case in FieldStatements.
        ExecWrite(*db, {"insert into FKRULE values (1, 'NoAction', 'NO ACTION')",
                        "insert into FKRULE values (2, 'Cascade', 'CASCADE')",
                        "insert into FKRULE values (3, 'SetNull', 'SET NULL')",
                        "insert into FLDTYPE values (1, 'Formula', 'Формула')",
                        "insert into FLDTYPE values (2, 'Integ', 'Целое')"});
    }
    // If a test failed inside a transaction, it is rolled back before the session is released and
    // the file removed.
    void TearDown() override
    {
        if (db->ibtrc->InTransaction())
            db->RollbackTransaction();
        db.reset();
        QFile::remove(path);
    }
    // Runs F in its own committed write transaction.
    void Ddl(const std::function<void()> &f)
    {
        db->StartTransaction();
        try {
            f();
            db->CommitTransaction();
        } catch (...) {
            db->RollbackTransaction();
            throw;
        }
    }
    // The text last given to the write statement, as it was given.
    QString Sent() const { return db->IBSQLC->Lines().join("\r\n"); }
    // Returns the first column of the first row of sql as an int, for count(*) queries.
    int Count(const QString &sql) { return int(Scalar(*db, sql).toInt()); }

    QString path;
    std::unique_ptr<TDB> db;
};

// A bare table gets no PUBLIC grants and no triggers here. It does get a primary key named PK_
// plus the key column and a sequence for which GetGenId gives 1. DropTable removes both the table
// and the sequence.
TEST_F(SchemaTest, TableKeyAndSequence)
{
    Ddl([&] { CreateTable(*db, "T1", "T1_ID"); });
    // Nothing goes to every user of the server; a database without the
    // engine's rights (this one) gets no guard either.
    EXPECT_EQ(Count("select count(*) from RDB$USER_PRIVILEGES where RDB$RELATION_NAME in ('T1', 'T1_ID') and "
                    "RDB$USER = 'PUBLIC'"),
              0);
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$RELATION_NAME = 'T1'"), 0);
    EXPECT_EQ(Count("select count(*) from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME = 'PK_T1_ID'"), 1);
    EXPECT_EQ(db->GetGenId("T1_ID"), 1);
    Ddl([&] { DropTable(*db, "T1", "T1_ID"); });
    EXPECT_EQ(Count("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'T1'"), 0);
    EXPECT_EQ(Count("select count(*) from RDB$GENERATORS where RDB$GENERATOR_NAME = 'T1_ID'"), 0);
}

// One column case: type, NOT NULL and default 0 flags, size (used by the string types) and the
// exact statement expected.
struct TFieldCase {
    TFldType Type;
    bool NotNull, Def0;
    int Size;
    const char *Sql;
};

// In a database with the engine's rights a new table has its guard at once:
// the four triggers, its rows and sequence to the desks' role, nothing to
// PUBLIC.
TEST(SchemaGuard, ANewTableIsGuardedAndGivenToTheDesksRole)
{
    // The template copy is used instead of the fixture's bare database, because the guard and the
    // VMX_USER grants appear only where the engine's rights exist.
    const QString path = CopyTemplateDatabase();
    std::unique_ptr<TDB> db = OpenSession(path);
    db->StartTransaction();
    CreateTable(*db, "T1", "T1_ID");
    db->CommitTransaction();
    // There are four active triggers with names starting VMX$T1$.
    EXPECT_EQ(int(Scalar(*db, "select count(*) from RDB$TRIGGERS where RDB$RELATION_NAME = 'T1' and "
                              "RDB$TRIGGER_NAME starting with 'VMX$T1$' and coalesce(RDB$TRIGGER_INACTIVE, 0) = 0")
                      .toInt()),
              4);
    // The role gets the four rights S, I, U and D on the table, and one 'G' right on the sequence.
    EXPECT_EQ(int(Scalar(*db, "select count(*) from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = 'T1' and "
                              "RDB$USER = 'VMX_USER' and RDB$PRIVILEGE in ('S', 'I', 'U', 'D')")
                      .toInt()),
              4);
    EXPECT_EQ(int(Scalar(*db, "select count(*) from RDB$USER_PRIVILEGES where RDB$RELATION_NAME = 'T1_ID' and "
                              "RDB$USER = 'VMX_USER' and RDB$PRIVILEGE = 'G'")
                      .toInt()),
              1);
    EXPECT_EQ(int(Scalar(*db, "select count(*) from RDB$USER_PRIVILEGES where RDB$RELATION_NAME in ('T1', 'T1_ID') "
                              "and RDB$USER = 'PUBLIC'")
                      .toInt()),
              0);
    // The table's owner (the creator here) writes it as before.
    ExecWrite(*db, {"insert into T1 (T1_ID) values (1)"});
    // The session is released before the file is removed.
    db.reset();
    QFile::remove(path);
}

// The expected texts keep the generator's spacing, with double spaces where a default or NOT NULL
// clause is left out. Strings put NOT NULL before the collate clause. FK never gets default 0 even
// when asked (F5), and DATEONLY ignores it as well (F10).
TEST_F(SchemaTest, FieldStatements)
{
    Ddl([&] { CreateTable(*db, "T", "T_ID"); });
    const std::vector<TFieldCase> cases = {
        {ftInt, true, true, 0, "alter table T add F1 INTEG default 0 not null"},
        {ftInt, false, false, 0, "alter table T add F2 INTEG  "},
        {ftString, true, false, 100,
         "alter table T add F3 varchar(100) character set UTF8 not null collate UNICODE_CI"},
        {ftObjTempl, false, false, 20, "alter table T add F4 varchar(20) character set UTF8  collate UNICODE_CI"},
        {ftFK, true, true, 0, "alter table T add F5 FK not null"},
        {ftBoolean, false, true, 0, "alter table T add F6 BOOL default 0 "},
        {ftNum182, false, false, 0, "alter table T add F7 NUM182  "},
        {ftNum183, true, true, 0, "alter table T add F8 NUM183 default 0 not null"},
        {ftNum184, true, false, 0, "alter table T add F9 NUM184  not null"},
        {ftDate, false, true, 0, "alter table T add F10 DATEONLY "},
    };
    int i = 0;
    for (const TFieldCase &c : cases) {
        // The names F1 to F10 follow the case order, and the expected statements use the same
        // names.
        const QString field = QString("F%1").arg(++i);
        SCOPED_TRACE(field.toStdString());
        // Each column runs in its own transaction, so Sent shows only that column's statement.
        Ddl([&] { CreateField(*db, "T", field, c.NotNull, c.Def0, c.Type, c.Size, "", "", "", ""); });
        EXPECT_EQ(Sent(), QString::fromUtf8(c.Sql));
        EXPECT_EQ(Count(QString("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'T' "
                                "and RDB$FIELD_NAME = '%1'")
                            .arg(field)),
                  1);
    }
    // A key field executes nothing; a formula is refused before anything runs.
    db->IBSQLC->SetText("select 1 from RDB$DATABASE");
    Ddl([&] { CreateField(*db, "T", "F11", true, false, ftPK, 0, "", "", "", ""); });
    EXPECT_EQ(Sent(), "select 1 from RDB$DATABASE");
    // A try block instead of EXPECT_THROW, so the message itself can be checked; Ddl has already
    // rolled back by the time it reaches the catch.
    try {
        Ddl([&] { CreateField(*db, "T", "F12", false, false, ftFormula, 0, "", "", "", ""); });
        ADD_FAILURE() << "a formula column was accepted";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), "TDB.CreateField: Неизвестный тип поля \"Формула\".");
    }
    EXPECT_EQ(Sent(), "select 1 from RDB$DATABASE");
    // Dropping F2 sends a one-line statement and removes the column from RDB$RELATION_FIELDS.
    Ddl([&] { DropField(*db, "T", "F2"); });
    EXPECT_EQ(Sent(), "alter table T drop F2");
    EXPECT_EQ(Count("select count(*) from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'T' and RDB$FIELD_NAME = 'F2'"),
              0);
}

TEST_F(SchemaTest, ASavedColumnWidensAndTakesOrDropsItsFlags)
{
    Ddl([&] { CreateTable(*db, "T", "T_ID"); });
    Ddl([&] {
        CreateField(*db, "T", "S", false, false, ftString, 5, "", "", "", "");
        CreateField(*db, "T", "N", false, false, ftInt, 0, "", "", "", "");
    });
    // 'abcde' fills all five characters, so widening the column must keep existing data.
    ExecWrite(*db, {"insert into T (T_ID, S) values (1, 'abcde')"});
    // Returns one row for the column: character length, null flag as 0 or 1, trimmed default
    // source or "-" when there is none, and collation id.
    auto column = [&](const char *f) {
        return Rows(*db,
                    "select F.RDB$CHARACTER_LENGTH, coalesce(RF.RDB$NULL_FLAG, 0), "
                    "iif(RF.RDB$DEFAULT_SOURCE is null, '-', trim(RF.RDB$DEFAULT_SOURCE)), F.RDB$COLLATION_ID "
                    "from RDB$RELATION_FIELDS RF join RDB$FIELDS F on F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                    "where RF.RDB$RELATION_NAME = 'T' and RF.RDB$FIELD_NAME = :F",
                    {{"F", QString(f)}})
            .value(0);
    };
    const VariantList before = column("S");
    Ddl([&] { AlterFieldSize(*db, "T", "S", 12); });
    // Widening sends a type change with UTF8 and no collate clause, yet the next checks show the
    // collation is unchanged.
    EXPECT_EQ(Sent(), "alter table T alter S type varchar(12) character set UTF8");
    const VariantList wider = column("S");
    EXPECT_EQ(wider[0].toInt(), 12);
    EXPECT_EQ(wider[3], before[3]) << "the collation is kept";
    ExecWrite(*db, {"update T set S = 'abcdefghijkl'"});
    // Shorter is the engine's to refuse; nothing changes.
    EXPECT_THROW(Ddl([&] { AlterFieldSize(*db, "T", "S", 4); }), EIBError);
    EXPECT_EQ(column("S")[0].toInt(), 12);

    // NOT NULL over a null is refused by the engine; once filled it holds.
    EXPECT_THROW(Ddl([&] { SetFieldNotNull(*db, "T", "N", true); }), EIBError);
    ExecWrite(*db, {"update T set N = 7"});
    Ddl([&] { SetFieldNotNull(*db, "T", "N", true); });
    EXPECT_EQ(column("N")[1].toInt(), 1);
    // The default is added and then removed; with none, the column lambda reports "-".
    Ddl([&] { SetFieldDefault0(*db, "T", "N", true); });
    EXPECT_EQ(column("N")[2].toString(), "default 0");
    Ddl([&] { SetFieldDefault0(*db, "T", "N", false); });
    EXPECT_EQ(column("N")[2].toString(), "-");
    Ddl([&] { SetFieldNotNull(*db, "T", "N", false); });
    EXPECT_EQ(column("N")[1].toInt(), 0);
}

// A Num182 column given a child table, value column and link columns gets three triggers with its
// name as prefix. The triggers are dropped first, then the column.
TEST_F(SchemaTest, DroppingASumDropsItsThreeTriggers)
{
    Ddl([&] {
        CreateTable(*db, "P", "P_ID");
        CreateTable(*db, "C", "C_ID");
    });
    Ddl([&] {
        CreateField(*db, "C", "P_ID", false, false, ftFK, 0, "", "", "", "");
        CreateField(*db, "C", "C_V", false, false, ftNum182, 0, "", "", "", "");
        // The last four arguments name the child table, the child's value column and the two
        // columns that link C rows to P.
        CreateField(*db, "P", "P_SUM", true, true, ftNum182, 0, "C", "C_V", "P_ID", "P_ID");
    });
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'P_SUM_'"), 3);
    Ddl([&] { DropSumTriggers(*db, "P_SUM"); });
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME starting with 'P_SUM_'"), 0);
    Ddl([&] { DropField(*db, "P", "P_SUM"); });
}

TEST_F(SchemaTest, NamesThatAreNotIdentifiersNeverReachTheServer)
{
    // The marker text shows afterwards that no call below sent anything.
    db->IBSQLC->SetText("select 1 from RDB$DATABASE");
    // A statement separator, a space, an empty name, a leading digit and quotes: each call below
    // must throw ExceptionPos for each of them.
    for (const QString &bad :
         {QString("T; drop table FKRULE"), QString("T T"), QString(""), QString("1T"), QString("\"T\"")}) {
        SCOPED_TRACE(bad.toStdString());
        // Each name gets its own transaction, rolled back at the end, so nothing a call might have
        // done survives.
        db->StartTransaction();
        EXPECT_THROW(CreateTable(*db, bad, "X_ID"), ExceptionPos);
        EXPECT_THROW(CreateField(*db, "FKRULE", bad, false, false, ftInt, 0, "", "", "", ""), ExceptionPos);
        EXPECT_THROW(CreateFK(*db, bad, "FKRULE", "A", "FKRULE_ID", fkCascade), ExceptionPos);
        EXPECT_THROW(CreateFKTrigger(*db, "FKRULE", bad, "FKRULE_ID", "A"), ExceptionPos);
        EXPECT_THROW(DropTable(*db, bad, "X"), ExceptionPos);
        EXPECT_THROW(DropFKTrigger(*db, bad, "X"), ExceptionPos);
        EXPECT_THROW(DropSumTriggers(*db, bad), ExceptionPos);
        EXPECT_THROW(AlterFieldSize(*db, bad, "A", 10), ExceptionPos);
        EXPECT_THROW(SetFieldNotNull(*db, "FKRULE", bad, true), ExceptionPos);
        EXPECT_THROW(SetFieldDefault0(*db, "FKRULE", bad, true), ExceptionPos);
        db->RollbackTransaction();
    }
    EXPECT_EQ(Sent(), "select 1 from RDB$DATABASE");
}

// An FK rule and the delete rule text the engine is expected to store for it.
struct TRuleCase {
    TFKRule Rule;
    const char *Stored;
};

// Names an administrator types for a new table or column: refused with the
// reason before any statement runs, or accepted (empty text).
TEST_F(SchemaTest, NewNamesAreCheckedBeforeAnyStatement)
{
    // The CLIENT table and the DEAL_ID sequence exist so that names can collide with them.
    ExecWrite(*db, {"create table CLIENT (CLIENT_ID integer, CLIENT_NAME varchar(10))", "create sequence DEAL_ID"});
    const QString form = "Имя \"%1\" недопустимо: имя начинается с латинской буквы и состоит из латинских букв, цифр "
                         "и знаков подчёркивания.";
    const QString reserved = "Имя \"%1\" зарезервировано базой данных, выберите другое.";
    const QString tooLong = "Имя \"%1\" слишком длинное: допустимо не больше %2 символов.";
    // Names at and just past the limits: tables are allowed 28 characters and columns 31.
    const QString t28(28, 'T'), t29(29, 'T'), c31(31, 'C'), c32(32, 'C');
    struct Case {
        QString Table, Column;
        bool Key;
        QString Error;  // empty: accepted
    };
    // Names are compared without regard to case, against reserved words and existing tables and
    // columns; messages show existing names in upper case. Only a key column is also checked
    // against sequences, so DEAL_ID is refused only when Key is true.
    const std::vector<Case> cases = {
        {"STORE", {}, false, {}},
        {"Store_2", {}, false, {}},
        {"", {}, false, form.arg("")},
        {"2STORE", {}, false, form.arg("2STORE")},
        {"STORE ROOM", {}, false, form.arg("STORE ROOM")},
        {"СКЛАД", {}, false, form.arg("СКЛАД")},
        {"ST$ORE", {}, false, form.arg("ST$ORE")},
        {"A\"; drop table CLIENT", {}, false, form.arg("A\"; drop table CLIENT")},
        {t28, {}, false, {}},
        {t29, {}, false, tooLong.arg(t29).arg(28)},
        {"SELECT", {}, false, reserved.arg("SELECT")},
        {"order", {}, false, reserved.arg("order")},
        {"User", {}, false, reserved.arg("User")},
        {"NAME", {}, false, {}},  // a keyword the engine does not reserve
        {"CLIENT", {}, false, "Таблица \"CLIENT\" в базе данных уже есть."},
        {"client", {}, false, "Таблица \"CLIENT\" в базе данных уже есть."},
        {"CLIENT", "CLIENT_CITY", false, {}},
        {"CLIENT", "client_name", false, "Столбец \"CLIENT_NAME\" в таблице \"CLIENT\" уже есть."},
        {"STORE", "CLIENT_NAME", false, {}},  // the same name in another table
        {"CLIENT", c31, false, {}},
        {"CLIENT", c32, false, tooLong.arg(c32).arg(31)},
        {"CLIENT", "DATE", false, reserved.arg("DATE")},
        {"CLIENT", "1X", false, form.arg("1X")},
        {"STORE", "DEAL_ID", false, {}},
        {"STORE", "DEAL_ID", true, "Имя \"DEAL_ID\" уже занято последовательностью базы данных."},
        {"STORE", "STORE_ID", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Table.toStdString() << " / " << c.Column.toStdString());
        // A null Column selects the table check. The empty-table case still goes there, because {}
        // gives a null QString while "" would not.
        const QString error =
            c.Column.isNull() ? NewTableNameError(*db, c.Table) : NewColumnNameError(*db, c.Table, c.Column, c.Key);
        EXPECT_EQ(error, c.Error);
    }
    // Nothing was written on the way.
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(Scalar(*db, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'CLIENT'"), Variant(1));
}

TEST_F(SchemaTest, ForeignKeysAndTheDeleteTrigger)
{
    Ddl([&] {
        CreateTable(*db, "P", "P_ID");
        // Three child tables, each with its own key and a P_ID column that will refer to P.
        for (const char *c : {"C1", "C2", "C3"}) {
            CreateTable(*db, c, QString(c) + "_ID");
            CreateField(*db, c, "P_ID", false, false, ftFK, 0, "", "", "", "");
        }
    });
    const std::vector<std::pair<QString, TRuleCase>> rules = {
        {"C1", {fkNoAction, "NO ACTION"}}, {"C2", {fkCascade, "CASCADE"}}, {"C3", {fkSetNull, "SET NULL"}}};
    for (const auto &[child, r] : rules) {
        // The constraint is named FK_, then the child, then the column, and always uses ON UPDATE
        // CASCADE. Its delete rule comes from TFKRule and is read back from RDB$REF_CONSTRAINTS.
        Ddl([&] { CreateFK(*db, child, "P", "P_ID", "P_ID", r.Rule); });
        EXPECT_EQ(Sent(), QString("alter table %1 add constraint FK_%1_P_ID\rforeign key (P_ID) "
                                  "references P(P_ID)\ron delete %2 on update CASCADE")
                              .arg(child, r.Stored));
        EXPECT_EQ(Scalar(*db, "select trim(RDB$DELETE_RULE) from RDB$REF_CONSTRAINTS where RDB$CONSTRAINT_NAME = :N",
                         {{"N", "FK_" + child + "_P_ID"}}),
                  Variant(r.Stored));
    }
    // P1 has one child in C1 and P2 has two.
    ExecWrite(*db, {"insert into P values (1)", "insert into P values (2)", "insert into C1 values (1, 1)",
                    "insert into C1 values (2, 2)", "insert into C1 values (3, 2)"});
    // No action: the parent with children cannot go, until the trigger
    // removes them first.
    EXPECT_THROW(ExecWrite(*db, {"delete from P where P_ID = 1"}), std::exception);
    // The before-delete trigger on P removes the C1 children first, so the NO ACTION constraint no
    // longer finds any.
    Ddl([&] { CreateFKTrigger(*db, "P", "C1", "P_ID", "P_ID"); });
    EXPECT_EQ(db->IBSQLC->Lines(),
              (QStringList{"create trigger FK_P_C1_BD0 for P", "active before delete position 0", "as", "begin",
                           "  delete", "  from C1", "  where P_ID = OLD.P_ID;", "end"}));
    ExecWrite(*db, {"delete from P where P_ID = 2"});
    // Deleting P2 took its two children; only P1's child remains.
    EXPECT_EQ(Count("select count(*) from C1"), 1);
    Ddl([&] { DropFKTrigger(*db, "P", "C1"); });
    EXPECT_EQ(Sent(), "drop trigger FK_P_C1_BD0");
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'FK_P_C1_BD0'"), 0);
    // Without the trigger, the constraint refuses the parent's deletion again.
    EXPECT_THROW(ExecWrite(*db, {"delete from P where P_ID = 1"}), std::exception);
}

TEST_F(SchemaTest, SumTriggers)
{
    Ddl([&] {
        CreateTable(*db, "P", "P_ID");
        CreateTable(*db, "C", "C_ID");
        CreateField(*db, "C", "P_ID", false, false, ftFK, 0, "", "", "", "");
        CreateField(*db, "C", "C_V", false, false, ftNum182, 0, "", "", "", "");
    });
    // The key column of the parent exists already: ftPK adds only triggers.
    Ddl([&] { CreateField(*db, "P", "P_SUM", false, false, ftNum182, 0, "", "", "", ""); });
    // The three triggers live on the child table C: after insert, after delete and after update.
    Ddl([&] { CreateField(*db, "P", "P_SUM", false, false, ftPK, 0, "C", "C_V", "P_ID", "P_ID"); });
    EXPECT_EQ(Count("select count(*) from RDB$TRIGGERS where RDB$RELATION_NAME = 'C' "
                    "and RDB$TRIGGER_NAME in ('P_SUM_AI', 'P_SUM_AD', 'P_SUM_AU')"),
              3);
    // The update trigger, the last one sent: null-safe comparisons, nulls
    // counted as zero.
    EXPECT_EQ(db->IBSQLC->Lines(),
              (QStringList{"CREATE trigger P_SUM_AU for C",
                           "active after update position 0",
                           "AS",
                           "begin",
                           "  if (NEW.P_ID is not distinct from OLD.P_ID) then",
                           "  begin",
                           "    if (NEW.C_V is distinct from OLD.C_V) then",
                           "      update P T",
                           "      set T.P_SUM = coalesce(T.P_SUM, 0) + coalesce(NEW.C_V, 0) - coalesce(OLD.C_V, 0)",
                           "      where T.P_ID = NEW.P_ID;",
                           "  end",
                           "  else",
                           "  begin",
                           "    if (coalesce(OLD.C_V, 0) <> 0) then",
                           "      update P T",
                           "      set T.P_SUM = coalesce(T.P_SUM, 0) - OLD.C_V",
                           "      where T.P_ID = OLD.P_ID;",
                           "    if (coalesce(NEW.C_V, 0) <> 0) then",
                           "      update P T",
                           "      set T.P_SUM = coalesce(T.P_SUM, 0) + NEW.C_V",
                           "      where T.P_ID = NEW.P_ID;",
                           "  end",
                           "end"}));
    // The insert and delete triggers are checked by substring in their stored source: each skips
    // null or zero values and adds or subtracts the value.
    const QString aiText =
        Scalar(*db, "select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'P_SUM_AI'").toString();
    EXPECT_TRUE(aiText.contains("if (coalesce(NEW.C_V, 0) <> 0) then")) << aiText.toStdString();
    EXPECT_TRUE(aiText.contains("set T.P_SUM = coalesce(T.P_SUM, 0) + NEW.C_V")) << aiText.toStdString();
    const QString adText =
        Scalar(*db, "select RDB$TRIGGER_SOURCE from RDB$TRIGGERS where RDB$TRIGGER_NAME = 'P_SUM_AD'").toString();
    EXPECT_TRUE(adText.contains("if (coalesce(OLD.C_V, 0) <> 0) then")) << adText.toStdString();
    EXPECT_TRUE(adText.contains("set T.P_SUM = coalesce(T.P_SUM, 0) - OLD.C_V")) << adText.toStdString();
    // P3 starts with a null sum, and child 4 has a null value.
    ExecWrite(*db, {"insert into P values (1, 0)", "insert into P values (2, 0)", "insert into P values (3, null)",
                    "insert into C values (1, 1, 5)", "insert into C values (2, 1, 2.5)",
                    "insert into C values (3, 3, 4)", "insert into C values (4, 2, null)"});
    auto sum = [&](int p) { return Scalar(*db, "select P_SUM from P where P_ID = :P", {{"P", p}}); };
    // P1 gets 5 + 2.5 = 7.5; P3 counts from zero to 4; P2 stays 0 because the null value adds
    // nothing.
    EXPECT_EQ(sum(1), Variant(7.5));
    EXPECT_EQ(sum(3), Variant(4.0)) << "a null sum counts from zero";
    EXPECT_EQ(sum(2), Variant(0.0));
    // Moving child 1 (5) takes it off P1 (7.5 − 5 = 2.5) and adds it to P2 (0 + 5 = 5).
    ExecWrite(*db, {"update C set P_ID = 2 where C_ID = 1"});
    EXPECT_EQ(sum(1), Variant(2.5));
    EXPECT_EQ(sum(2), Variant(5.0));
    // Child 2 going from 2.5 to 1 leaves P1 at 1. Deleting child 1, now under P2, brings P2 back
    // to 0.
    ExecWrite(*db, {"update C set C_V = 1 where C_ID = 2", "delete from C where C_ID = 1"});
    EXPECT_EQ(sum(1), Variant(1.0));
    EXPECT_EQ(sum(2), Variant(0.0));
    // The trigger names come from the column alone.
    Ddl([&] { CreateTable(*db, "Q", "Q_ID"); });
    EXPECT_THROW(Ddl([&] { CreateField(*db, "Q", "P_SUM", false, true, ftNum182, 0, "C", "C_V", "Q_ID", "P_ID"); }),
                 std::exception);
}

// One step of child changes and both parents' sums expected after it.
struct TNullStep {
    const char *What;
    const char *Sql;
    const char *Sum1, *Sum2;  // the parents' sums as text afterwards, null as nullptr
};

// Child values and links going to and from null never leave a sum stale.
TEST_F(SchemaTest, SumTriggersCountNullsAsZero)
{
    // P_SUM is first created as a plain column; the later ftPK call with the sum arguments only
    // adds the triggers.
    Ddl([&] {
        CreateTable(*db, "P", "P_ID");
        CreateField(*db, "P", "P_SUM", false, false, ftNum182, 0, "", "", "", "");
        CreateTable(*db, "C", "C_ID");
        CreateField(*db, "C", "P_ID", false, false, ftFK, 0, "", "", "", "");
        CreateField(*db, "C", "C_V", false, false, ftNum182, 0, "", "", "", "");
        CreateField(*db, "P", "P_SUM", false, false, ftPK, 0, "C", "C_V", "P_ID", "P_ID");
    });
    // Both parents start with a null sum, as a column without a default does.
    ExecWrite(*db, {"insert into P (P_ID) values (1)", "insert into P (P_ID) values (2)"});
    // For example, "moved and nulled at once" takes child 2's 3 off P2 (3 − 3 = 0) and adds
    // nothing to P1. A parentless child matches no P row, so its value changes touch no sum.
    const std::vector<TNullStep> steps = {
        {"a child of 5", "insert into C values (1, 1, 5)", "5.00", nullptr},
        {"5 becomes null", "update C set C_V = null where C_ID = 1", "0.00", nullptr},
        {"null becomes 7", "update C set C_V = 7 where C_ID = 1", "7.00", nullptr},
        {"a null child", "insert into C values (2, 1, null)", "7.00", nullptr},
        {"the null child moves", "update C set P_ID = 2 where C_ID = 2", "7.00", nullptr},
        {"and gets a value", "update C set C_V = 3 where C_ID = 2", "7.00", "3.00"},
        {"moved and nulled at once", "update C set P_ID = 1, C_V = null where C_ID = 2", "7.00", "0.00"},
        {"moved with a value", "update C set P_ID = 2, C_V = 2.5 where C_ID = 2", "7.00", "2.50"},
        {"a child loses its parent", "update C set P_ID = null where C_ID = 1", "0.00", "2.50"},
        {"its value changes while parentless", "update C set C_V = 9 where C_ID = 1", "0.00", "2.50"},
        {"it finds a parent again", "update C set P_ID = 2 where C_ID = 1", "0.00", "11.50"},
        {"a null child comes", "insert into C values (3, 2, null)", "0.00", "11.50"},
        {"and goes", "delete from C where C_ID = 3", "0.00", "11.50"},
        {"the children are deleted", "delete from C", "0.00", "0.00"},
    };
    // The sum is cast to text, so values compare with their two decimals and no float rounding,
    // while null stays null.
    auto sumText = [&](int p) {
        return Scalar(*db, "select cast(P_SUM as varchar(30)) from P where P_ID = :P", {{"P", p}});
    };
    for (const TNullStep &s : steps) {
        SCOPED_TRACE(s.What);
        ExecWrite(*db, {s.Sql});
        // After each step both parents are checked; nullptr in the step means the sum must still
        // be null.
        for (const auto &[p, want] : {std::pair{1, s.Sum1}, std::pair{2, s.Sum2}}) {
            const Variant got = sumText(p);
            if (want)
                EXPECT_EQ(got, Variant(QString::fromLatin1(want))) << "parent " << p;
            else
                EXPECT_TRUE(got.isNull()) << "parent " << p << ": " << got.toString().toStdString();
        }
    }
}

}  // namespace
