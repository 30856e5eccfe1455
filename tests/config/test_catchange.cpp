// The catalogue in memory while the program runs: reloading an object keeps
// whatever points at its fields and links valid, removing one lets every
// peer go of it first, and a day of configurator changes leaves the memory
// equal to a fresh load with no pointer to anything freed.

#include "confeditfixture.h"
#include "config/catcompare.h"
#include "config/fldedit.h"
#include "config/fldtypes.h"
#include "config/objedit.h"
#include "layout/detbook.h"
#include "layout/tbl.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Every reference inside the catalogue that does not point at a live item
// of it (an object of the list, a field of one of them, a link owned by a
// parent's child list), and every pair of peers that disagree. Empty when
// all is well.
QStringList danglingPointers(const TObjList &AList)
{
    std::set<const TObj *> objs;
    std::set<const TFld *> flds;
    std::set<const TObjLink *> links;
    for (const auto &o : AList) {
        objs.insert(o.get());
        for (TFld *f : o->FldList)
            flds.insert(f);
        for (TObjLink *l : o->ChildList)
            links.insert(l);
    }
    QStringList out;
    auto fld = [&](const TFld *f, const QString &where) {
        if (f && !flds.count(f))
            out << where + ": поле";
    };
    auto obj = [&](const TObj *o, const QString &where) {
        if (o && !objs.count(o))
            out << where + ": объект";
    };
    auto link = [&](const TObjLink *l, const QString &where) {
        if (l && !links.count(l))
            out << where + ": связь";
    };
    std::function<void(const TFormulaTree *, const QString &)> node = [&](const TFormulaTree *n, const QString &where) {
        fld(n->FldValue(), where + " узел " + QString::number(n->Id()));
        for (TFld *step : n->Path)
            fld(step, where + " путь узла " + QString::number(n->Id()));
        for (const auto &c : n->FormulaTreeList)
            node(c.get(), where);
    };
    for (const auto &o : AList) {
        const QString on = o->Table();
        fld(o->PKFld, on + " PKFld");
        if (o->PKFld && o->PKFld->Obj() != o.get())
            out << on + " PKFld другого объекта";
        for (TFld *f : o->FldList) {
            const QString fn = on + "." + f->Field();
            if (f->Obj() != o.get())
                out << fn + " Obj не свой";
            obj(f->FKObj(), fn + " FKObj");
            link(f->AgrObjLink(), fn + " AgrObjLink");
            fld(f->AgrFld(), fn + " AgrFld");
            if (f->Formula.FormulaTreeRoot)
                node(f->Formula.FormulaTreeRoot.get(), fn + " формула");
        }
        for (TObjLink *l : o->ParentList) {
            const QString ln = on + " ParentList " + QString::number(l->Id());
            link(l, ln);
            if (links.count(l) && (!l->ChildFld() || l->ChildFld()->Obj() != o.get()))
                out << ln + " ChildFld не этого объекта";
        }
        for (TObjLink *l : o->ChildList) {
            const QString ln = on + " ChildList " + QString::number(l->Id());
            fld(l->ChildFld(), ln + " ChildFld");
            obj(l->ParentObj(), ln + " ParentObj");
            if (l->ParentObj() != o.get())
                out << ln + " ParentObj не этот объект";
            if (l->ChildFld() && flds.count(l->ChildFld()) && l->ChildFld()->Obj()->ParentList.IndexOf(l) < 0)
                out << ln + " нет в ParentList ребёнка";
        }
        for (int i = 0; i < o->TemplFldList.Count(); ++i) {
            const TObjValue *v = o->TemplFldList[i];
            const QString vn = on + " шаблон " + QString::number(i);
            obj(v->Obj(), vn + " Obj");
            fld(v->Fld(), vn + " Fld");
            for (TFld *step : v->Path)
                fld(step, vn + " путь");
        }
    }
    return out;
}

class CatChangeTest : public ConfEditTest {
protected:
    QStringList dangling() const { return danglingPointers(*db->ObjList); }

