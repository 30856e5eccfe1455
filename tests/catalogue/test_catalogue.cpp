/*
 * Loads the catalogue of objects, fields and links from a demo database and checks it, after which
 * each test prods one area. Areas covered: the parent/child link graph and load progress; how many
 * database statements the catalogue keeps; lookup failures and their messages; record-backed
 * items; and catalogue rows broken on purpose, which must be left out and recorded as load
 * problems while the load goes on. The last tests build formula trees by hand to check their text,
 * and copy and reorder template lists. Every test depends on the session fixture's db,
 * LoadCatalogue, Scalar, Rows, Exec and errorText helpers, and on the demo database's contents.
 */
#include "catalogue/objlist.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Adds nothing to the fixture; each test calls LoadCatalogue itself, so it can change or inspect
// state first.
class CatalogueTest : public DemoSessionTest {};

TEST_F(CatalogueTest, DemoCatalogueLoadsWithItsGraphInvariants)
{
    // Keeps every (position, maximum) pair the load reports, for the progress checks near the end.
    std::vector<std::pair<int, int>> progress;
    // Must be set before LoadCatalogue, or the reports made during the load are not captured.
    db->ObjList->NotifyPosition = [&](int pos, int max) { progress.emplace_back(pos, max); };
    LoadCatalogue();
    const TObjList &cat = *db->ObjList;
    ASSERT_GT(cat.Count(), 20);
    // One object per OBJ row; a smaller count means a row was dropped during the load.
    EXPECT_EQ(cat.Count(), Scalar("select count(*) from OBJ").toInt());
    EXPECT_TRUE(db->Inited);

    // Every child link seen so far, to prove no link belongs to two parents and, at the end, that
    // links and DEP rows match one to one.
    std::set<const TObjLink *> links;
    for (const auto &o : cat) {
        SCOPED_TRACE(o->Table().toStdString());
        ASSERT_NE(o->PKFld, nullptr);
        EXPECT_EQ(o->PKFld->FldType(), ftPK);
        // Key fields are named after their table, e.g. DEAL gives DEAL_ID.
        EXPECT_EQ(o->PKFld->Field(), o->Table() + "_ID");
        for (TFld *f : o->FldList) {
            EXPECT_EQ(f->Obj(), o.get());
            // Only stored foreign keys must have a parent link; virtual ones are skipped.
            if (f->FldType() == ftFK && !f->Virt()) {
                int n = 0;
                TObjLink *mine = nullptr;
                for (TObjLink *l : o->ParentList)
                    if (l->ChildFld() == f) {
                        ++n;
                        mine = l;
                    }
                // Zero means the key has no link, two means a duplicate link for the same field.
                ASSERT_EQ(n, 1) << f->Field().toStdString();
                EXPECT_EQ(f->FKObj(), mine->ParentObj());
                EXPECT_EQ(f->FKRule(), mine->FKRule());
                EXPECT_NE(f->FKRule(), fkNone);
            }
            // A field with a DepIdAgr value aggregates a child object, so its link must be one of
            // this object's children and its source field must live in that link's child object.
            if (!f->DepIdAgr().isEmptyOrNull()) {
                ASSERT_NE(f->AgrObjLink(), nullptr);
                EXPECT_EQ(o->ChildList.IndexOf(f->AgrObjLink()) >= 0, true);
                ASSERT_NE(f->AgrFld(), nullptr);
                EXPECT_EQ(f->AgrFld()->Obj(), f->AgrObjLink()->ChildFld()->Obj());
            }
        }
        // Each child link points back to this object and is also listed in its child object's
        // ParentList.
        for (TObjLink *l : o->ChildList) {
            EXPECT_EQ(l->ParentObj(), o.get());
            ASSERT_NE(l->ChildFld(), nullptr);
            EXPECT_GE(l->ChildFld()->Obj()->ParentList.IndexOf(l), 0);
            // insert returns false in .second when another object already listed the same link.
            EXPECT_TRUE(links.insert(l).second) << "a link owned twice";
        }
        for (TObjLink *l : o->ParentList)
            EXPECT_GE(l->ParentObj()->ChildList.IndexOf(l), 0);
    }
    // Together with the uniqueness check, each DEP row became exactly one link.
    EXPECT_EQ(int(links.size()), Scalar("select count(*) from DEP").toInt());

    // Progress moved in three stages and never past its maximum.
    ASSERT_FALSE(progress.empty());
    for (const auto &[pos, max] : progress)
        EXPECT_LE(pos, max);
    // The last report's maximum is the object count. The last position must reach two thirds of it
    // under integer division: 30 objects need at least 20, and so do 31.
    EXPECT_EQ(progress.back().second, cat.Count());
    EXPECT_GE(progress.back().first, 2 * (cat.Count() / 3));

    // The demo's calculated fields and aggregates.
    TObj *dp = cat.GetObjByTable("DEALPROD");
    TFld *pay = dp->GetFldByField("DEALPROD_PAY");
    // Checked before dereferencing the root below.
    ASSERT_TRUE(pay->Formula.FormulaTreeRoot);
    EXPECT_EQ(pay->Formula.FormulaTreeRoot->Func(), ffMul);
    EXPECT_EQ(pay->Formula.FormulaTreeRoot->FormulaTreeList.size(), 2u);
    // Text renders leaves by field caption and the function as an infix operator.
    EXPECT_EQ(pay->Formula.Text(), "Количество * Цена");
    TFld *paid = dp->GetFldByField("DEALPROD_PAID");
    ASSERT_NE(paid->AgrObjLink(), nullptr);
    EXPECT_EQ(paid->AgrFld()->Field(), "PRODPAYM_SUM");
    TFld *base = dp->GetFldByField("DEALPROD_SUMBASE");
    ASSERT_TRUE(base->Formula.FormulaTreeRoot);
    // Function arguments that reach other objects are written as paths joined by '>'.
    EXPECT_EQ(base->Formula.Text(), "Сумма к оплате * Курс(Сделка>Валюта;Сделка>Дата)");
    // Templates: elements resolved along their paths.
    TObj *pp = cat.GetObjByTable("PRODPAYM");
    ASSERT_GE(pp->TemplFldList.Count(), 1);
    // This template element is reached through two links.
    EXPECT_EQ(pp->TemplFldList[0]->Path.Count(), 2);
    EXPECT_EQ(pp->TemplFldList[0]->Fld()->Field(), "PROD_NAME");

    // Unloaded and loaded again, as a second login does.
    const int n = cat.Count();
    // Deinit must clear Inited and empty the list; the callback is dropped so the second load
    // reports nowhere.
    db->Deinit();
    EXPECT_FALSE(db->Inited);
    EXPECT_EQ(db->ObjList->Count(), 0);
    db->ObjList->NotifyPosition = nullptr;
    LoadCatalogue();
    // Same count again, so nothing left from the first load duplicates or blocks objects.
    EXPECT_EQ(db->ObjList->Count(), n);
}

