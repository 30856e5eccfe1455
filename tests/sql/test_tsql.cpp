/*
 * Checks the TSQL statement builder in three fixtures. SqlBuilderTest builds an order object with
 * a client link in memory. It gives a TSQL layouts, fields, filters, rights, an order or a search
 * after SetObj, then compares the select, update, insert and delete texts line by line, with the
 * column indexes the builder records. DealOrderSearchTest opens the demo DEAL object's default
 * layout as a given login and runs the built select, totals and plans on the server to check
 * sorting, search, rights and exact sums. DemoStatementsTest prepares every statement built for
 * each catalogue object and counts how often presentation texts are prepared.
 */
#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/sessionfixture.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

namespace {

// Ends every line, the last one included, with "\r\n", as the builder ends the lines of its texts,
// so a missing final line end fails the match.
QString crlf(const QStringList &lines)
{
    QString s;
    for (const QString &l : lines)
        s += l + "\r\n";
    return s;
}

// The order / client model of the examples, built in memory over the demo
// catalogue (which supplies the access tables UOA, UUA, USR, UGA).
class SqlBuilderTest : public DemoSessionTest {
protected:
    // The object id 12 and user id 7 set here reappear literally in the access join as "T1.OBJ_ID
    // = 12" and "T1.USR_ID = 7"; aReadTable for both kinds of record leaves the access condition
    // as the single NOOWNACC_ID check.
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        db->CurrentUserId = 7;
        client = makeObj(20, "CLIENT", "Клиент");
        clientId = addFld(client.get(), 200, "CLIENT_ID", "Код", ftPK);
        clientName = addFld(client.get(), 201, "CLIENT_NAME", "Наименование", ftString);
        ord = makeObj(12, "ORD", "Заказ");
        ordId = addFld(ord.get(), 100, "ORD_ID", "Код", ftPK);
        ordNum = addFld(ord.get(), 101, "ORD_NUM", "Номер", ftString);
        ordClient = addFld(ord.get(), 102, "CLIENT_ID", "Клиент", ftFK);
        // Not null makes the CLIENT join inner; the nullable REGION link in
        // JoinsAreSharedAndLeftBelowLeft gives a left join instead.
        ordClient->SetNotNull(true);
        ordClient->SetFKObj(client.get());
        ordSum = addFld(ord.get(), 103, "ORD_SUM", "Сумма", ftNum182);
        setRights(ord.get(), aReadTable, aReadTable);
        // An equality filter on the key with no value; as the first filter added, its parameter is
        // written :0.
        pkFilterOwner = std::make_unique<TFilter>();
        pkFilterOwner->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
        pkFilterOwner->RootFilterTree->SetFld(ordId);
    }
    void TearDown() override
    {
        // The filter tree points at ordId, so it is released before the objects whose field lists
        // hold the fields.
        pkFilterOwner.reset();
        ord.reset();
        client.reset();
        DemoSessionTest::TearDown();
    }

    static std::unique_ptr<TObj> makeObj(int id, const QString &table, const QString &capt)
    {
        auto o = std::make_unique<TObj>();
        o->SetId(id);
        o->SetTable(table);
        o->SetCapt(capt);
        o->SetCapt2(capt);
        return o;
    }
    // Fields are listed in the order of the calls, and a key field also becomes PKFld, which gives
    // PKSQLFldIndex and the key written after the column in order by.
    static TFld *addFld(TObj *o, int id, const QString &field, const QString &capt, TFldType type)
    {
        auto *f = new TFld;
        f->SetId(id);
        f->SetField(field);
        f->SetCapt(capt);
        f->SetFldType(type);
        f->SetObj(o);
        o->FldList.Add(f);
        if (type == ftPK)
            o->PKFld = f;
        return f;
    }
    // NOOWN governs records whose owner field is null and OWN those with an owner, as the
    // condition in OwnerConditionForOtherRights shows.
    static void setRights(TObj *o, TAcc noOwn, TAcc own)
    {
        o->Acc = std::make_unique<TUOA>();
        o->Acc->InitData();
        o->Acc->SetNoOwn(noOwn);
        o->Acc->SetOwn(own);
    }
    // The layout of the example: ORD_ID; ORD_NUM, CLIENT_ID (CLIENT_NAME), ORD_SUM.
    void buildLayout(TTbl &tbl)
    {
        tbl.TblTree = std::make_unique<TTblTree>();
        tbl.TblTree->SetFld(ordId);
        auto col = [](TFld *f) {
            auto n = std::make_unique<TTblTree>();
            n->SetFld(f);
            return n;
        };
        cNum = tbl.TblTree->AddChild(col(ordNum));
        cClient = tbl.TblTree->AddChild(col(ordClient));
        cName = cClient->AddChild(col(clientName));
        cSum = tbl.TblTree->AddChild(col(ordSum));
    }
    // Makes USR_ID of ORD an owner field referencing USR.
    TFld *addOwner()
    {
        TObj *usr = db->ObjList->GetObjByTable("USR");
        TFld *owner = addFld(ord.get(), 104, "USR_ID", "Менеджер", ftFK);
        owner->SetFKObj(usr);
        owner->SetVar("FLD_ACC", true);
        // the owner goes first among the fields, as in the example
        ord->FldList.Extract(owner);
        ord->FldList.Insert(0, owner);
        return owner;
    }

    std::unique_ptr<TObj> client, ord;
    TFld *clientId, *clientName, *ordId, *ordNum, *ordClient, *ordSum;
    // Set by buildLayout; null in tests that build no layout.
    TTblTree *cNum = nullptr, *cClient = nullptr, *cName = nullptr, *cSum = nullptr;
    std::unique_ptr<TFilter> pkFilterOwner;
};

// T0 is ORD and T1 the UOA access join made at SetObj, so the layout's CLIENT join gets T2
// although it is written first in from. Columns number 0 for the key, then 1 to 3 in layout order.
TEST_F(SqlBuilderTest, WorkedExampleSelect)
{
    TTbl tbl;
    buildLayout(tbl);
    TSQL sql;
    sql.SetObj(ord.get());
    sql.AddTbl(&tbl);
    sql.AddFilter(pkFilterOwner.get());
    EXPECT_EQ(sql.GetSelectSQL(), crlf({
                                      "select",
                                      "  T0.ORD_ID /* Код */,",
                                      "  T0.ORD_NUM /* Номер */,",
                                      "  T2.CLIENT_NAME /* Наименование */,",
                                      "  T0.ORD_SUM /* Сумма */",
                                      "from",
                                      "  ORD T0",
                                      "  join CLIENT T2 on T2.CLIENT_ID = T0.CLIENT_ID",
                                      "  join UOA T1 on T1.USR_ID = 7 and T1.OBJ_ID = 12",
                                      "where",
                                      "  T0.ORD_ID = :0",
                                      "and",
                                      "  T1.NOOWNACC_ID is not null",
                                  }));
    EXPECT_EQ(sql.PKSQLFldIndex, 0);
    EXPECT_EQ(cNum->ColNum, 1);
    EXPECT_EQ(cName->ColNum, 2);
    EXPECT_EQ(cSum->ColNum, 3);
    // The link node has no column of its own; its value is shown through cName.
    EXPECT_EQ(cClient->ColNum, -1);
    // ORD has no owner field here, so there is no owner column.
    EXPECT_EQ(sql.OwnSQLFldIndex, -1);
    // Asking again does not repeat the access condition.
    EXPECT_EQ(SubStrCount("NOOWNACC_ID", sql.GetSelectSQL()), 1);
}