    // Every field and link by id, and the formula texts by field id.
    struct Identity {
        std::map<int, const TFld *> Flds;
        std::map<int, const TObjLink *> Links;
        std::map<int, QString> Formulas;
        bool operator==(const Identity &) const = default;
    };
    Identity identity() const
    {
        Identity r;
        for (const auto &o : *db->ObjList) {
            for (TFld *f : o->FldList) {
                r.Flds[f->Id()] = f;
                if (f->HasFormula())
                    r.Formulas[f->Id()] = f->Formula.Text();
            }
            for (TObjLink *l : o->ChildList)
                r.Links[l->Id()] = l;
        }
        return r;
    }

    // Everything that must hold after each change.
    void expectWhole(const char *step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(dangling(), QStringList{});
        EXPECT_EQ(outOfStep(), QStringList{});
    }

    TObj *stock()
    {
        DevMode = true;
        auto a = newObj("Склад", "SKLAD");
        TObj *o = PostObj(*a);
        DevMode = false;
        return o;
    }
    // A template element showing AFld of the object at the end of APath.
    static std::unique_ptr<TObjValue> element(TFld *AFld, std::vector<TFld *> APath = {})
    {
        auto v = std::make_unique<TObjValue>();
        v->SetFld(AFld);
        for (TFld *step : APath)
            v->Path.Add(step);
        return v;
    }
    // The object record with a new template: text and elements.
    std::unique_ptr<TAtrObj> withTemplate(TObj *o, const QString &text, std::vector<std::unique_ptr<TObjValue>> elems)
    {
        auto a = savedObj(o);
        a->GetByField("OBJ_TEMPL")->SetValue(text);
        TTemplFldList &list = a->TemplItem().TemplFldList;
        list.Clear();
        for (auto &e : elems) {
            e->SetObj(o);
            list.Add(std::move(e));
        }
        list.Modified = true;
        return a;
    }
};

// The single-object reload (fields, links, sums, link data, template), and
// the whole ReloadObj, on every object in turn: nothing that points into the
// catalogue goes stale, the same fields and links stay the same items, and
// formulas keep calculating.
TEST_F(CatChangeTest, ReloadingEveryObjectKeepsItsItemsAndEveryPeerValid)
{
    const Identity before = identity();
    ASSERT_FALSE(before.Formulas.empty());
    const TFld *dealSumAgr = obj("DEAL")->GetFldByField("DEAL_SUM")->AgrFld();
    ASSERT_NE(dealSumAgr, nullptr);
    ASSERT_EQ(dangling(), QStringList{});

    for (const auto &o : *db->ObjList) {
        SCOPED_TRACE(o->Table().toStdString());
        o->LoadFields();
        o->LoadDepAgr();
        o->SetFldFKData();
        o->LoadTempl();
        ASSERT_EQ(dangling(), QStringList{});
    }
    EXPECT_TRUE(identity() == before);
    EXPECT_EQ(obj("DEAL")->GetFldByField("DEAL_SUM")->AgrFld(), dealSumAgr);
    EXPECT_EQ(outOfStep(), QStringList{});

    for (const auto &o : *db->ObjList) {
        SCOPED_TRACE(o->Table().toStdString());
        db->ObjList->ReloadObj(o.get());
        ASSERT_EQ(dangling(), QStringList{});
    }
    EXPECT_TRUE(identity() == before);
    EXPECT_EQ(outOfStep(), QStringList{});
}