// A loaded catalogue holds no statements: its objects read with statements
// made for the load and freed when it is over. An object asked for the
// text of a record makes one then and keeps it; logout gives it back.
TEST_F(CatalogueTest, LoadedCatalogueHoldsNoStatements)
{
    TIBDatabase &ibdb = *db->ibdb;
    // Baselines taken before the load; every later count is compared with them.
    const int made = ibdb.StatementCount(), prepared = ibdb.PreparedStatementCount();
    LoadCatalogue();
    ASSERT_GT(db->ObjList->Count(), 20);
    // Back at the baseline: the statements the load made were all freed.
    EXPECT_EQ(ibdb.StatementCount(), made);
    EXPECT_EQ(ibdb.PreparedStatementCount(), prepared);

    // Reading objects again frees what they read with, the parents of
    // their links included.
    for (const char *table : {"DEAL", "CLIENT", "DEALPROD"}) {
        SCOPED_TRACE(table);
        // These tables have parent links, so a reload also touches their parents.
        db->ObjList->ReloadObj(db->ObjList->GetObjByTable(table));
        EXPECT_EQ(ibdb.StatementCount(), made);
        EXPECT_EQ(ibdb.PreparedStatementCount(), prepared);
    }

    // Tables with a template and at least one stored element, ordered by id so the first three are
    // always the same.
    const QStringList withTemplate = Rows("select O.OBJ_TABLE from OBJ O where O.OBJ_TEMPL is not null and exists "
                                          "(select * from OBJVALUE V where V.OBJ_ID = O.OBJ_ID) order by O.OBJ_ID");
    ASSERT_GE(withTemplate.size(), 3);
    for (int i = 0; i < 3; ++i) {
        TObj *o = db->ObjList->GetObjByTable(withTemplate[i]);
        // Ids -1 and -2 match no record and give empty text. The first call makes one statement
        // and the second reuses it, so the counts rise by one per object: made+1, +2, +3.
        EXPECT_EQ(o->GetValueById(-1), "");
        EXPECT_EQ(o->GetValueById(-2), "");
        EXPECT_EQ(ibdb.StatementCount(), made + i + 1);
        EXPECT_EQ(ibdb.PreparedStatementCount(), prepared + i + 1);
    }
    // Logout returns the three statements the objects kept.
    db->Deinit();
    EXPECT_EQ(ibdb.StatementCount(), made);
    EXPECT_EQ(ibdb.PreparedStatementCount(), prepared);
}

