// One bad catalogue row, written by plain SQL as any desk could, never locks
// everyone out: the load leaves out what is broken (with what needs it),
// every user still logs in, the other objects open, the check names the
// fault, and once it is repaired a reload brings everything back.

#include "catalogue/objlist.h"
#include "config/catcheck.h"
#include "config/catrepair.h"
#include "db/dbguard.h"
#include "db/ibsql.h"
#include "layout/card.h"
#include "layout/detbook.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

// Readable lists in failure messages.
inline void PrintTo(const QStringList &AList, std::ostream *AOs) { *AOs << AList.join('\n').toStdString(); }

namespace {

// Builds a subquery for a field's id from its table and column, so the break and repair statements
// need no fixed ids; both names are pasted into the SQL text as given.
QString fld(const char *table, const char *field)
{
    return QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                          "where O.OBJ_TABLE = '%1' and F.FLD_FIELD = '%2')")
        .arg(QLatin1String(table), QLatin1String(field));
}

// Subquery for a field type's id by its SID.
QString type(const char *sid)
{
    return QStringLiteral("(select FLDTYPE_ID from FLDTYPE where FLDTYPE_SID = '%1')").arg(QLatin1String(sid));
}

// Subquery for an object's id by its table name.
QString obj(const char *table)
{
    return QStringLiteral("(select OBJ_ID from OBJ where OBJ_TABLE = '%1')").arg(QLatin1String(table));
}

// One way the demo catalogue is broken by plain SQL. Repair must restore the rows exactly, because
// each test expects a clean load and a clean check after running it.
struct Corruption {
    const char *Name;
    QString Break;                        // one statement
    QString Repair;                       // the reverse statement
    QString LoadProblem;                  // a piece of a line of LoadProblems; empty: the load takes it
    QString CheckLine;                    // a piece of a line of the check
    std::vector<const char *> Untouched;  // objects that must load and open as before
    // The object the broken row belongs to: its table and card still open
    // (on what can be read), and then the problems hold OpenProblem.
    const char *Broken = nullptr;
    QString OpenProblem = {};
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const Corruption &ACase, std::ostream *AOs) { *AOs << ACase.Name; }