// What the windows build from the catalogue, a table layout with columns
// through links, a detail list and a detail book, still points at live
// items after every object was read again.
TEST_F(CatChangeTest, LayoutsAndDetailBooksBuiltBeforeAReloadStayValid)
{
    TObj *deal = obj("DEAL");
    TDetBook book;
    ASSERT_TRUE(book.LoadByUser(deal, db->CurrentUserId));
    std::vector<const TObjLink *> bookLinks(book.ObjLinkList.begin(), book.ObjLinkList.end());
    ASSERT_FALSE(bookLinks.empty());
    TTbl deals;
    ASSERT_TRUE(deals.LoadByUser(deal, nullptr, db->CurrentUserId, true));
    deals.LoadTree();
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    TTbl details;
    ASSERT_TRUE(details.LoadByUser(obj("DEALPROD"), products, db->CurrentUserId, true));
    details.LoadTree();
    std::vector<const TFld *> columns;
    std::function<void(const TTblTree *)> walk = [&](const TTblTree *n) {
        if (n->Fld())
            columns.push_back(n->Fld());
        for (const auto &c : n->TblTreeList)
            walk(c.get());
    };
    walk(deals.TblTree.get());
    walk(details.TblTree.get());
    ASSERT_GT(columns.size(), 4u);

    for (const auto &o : *db->ObjList)
        db->ObjList->ReloadObj(o.get());

    ASSERT_EQ(dangling(), QStringList{});
    EXPECT_EQ(std::vector<const TObjLink *>(book.ObjLinkList.begin(), book.ObjLinkList.end()), bookLinks);
    for (const TObjLink *l : bookLinks)
        EXPECT_GE(deal->ChildList.IndexOf(l), 0);
    EXPECT_EQ(details.ObjLink(), products);
    EXPECT_EQ(deal->ChildList.GetByChiObjTable("DEALPROD"), products);
    for (const TFld *f : columns) {
        ASSERT_NE(f->Obj(), nullptr);
        EXPECT_EQ(f->Obj()->GetFldById(f->Id()), f) << f->Field().toStdString();
    }
}

// A change made in the database behind the memory's back comes in with a
// reload: a field that went leaves every peer, a new one appears.
TEST_F(CatChangeTest, AReloadForgetsWhatLeftTheDatabaseAndAddsWhatCame)
{
    TObj *o = stock();
    auto name = newFld(o, ftString, "Название", "SKLAD_NAME");
    name->Item("FLD_SIZE")->SetValue(40);
    TFld *f = PostFld(*name);
    PostObj(*withTemplate(o, "%s", [&] {
        std::vector<std::unique_ptr<TObjValue>> v;
        v.push_back(element(f));
        return v;
    }()));
    ASSERT_EQ(o->TemplFldList.Count(), 1);
    const int id = f->Id();
    Exec({QString("delete from OBJVALUE where OBJ_ID = %1").arg(o->Id()),
          QString("delete from FLD where FLD_ID = %1").arg(id)});
    db->ObjList->ReloadObj(o);
    EXPECT_EQ(findFld(o, "SKLAD_NAME"), nullptr);
    EXPECT_EQ(o->TemplFldList.Count(), 0);
    EXPECT_EQ(dangling(), QStringList{});
    TObjList fresh;
    fresh.Load();
    EXPECT_EQ(CatalogueDifferences(*db->ObjList, fresh), QStringList{});
}

// Removing an object from memory: every other object lets go of it, its
// fields and links, and the windows hook runs while all is still there.
TEST_F(CatChangeTest, RemovingAnObjectLeavesNoPointerToItOrItsFieldsAndLinks)
{
    int hookRuns = 0;
    QString seenAtHook;
    db->ObjList->OnBeforeFree = [&] {
        ++hookRuns;
        seenAtHook = findObj("CLIENT") ? "есть" : "нет";
    };
    TObj *deal = obj("DEAL");
    TFld *dealClient = deal->GetFldByField("CLIENT_ID");
    ASSERT_EQ(dealClient->FKObj(), obj("CLIENT"));
    const int dealTempl = deal->TemplFldList.Count();

    ASSERT_TRUE(db->ObjList->Remove(obj("CLIENT")));
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(seenAtHook, "есть");
    EXPECT_EQ(findObj("CLIENT"), nullptr);
    EXPECT_EQ(dangling(), QStringList{});
    // The link field stays with its column; it no longer leads anywhere,
    // and the template element that showed the client's name is gone.
    EXPECT_EQ(deal->GetFldByField("CLIENT_ID"), dealClient);
    EXPECT_EQ(dealClient->FKObj(), nullptr);
    EXPECT_EQ(deal->ParentList.GetByFld(dealClient), nullptr);
    EXPECT_EQ(deal->TemplFldList.Count(), dealTempl - 1);

    for (const char *table : {"CURRATE", "DEALPROD", "CURR", "DEAL"}) {
        SCOPED_TRACE(table);
        ASSERT_TRUE(db->ObjList->Remove(obj(table)));
        EXPECT_EQ(findObj(table), nullptr);
        EXPECT_EQ(dangling(), QStringList{});
    }
    EXPECT_EQ(hookRuns, 5);
    EXPECT_FALSE(db->ObjList->Remove(nullptr));
}