TEST_F(CatalogueTest, LookupsAndTheirMessages)
{
    LoadCatalogue();
    const TObjList &cat = *db->ObjList;
    EXPECT_NE(cat.GetObjByTable("OBJ"), nullptr);
    // Lookup by table is case-sensitive: "OBJ" is found, "obj" throws.
    EXPECT_EQ(errorText([&] { cat.GetObjByTable("obj"); }), "Объект с таблицей \"obj\" не найден.");
    EXPECT_EQ(errorText([&] { cat.GetObjById(-5); }), "Объект с кодом \"-5\" не найден.");
    EXPECT_EQ(errorText([&] { cat.GetFldById(-5); }), "Поле с кодом \"-5\" среди объектов не найдено.");
    EXPECT_EQ(errorText([&] { cat.GetObjLinkById(987654); }), "Связь с кодом 987654 среди объектов не найдена.");
    TObj *deal = cat.GetObjByTable("DEAL");
    // The message joins the object-level and list-level errors with \r\n.
    EXPECT_EQ(errorText([&] { deal->GetFldByField("deal_num"); }),
              "TObj.GetFldByField: В объекте \"Сделка\" поле с именем \"deal_num\" не найдено.\r\n"
              "TFldList.GetFldByField: В списке полей поле с именем \"deal_num\" не найдено.");
    EXPECT_EQ(deal->GetFldBySId("Name")->Field(), "DEAL_NUM");
    EXPECT_EQ(deal->ChildList.GetBySId("DealProd")->ChildFld()->Obj()->Table(), "DEALPROD");
    EXPECT_EQ(deal->ChildList.GetByChiObjTable("DEALPAYM")->SId(), "DealPaym");
    EXPECT_EQ(deal->ChildList.GetBySId("nope"), nullptr);
    TObj *prod = cat.GetObjByTable("PROD");
    // PROD has a tree link to PRODGRP; DEAL has none and throws instead.
    EXPECT_EQ(prod->GetObjTreeLink()->ParentObj()->Table(), "PRODGRP");
    EXPECT_EQ(errorText([&] { deal->GetObjTreeLink(); }),
              "TObj.GetObjTreeLink: У объекта \"Сделка\" связь с иерархией не найдена.");
    // New keys come from the object's own sequence.
    const int a = deal->GetNewId();
    // Consecutive calls take consecutive values from the sequence.
    EXPECT_EQ(deal->GetNewId(), a + 1);
}

