#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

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
        ordClient->SetNotNull(true);
        ordClient->SetFKObj(client.get());
        ordSum = addFld(ord.get(), 103, "ORD_SUM", "Сумма", ftNum182);
        setRights(ord.get(), aReadTable, aReadTable);
        pkFilterOwner = std::make_unique<TFilter>();
        pkFilterOwner->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
        pkFilterOwner->RootFilterTree->SetFld(ordId);
    }
    void TearDown() override
    {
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
    TTblTree *cNum = nullptr, *cClient = nullptr, *cName = nullptr, *cSum = nullptr;
    std::unique_ptr<TFilter> pkFilterOwner;
};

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
    EXPECT_EQ(cClient->ColNum, -1);
    EXPECT_EQ(sql.OwnSQLFldIndex, -1);
    // Asking again does not repeat the access condition.
    EXPECT_EQ(SubStrCount("NOOWNACC_ID", sql.GetSelectSQL()), 1);
}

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
    TSQL del;
    del.SetObj(ord.get());
    del.AddFilter(&pk2);
    EXPECT_EQ(del.GetDeleteSQL(), crlf({"delete", "from", "  ORD T0", "where", "  T0.ORD_ID = :0"}));
}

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
    EXPECT_EQ(sql.GrpAccSQLFldIndex, -1);
}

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
    TJoin *j = sql.AddFldPath(countryName, path, true, false);
    EXPECT_EQ(j->Index, 3);
    // The same key reached again from the same parent join gives the same alias.
    TFilter f;
    f.RootFilterTree = std::make_unique<TFilterTree>(fttContaining);
    f.RootFilterTree->SetFld(clientName);
    f.RootFilterTree->Path.Add(ordClient);
    sql.AddFilter(&f);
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
    client->FldList.Remove(clientRegion);
}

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

// Every statement the builder makes for the demo catalogue is accepted by
// the database.
class DemoStatementsTest : public DemoSessionTest {};

TEST_F(DemoStatementsTest, EveryStatementOfTheDemoCataloguePrepares)
{
    LoadCatalogue();
    ActAs("admin");
    int checked = 0;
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
        recs.push_back({cols[0].toInt(), cols[1], Variant(cols[2].toDouble()).toString()});
    }
    ASSERT_NE(recs[0].name + recs[0].sum, recs[1].name + recs[1].sum);
    // The code tables the statement builder reads are read once per
    // session: read them first, so that what is counted below is the
    // object's own statement.
    EXPECT_EQ(db->ObjList->GetObjByTable("CLIENT")->GetValueById(-1), "");

    struct Step {
        const char *what;
        std::function<void()> change;
        std::function<QString(const Row &)> expected;
        long prepares;  // for the three look-ups of the step
    };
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
    EXPECT_EQ(pp->GetValueById(int(id.toInt())), prodName + ": " + Variant(sum).toString());
    // No row: the empty text.
    EXPECT_EQ(pp->GetValueById(-1), "");

    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    const QString saved = deal->Templ();
    deal->SetTempl("%s");
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }),
              "У объекта \"Сделка\" количество значений \"%s\" в шаблоне не соответствует количеству полей шаблона.");
    deal->SetTempl("");
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }), "У объекта \"Сделка\" не указан шаблон значения.");
    deal->SetTempl(saved);
    deal->TemplFldList.Clear();
    EXPECT_EQ(errorText([&] { deal->GetValueById(1); }), "У объекта \"Сделка\" не указаны поля для шаблона значения.");
}

}  // namespace