// Removing a field or a link: sums over it, formulas reading it and
// template elements showing it let go.
TEST_F(CatChangeTest, RemovingAFieldOrALinkLeavesNoPointerToIt)
{
    TObj *dp = obj("DEALPROD");
    TObj *deal = obj("DEAL");
    TFld *dealSum = deal->GetFldByField("DEAL_SUM");
    TFld *summed = dealSum->AgrFld();
    ASSERT_EQ(summed->Obj(), dp);
    // A formula that reads the summed field.
    TFld *reader = nullptr;
    for (TFld *f : dp->FldList)
        if (f != summed && f->Formula.Text().contains(summed->Capt()))
            reader = f;

    dp->RemoveFld(summed);
    EXPECT_EQ(dangling(), QStringList{});
    EXPECT_EQ(dealSum->AgrFld(), nullptr);
    if (reader) {
        EXPECT_EQ(reader->Formula.FormulaTreeRoot, nullptr);
    }

    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    ASSERT_NE(products, nullptr);
    TFld *childFld = products->ChildFld();
    deal->RemoveChildLink(products);
    EXPECT_EQ(dangling(), QStringList{});
    EXPECT_EQ(deal->ChildList.GetByChiObjTable("DEALPROD"), nullptr);
    EXPECT_EQ(dp->ParentList.GetByFld(childFld), nullptr);
    EXPECT_EQ(dealSum->AgrObjLink(), nullptr);
    // The template of a deal product showed the deal's number through it.
    for (int i = 0; i < dp->TemplFldList.Count(); ++i)
        for (TFld *step : dp->TemplFldList[i]->Path)
            EXPECT_NE(step, childFld);
}