TEST_F(CatalogueTest, RecordBackedItems)
{
    LoadCatalogue();
    // A default-constructed TFld, never filled from a record.
    TFld empty;
    // Flags start false, everything else null; the virtual extras exist.
    EXPECT_FALSE(empty.NotNull());
    EXPECT_TRUE(empty.GetVar("FLD_CAPT").isNull());
    EXPECT_TRUE(empty.GetVar("FKRULE_ID_V").isNull());
    EXPECT_EQ(empty.GetStr("FLD_CAPT"), "");
    // Id reads a null value and throws.
    EXPECT_EQ(errorText([&] { empty.Id(); }), "Variant is null");
    EXPECT_EQ(errorText([&] { empty.FldByField("fld_id"); }),
              "TSObj.FldByField: Поле \"fld_id\" у объекта не найдено.");
    EXPECT_EQ(empty.FKRule(), fkNone);
    // A TFld already carries its fields, so AddAllFld refuses to add more.
    EXPECT_EQ(errorText([&] { empty.AddAllFld(db->ObjList->GetObjByTable("FLD")); }),
              "TSObj.AddAllFld: Ошибка программиста - в объекте не должно быть полей.");

    // Copying from an item of another table stops at the first missing
    // name, after copying the ones before it.
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
    // A one-row query whose NOPE column sits between the two names TFld has, so the copy stops
    // partway.
    q->SetText("select cast('x' as varchar(10)) as FLD_CAPT, 1 as NOPE, cast('y' as varchar(10)) as FLD_SID "
               "from RDB$DATABASE");
    q->ExecQuery();
    TSObj source;
    // The source takes its fields from the query's columns, then their values.
    source.AddAllFld(*q);
    source.CopyDataFrom(*q);
    q->Close();
    TFld target;
    EXPECT_EQ(errorText([&] { target.CopyDataFrom(source); }), "TSObj.FldByField: Поле \"NOPE\" у объекта не найдено.");
    // FLD_CAPT came before NOPE and was copied; FLD_SID came after it and stays null.
    EXPECT_EQ(target.Capt(), "x");
    EXPECT_TRUE(target.GetVar("FLD_SID").isNull());

    // A sharing field list keeps its fields valid after its source goes.
    TFldList shared(false);
    {
        TFldList source(false);
        for (TFld *f : deal->FldList)
            source.Add(f);
        // The list assigned from goes out of scope at the closing brace; shared is used only after
        // that.
        shared.Assign(source);
    }
    EXPECT_EQ(shared.Count(), deal->FldList.Count());
    EXPECT_EQ(shared.GetFldByField("DEAL_NUM")->Capt(), "Номер");
    EXPECT_EQ(errorText([&] { shared.GetFldById(-1); }),
              "TFldList.GetFldById: В списке полей поле с кодом \"-1\" не найдено.");
}

class BrokenCatalogueTest : public DemoSessionTest {
protected:
    // FLD_ID of a field found by table and field name, with both names bound as parameters.
    int fldId(const QString &table, const QString &field)
    {
        return int(Scalar("select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID "
                          "where O.OBJ_TABLE = :T and F.FLD_FIELD = :F",
                          {table, field})
                       .toInt());
    }
    // Replaces DEALPROD_PAY's tree rows with one row per (left, right) bound pair. The first pair
    // is the root and uses the Add function; the rest are leaves holding DEALPROD_CNT.
    void rewriteFormula(const std::vector<std::pair<int, int>> &bounds)
    {
        const int fld = fldId("DEALPROD", "DEALPROD_PAY");
        const int cnt = fldId("DEALPROD", "DEALPROD_CNT");
        QStringList sql{QStringLiteral("delete from FRMLTREE where FLD_ID = %1").arg(fld)};
        const Variant add = Scalar("select FRMLFUNC_ID from FRMLFUNC where FRMLFUNC_SID = 'Add'");
        bool root = true;
        for (const auto &[l, r] : bounds) {
            sql << QStringLiteral(
                       "insert into FRMLTREE (FRMLTREE_ID, FLD_ID, FRMLTREE_LFT, FRMLTREE_RGT, FRMLFUNC_ID, "
                       "FLD_ID_VALUE, FRMLTREE_HASPATH) values (gen_id(FRMLTREE_ID, 1), %1, %2, %3, %4, %5, 0)")
                       .arg(fld)
                       .arg(l)
                       .arg(r)
                       .arg(root ? add.toString() : "null")
                       .arg(root ? "null" : QString::number(cnt));
            // Only the first pair is the root.
            root = false;
        }
        Exec(sql);
    }
};