std::vector<Corruption> corruptions()
{
    // Moves one FRMLTREE node of a field's formula: %1 is the field, %2 the new Lft, %3 the old
    // one; Break moves Lft 2 to 5 and Repair moves 5 back to 2.
    const QString dealCurrFrml = QStringLiteral("update FRMLTREE set FRMLTREE_LFT = %2 where FLD_ID = %1 "
                                                "and FRMLTREE_LFT = %3");
    const QString clientCity = fld("CLIENT", "CLIENT_CITY");
    return {
        {"FormulaTreeBound",
         dealCurrFrml.arg(fld("DEAL", "CURR_ID")).arg(5).arg(2),
         dealCurrFrml.arg(fld("DEAL", "CURR_ID")).arg(2).arg(5),
         "Формула \"Сделка.Валюта\"",
         "Формула поля \"Сделка.Валюта\"",
         {"CLIENT", "PROD", "CURR", "DEALPAYM"},
         "DEAL",
         "Формула"},
        {"PlainFieldBecomesLinkField",
         QStringLiteral("update FLD set FLDTYPE_ID = %1 where FLD_ID = %2").arg(type("FK"), clientCity),
         QStringLiteral("update FLD set FLDTYPE_ID = %1 where FLD_ID = %2").arg(type("String"), clientCity),
         "нет связи с объектом",
         "ссылочное поле без связи",
         {"CURR", "PROD", "DEAL", "DEALPAYM"},
         "CLIENT",
         "Поле"},
        {"LinkMovedToPlainField",
         QStringLiteral("update DEP set FLD_ID = %1 where FLD_ID = %2").arg(clientCity, fld("DEAL", "CLIENT_ID")),
         QStringLiteral("update DEP set FLD_ID = %1 where FLD_ID = %2").arg(fld("DEAL", "CLIENT_ID"), clientCity),
         "не ссылочное",
         "не ссылочное (тип String)",
         {"CURR", "PROD", "CURRATE"},
         "DEAL",
         "Связь"},
        {"SumOverAnotherObjectsLink",
         QStringLiteral("update FLD set DEP_ID_AGR = (select DEP_ID from DEP where FLD_ID = %1) where FLD_ID = %2")
             .arg(fld("CURRATE", "CURR_ID"), fld("DEAL", "DEAL_SUM")),
         QStringLiteral("update FLD set DEP_ID_AGR = (select DEP_ID from DEP where FLD_ID = %1) where FLD_ID = %2")
             .arg(fld("DEALPROD", "DEAL_ID"), fld("DEAL", "DEAL_SUM")),
         "но такой связи у объекта нет",
         "но такой связи у объекта нет",
         {"CLIENT", "PROD", "CURR"},
         "DEAL",
         "Поле"},
        {"KeyFieldRetyped",
         QStringLiteral("update FLD set FLDTYPE_ID = %1 where FLD_ID = %2").arg(type("Integ"), fld("CURR", "CURR_ID")),
         QStringLiteral("update FLD set FLDTYPE_ID = %1 where FLD_ID = %2").arg(type("PK"), fld("CURR", "CURR_ID")),
         "Объект \"Валюта\" (OBJ",
         "У объекта нет ключевого поля",
         {"CLIENT", "PROD", "DEALPAYM"},
         "CURRATE",
         "Объект"},
        {"TemplateShowsAnotherObjectsField",
         QStringLiteral("update OBJVALUE set FLD_ID = %1 where FLD_ID = %2 and OBJ_ID = %3")
             .arg(fld("CLIENT", "CLIENT_NAME"), fld("DEAL", "DEAL_NUM"), obj("DEAL")),
         QStringLiteral("update OBJVALUE set FLD_ID = %1 where FLD_ID = %2 and OBJ_ID = %3 "
                        "and coalesce(OBJVALUE_HASPATH, 0) = 0")
             .arg(fld("DEAL", "DEAL_NUM"), fld("CLIENT", "CLIENT_NAME"), obj("DEAL")),
         "Шаблон \"Шаблон объекта \"Сделка\"\"",
         "OBJVALUE",
         {"CLIENT", "PROD", "CURR", "DEALPAYM"},
         "DEAL",
         "Шаблон"},
        {"UnknownFormulaFunction",
         QStringLiteral("update FRMLFUNC set FRMLFUNC_SID = 'Today' where FRMLFUNC_SID = 'CurD'"),
         QStringLiteral("update FRMLFUNC set FRMLFUNC_SID = 'CurD' where FRMLFUNC_SID = 'Today'"),
         "Формула \"Сделка.Дата\"",
         "Код \"Today\" (FRMLFUNC",
         {"CLIENT", "PROD", "CURR", "DEALPAYM"},
         "DEAL",
         "Формула"},
        {"UniqueLoginIndexDropped",
         QStringLiteral("drop index UNQ_USR_USR_LOGIN"),
         QStringLiteral("create unique index UNQ_USR_USR_LOGIN on USR (USR_LOGIN)"),
         "",
         "нет уникального индекса по столбцу USR_LOGIN",
         {"CLIENT", "PROD", "CURR", "DEAL"}},
        {"RightsRowRepeated",
         QStringLiteral("insert into UOA (UOA_ID, USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE) "
                        "select gen_id(UOA_ID, 1), USR_ID, OBJ_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE "
                        "from UOA where UOA_ID = (select min(UOA_ID) from UOA)"),
         QStringLiteral("delete from UOA where UOA_ID = (select max(UOA_ID) from UOA)"),
         "",
         "2 записи вместо одной",
         {"CLIENT", "PROD", "CURR", "DEAL"}},
        {"TableLayoutBound",
         QStringLiteral("update TBLTREE set TBLTREE_LFT = 40 where TBLTREE_LFT = 2 and TBL_ID = "
                        "(select min(TBL_ID) from TBL where OBJ_ID = %1)")
             .arg(obj("PROD")),
         QStringLiteral("update TBLTREE set TBLTREE_LFT = 2 where TBLTREE_LFT = 40 and TBL_ID = "
                        "(select min(TBL_ID) from TBL where OBJ_ID = %1)")
             .arg(obj("PROD")),
         "",
         "(TBLTREE TBL_ID",
         {"CLIENT", "CURR", "DEAL"},
         "PROD",
         "Таблица \""},
        {"CardBound",
         QStringLiteral("update CTRLTREE set CTRLTREE_RGT = 1000 where CTRLTREE_LFT = 2 and CARD_ID = "
                        "(select min(CARD_ID) from CARD where OBJ_ID = %1)")
             .arg(obj("CLIENT")),
         QStringLiteral("update CTRLTREE set CTRLTREE_RGT = CTRLTREE_LFT + 1 where CTRLTREE_LFT = 2 and CARD_ID = "
                        "(select min(CARD_ID) from CARD where OBJ_ID = %1)")
             .arg(obj("CLIENT")),
         "",
         "(CTRLTREE CARD_ID",
         {"PROD", "CURR", "DEAL"},
         "CLIENT",
         "Карточка \""},
        {"CardShowsAnotherObjectsField",
         QStringLiteral("update CTRLTREE set FLD_ID = %1 where FLD_ID = %2 and CARD_ID = "
                        "(select min(CARD_ID) from CARD where OBJ_ID = %3)")
             .arg(fld("CLIENT", "CLIENT_NAME"), fld("DEAL", "DEAL_NUM"), obj("DEAL")),
         QStringLiteral("update CTRLTREE set FLD_ID = %1 where FLD_ID = %2 and CARD_ID = "
                        "(select min(CARD_ID) from CARD where OBJ_ID = %3)")
             .arg(fld("DEAL", "DEAL_NUM"), fld("CLIENT", "CLIENT_NAME"), obj("DEAL")),
         "",
         "показывает поле \"Клиент.",
         {"CLIENT", "PROD", "CURR"},
         "DEAL",
         "(CTRLTREE, код"},
        {"ProductGroupBound",
         QStringLiteral("update PRODGRP set PRODGRP_LFT = 100 where PRODGRP_LFT = 2"),
         QStringLiteral("update PRODGRP set PRODGRP_LFT = 2 where PRODGRP_LFT = 100"),
         "",
         "Иерархия \"Группа товаров\"",
         {"CLIENT", "CURR", "DEAL"}},
        {"DetailTabOfAnotherObject",
         QStringLiteral("update DETDEP set DEP_ID = (select DEP_ID from DEP where FLD_ID = %1) where DETDEP_ID = "
                        "(select min(X.DETDEP_ID) from DETDEP X join DETBOOK B on B.DETBOOK_ID = X.DETBOOK_ID "
                        "where B.OBJ_ID = %2)")
             .arg(fld("CURRATE", "CURR_ID"), obj("DEAL")),
         QStringLiteral("update DETDEP set DEP_ID = (select DEP_ID from DEP where FLD_ID = %1) where DEP_ID = "
                        "(select DEP_ID from DEP where FLD_ID = %2) and DETBOOK_ID in "
                        "(select DETBOOK_ID from DETBOOK where OBJ_ID = %3)")
             .arg(fld("DEALPROD", "DEAL_ID"), fld("CURRATE", "CURR_ID"), obj("DEAL")),
         "",
         "вкладка (DETDEP",
         {"CLIENT", "PROD", "CURR"},
         "DEAL",
         "Набор деталей"},
    };
}