// With NoAcc, update and insert get no access join; fields become parameters named after them, and
// the update's key filter keeps :0.
TEST_F(SqlBuilderTest, WorkedExampleUpdateInsertDelete)
{
    TSQL upd;
    upd.NoAcc = true;
    upd.SetObj(ord.get());
    upd.AddFld(ordNum);
    upd.AddFld(ordClient);
    upd.AddFilter(pkFilterOwner.get());
    EXPECT_EQ(upd.GetUpdateSQL(), crlf({
                                      "update",
                                      "  ORD T0",
                                      "set",
                                      "  T0.ORD_NUM = :ORD_NUM /* Номер */,",
                                      "  T0.CLIENT_ID = :CLIENT_ID /* Клиент */",
                                      "where",
                                      "  T0.ORD_ID = :0",
                                  }));
    TSQL ins;
    ins.NoAcc = true;
    ins.SetObj(ord.get());
    for (TFld *f : {ordId, ordNum, ordClient})
        ins.AddFld(f);
    EXPECT_EQ(ins.GetInsertSQL(), crlf({
                                      "insert into",
                                      "  ORD",
                                      "(",
                                      "  ORD_ID /* Код */,",
                                      "  ORD_NUM /* Номер */,",
                                      "  CLIENT_ID /* Клиент */",
                                      ") values (",
                                      "  :ORD_ID /* Код */,",
                                      "  :ORD_NUM /* Номер */,",
                                      "  :CLIENT_ID /* Клиент */",
                                      ")",
                                  }));
    TFilter pk2;
    pk2.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    pk2.RootFilterTree->SetFld(ordId);
    // This delete is built without NoAcc, yet its text has no UOA join or access condition.
    TSQL del;
    del.SetObj(ord.get());
    del.AddFilter(&pk2);
    EXPECT_EQ(del.GetDeleteSQL(), crlf({"delete", "from", "  ORD T0", "where", "  T0.ORD_ID = :0"}));
}