TEST_F(BrokenCatalogueTest, FormulaTreeThatNestsAndOneThatDoesNot)
{
    // {2,3} and {4,5} both lie inside {1,6} without overlapping, so the root gets two leaves in
    // Lft order.
    rewriteFormula({{1, 6}, {2, 3}, {4, 5}});
    LoadCatalogue();
    TFld *pay = db->ObjList->GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_PAY");
    ASSERT_EQ(pay->Formula.FormulaTreeRoot->FormulaTreeList.size(), 2u);
    EXPECT_EQ(pay->Formula.FormulaTreeRoot->FormulaTreeList[0]->Lft(), 2);
    EXPECT_EQ(pay->Formula.FormulaTreeRoot->FormulaTreeList[1]->Lft(), 4);
    // Both leaves are DEALPROD_CNT, joined by Add.
    EXPECT_EQ(pay->Formula.Text(), "Количество + Количество");
    // Unloaded so the next load reads the rewritten rows from scratch.
    db->Deinit();

    // The broken one leaves its field out; the load goes on.
    rewriteFormula({{1, 6}, {2, 3}, {3, 5}});
    // The broken formula must not abort the load.
    ASSERT_EQ(errorText([&] { LoadCatalogue(); }), "<no error>");
    ASSERT_EQ(db->ObjList->LoadProblems().size(), 1u);
    const TLoadProblem &p = db->ObjList->LoadProblems()[0];
    EXPECT_EQ(p.Kind, "Формула");
    EXPECT_EQ(p.Table, "FRMLTREE");
    EXPECT_EQ(p.Item, "Продукт сделки.Сумма к оплате");
    EXPECT_EQ(p.Text, "TObj.LoadFormuls: Нарушение структуры дерева формулы для поля \"Сумма к оплате\".");
    EXPECT_TRUE(p.LeftOut.contains("поле \"Продукт сделки.Сумма к оплате\""));
    TObj *dp = db->ObjList->GetObjByTable("DEALPROD");
    EXPECT_EQ(dp->FldList.GetFldByField("DEALPROD_CNT")->Field(), "DEALPROD_CNT");
    // The other fields stay, but the field with the broken formula is gone from the object.
    EXPECT_THROW(dp->GetFldByField("DEALPROD_PAY"), ExceptionPos);
}

TEST_F(BrokenCatalogueTest, ForeignKeyFieldWithoutLinkIsLeftOut)
{
    const int fld = fldId("DEAL", "CLIENT_ID");
    // Removing the DEP rows leaves CLIENT_ID a foreign key with no link.
    Exec({QStringLiteral("delete from DEP where FLD_ID = %1").arg(fld)});
    ASSERT_EQ(errorText([&] { LoadCatalogue(); }), "<no error>");
    ASSERT_EQ(db->ObjList->LoadProblems().size(), 1u);
    const TLoadProblem &p = db->ObjList->LoadProblems()[0];
    EXPECT_EQ(p.Kind, "Поле");
    EXPECT_EQ(p.RowId, fld);
    EXPECT_EQ(p.Text, "У ссылочного поля \"Клиент\" объекта \"Сделка\" нет связи с объектом.");
    EXPECT_EQ(db->ObjList->FindFldById(fld), nullptr);
    // Dropping the field leaves the rest of DEAL, its key included.
    EXPECT_NE(db->ObjList->GetObjByTable("DEAL")->PKFld, nullptr);
}