// Finds a case by name in one list built on the first call; an unknown name throws runtime_error
// carrying the name.
const Corruption &corruption(const char *AName)
{
    static const std::vector<Corruption> all = corruptions();
    for (const Corruption &c : all)
        if (QLatin1String(c.Name) == QLatin1String(AName))
            return c;
    throw std::runtime_error(AName);
}

class CorruptedDemoTest : public DemoSessionTest {
protected:
    // Flattens the catalogue's load problems into their lines; the tests match pieces of text
    // against them joined by newlines.
    QStringList problemLines() const
    {
        QStringList r;
        for (const TLoadProblem &p : db->ObjList->LoadProblems())
            r << p.Line();
        return r;
    }

    // Logs in as the login form does: the catalogue, then the user.
    void login(const QString &ALogin)
    {
        // Deinit comes first, so each login reloads the catalogue from the database and sees the
        // last Break or Repair.
        if (db->Inited)
            db->Deinit();
        db->Init();
        db->Login(ALogin, QStringLiteral("velmarix"));
    }

    // Opens the object's table as a window does and runs its select.
    void open(const char *ATable)
    {
        SCOPED_TRACE(ATable);
        TObj *o = db->ObjList->GetObjByTable(QString::fromLatin1(ATable));
        TTbl tbl;
        // Table and card must still load for a broken object, from what can be read; the select
        // must return at least one row.
        ASSERT_TRUE(tbl.LoadByUser(o, nullptr, db->CurrentUserId, true));
        TSQL sql;
        sql.SetObj(o);
        sql.AddTbl(&tbl);
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText(sql.GetSelectSQL());
        TCursorGuard guard(*q);
        q->ExecQuery();
        EXPECT_FALSE(q->Eof()) << "no rows in " << ATable;
        TCard card;
        ASSERT_TRUE(card.LoadCurrent(o, db->CurrentUserId));
        ASSERT_TRUE(card.RootCtrlTree);
        EXPECT_FALSE(card.RootCtrlTree->CtrlTreeList.empty());
        TDetBook book;
        // The detail book may decline to load here; its links are checked only when it does.
        book.RaiseLoad = false;
        if (book.LoadByUser(o, db->CurrentUserId)) {
            EXPECT_GT(book.ObjLinkList.Count(), 0);
        }
    }
};