// An administrator's day in the configurator, each step through the saves
// the configurator calls: after every step no pointer is stale and the
// memory equals a fresh load, which agrees with the schema.
TEST_F(CatChangeTest, ADayOfConfiguratorChangesKeepsMemoryEqualToAFreshLoad)
{
    TObj *o = stock();
    expectWhole("new object");

    auto n = newFld(o, ftString, "Название", "SKLAD_NAME");
    n->Item("FLD_SIZE")->SetValue(40);
    TFld *name = PostFld(*n);
    expectWhole("string field");

    auto l = newFld(o, ftFK, "Товар", "PROD_ID");
    l->Item("OBJ_ID_V")->SetValue(obj("PROD")->Id());
    TFld *prod = PostFld(*l);
    ASSERT_EQ(prod->FKObj(), obj("PROD"));
    expectWhole("link field");

    auto t = savedObj(o);
    t->GetByField("OBJ_HASTREE")->SetValue(true);
    PostObj(*t);
    CompleteHierarchy(*o);
    ASSERT_NE(o->GetObjTreeLink(), nullptr);
    expectWhole("hierarchy on");

    TObj *deal = obj("DEAL");
    TObjLink *products = deal->ChildList.GetByChiObjTable("DEALPROD");
    auto s = newFld(deal, ftNum183, "Количество", "DEAL_CNT");
    s->Item("DEP_ID_AGR")->SetValue(products->Id());
    s->Item("FLD_ID_AGR")->SetValue(obj("DEALPROD")->GetFldByField("DEALPROD_CNT")->Id());
    TFld *cnt = PostFld(*s);
    RecomputeSumFld(*cnt);
    expectWhole("sum field");

    TObj *dp = obj("DEALPROD");
    auto fa = newFld(dp, ftNum182, "Сумма копия", "DEALPROD_PAY2");
    TAtrItem *frml = fa->Item("FLD_FRML_V");
    frml->Formula.Assign(dp->GetFldByField("DEALPROD_SUMBASE")->Formula);
    frml->SetValue(frml->Formula.Text());
    TFld *copy = PostFld(*fa);
    ASSERT_FALSE(copy->Formula.Text().isEmpty());
    expectWhole("formula field");

    // The formula changed to another field's formula.
    TFld *other = nullptr;
    for (TFld *f : dp->FldList)
        if (f->HasFormula() && f != copy && f->Formula.Text() != copy->Formula.Text())
            other = f;
    ASSERT_NE(other, nullptr);
    auto fc = savedFld(copy);
    fc->Item("FLD_FRML_V")->Formula.Assign(other->Formula);
    fc->Item("FLD_FRML_V")->SetValue(other->Formula.Text());
    ASSERT_EQ(PostFld(*fc), copy);
    EXPECT_EQ(copy->Formula.Text(), other->Formula.Text());
    expectWhole("formula change");

    // Templates: a client shows name and tax number; the stock its name and
    // its product's name, one link away.
    TObj *client = obj("CLIENT");
    {
        std::vector<std::unique_ptr<TObjValue>> v;
        v.push_back(element(client->GetFldByField("CLIENT_NAME")));
        v.push_back(element(client->GetFldByField("CLIENT_INN")));
        PostObj(*withTemplate(client, "%s (ИНН %s)", std::move(v)));
    }
    const int firstClient = Scalar("select min(CLIENT_ID) from CLIENT").toInt();
    EXPECT_EQ(
        client->GetValueById(firstClient),
        Rows("select CLIENT_NAME || ' (ИНН ' || CLIENT_INN || ')' from CLIENT where CLIENT_ID = :I", {firstClient})
            .value(0));
    expectWhole("client template");
    {
        std::vector<std::unique_ptr<TObjValue>> v;
        v.push_back(element(name));
        v.push_back(element(obj("PROD")->GetFldByField("PROD_NAME"), {prod}));
        PostObj(*withTemplate(o, "%s: %s", std::move(v)));
    }
    ASSERT_EQ(o->TemplFldList.Count(), 2);
    EXPECT_EQ(o->TemplFldList[1]->Path.Count(), 1);
    expectWhole("template with a path");

    auto off = savedObj(o);
    off->GetByField("OBJ_HASTREE")->SetValue(false);
    PostObj(*off);
    EXPECT_FALSE(o->HasTree());
    EXPECT_EQ(o->ParentList.Count(), 1);  // the product link only
    expectWhole("hierarchy off");

    DeleteFld(cnt);
    expectWhole("delete sum field");
    DeleteFld(copy);
    expectWhole("delete formula field");

    // Fields a template shows are in use: the template changes first.
    {
        std::vector<std::unique_ptr<TObjValue>> v;
        v.push_back(element(name));
        PostObj(*withTemplate(o, "%s", std::move(v)));
    }
    DeleteFld(prod);
    EXPECT_EQ(obj("PROD")->ChildList.GetByChiObjTable("SKLAD"), nullptr);
    expectWhole("delete link field");

    DeleteObj(o);
    EXPECT_EQ(findObj("SKLAD"), nullptr);
    expectWhole("delete object");

    for (const auto &x : *db->ObjList)
        db->ObjList->ReloadObj(x.get());
    expectWhole("every object reloaded");
}