TEST_F(BrokenCatalogueTest, TemplateStepThatIsNoLinkIsLeftOut)
{
    // Make the first step of PRODPAYM's template path a plain number field.
    const int sum = fldId("PRODPAYM", "PRODPAYM_SUM");
    // The smallest OBJVALPT id of PRODPAYM's elements is taken as the first step of its path.
    Exec({QStringLiteral(
              "update OBJVALPT set FLD_ID = %1 where OBJVALPT_ID = (select min(P.OBJVALPT_ID) from OBJVALPT P "
              "join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID join OBJ O on O.OBJ_ID = V.OBJ_ID "
              "where O.OBJ_TABLE = 'PRODPAYM')")
              .arg(sum)});
    ASSERT_EQ(errorText([&] { LoadCatalogue(); }), "<no error>");
    ASSERT_EQ(db->ObjList->LoadProblems().size(), 1u);
    const TLoadProblem &p = db->ObjList->LoadProblems()[0];
    EXPECT_EQ(p.Kind, "Шаблон");
    EXPECT_EQ(p.Table, "OBJVALUE");
    EXPECT_EQ(p.Text.toStdString(), "Объект \"Оплата продукта\": Загрузка шаблона. "
                                    "Поле \"Сумма\" в пути шаблона не ссылается на другой объект.");
    // The element is left out of the template; the others stay.
    const int stored = int(Scalar("select count(*) from OBJVALUE V join OBJ O on O.OBJ_ID = V.OBJ_ID "
                                  "where O.OBJ_TABLE = 'PRODPAYM'")
                               .toInt());
    // Exactly one element is dropped; all the others load.
    EXPECT_EQ(db->ObjList->GetObjByTable("PRODPAYM")->TemplFldList.Count(), stored - 1);
}

TEST_F(CatalogueTest, FormulaTextRules)
{
    LoadCatalogue();
    TObj *dp = db->ObjList->GetObjByTable("DEALPROD");
    TFld *cnt = dp->GetFldByField("DEALPROD_CNT");
    TFld *price = dp->GetFldByField("DEALPROD_PRICE");
    // Each helper builds one tree node: a field leaf, a constant, or a function with no children
    // yet.
    auto leaf = [](TFld *f) {
        auto n = std::make_unique<TFormulaTree>();
        n->SetFldValue(f);
        return n;
    };
    auto constant = [](const Variant &v) {
        auto n = std::make_unique<TFormulaTree>();
        n->SetValue(v);
        return n;
    };
    auto func = [](TFormulaFunc f) {
        auto n = std::make_unique<TFormulaTree>();
        n->SetFunc(f);
        return n;
    };
    TFormula f;
    // An empty formula has empty text.
    EXPECT_EQ(f.Text(), "");
    f.FormulaTreeRoot = constant(Variant(12.5));
    // Numbers render with a decimal comma.
    EXPECT_EQ(f.Text(), "12,5");

    // (cnt + 1) * price
    auto mul = func(ffMul);
    auto add = func(ffAdd);
    add->FormulaTreeList.push_back(leaf(cnt));
    add->FormulaTreeList.push_back(constant(1));
    mul->FormulaTreeList.push_back(std::move(add));
    mul->FormulaTreeList.push_back(leaf(price));
    f.FormulaTreeRoot = std::move(mul);
    // A sum inside a product gets parentheses; Text(false) gives the function's name instead of
    // the expression.
    EXPECT_EQ(f.Text(), "(Количество + 1) * Цена");
    EXPECT_EQ(f.FormulaTreeRoot->Text(false), "Произведение");

    // cnt * price + 2 : no parentheses for products inside a sum
    TFormula g;
    auto sum = func(ffAdd);
    auto prod = func(ffMul);
    prod->FormulaTreeList.push_back(leaf(cnt));
    prod->FormulaTreeList.push_back(leaf(price));
    sum->FormulaTreeList.push_back(std::move(prod));
    sum->FormulaTreeList.push_back(constant(2));
    g.FormulaTreeRoot = std::move(sum);
    EXPECT_EQ(g.Text(), "Количество * Цена + 2");

    // A deep copy renders the same and is independent of its source.
    TFormula h;
    // Clearing g afterwards must leave h intact, which shows the copy holds its own nodes.
    h.Assign(g);
    g.Clear();
    EXPECT_EQ(h.Text(), "Количество * Цена + 2");

    // A field through a path of links.
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    auto path = leaf(db->ObjList->GetObjByTable("CLIENT")->GetFldByField("CLIENT_NAME"));
    path->Path.Add(dp->GetFldByField("DEAL_ID"));
    path->Path.Add(deal->GetFldByField("CLIENT_ID"));
    // Path fields render by caption before the leaf, each followed by '>'.
    EXPECT_EQ(path->Text(true), "Сделка>Клиент>Наименование");

    // Functions without an infix form and with children.
    auto curd = func(ffCurD);
    curd->FormulaTreeList.push_back(constant(1));
    // Without an infix form Text(true) throws, while Text(false) still gives the name.
    EXPECT_EQ(errorText([&] { curd->Text(true); }), "TFormulaTree.Text: Неизвестная функция \"Текущая дата\".");
    EXPECT_EQ(curd->Text(false), "Текущая дата");
}