// Runs once per corruption, with the fixture's session and helpers.
class LoadProblemsTest : public CorruptedDemoTest, public ::testing::WithParamInterface<Corruption> {};

// Baseline: the untouched demo yields no load problems and no check lines, so every line in the
// other tests comes from their corruption.
TEST_F(DemoSessionTest, FreshDemoLoadsWholeAndChecksClean)
{
    LoadCatalogue();
    EXPECT_TRUE(db->ObjList->LoadProblems().empty());
    EXPECT_EQ(CatalogueRowProblems(*db), QStringList());
}

// Breaks one row, then expects that every user still logs in and the load reports the fault, or
// nothing when LoadProblem is empty. The other objects must still open, the broken one opens and
// adds its problem, and the check names the fault. After Repair a fresh load is clean.
TEST_P(LoadProblemsTest, OneBadRowLeavesOutOnlyWhatItBreaks)
{
    const Corruption &c = GetParam();
    Exec({c.Break});

    for (const char *user : {"admin", "ivanov", "petrova", "sidorov"}) {
        SCOPED_TRACE(user);
        ASSERT_EQ(errorText([&] { login(QString::fromLatin1(user)); }), QStringLiteral("<no error>"));
        if (c.LoadProblem.isEmpty())
            EXPECT_EQ(problemLines(), QStringList());
        else
            EXPECT_TRUE(problemLines().join('\n').contains(c.LoadProblem)) << problemLines().join('\n').toStdString();
    }
    // Opens the tables as admin after the per-user loop, whichever user logged in last.
    login(QStringLiteral("admin"));
    for (const char *t : c.Untouched)
        open(t);

    // Some faults only show up when the object's windows are opened, so OpenProblem is looked for
    // after the open, not after login.
    if (c.Broken) {
        open(c.Broken);
        EXPECT_TRUE(problemLines().join('\n').contains(c.OpenProblem)) << problemLines().join('\n').toStdString();
    }

    const QStringList check = CatalogueRowProblems(*db);
    EXPECT_TRUE(check.join('\n').contains(c.CheckLine)) << check.join('\n').toStdString();

    // Repair, then a new login: the load must rebuild without problems and the check must come
    // back empty.
    Exec({c.Repair});
    login(QStringLiteral("admin"));
    EXPECT_EQ(problemLines(), QStringList());
    EXPECT_EQ(CatalogueRowProblems(*db), QStringList());
}