// With detail rights over owned records, access is decided per user (UUA) and per user group (UGA,
// reached through the owner's USR row), both left joins keyed on the UOA row; a record passes when
// either matches, or when it has no owner, which aReadTable for ownerless records allows. Aliases
// go UOA T1, UUA T2, USR T3, UGA T4, and the layout's CLIENT takes T5.
TEST_F(SqlBuilderTest, DetailAccessJoinsAndCondition)
{
    TFld *owner = addOwner();
    setRights(ord.get(), aReadTable, aDetail);
    TObj *uga = db->ObjList->GetObjByTable("UGA");
    TObj *uua = db->ObjList->GetObjByTable("UUA");
    TTbl tbl;
    buildLayout(tbl);
    TSQL sql;
    sql.SetObj(ord.get());
    sql.AddTbl(&tbl);
    sql.AddFilter(pkFilterOwner.get());
    EXPECT_EQ(sql.GetSelectSQL(), crlf({
                                      "select",
                                      "  T0.USR_ID /* Менеджер */,",
                                      "  T4.ACC_ID /* " + uga->GetFldByField("ACC_ID")->Capt() + " */,",
                                      "  T2.ACC_ID /* " + uua->GetFldByField("ACC_ID")->Capt() + " */,",
                                      "  T0.ORD_ID /* Код */,",
                                      "  T0.ORD_NUM /* Номер */,",
                                      "  T5.CLIENT_NAME /* Наименование */,",
                                      "  T0.ORD_SUM /* Сумма */",
                                      "from",
                                      "  ORD T0",
                                      "  join CLIENT T5 on T5.CLIENT_ID = T0.CLIENT_ID",
                                      "  join UOA T1 on T1.USR_ID = 7 and T1.OBJ_ID = 12",
                                      "  left join UUA T2 on T2.UOA_ID = T1.UOA_ID and T2.USR_ID = T0.USR_ID",
                                      "  left join USR T3 on T3.USR_ID = T0.USR_ID",
                                      "  left join UGA T4 on T4.UOA_ID = T1.UOA_ID and T4.USRGRP_ID = T3.USRGRP_ID",
                                      "where",
                                      "  T0.ORD_ID = :0",
                                      "and",
                                      "  (",
                                      "    T2.UUA_ID is not null",
                                      "  or",
                                      "    T4.UGA_ID is not null",
                                      "  or",
                                      "    T0.USR_ID is null",
                                      "  )",
                                  }));
    // Access columns come before the layout's: owner 0, group ACC_ID 1, user ACC_ID 2, which moves
    // the key to 3.
    EXPECT_EQ(sql.OwnSQLFldIndex, 0);
    EXPECT_EQ(sql.GrpAccSQLFldIndex, 1);
    EXPECT_EQ(sql.UsrAccSQLFldIndex, 2);
    EXPECT_EQ(sql.PKSQLFldIndex, 3);
    (void)owner;

    // Without rights over records that have no owner: the owner's USR row
    // is required and ownerless records are not listed.
    setRights(ord.get(), aNoAcc, aDetail);
    TSQL strict;
    strict.SetObj(ord.get());
    const QString text = strict.GetSelectSQL();
    EXPECT_TRUE(text.contains("\r\n  join USR T3 on T3.USR_ID = T0.USR_ID\r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("T0.USR_ID is null"));
}

// Full rights over owned records need no UUA or UGA rows: the single UOA join carries both rights
// columns, and the condition pairs each with whether the record has an owner.
TEST_F(SqlBuilderTest, OwnerConditionForOtherRights)
{
    addOwner();
    setRights(ord.get(), aReadTable, aFull);
    TSQL sql;
    sql.SetObj(ord.get());
    EXPECT_EQ(sql.JoinAccList.size(), 1u);
    const QString text = sql.GetSelectSQL();
    EXPECT_TRUE(text.endsWith(crlf({
        "where",
        "  (",
        "    (",
        "      T1.NOOWNACC_ID is not null",
        "    and",
        "      T0.USR_ID is null",
        "    )",
        "  or",
        "    (",
        "      T1.OWNACC_ID is not null",
        "    and",
        "      T0.USR_ID is not null",
        "    )",
        "  )",
    }))) << text.toStdString();
    EXPECT_EQ(sql.OwnSQLFldIndex, 0);
    // No group access join, so no group column.
    EXPECT_EQ(sql.GrpAccSQLFldIndex, -1);
}

// A meta object and a builder with NoAcc each get no access join, so the client join added through
// the path takes T1; NoAcc is set only when the object is not meta, so each flag is tried alone.
TEST_F(SqlBuilderTest, MetaObjectsAndNoAccGetNoAccessJoins)
{
    for (bool meta : {true, false}) {
        SCOPED_TRACE(meta ? "meta" : "NoAcc");
        ord->SetMeta(meta);
        TSQL sql;
        sql.NoAcc = !meta;
        sql.SetObj(ord.get());
        TFldList path(false);
        path.Add(ordClient);
        sql.AddFldPath(clientName, path, true, false);
        EXPECT_TRUE(sql.JoinAccList.empty());
        EXPECT_EQ(sql.GetSelectSQL(), crlf({"select", "  T1.CLIENT_NAME /* Наименование */", "from", "  ORD T0",
                                            "  join CLIENT T1 on T1.CLIENT_ID = T0.CLIENT_ID"}));
    }
}

TEST_F(SqlBuilderTest, JoinsAreSharedAndLeftBelowLeft)
{
    // A nullable link from CLIENT to a region, and a not-null one from the
    // region to a country: the second is inner on its own but left under
    // the first.
    auto region = makeObj(30, "REGION", "Регион");
    addFld(region.get(), 300, "REGION_ID", "Код", ftPK);
    TFld *country = addFld(region.get(), 301, "COUNTRY_ID", "Страна", ftFK);
    auto countryObj = makeObj(31, "COUNTRY", "Страна");
    addFld(countryObj.get(), 310, "COUNTRY_ID", "Код", ftPK);
    TFld *countryName = addFld(countryObj.get(), 311, "COUNTRY_NAME", "Название", ftString);
    country->SetFKObj(countryObj.get());
    country->SetNotNull(true);
    TFld *clientRegion = addFld(client.get(), 202, "REGION_ID", "Регион", ftFK);
    clientRegion->SetFKObj(region.get());

    TFldList path(false);
    path.Add(ordClient);
    path.Add(clientRegion);
    path.Add(country);
    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(ord.get());
    // Joins are numbered as they are made: CLIENT 1, REGION 2, COUNTRY 3, and the join returned is
    // the last of the path.
    TJoin *j = sql.AddFldPath(countryName, path, true, false);
    EXPECT_EQ(j->Index, 3);
    // The same key reached again from the same parent join gives the same alias.
    TFilter f;
    f.RootFilterTree = std::make_unique<TFilterTree>(fttContaining);
    f.RootFilterTree->SetFld(clientName);
    f.RootFilterTree->Path.Add(ordClient);
    sql.AddFilter(&f);
    // The filter's path starts from T0 through ordClient as the select's did, so it reuses CLIENT
    // T1 instead of adding a join.
    EXPECT_EQ(f.RootFilterTree->JoinIndex, Variant(1));
    EXPECT_EQ(sql.GetSelectSQL(), crlf({
                                      "select",
                                      "  T3.COUNTRY_NAME /* Название */",
                                      "from",
                                      "  ORD T0",
                                      "  join CLIENT T1 on T1.CLIENT_ID = T0.CLIENT_ID",
                                      "  left join REGION T2 on T2.REGION_ID = T1.REGION_ID",
                                      "  left join COUNTRY T3 on T3.COUNTRY_ID = T2.COUNTRY_ID",
                                      "where",
                                      "  T1.CLIENT_NAME containing :0",
                                  }));
    // region is destroyed when the test ends while client lives until TearDown, so the field
    // pointing at region is taken out of client first.
    client->FldList.Remove(clientRegion);
}

// The boolean argument negates the form, as the expected text shows: equal gives <>, containing
// gives not containing, empty gives is not null. A group of one condition keeps its parentheses.
// Parameter numbers are not consecutive, and LastParamIndex gives the highest used, here 7 on the
// second filter.
TEST_F(SqlBuilderTest, FilterTreesNumberingAndForms)
{
    TFilter f;
    auto root = std::make_unique<TFilterTree>(fttAnd);
    root->AddSomeFilterTree(Variant(), ordNum, false, fttEqual);
    root->AddSomeFilterTree(Variant(), ordSum, true, fttEqual);
    TFilterTree *orNode = root->AddTypeFilterTree(fttOr);
    orNode->AddSomeFilterTree(Variant(), ordNum, true, fttContaining);
    orNode->AddSomeFilterTree(Variant(), ordClient, true, fttEmpty);
    TFilterTree *single = root->AddTypeFilterTree(fttAnd);
    single->AddSomeFilterTree(Variant(), ordSum, false, fttEmpty);
    root->AddSomeFilterTree(Variant(), ordSum, false, fttGreater);  // no SQL form
    f.RootFilterTree = std::move(root);
    TFilter second;
    second.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    second.RootFilterTree->SetFld(ordId);

    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(ord.get());
    sql.AddFld(ordId);
    sql.AddFilter(&f);
    sql.AddFilter(&second);
    EXPECT_EQ(sql.GetSelectSQL(), crlf({
                                      "select",
                                      "  T0.ORD_ID /* Код */",
                                      "from",
                                      "  ORD T0",
                                      "where",
                                      "  (",
                                      "    T0.ORD_NUM = :1",
                                      "  and",
                                      "    T0.ORD_SUM <> :2",
                                      "  and",
                                      "    (",
                                      "      T0.ORD_NUM not containing :4",
                                      "    or",
                                      "      T0.CLIENT_ID is not null",
                                      "    )",
                                      "  and",
                                      "    (",
                                      "      T0.ORD_SUM is null",
                                      "    )",
                                      "  and",
                                      "  )",
                                      "and",
                                      "  T0.ORD_ID = :7",
                                  }));
    EXPECT_EQ(sql.LastParamIndex, 7);
}

// A builder without an object refuses both GetSelectSQL and AddFld, while a filter of no type or
// on a formula field is accepted by AddFilter and refused only when GetSelectSQL writes it.
TEST_F(SqlBuilderTest, ErrorsOfTheBuilder)
{
    TSQL empty;
    EXPECT_EQ(errorText([&] { empty.GetSelectSQL(); }), "TSQL: Объект не указан.");
    EXPECT_EQ(errorText([&] { empty.AddFld(ordNum); }), "TSQL: Объект не указан.");

    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(ord.get());
    TFilter bad;
    bad.RootFilterTree = std::make_unique<TFilterTree>();  // no type
    sql.AddFilter(&bad);
    EXPECT_EQ(errorText([&] { sql.GetSelectSQL(); }),
              "TSQL.AddSQLFilterTree: Неизвестный тип узла дерева условий \"не указано\".");

    // sql2 is a fresh builder, so the earlier untyped filter cannot fail first.
    TFld *calc = addFld(ord.get(), 105, "ORD_CALC", "Расчёт", ftFormula);
    TSQL sql2;
    sql2.NoAcc = true;
    sql2.SetObj(ord.get());
    TFilter onFormula;
    onFormula.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    onFormula.RootFilterTree->SetFld(calc);
    sql2.AddFilter(&onFormula);
    EXPECT_EQ(errorText([&] { sql2.GetSelectSQL(); }), "TSQL.AddSQLFilterTree: Нет обработки типа поля \"Формула\".");
}

TEST_F(SqlBuilderTest, CommentTerminatorInCaptionIsNeutralised)
{
    ordNum->SetCapt("Номер */ , T0.SECRET /* x");
    TSQL sql;
    sql.NoAcc = true;
    sql.SetObj(ord.get());
    sql.AddFld(ordNum);
    const QString text = sql.GetSelectSQL();
    EXPECT_EQ(SubStrCount("*/", text), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("Номер * / , T0.SECRET /* x */"));
    // Parameters set through SetParams bind values, never text.
    TIBSQL q(db->ibdb.get(), db->ibtrs.get());
    q.SetText(text);
    EXPECT_TRUE(q.ParamNames().isEmpty());
}

// The order by clause: the column, then the key in the same direction,
// both bare so that an index can give the order; the key alone when it is
// the column.
TEST_F(SqlBuilderTest, OrderClauseForms)
{
    TTbl tbl;
    buildLayout(tbl);
    TSQL sql;
    sql.SetObj(ord.get());
    sql.AddTbl(&tbl);
    sql.AddFilter(pkFilterOwner.get());
    const QString unordered = sql.GetSelectSQL();
    // With no order the text ends with the access condition.
    ASSERT_TRUE(unordered.endsWith("  T1.NOOWNACC_ID is not null\r\n"));
    EXPECT_EQ(sql.OrderSQLFldIndex(), -1);

    // Ordered by a column of its own table, the inner joins are written as
    // left joins whose keys must not be null: the same rows, but the server
    // may now read the own table first along an index of the order.
    const QString leading = crlf({
        "select",
        "  T0.ORD_ID /* Код */,",
        "  T0.ORD_NUM /* Номер */,",
        "  T2.CLIENT_NAME /* Наименование */,",
        "  T0.ORD_SUM /* Сумма */",
        "from",
        "  ORD T0",
        "  left join CLIENT T2 on T2.CLIENT_ID = T0.CLIENT_ID",
        "  left join UOA T1 on T1.USR_ID = 7 and T1.OBJ_ID = 12",
        "where",
        "  T0.ORD_ID = :0",
        "and",
        "  T1.NOOWNACC_ID is not null",
        "and",
        "  T2.CLIENT_ID is not null",
        "and",
        "  T1.UOA_ID is not null",
    });
    // ownColumn picks the expected base: leading when the ordered column is read from ORD itself,
    // unordered, with inner joins kept, when it comes through CLIENT.
    struct Case {
        const char *what;
        int index;
        bool desc;
        bool ownColumn;
        QStringList tail;
    };
    // Columns 1 to 3 are ORD_NUM, CLIENT_NAME and ORD_SUM from buildLayout and 0 is the key;
    // ordering by the key writes it once.
    const Case cases[] = {
        {"text column", cNum->ColNum, false, true, {"order by", "  T0.ORD_NUM,", "  T0.ORD_ID"}},
        {"text column through the link",
         cName->ColNum,
         true,
         false,
         {"order by", "  T2.CLIENT_NAME desc,", "  T0.ORD_ID desc"}},
        {"number column", cSum->ColNum, false, true, {"order by", "  T0.ORD_SUM,", "  T0.ORD_ID"}},
        {"number column, descending", cSum->ColNum, true, true, {"order by", "  T0.ORD_SUM desc,", "  T0.ORD_ID desc"}},
        {"the key", sql.PKSQLFldIndex, false, true, {"order by", "  T0.ORD_ID"}},
        {"the key, descending", sql.PKSQLFldIndex, true, true, {"order by", "  T0.ORD_ID desc"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sql.SetOrder(c.index, c.desc);
        EXPECT_EQ(sql.OrderSQLFldIndex(), c.index);
        EXPECT_EQ(sql.OrderDescending(), c.desc);
        EXPECT_EQ(sql.GetSelectSQL(), (c.ownColumn ? leading : unordered) + crlf(c.tail));
        // Only the select is ordered.
        EXPECT_FALSE(sql.GetDeleteSQL().contains("order by"));
    }
    sql.ClearOrder();
    EXPECT_EQ(sql.GetSelectSQL(), unordered);

    // The statement has columns 0 to 3, so 4 is the first out of range; neither refusal leaves an
    // order set.
    EXPECT_EQ(errorText([&] { sql.SetOrder(int(sql.SQLFldList.size()), false); }),
              "TSQL.SetOrder: Нет столбца запроса с номером 4.");
    EXPECT_EQ(errorText([&] { sql.SetOrder(-1, false); }), "TSQL.SetOrder: Нет столбца запроса с номером -1.");
    EXPECT_EQ(sql.GetSelectSQL(), unordered);

    // A new object starts unordered.
    sql.SetOrder(cNum->ColNum, true);
    // Setting the object again clears the order, even when it is the same object.
    sql.SetObj(ord.get());
    EXPECT_EQ(sql.OrderSQLFldIndex(), -1);
    EXPECT_FALSE(sql.GetSelectSQL().contains("order by"));
}

// The search condition: one parameter for every column, joined to the
// filters and the access condition with "and", in the select only.
TEST_F(SqlBuilderTest, SearchConditionForms)
{
    TTbl tbl;
    buildLayout(tbl);
    TSQL sql;
    sql.SetObj(ord.get());
    sql.AddTbl(&tbl);
    // Only ORD_NUM (1) and CLIENT_NAME (2) are text; the key and ORD_SUM are not.
    EXPECT_EQ(sql.TextSQLFldIndexes(), (std::vector<int>{cNum->ColNum, cName->ColNum}));
    sql.AddFilter(pkFilterOwner.get());
    TFilter pk2;
    pk2.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    pk2.RootFilterTree->SetFld(ordId);
    sql.AddFilter(&pk2);
    const QString plain = sql.GetSelectSQL();
    EXPECT_FALSE(sql.HasSearch());

    // Blanks around the text are trimmed and the repeated column 1 is kept once, in the order
    // first given, so {1, 2, 1} becomes {1, 2}.
    sql.SetSearch("  ромаш\t", {cNum->ColNum, cName->ColNum, cNum->ColNum});
    EXPECT_TRUE(sql.HasSearch());
    EXPECT_EQ(sql.SearchText(), "ромаш");
    EXPECT_EQ(sql.SearchSQLFldIndexes(), (std::vector<int>{cNum->ColNum, cName->ColNum}));
    sql.SetOrder(cName->ColNum, false);
    const QString text = sql.GetSelectSQL();
    // The search group follows the filters and the access condition and precedes order by; every
    // column shares the one :SEARCH parameter, cast to a UTF8 varchar of 8191 characters.
    EXPECT_TRUE(text.endsWith(crlf({
        "where",
        "  T0.ORD_ID = :0",
        "and",
        "  T0.ORD_ID = :1",
        "and",
        "  T1.NOOWNACC_ID is not null",
        "and",
        "  (",
        "    T0.ORD_NUM containing cast(:SEARCH as varchar(8191) character set UTF8)",
        "  or",
        "    T2.CLIENT_NAME containing cast(:SEARCH as varchar(8191) character set UTF8)",
        "  )",
        "order by",
        "  T2.CLIENT_NAME,",
        "  T0.ORD_ID",
    }))) << text.toStdString();
    // The text never enters the statement; it reaches the server only as the value of :SEARCH.
    EXPECT_FALSE(text.contains("ромаш"));
    EXPECT_FALSE(sql.GetDeleteSQL().contains("SEARCH"));
    EXPECT_FALSE(sql.GetUpdateSQL().contains("SEARCH"));

    // The text goes in as a value, next to the filters' values.
    TIBSQL q(db->ibdb.get(), db->ibtrs.get());
    q.SetText(text);
    EXPECT_EQ(q.ParamNames().join(", ").toStdString(), "0, 1, SEARCH");
    // The filter values are set after the text is made; SetParams reads them when binding.
    pkFilterOwner->RootFilterTree->SetValue(5);
    pk2.RootFilterTree->SetValue(6);
    sql.SetParams(q);
    EXPECT_EQ(q.ParamValue("SEARCH"), Variant("ромаш"));
    EXPECT_EQ(q.ParamValue("0"), Variant(5));
    EXPECT_EQ(q.ParamValue("1"), Variant(6));

    // Without columns, or longer than a column can be, nothing can contain
    // the text.
    const QString longest(8191, QChar(u'я'));
    for (const auto &[what, text, cols] : {std::tuple{"no columns", QStringLiteral("ромаш"), std::vector<int>{}},
                                           std::tuple{"too long", longest + "я", std::vector<int>{cNum->ColNum}}}) {
        SCOPED_TRACE(what);
        sql.SetSearch(text, cols);
        EXPECT_TRUE(sql.GetSelectSQL().contains(crlf({"and", "  (", "    1 = 0", "  )", "order by"})));
    }
    sql.SetSearch(longest, {cNum->ColNum});
    EXPECT_TRUE(sql.GetSelectSQL().contains("T0.ORD_NUM containing cast(:SEARCH"));

    // Blanks alone search nothing.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral("\t\r\n")}) {
        sql.SetSearch("ромаш", {cNum->ColNum});
        // A blank search set after a real one clears it instead of being ignored.
        sql.SetSearch(blank, {cNum->ColNum});
        EXPECT_FALSE(sql.HasSearch());
        EXPECT_TRUE(sql.SearchSQLFldIndexes().empty());
        EXPECT_FALSE(sql.GetSelectSQL().contains("containing"));
    }
    // A statement made before the search was set gets no search value.
    TIBSQL before(db->ibdb.get(), db->ibtrs.get());
    before.SetText(sql.GetSelectSQL());
    sql.SetSearch("ромаш", {cNum->ColNum});
    EXPECT_NO_THROW(sql.SetParams(before));
    sql.ClearSearch();
    sql.ClearOrder();
    // Clearing search and order gives back exactly the text from before either was set.
    EXPECT_EQ(sql.GetSelectSQL(), plain);

    // Only text columns are searched, and only columns of the statement.
    struct Bad {
        int index;
        const char *error;
    };
    // ORD_SUM and the key are refused as not text, and 4 as beyond the last column 3.
    const Bad bad[] = {
        {cSum->ColNum, "TSQL.SetSearch: Поле \"Сумма\" не текстовое, поиск текста в нём невозможен."},
        {sql.PKSQLFldIndex, "TSQL.SetSearch: Поле \"Код\" не текстовое, поиск текста в нём невозможен."},
        {int(sql.SQLFldList.size()), "TSQL.SetSearch: Нет столбца запроса с номером 4."},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.error);
        // A valid search is set first, so the refusal can be seen to leave its text and columns in
        // place.
        sql.SetSearch("ромаш", {cNum->ColNum});
        EXPECT_EQ(errorText([&] { sql.SetSearch("x", {cNum->ColNum, b.index}); }), b.error);
        // A refused search leaves the one before.
        EXPECT_EQ(sql.SearchText(), "ромаш");
        EXPECT_EQ(sql.SearchSQLFldIndexes(), std::vector<int>{cNum->ColNum});
    }
    // A new object starts without a search.
    sql.SetObj(ord.get());
    EXPECT_FALSE(sql.HasSearch());
}

// Access columns and key columns hold no text; a value template does.
TEST_F(SqlBuilderTest, TextColumnsOfTheStatement)
{
    addOwner();
    setRights(ord.get(), aReadTable, aDetail);
    TFld *templ = addFld(ord.get(), 106, "ORD_TEMPL", "Шаблон", ftObjTempl);
    TFld *date = addFld(ord.get(), 107, "ORD_DATE", "Дата", ftDate);
    TTbl tbl;
    buildLayout(tbl);
    TSQL sql;
    sql.SetObj(ord.get());
    sql.AddTbl(&tbl);
    sql.AddFld(templ);
    sql.AddFld(date);
    QStringList names;
    for (int i : sql.TextSQLFldIndexes())
        names << sql.SQLFldList[size_t(i)]->Fld->Field();
    EXPECT_EQ(names.join(", ").toStdString(), "ORD_NUM, CLIENT_NAME, ORD_TEMPL");
    // Nine columns: owner, group ACC_ID and user ACC_ID for access, then ORD_ID, ORD_NUM,
    // CLIENT_NAME and ORD_SUM from the layout, then ORD_TEMPL and ORD_DATE; of these only the
    // three listed are text.
    EXPECT_EQ(sql.SQLFldList.size(), 9u);
}

// ---- sorting and searching on the demo deals ------------------------------------

// The demo deals in their default layout, read through the builder as a
// user sees them.
class DealOrderSearchTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        deal = db->ObjList->GetObjByTable("DEAL");
    }
    void TearDown() override
    {
        sql.reset();
        tbl.reset();
        cmp.reset();
        DemoSessionTest::TearDown();
    }

    // A builder over the default layout of the deals, as LOGIN.
    void open(const QString &login)
    {
        // ActAs changes the current user and ReadAcc rereads the deal's rights for it; the old
        // builder is released before the layout it was given is replaced. ASSERT_TRUE here only
        // leaves open, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ActAs(login);
        deal->ReadAcc();
        sql.reset();
        tbl = std::make_unique<TTbl>();
        ASSERT_TRUE(tbl->LoadByUser(deal, nullptr, db->CurrentUserId, false));
        sql = std::make_unique<TSQL>();
        sql->SetObj(deal);
        sql->AddTbl(tbl.get());
    }
    // The column of the statement that holds FIELD of TABLE.
    int col(const QString &table, const QString &field) const
    {
        // Returns the first column whose field and table match, or -1 with a recorded failure when
        // none does.
        for (size_t i = 0; i < sql->SQLFldList.size(); ++i) {
            const TFld *f = sql->SQLFldList[i]->Fld;
            if (f->Field() == field && f->Obj()->Table() == table)
                return int(i);
        }
        ADD_FAILURE() << "no column " << table.toStdString() << "." << field.toStdString();
        return -1;
    }
    QString colName(int index) const
    {
        const TFld *f = sql->SQLFldList[size_t(index)]->Fld;
        return f->Obj()->Table() + "." + f->Field();
    }
    // The rows of the select; in the write transaction, committed, when
    // AWrite.
    std::vector<VariantList> fetch(bool AWrite = false)
    {
        // SetParams follows SetText so that this text's parameters get the filter and search
        // values; the query is released before the commit, so it does not outlive the transaction.
        if (AWrite)
            db->StartTransaction();
        std::unique_ptr<TIBSQL> q(AWrite ? db->CreateIBSQLC() : db->CreateIBSQLS());
        q->SetText(sql->GetSelectSQL());
        sql->SetParams(*q);
        std::vector<VariantList> rows;
        for (q->ExecQuery(); !q->Eof(); q->Next())
            rows.push_back(q->Row());
        q->Close();
        q.reset();
        if (AWrite)
            db->CommitTransaction();
        return rows;
    }
    std::vector<qint64> keys(const std::vector<VariantList> &rows) const
    {
        std::vector<qint64> r;
        for (const VariantList &row : rows)
            r.push_back(row[sql->PKSQLFldIndex].toInt());
        return r;
    }
    QStringList dealNums(const std::vector<VariantList> &rows) const
    {
        const int num = col("DEAL", "DEAL_NUM");
        QStringList r;
        for (const VariantList &row : rows)
            r << row[num].toString();
        return r;
    }
    // -1, 0 or 1: text A against text B as the database orders them.
    int compareText(const QString &a, const QString &b)
    {
        // The server compares under UNICODE_CI, so texts differing only in letter case compare
        // equal; the statement is prepared on first use and reused, and TearDown releases it.
        if (!cmp) {
            cmp.reset(db->CreateIBSQLS());
            const QString x = "cast(:%1 as varchar(1000) character set UTF8) collate UNICODE_CI";
            cmp->SetText(QString("select case when %1 < %2 then -1 when %1 = %2 then 0 else 1 end from RDB$DATABASE")
                             .arg(x.arg("A"), x.arg("B")));
        }
        cmp->SetParam("A", a);
        cmp->SetParam("B", b);
        cmp->ExecQuery();
        const int r = cmp->Fields(0).AsInteger();
        cmp->Close();
        return r;
    }
    // As the server orders them: null before every value.
    int compareValues(const Variant &a, const Variant &b)
    {
        // A null against a value gives -1 and a value against a null 1, so nulls sort first when
        // ascending; two nulls are equal. Numbers are compared as doubles.
        if (a.isEmptyOrNull() || b.isEmptyOrNull())
            return int(!a.isEmptyOrNull()) - int(!b.isEmptyOrNull());
        if (a.type() == Variant::Type::String)
            return compareText(a.stringValue(), b.stringValue());
        if (a.type() == Variant::Type::Date) {
            const auto o = a.toDate() <=> b.toDate();
            return o < 0 ? -1 : o > 0 ? 1 : 0;
        }
        const double x = a.toFloat(), y = b.toFloat();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // What the grid shows as an empty cell.
    static bool isEmpty(const Variant &v)
    {
        // A null, or a text of blanks only, counts as empty.
        return v.isEmptyOrNull() || (v.type() == Variant::Type::String && v.stringValue().trimmed().isEmpty());
    }
    // The plan the server makes for TEXT (a statement without parameters).
    QString planOf(const QString &text)
    {
        Firebird::ThrowStatusWrapper st(ibapi::master()->getStatus());
        QString plan;
        try {
            // Prepares TEXT in dialect 3 through the Firebird interface and reads the plan without
            // running it; an error is recorded as a test failure and gives an empty plan.
            Firebird::IStatement *s =
                db->ibdb->Handle()->prepare(&st, db->ibtrs->Handle(), 0, text.toUtf8().constData(), 3, 0);
            plan = QString::fromUtf8(s->getPlan(&st, false));
            s->free(&st);
        } catch (const Firebird::FbException &e) {
            char buf[512];
            ibapi::util()->formatStatus(buf, sizeof buf, e.getStatus());
            ADD_FAILURE() << buf;
        }
        st.dispose();
        return plan;
    }
    // Five deals whose clients and notes the search looks for: П-01 .. П-05.
    void addSearchDeals()
    {
        struct Row {
            const char *client, *num, *curr, *owner, *note;  // text as SQL literals
        };
        // Client and note are SQL literals as written, so a null note stays null and a quote
        // inside a name is doubled; an empty owner login finds no USR row and leaves that deal
        // without a manager.
        const Row rows[] = {
            {"'ООО «Ромашка»'", "П-01", "RUB", "admin", "null"},
            {"'РОМАШКА'", "П-02", "USD", "ivanov", "'Без скидки'"},
            {"'Скидка 100% сразу'", "П-03", "RUB", "ivanov", "null"},
            {"'ИП Ёлкин_А'", "П-04", "RUB", "", "'Поставка ромашкового чая'"},
            {"'Кафе «Д''Артаньян»'", "П-05", "RUB", "petrova", "'100 штук'"},
        };
        QStringList statements;
        for (const Row &r : rows) {
            statements << QString("insert into CLIENT (CLIENT_ID, CLIENT_NAME) values (gen_id(CLIENT_ID, 1), %1)")
                              .arg(r.client);
            // Each deal takes the highest CLIENT_ID, the client the previous statement has just
            // inserted.
            statements << QString("insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, USR_ID, "
                                  "DEAL_NOTE) values (gen_id(DEAL_ID, 1), '%1', '2025-03-01', (select max(CLIENT_ID) "
                                  "from CLIENT), (select CURR_ID from CURR where CURR_CODE = '%2'), (select USR_ID "
                                  "from USR where USR_LOGIN = '%3'), %4)")
                              .arg(r.num, r.curr, r.owner, r.note);
        }
        Exec(statements);
    }

    TObj *deal = nullptr;
    std::unique_ptr<TTbl> tbl;
    std::unique_ptr<TSQL> sql;
    std::unique_ptr<TIBSQL> cmp;
};

// Every row comes once; the column's values are in order, nulls first
// when ascending and last when descending (the server's own placement,
// which an index can give); rows with equal values (the empty ones too)
// follow the key in the same direction; a second run gives the same order.
TEST_F(DealOrderSearchTest, SortingByColumnsOfTheLayout)
{
    // A deal without a manager, which a left join must not lose or add twice.
    Exec({"update DEAL set USR_ID = null where DEAL_ID = (select min(DEAL_ID) from DEAL)"});
    for (const char *login : {"admin", "ivanov"}) {
        SCOPED_TRACE(login);
        ASSERT_NO_FATAL_FAILURE(open(login));
        const std::vector<VariantList> unordered = fetch();
        // admin sees every deal; the other login must see some but not all, so rights narrow the
        // rows being sorted.
        if (QString(login) == "admin") {
            ASSERT_EQ(qint64(unordered.size()), Scalar("select count(*) from DEAL").toInt());
        } else {
            ASSERT_LT(qint64(unordered.size()), Scalar("select count(*) from DEAL").toInt());
            ASSERT_FALSE(unordered.empty());
        }
        // The sorted keys of the unordered read: each order must give the same set, no row lost or
        // repeated by a left join.
        std::vector<qint64> allKeys = keys(unordered);
        std::sort(allKeys.begin(), allKeys.end());

        struct Case {
            const char *table, *field;
            bool desc;
            bool hasEmpty, hasTies;  // the demo data has them in this column
        };
        const Case cases[] = {
            {"DEAL", "DEAL_NUM", false, false, false},
            {"DEAL", "DEAL_NUM", true, false, false},
            {"DEAL", "DEAL_NOTE", false, true, true},  // nulls and empty texts
            {"DEAL", "DEAL_NOTE", true, true, true},
            {"DEAL", "DEAL_SUM", false, false, false},
            {"DEAL", "DEAL_SUM", true, false, false},
            {"DEAL", "DEAL_DATE", false, false, false},
            {"DEAL", "DEAL_DATE", true, false, false},
            {"CLIENT", "CLIENT_NAME", false, false, true},  // through the client link
            {"CLIENT", "CLIENT_NAME", true, false, true},
            {"USR", "USR_NAME", false, true, true},  // through a link that may be empty
            {"USR", "USR_NAME", true, true, true},
            {"DEAL", "DEAL_ID", false, false, false},
            {"DEAL", "DEAL_ID", true, false, false},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(QString("%1.%2%3").arg(c.table, c.field, c.desc ? " desc" : "").toStdString());
            const int index = col(c.table, c.field);
            ASSERT_GE(index, 0);
            sql->SetOrder(index, c.desc);
            const std::vector<VariantList> rows = fetch();
            std::vector<qint64> k = keys(rows);
            std::sort(k.begin(), k.end());
            EXPECT_EQ(k, allKeys);

            int empty = 0, ties = 0;
            for (size_t i = 0; i < rows.size(); ++i) {
                const Variant &b = rows[i][index];
                empty += isEmpty(b);
                if (i == 0)
                    continue;
                const Variant &a = rows[i - 1][index];
                const qint64 ka = rows[i - 1][sql->PKSQLFldIndex].toInt(), kb = rows[i][sql->PKSQLFldIndex].toInt();
                // For desc the comparison is negated, so a null, which compareValues puts first,
                // must come last; equal values must then follow the key in the same direction.
                const bool keysInOrder = c.desc ? ka > kb : ka < kb;
                const int r = compareValues(a, b) * (c.desc ? -1 : 1);
                EXPECT_LE(r, 0) << "out of order at row " << i << ": " << a.toString().toStdString() << " / "
                                << b.toString().toStdString();
                if (r == 0) {
                    ++ties;
                    EXPECT_TRUE(keysInOrder) << "equal values out of key order, row " << i;
                }
            }
            // hasEmpty and hasTies make sure the data does reach the empty and tied cases of this
            // column.
            if (c.hasEmpty) {
                EXPECT_GT(empty, 0);
            }
            if (c.hasTies) {
                EXPECT_GT(ties, 0);
            }
            EXPECT_EQ(keys(fetch()), keys(rows));
        }
    }
}

// Ordered by the key alone, the server reads the key's index in order
// instead of sorting; by another column it sorts, until that column has an
// index on (column, key) in the direction asked for: then the window's own
// select, joins and access condition included, walks the index and the
// first rows come without reading the others.
TEST_F(DealOrderSearchTest, OrderFollowsAnIndexOfTheColumnAndTheKey)
{
    TSQL s;
    s.NoAcc = true;
    s.SetObj(deal);
    s.AddFld(deal->PKFld);
    s.AddFld(deal->GetFldByField("DEAL_NUM"));
    // Column 0 is the key, column 1 DEAL_NUM.
    s.SetOrder(0, false);
    const QString byKey = planOf(s.GetSelectSQL());
    EXPECT_TRUE(byKey.contains("T0 ORDER PK_DEAL_ID")) << byKey.toStdString();
    EXPECT_FALSE(byKey.contains("SORT")) << byKey.toStdString();
    s.SetOrder(1, false);
    const QString byNum = planOf(s.GetSelectSQL());
    EXPECT_TRUE(byNum.contains("SORT")) << byNum.toStdString();

    // One index per direction on (DEAL_NUM, DEAL_ID), the column then the key as order by writes
    // them.
    Exec({"create index DEAL_NUM_KEY on DEAL (DEAL_NUM, DEAL_ID)",
          "create descending index DEAL_NUM_KEY_DESC on DEAL (DEAL_NUM, DEAL_ID)"});
    for (const char *login : {"admin", "ivanov"}) {
        ASSERT_NO_FATAL_FAILURE(open(login));
        const int num = col("DEAL", "DEAL_NUM");
        for (const bool desc : {false, true}) {
            SCOPED_TRACE(std::string(login) + (desc ? " desc" : " asc"));
            sql->SetOrder(num, desc);
            const QString plan = planOf(sql->GetSelectSQL());
            EXPECT_TRUE(plan.contains(desc ? "T0 ORDER DEAL_NUM_KEY_DESC" : "T0 ORDER DEAL_NUM_KEY"))
                << plan.toStdString();
            EXPECT_FALSE(plan.contains("SORT")) << plan.toStdString();
            // And the rows are those of the sorted select, in its order.
            std::vector<VariantList> rows = fetch();
            ASSERT_FALSE(rows.empty());
            for (size_t i = 1; i < rows.size(); ++i)
                EXPECT_LE(compareValues(rows[i - 1][num], rows[i][num]) * (desc ? -1 : 1), 0) << "row " << i;
        }
    }
}

TEST_F(DealOrderSearchTest, SearchInTheTextColumns)
{
    addSearchDeals();
    ASSERT_NO_FATAL_FAILURE(open("admin"));
    QStringList textCols;
    for (int i : sql->TextSQLFldIndexes())
        textCols << colName(i);
    // The five text columns of the default layout, own and linked, in statement order.
    EXPECT_EQ(textCols.join(", ").toStdString(),
              "DEAL.DEAL_NUM, CLIENT.CLIENT_NAME, CURR.CURR_CODE, USR.USR_NAME, DEAL.DEAL_NOTE");
    const qint64 all = Scalar("select count(*) from DEAL").toInt();

    struct Case {
        const char *what;
        QString text;
        QStringList nums;  // the deals found, by number
        QStringList cols;  // searched; empty: every text column
        bool everything = false;
    };
    // Matching ignores letter case and treats %, _ and ' as plain characters; texts of 8191
    // characters or more, four-byte ones included, still run and find nothing; a blank text adds
    // no condition and gives every deal.
    const Case cases[] = {
        {"lower case finds any case, in a linked column and an own one", "ромаш", {"П-01", "П-02", "П-04"}},
        {"mixed case", "рОмАшКа", {"П-01", "П-02"}},
        {"blanks around are dropped", " \tромаш  ", {"П-01", "П-02", "П-04"}},
        {"Ё in lower case", "ёлкин", {"П-04"}},
        {"Ё in upper case", "ЁЛКИН", {"П-04"}},
        {"own column, lower case of a capital", "п-0", {"П-01", "П-02", "П-03", "П-04", "П-05"}},
        {"one column only", "ромаш", {"П-04"}, {"DEAL.DEAL_NOTE"}},
        {"the linked column only", "ромаш", {"П-01", "П-02"}, {"CLIENT.CLIENT_NAME"}},
        {"percent is no pattern", "100%", {"П-03"}},
        {"percent alone", "%", {"П-03"}},
        {"underscore is no pattern", "_", {"П-04"}},
        {"underscore between letters", "н_а", {"П-04"}},
        {"quote", "'", {"П-05"}},
        {"quote inside a word", "д'артаньян", {"П-05"}},
        {"no match", "несуществующее", {}},
        {"longer than some columns, found in another", "ООО «Ромашка»", {"П-01"}},
        {"longer than any column", QString(300, QChar(u'я')), {}},
        {"the longest text a column holds", QString(8191, QChar(u'я')), {}},
        {"longer than a column can be", QString(8192, QChar(u'я')), {}},
        {"longest, in characters of four bytes",
         QString::fromUcs4(std::u32string(8191, U'\U0001F600').data(), 8191),
         {}},
        {"blanks only: no search", "   ", {}, {}, true},
        {"empty: no search", "", {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An empty cols in a case means every text column of the statement.
        std::vector<int> cols = sql->TextSQLFldIndexes();
        if (!c.cols.isEmpty()) {
            cols.clear();
            for (const QString &name : c.cols)
                cols.push_back(col(name.section('.', 0, 0), name.section('.', 1)));
        }
        sql->SetSearch(c.text, cols);
        const std::vector<VariantList> rows = fetch();
        if (c.everything) {
            EXPECT_EQ(qint64(rows.size()), all);
            continue;
        }
        QStringList found = dealNums(rows);
        found.sort();
        EXPECT_EQ(found.join(", ").toStdString(), c.nums.join(", ").toStdString());
    }
}

// The search narrows what the layout's filter and the user's rights let
// through, never widens it.
TEST_F(DealOrderSearchTest, SearchWithTheLayoutFilterAndTheUsersRights)
{
    addSearchDeals();
    const Variant rub = Scalar("select CURR_ID from CURR where CURR_CODE = 'RUB'");
    struct Case {
        const char *login;
        bool rubOnly;
        QStringList nums;  // in the order of their numbers
    };
    const Case cases[] = {
        {"admin", false, {"П-01", "П-02", "П-04"}},
        {"admin", true, {"П-01", "П-04"}},
        // The administrator's deal is no business of Ivanov's.
        {"ivanov", false, {"П-02", "П-04"}},
        {"ivanov", true, {"П-04"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1%2").arg(c.login, c.rubOnly ? ", roubles" : "").toStdString());
        TFilter rubles;
        rubles.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
        rubles.RootFilterTree->SetFld(deal->GetFldByField("CURR_ID"));
        rubles.RootFilterTree->SetValue(rub);
        ASSERT_NO_FATAL_FAILURE(open(c.login));
        // The filter goes in after open, which made a fresh builder.
        if (c.rubOnly)
            sql->AddFilter(&rubles);
        sql->SetSearch("ромаш", sql->TextSQLFldIndexes());
        sql->SetOrder(col("DEAL", "DEAL_NUM"), false);
        EXPECT_EQ(dealNums(fetch()).join(", ").toStdString(), c.nums.join(", ").toStdString());
        // The builder holds the address of rubles, which dies at the end of the iteration, so the
        // builder is released first.
        sql.reset();
    }
}

// The totals asked for under a window count and add up exactly the rows its
// select gives, with the same rights, filters, search and sort; only
// number columns are added up.
TEST_F(DealOrderSearchTest, TotalsOfTheRowsTheSelectGives)
{
    addSearchDeals();
    // A large sum with cents, so the totals are checked as Decimal of scale 2.
    Exec({"update DEAL set DEAL_SUM = 12345678901234.57 where DEAL_NUM = 'П-02'"});
    for (const char *login : {"admin", "ivanov"})
        for (const char *search : {"", "ромаш"})
            for (const bool sorted : {false, true}) {
                SCOPED_TRACE(QString("%1, '%2'%3").arg(login, search, sorted ? ", sorted" : "").toStdString());
                ASSERT_NO_FATAL_FAILURE(open(login));
                const int sum = col("DEAL", "DEAL_SUM");
                sql->SetSearch(search, sql->TextSQLFldIndexes());
                if (sorted)
                    sql->SetOrder(col("DEAL", "DEAL_NUM"), true);
                Decimal want(0, 2);
                const std::vector<VariantList> rows = fetch();
                // want adds the sum column over the fetched rows, skipping nulls.
                for (const VariantList &r : rows)
                    if (!r[sum].isEmptyOrNull())
                        want = want + r[sum].toDecimal();
                std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
                q->SetText(sql->GetTotalsSQL({sum}));
                sql->SetParams(*q);
                q->ExecQuery();
                // The row holds the count first, then one sum per column asked for.
                const VariantList totals = q->Row();
                q->Close();
                ASSERT_EQ(totals.size(), 2u);
                EXPECT_EQ(totals[0].toInt(), qint64(rows.size()));
                EXPECT_EQ(totals[1].type(), Variant::Type::Decimal);
                EXPECT_EQ(totals[1].toDecimal(), want) << totals[1].toString().toStdString();
                EXPECT_EQ(totals[1].toDecimal().scale(), 2);
                sql.reset();
            }
    ASSERT_NO_FATAL_FAILURE(open("admin"));
    // Only number columns may be summed, and an index beyond the columns is refused too.
    EXPECT_EQ(errorText([&] { sql->GetTotalsSQL({col("DEAL", "DEAL_NUM")}); }),
              "TSQL.GetTotalsSQL: Поле \"Номер\" не числовое.");
    EXPECT_EQ(errorText([&] { sql->GetTotalsSQL({99}); }), "TSQL.GetTotalsSQL: Нет столбца запроса с номером 99.");
    // Nothing to add up: the count alone.
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    // With no columns the totals text gives the count alone, here of every deal, since admin has
    // no filter or search set.
    q->SetText(sql->GetTotalsSQL({}));
    sql->SetParams(*q);
    q->ExecQuery();
    EXPECT_EQ(q->Row().size(), 1u);
    EXPECT_EQ(q->Fields(0).AsInteger(), Scalar("select count(*) from DEAL").toInt());
    q->Close();
}

// The search text is a value: whatever it holds finds only itself, and
// runs nothing, even in a write transaction.
TEST_F(DealOrderSearchTest, HostileSearchTextIsOnlyText)
{
    ASSERT_NO_FATAL_FAILURE(open("admin"));
    const QString counts = "select (select count(*) from CLIENT) || '/' || (select count(*) from DEAL) from "
                           "RDB$DATABASE";
    const Variant before = Scalar(counts);
    for (const QString &hostile : {QStringLiteral("'); delete from CLIENT; --"), QStringLiteral("' or '1' = '1"),
                                   QStringLiteral("%' or 1 = 1 --"), QStringLiteral("x'; drop table DEAL; --")}) {
        SCOPED_TRACE(hostile.toStdString());
        sql->SetSearch(hostile, sql->TextSQLFldIndexes());
        // Each read runs in the write transaction and is committed, yet finds no deal.
        EXPECT_FALSE(sql->GetSelectSQL().contains(hostile));
        EXPECT_TRUE(fetch(true).empty());
    }
    // The counts of clients and deals are unchanged after all four texts.
    EXPECT_EQ(Scalar(counts), before);
}

// Every statement the builder makes for the demo catalogue is accepted by
// the database.
class DemoStatementsTest : public DemoSessionTest {};

TEST_F(DemoStatementsTest, EveryStatementOfTheDemoCataloguePrepares)
{
    LoadCatalogue();
    ActAs("admin");
    int checked = 0;
    // For each object the select with its layout and a key filter must execute; insert, update and
    // delete are only prepared, in a transaction that is rolled back.
    for (const auto &o : *db->ObjList) {
        SCOPED_TRACE(o->Table().toStdString());
        o->ReadAcc();
        TTbl tbl;
        ASSERT_TRUE(tbl.LoadByUser(o.get(), nullptr, db->CurrentUserId, false));
        TFilter pk;
        pk.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
        pk.RootFilterTree->SetFld(o->PKFld);
        TSQL sel;
        sel.SetObj(o.get());
        sel.AddTbl(&tbl);
        sel.AddFilter(&pk);
        std::unique_ptr<TIBSQL> qs(db->CreateIBSQLS());
        qs->SetText(sel.GetSelectSQL());
        sel.SetParams(*qs);
        EXPECT_NO_THROW(qs->ExecQuery()) << qs->Text().toStdString();
        qs->Close();

        TSQL ins, upd, del;
        for (TSQL *s : {&ins, &upd, &del}) {
            s->NoAcc = true;
            s->SetObj(o.get());
        }
        // Virtual and formula fields are left out of insert and update, and the key out of update.
        for (TFld *f : o->FldList)
            if (!f->Virt() && f->FldType() != ftFormula) {
                ins.AddFld(f);
                if (f != o->PKFld)
                    upd.AddFld(f);
            }
        upd.AddFilter(&pk);
        TFilter pk2;
        pk2.RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
        pk2.RootFilterTree->SetFld(o->PKFld);
        del.AddFilter(&pk2);
        db->StartTransaction();
        std::unique_ptr<TIBSQL> qc(db->CreateIBSQLC());
        for (const QString &text : {ins.GetInsertSQL(), upd.GetUpdateSQL(), del.GetDeleteSQL()}) {
            qc->SetText(text);
            EXPECT_NO_THROW(qc->Prepare()) << text.toStdString();
        }
        qc.reset();
        db->RollbackTransaction();
        ++checked;
    }
    // Every object of the list was reached.
    EXPECT_EQ(checked, db->ObjList->Count());
}

// The text of a record is read with one statement, prepared once and used
// again while the template's fields stay the same; a change of them gives
// a new text of the statement, which is prepared anew.
TEST_F(DemoStatementsTest, PresentationTextPreparesOnceWhileTheTemplateFieldsStay)
{
    LoadCatalogue();
    TObj *pp = db->ObjList->GetObjByTable("PRODPAYM");
    ASSERT_EQ(pp->Templ(), "%s: %s");
    ASSERT_EQ(pp->TemplFldList.Count(), 2);
    const QStringList rows = Rows("select PP.PRODPAYM_ID, P.PROD_NAME, PP.PRODPAYM_SUM from PRODPAYM PP join DEALPROD "
                                  "DP on DP.DEALPROD_ID = PP.DEALPROD_ID join PROD P on P.PROD_ID = DP.PROD_ID "
                                  "order by PP.PRODPAYM_ID");
    ASSERT_GE(rows.size(), 2);
    struct Row {
        int id;
        QString name, sum;
    };
    std::vector<Row> recs;
    for (int i = 0; i < 2; ++i) {
        const QStringList cols = rows[i].split('|');
        // The sum goes through Variant's toString, the form the expected text uses.
        recs.push_back({cols[0].toInt(), cols[1], Variant(cols[2].toDouble()).toString()});
    }
    // The two records must give different texts, or a reused statement could pass with the wrong
    // values.
    ASSERT_NE(recs[0].name + recs[0].sum, recs[1].name + recs[1].sum);
    // The code tables the statement builder reads are read once per
    // session: read them first, so that what is counted below is the
    // object's own statement.
    EXPECT_EQ(db->ObjList->GetObjByTable("CLIENT")->GetValueById(-1), "");

    struct Step {
        const char *what;
        std::function<void()> change;
        std::function<QString(const Row &)> expected;
        // Statements prepared over the three look-ups (two records and the missing id -1): one
        // when the statement text is new, none when it is reused.
        long prepares;  // for the three look-ups of the step
    };
    // A new template text over the same fields reuses the statement, while dropping a field needs
    // a new one.
    const Step steps[] = {
        {"first look-ups", [] {}, [](const Row &r) { return r.name + ": " + r.sum; }, 1},
        {"the same again", [] {}, [](const Row &r) { return r.name + ": " + r.sum; }, 0},
        {"another text, the same fields", [&] { pp->SetTempl("%s = %s"); },
         [](const Row &r) { return r.name + " = " + r.sum; }, 0},
        {"a field fewer",
         [&] {
             TObjValue *last = pp->TemplFldList[1];
             pp->TemplFldList.RemoveIf([&](const TObjValue *v) { return v == last; });
             pp->SetTempl("%s");
         },
         [](const Row &r) { return r.name; }, 1},
        {"after the change, again", [] {}, [](const Row &r) { return r.name; }, 0},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        const long before = TIBSQL::PreparedCount();
        EXPECT_EQ(pp->GetValueById(recs[0].id), s.expected(recs[0]));
        EXPECT_EQ(pp->GetValueById(recs[1].id), s.expected(recs[1]));
        EXPECT_EQ(pp->GetValueById(-1), "");
        EXPECT_EQ(TIBSQL::PreparedCount() - before, s.prepares);
    }

    // A statement freed by a change of the structure prepares again.
    db->ibdb->FreeStatementsNaming({"PRODPAYM"});
    const long before = TIBSQL::PreparedCount();
    EXPECT_EQ(pp->GetValueById(recs[0].id), recs[0].name);
    EXPECT_EQ(TIBSQL::PreparedCount() - before, 1);
}

TEST_F(DemoStatementsTest, PresentationTextThroughTwoLinksAndTemplateErrors)
{
    LoadCatalogue();
    TObj *pp = db->ObjList->GetObjByTable("PRODPAYM");
    const Variant id = Scalar("select min(PRODPAYM_ID) from PRODPAYM");
    ASSERT_FALSE(id.isEmptyOrNull());
    const QString prodName = Scalar("select P.PROD_NAME from PRODPAYM PP join DEALPROD DP on DP.DEALPROD_ID = "
                                    "PP.DEALPROD_ID join PROD P on P.PROD_ID = DP.PROD_ID where PP.PRODPAYM_ID = :ID",
                                    {id})
                                 .toString();
    const double sum = Scalar("select PRODPAYM_SUM from PRODPAYM where PRODPAYM_ID = :ID", {id}).toFloat();
    ASSERT_EQ(pp->Templ(), "%s: %s");
    // The sum goes through Variant's toString, the form the template text uses.
    EXPECT_EQ(pp->GetValueById(int(id.toInt())), prodName + ": " + Variant(sum).toString());
    // No row: the empty text.
    EXPECT_EQ(pp->GetValueById(-1), "");

    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    const QString saved = deal->Templ();
    // A single %s against the deal's template fields gives the count error.
    deal->SetTempl("%s");
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }),
              "У объекта \"Сделка\" количество значений \"%s\" в шаблоне не соответствует количеству полей шаблона.");
    deal->SetTempl("");
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }), "У объекта \"Сделка\" не указан шаблон значения.");
    // The template is restored before the fields are cleared, so the last error concerns the
    // fields alone.
    deal->SetTempl(saved);
    deal->TemplFldList.Clear();
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }), "У объекта \"Сделка\" не указаны поля для шаблона значения.");
}

}  // namespace