TEST_F(CatalogueTest, TemplateListCopySharesFieldsButNotElements)
{
    LoadCatalogue();
    TObj *pp = db->ObjList->GetObjByTable("PRODPAYM");
    TTemplFldList copy;
    copy.Assign(pp->TemplFldList);
    ASSERT_EQ(copy.Count(), pp->TemplFldList.Count());
    for (int i = 0; i < copy.Count(); ++i) {
        // The copy has elements of its own but points to the same fields and path steps.
        EXPECT_NE(copy[i], pp->TemplFldList[i]);
        EXPECT_EQ(copy[i]->Fld(), pp->TemplFldList[i]->Fld());
        EXPECT_EQ(copy[i]->Path.Count(), pp->TemplFldList[i]->Path.Count());
        for (int k = 0; k < copy[i]->Path.Count(); ++k)
            EXPECT_EQ(copy[i]->Path[k], pp->TemplFldList[i]->Path[k]);
    }
}

// Moving an element takes it out and puts it in at the new place; the
// elements themselves move, none is copied; a place outside the list is
// refused and changes nothing.
TEST_F(CatalogueTest, TemplateListMovesElementsBetweenPlaces)
{
    LoadCatalogue();
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    TTemplFldList list;
    list.Assign(deal->TemplFldList);
    ASSERT_EQ(list.Count(), 3);
    // Element pointers before any refused move, to show the refusals left the list unchanged.
    const std::vector<TObjValue *> orig{list[0], list[1], list[2]};
    struct Case {
        int from, to;
        std::vector<int> order;  // indexes into orig after the move
    };
    // Each order lists the original positions after the move; e.g. 0->2 takes out element 0,
    // leaving [1,2], and puts it at the end: [1,2,0].
    const Case cases[] = {
        {0, 2, {1, 2, 0}}, {2, 0, {2, 0, 1}}, {1, 0, {1, 0, 2}}, {1, 2, {0, 2, 1}}, {1, 1, {0, 1, 2}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.from << "->" << k.to);
        // A fresh copy for each case, so the cases do not affect one another.
        TTemplFldList l;
        l.Assign(deal->TemplFldList);
        const std::vector<TObjValue *> before{l[0], l[1], l[2]};
        l.Move(k.from, k.to);
        ASSERT_EQ(l.Count(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l[i], before[size_t(k.order[size_t(i)])]) << i;
    }
    // Each pair has -1 or 3 on one side, outside a list of three.
    for (const auto &[from, to] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 3}, {3, 0}, {0, -1}}) {
        EXPECT_EQ(errorText([&] { list.Move(from, to); }),
                  QStringLiteral("TTemplFldList.Move: Нет элемента шаблона с номером %1 или %2.").arg(from).arg(to));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(list[i], orig[size_t(i)]);
    }
}

}  // namespace