// Test ids are the case names.
INSTANTIATE_TEST_SUITE_P(Desk, LoadProblemsTest, ::testing::ValuesIn(corruptions()),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

// The rows a problem names, deleted the way the configurator does it: one
// transaction (a failure at any statement changes nothing), and after a
// reload the item is back without them.
struct BrokenRows {
    const char *Corruption;
    const char *Table;     // the problem's table
    const char *Opens;     // the object whose windows find the problem; null: the load does
    QStringList StateSql;  // what a failed delete leaves as it was
};

class DeleteBrokenRowsTest : public CorruptedDemoTest, public ::testing::WithParamInterface<BrokenRows> {};

void PrintTo(const BrokenRows &ACase, std::ostream *AOs) { *AOs << ACase.Corruption; }

// Breaks a row, loads, and opens the object where needed, then takes the problem for the expected
// table; the last match wins. The rows it names are deleted through the configurator path, and a
// reload must then be clean.
TEST_P(DeleteBrokenRowsTest, InOneTransactionThenReloadIsClean)
{
    const BrokenRows &c = GetParam();
    Exec({corruption(c.Corruption).Break});
    login(QStringLiteral("admin"));
    if (c.Opens)
        open(c.Opens);
    const TLoadProblem *found = nullptr;
    for (const TLoadProblem &p : db->ObjList->LoadProblems())
        if (p.Table == QLatin1String(c.Table))
            found = &p;
    ASSERT_NE(found, nullptr) << problemLines().join('\n').toStdString();
    // Copied by value, so later calls do not depend on a pointer into the problem list.
    const TLoadProblem problem = *found;
    ASSERT_TRUE(CanDeleteBrokenRows(problem));
    EXPECT_FALSE(BrokenRowsText(problem).isEmpty());

    auto state = [&] {
        QStringList r;
        for (const QString &sql : c.StateSql)
            r << Rows(sql);
        return r;
    };
    const QStringList before = state();
    // FailEachStatement makes each statement of DeleteBrokenRows fail in turn and calls the check
    // with its number; each failed run must leave the watched tables as they were, which shows the
    // delete runs in one transaction.
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { DeleteBrokenRows(*db, problem); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(state(), before);
        });
    // The count returned is the number of statements; afterwards the state must differ, so the
    // delete did go through.
    EXPECT_GE(statements, 1);
    EXPECT_NE(state(), before);

    // Reload, and open again where the problem came from opening: nothing broken may remain.
    login(QStringLiteral("admin"));
    if (c.Opens)
        open(c.Opens);
    EXPECT_EQ(problemLines(), QStringList());
    EXPECT_EQ(CatalogueRowProblems(*db), QStringList());
}

// Only these four corruptions name rows that the configurator can delete; StateSql lists the
// tables those deletes touch.
INSTANTIATE_TEST_SUITE_P(
    Configurator, DeleteBrokenRowsTest,
    ::testing::Values(
        BrokenRows{"FormulaTreeBound",
                   "FRMLTREE",
                   nullptr,
                   {QStringLiteral("select FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT from FRMLTREE order by 1"),
                    QStringLiteral("select FLD_ID, FLD_HASFRML from FLD order by 1")}},
        BrokenRows{"TemplateShowsAnotherObjectsField",
                   "OBJVALUE",
                   nullptr,
                   {QStringLiteral("select OBJVALUE_ID, OBJ_ID, FLD_ID from OBJVALUE order by 1")}},
        BrokenRows{"CardShowsAnotherObjectsField",
                   "CTRLTREE",
                   "DEAL",
                   {QStringLiteral(
                       "select CTRLTREE_ID, CARD_ID, FLD_ID, CTRLTREE_LFT, CTRLTREE_RGT from CTRLTREE order by 1")}},
        BrokenRows{"DetailTabOfAnotherObject",
                   "DETDEP",
                   "DEAL",
                   {QStringLiteral("select DETDEP_ID, DETBOOK_ID, DEP_ID from DETDEP order by 1")}}),
    [](const auto &AInfo) { return std::string(AInfo.param.Corruption); });

}  // namespace