// The template rows are written in the object's transaction: a failure at
// any statement leaves rows and memory as they were, and the retry writes
// them once.
TEST_F(CatChangeTest, ATemplateChangeSurvivesAFailureAtEachStatement)
{
    TObj *deal = obj("DEAL");
    TObj *client = obj("CLIENT");
    std::vector<std::unique_ptr<TObjValue>> v;
    v.push_back(element(deal->GetFldByField("DEAL_NUM")));
    v.push_back(element(client->GetFldByField("CLIENT_NAME"), {deal->GetFldByField("CLIENT_ID")}));
    v.push_back(element(client->GetFldByField("CLIENT_CITY"), {deal->GetFldByField("CLIENT_ID")}));
    auto a = withTemplate(deal, "№%s, %s (%s)", std::move(v));
    const int statements = SaveThroughFailures(*a, [&] { PostObj(*a); });
    EXPECT_GE(statements, 6);
    EXPECT_EQ(Scalar("select count(*) from OBJVALUE where OBJ_ID = :O", {deal->Id()}), Variant(3));
    EXPECT_EQ(Scalar("select count(*) from OBJVALPT P join OBJVALUE V on V.OBJVALUE_ID = P.OBJVALUE_ID "
                     "where V.OBJ_ID = :O",
                     {deal->Id()}),
              Variant(2));
    ASSERT_EQ(deal->TemplFldList.Count(), 3);
    EXPECT_EQ(deal->TemplFldList[2]->Fld(), client->GetFldByField("CLIENT_CITY"));
    const int firstDeal = Scalar("select min(DEAL_ID) from DEAL").toInt();
    EXPECT_EQ(deal->GetValueById(firstDeal),
              Rows("select '№' || D.DEAL_NUM || ', ' || C.CLIENT_NAME || ' (' || C.CLIENT_CITY || ')' "
                   "from DEAL D join CLIENT C on C.CLIENT_ID = D.CLIENT_ID where D.DEAL_ID = :I",
                   {firstDeal})
                  .value(0));
    EXPECT_FALSE(a->TemplItem().TemplFldList.Modified);
    expectWhole("after the retry");
}

// A template that does not add up is refused before any statement, at the
// template's control, and the record keeps what was typed.
TEST_F(CatChangeTest, ATemplateThatDoesNotAddUpIsRefused)
{
    TObj *client = obj("CLIENT");
    struct Case {
        const char *Text;
        int Fields;
        bool Empty;  // one element without a field
        const char *Message;
    };
    const std::vector<Case> cases = {
        {"%s (%s)", 1, false,
         "В тексте шаблона значения мест \"%s\": 2, а полей в шаблоне: 1. Их должно быть поровну."},
        {"%s", 2, false, "В тексте шаблона значения мест \"%s\": 1, а полей в шаблоне: 2. Их должно быть поровну."},
        {"Клиент", 1, false, "В тексте шаблона значения мест \"%s\": 0, а полей в шаблоне: 1. Их должно быть поровну."},
        {"%s", 0, true, "У элемента шаблона 1 не указано поле."},
    };
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        std::vector<std::unique_ptr<TObjValue>> v;
        for (int i = 0; i < c.Fields; ++i)
            v.push_back(element(client->GetFldByField(i ? "CLIENT_CITY" : "CLIENT_NAME")));
        if (c.Empty)
            v.push_back(element(nullptr));
        auto a = withTemplate(client, c.Text, std::move(v));
        try {
            PostObj(*a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_EQ(e.Message(), QString(c.Message));
            EXPECT_EQ(e.AtrItem, a->GetByField("OBJ_TEMPL"));
            EXPECT_EQ(db->ibtrc->StatementsRun(), 0);
        }
        EXPECT_EQ(a->GetByField("OBJ_TEMPL")->AsString(), QString(c.Text));
        EXPECT_TRUE(a->TemplItem().TemplFldList.Modified);
    }
    EXPECT_EQ(dbState(), before);
    EXPECT_EQ(memoryState(), memory);
}

}  // namespace
