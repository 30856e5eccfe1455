/*
 * Checks loading of table layouts (TTbl) with their column trees, detail books (TDetBook) and
 * filters (TFilter, TFilterList) from the demo database. LayoutTest loads the catalogue, acts as a
 * demo user and keeps DEAL. Its helpers and FilterTest's insert TBL, TBLTREE, FLTR, FLTRTREE and
 * FLTRTRPT rows, naming objects, fields, links and node types through SQL subselects. The tests
 * cover: the choice between user link, default and dev rows; lookups by sid and id; trees built
 * from nested-set bounds and rejected when broken; details of another object kept as load
 * problems; and loading again into the same item. The describe functions flatten a loaded tree to
 * one string for comparison.
 */
#include "catalogue/objlist.h"
#include "layout/card.h"
#include "layout/detbook.h"
#include "layout/tbl.h"
#include "sql/filter.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

QString fldSql(const QString &table, const QString &field)
{
    return QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = '%1' "
                          "and F.FLD_FIELD = '%2')")
        .arg(table, field);
}

QString objSql(const QString &table)
{
    return QStringLiteral("(select OBJ_ID from OBJ where OBJ_TABLE = '%1')").arg(table);
}

// Returns the id of the DEP row for a link's sid. Layouts, filters and detail books refer to a
// link through this DEP_ID.
QString depSql(const QString &sid) { return QStringLiteral("(select DEP_ID from DEP where DEP_SID = '%1')").arg(sid); }

// Returns the id of a filter node type by its FLTRTRTP_SID, such as And or Equal.
QString typeSql(const QString &sid)
{
    return QStringLiteral("(select FLTRTRTP_ID from FLTRTRTP where FLTRTRTP_SID = '%1')").arg(sid);
}

class LayoutTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("ivanov");
        deal = db->ObjList->GetObjByTable("DEAL");
    }
    // A layout row for DEAL (or a link); returns its id.
    int addTbl(const QString &sid, bool def, bool dev, const QString &on = QString())
    {
        // The id comes from the TBL_ID generator before the insert, so it can be returned.
        const int id = db->GetGenId("TBL_ID");
        // An empty on stores DEAL as OBJ_ID and a null DEP_ID. A link sid stores a null OBJ_ID and
        // that link's DEP_ID, so each layout here belongs to an object or to a link, not both. The
        // two-argument arg fills %5 and %6.
        Exec({QStringLiteral("insert into TBL (TBL_ID, TBL_SID, TBL_CAPT, TBL_DEFAULT, TBL_DEV, OBJ_ID, DEP_ID) "
                             "values (%1, '%2', 'Таблица %2', %3, %4, %5, %6)")
                  .arg(id)
                  .arg(sid)
                  .arg(def ? 1 : 0)
                  .arg(dev ? 1 : 0)
                  .arg(on.isEmpty() ? objSql("DEAL") : "null", on.isEmpty() ? "null" : depSql(on))});
        return id;
    }
    // Inserts one column at bounds l..r, its field found by table and field name. The table
    // differs from the layout's when the column follows a reference.
    void addCol(int tbl, const QString &table, const QString &field, int l, int r)
    {
        Exec({QStringLiteral("insert into TBLTREE (TBLTREE_ID, TBL_ID, FLD_ID, TBLTREE_LFT, TBLTREE_RGT) values "
                             "(gen_id(TBLTREE_ID, 1), %1, %2, %3, %4)")
                  .arg(tbl)
                  .arg(fldSql(table, field))
                  .arg(l)
                  .arg(r)});
    }
    TObj *deal = nullptr;
};

TEST_F(LayoutTest, ChoiceOfLayout)
{
    // This default layout is flagged dev, so it should be picked only in developer mode.
    const int dev = addTbl("DevDefault", true, true);
    TTbl t;
    // Without a user row: default layouts, the ordinary one outside
    // developer mode, the developer's in it.
    ASSERT_TRUE(t.LoadByUser(deal, nullptr, db->CurrentUserId, true));
    EXPECT_NE(t.Id(), dev);
    EXPECT_FALSE(t.Dev());
    DevMode = true;
    ASSERT_TRUE(t.LoadByUser(deal, nullptr, db->CurrentUserId, true));
    EXPECT_EQ(t.Id(), dev);
    // A user row wins, whatever the flags and the mode.
    const int mine = addTbl("Mine", false, false);
    // The USRTBL row links the current user to the new layout.
    Exec({QStringLiteral("insert into USRTBL (USRTBL_ID, USR_ID, TBL_ID) values (gen_id(USRTBL_ID, 1), %1, %2)")
              .arg(db->CurrentUserId)
              .arg(mine)});
    for (bool mode : {true, false}) {
        DevMode = mode;
        ASSERT_TRUE(t.LoadByUser(deal, nullptr, db->CurrentUserId, true));
        EXPECT_EQ(t.Id(), mine);
    }
    // For a layout of an object, Obj and GetObj give the same object.
    EXPECT_EQ(t.Obj(), deal);
    EXPECT_EQ(t.GetObj(), deal);
    // By identifier and by key.
    ASSERT_TRUE(t.LoadBySId(deal, nullptr, "Mine", true));
    EXPECT_EQ(t.Id(), mine);
    ASSERT_TRUE(t.LoadById(dev, true));
    EXPECT_EQ(t.SId(), "DevDefault");
    // A layout without column rows has no tree.
    EXPECT_FALSE(t.TblTree);
}

TEST_F(LayoutTest, LayoutOfALinkAndMissingLayouts)
{
    // DealProd is a child link of DEAL. Its layout stores only a DEP_ID, so Obj is null while
    // GetObj reaches the linked DEALPROD object.
    TObjLink *link = deal->ChildList.GetBySId("DealProd");
    const int id = addTbl("ForLink", false, false, "DealProd");
    TTbl t;
    ASSERT_TRUE(t.LoadBySId(deal, link, "ForLink", true));
    EXPECT_EQ(t.Id(), id);
    EXPECT_EQ(t.Obj(), nullptr);
    EXPECT_EQ(t.ObjLink(), link);
    EXPECT_EQ(t.GetObj()->Table(), "DEALPROD");

    // With the last argument false, a missing sid returns false. With true it throws a message
    // naming the object, and an unknown id throws one with no object.
    EXPECT_FALSE(t.LoadBySId(deal, nullptr, "NoSuch", false));
    EXPECT_EQ(errorText([&] { t.LoadBySId(deal, nullptr, "NoSuch", true); }),
              "Для объекта \"Сделка\" не создана таблица.");
    EXPECT_EQ(errorText([&] { t.LoadById(-1, true); }), "Таблица не найдена.");
}

TEST_F(LayoutTest, ColumnTreeHeadersAndBrokenTrees)
{
    // DEAL_ID 1..8 is the root, CLIENT_ID 2..5 holds CLIENT_NAME 3..4, and DEAL_NUM is 6..7. A
    // LongCapt joins with '>' the captions of the nodes above it below the root, so the root's own
    // caption is not part of any of them.
    const int id = addTbl("Cols", false, false);
    addCol(id, "DEAL", "DEAL_ID", 1, 8);
    addCol(id, "DEAL", "CLIENT_ID", 2, 5);
    addCol(id, "CLIENT", "CLIENT_NAME", 3, 4);
    addCol(id, "DEAL", "DEAL_NUM", 6, 7);
    TTbl t;
    ASSERT_TRUE(t.LoadById(id, true));
    ASSERT_TRUE(t.TblTree);
    // The root column is the object's key field.
    EXPECT_EQ(t.TblTree->Fld(), deal->PKFld);
    ASSERT_EQ(t.TblTree->TblTreeList.size(), 2u);
    const TTblTree *client = t.TblTree->TblTreeList[0].get();
    ASSERT_EQ(client->TblTreeList.size(), 1u);
    EXPECT_EQ(client->LongCapt, "Клиент");
    EXPECT_EQ(client->TblTreeList[0]->LongCapt, "Клиент>Наименование");
    EXPECT_EQ(t.TblTree->TblTreeList[1]->LongCapt, "Номер");

    // Two headings deep, on a layout of deal products.
    const int id2 = addTbl("Deep", false, false, "DealProd");
    addCol(id2, "DEALPROD", "DEALPROD_ID", 1, 8);
    addCol(id2, "DEALPROD", "DEAL_ID", 2, 7);
    addCol(id2, "DEAL", "CLIENT_ID", 3, 6);
    addCol(id2, "CLIENT", "CLIENT_NAME", 4, 5);
    ASSERT_TRUE(t.LoadById(id2, true));
    EXPECT_EQ(t.TblTree->TblTreeList[0]->TblTreeList[0]->TblTreeList[0]->LongCapt, "Сделка>Клиент>Наименование");

    // An overlap: the third row fits nowhere.
    const int bad = addTbl("Broken", false, false);
    addCol(bad, "DEAL", "DEAL_ID", 1, 6);
    addCol(bad, "DEAL", "DEAL_NUM", 2, 3);
    addCol(bad, "DEAL", "DEAL_DATE", 3, 5);
    EXPECT_EQ(errorText([&] { t.LoadById(bad, true); }),
              "Обнаружено нарушение структуры дерева для таблицы \"Таблица Broken\" (объект: \"Сделка\").");
    // Two rows sharing a left bound: the second may not pass as a child.
    const int shared = addTbl("Shared", false, false);
    addCol(shared, "DEAL", "DEAL_ID", 1, 8);
    addCol(shared, "DEAL", "DEAL_NUM", 2, 3);
    addCol(shared, "DEAL", "DEAL_DATE", 4, 5);
    // Inserted last, 2..5 shares left bound 2 with 2..3 and would enclose 4..5; it must still be
    // rejected.
    addCol(shared, "DEAL", "CLIENT_ID", 2, 5);
    EXPECT_EQ(errorText([&] { t.LoadById(shared, true); }),
              "Обнаружено нарушение структуры дерева для таблицы \"Таблица Shared\" (объект: \"Сделка\").");
    // Two roots are broken too.
    const int two = addTbl("TwoRoots", false, false);
    // 1..2 and 3..4 sit side by side with no row around them. Only the exception type is checked
    // here.
    addCol(two, "DEAL", "DEAL_ID", 1, 2);
    addCol(two, "DEAL", "DEAL_NUM", 3, 4);
    EXPECT_THROW(t.LoadById(two, true), ExceptionPos);
}

TEST_F(LayoutTest, DetailBooks)
{
    // The demo's default book for deals shows products, payments and shipments.
    TDetBook book;
    // No user link exists yet, so the default book is loaded.
    ASSERT_TRUE(book.LoadByUser(deal, db->CurrentUserId));
    QStringList sids;
    for (TObjLink *l : book.ObjLinkList)
        sids << l->SId();
    // The list is sorted first because the test does not fix the order of links.
    sids.sort();
    EXPECT_EQ(sids, (QStringList{"DealPaym", "DealProd", "DealShip"}));

    // Inserts a book for DEAL with the given flags and returns its generated id. It gets no DETDEP
    // rows, so it has no details.
    auto addBook = [&](const QString &sid, bool def, bool dev) {
        const int id = db->GetGenId("DETBOOK_ID");
        Exec(
            {QStringLiteral("insert into DETBOOK (DETBOOK_ID, DETBOOK_SID, DETBOOK_CAPT, DETBOOK_DEFAULT, DETBOOK_DEV, "
                            "OBJ_ID) values (%1, '%2', 'Набор %2', %3, %4, %5)")
                 .arg(id)
                 .arg(sid)
                 .arg(def ? 1 : 0)
                 .arg(dev ? 1 : 0)
                 .arg(objSql("DEAL"))});
        return id;
    };
    const int devBook = addBook("Dev", true, true);
    DevMode = true;
    TDetBook b1;
    ASSERT_TRUE(b1.LoadByUser(deal, db->CurrentUserId));
    EXPECT_EQ(b1.Id(), devBook);
    EXPECT_EQ(b1.ObjLinkList.Count(), 0);  // no details: the card shows no detail panel
    DevMode = false;

    // The user's book wins with DevMode off. Its single DETDEP row links DealShip, so only that
    // link is loaded.
    const int mine = addBook("Mine", false, false);
    Exec({QStringLiteral("insert into USRDET (USRDET_ID, USR_ID, DETBOOK_ID) values (gen_id(USRDET_ID, 1), %1, %2)")
              .arg(db->CurrentUserId)
              .arg(mine),
          QStringLiteral("insert into DETDEP (DETDEP_ID, DETBOOK_ID, DEP_ID) values (gen_id(DETDEP_ID, 1), %1, %2)")
              .arg(mine)
              .arg(depSql("DealShip"))});
    TDetBook b2;
    ASSERT_TRUE(b2.LoadByUser(deal, db->CurrentUserId));
    EXPECT_EQ(b2.Id(), mine);
    ASSERT_EQ(b2.ObjLinkList.Count(), 1);
    EXPECT_EQ(b2.ObjLinkList[0]->SId(), "DealShip");

    // A detail that is a link of another object.
    Exec({QStringLiteral("insert into DETDEP (DETDEP_ID, DETBOOK_ID, DEP_ID) values (gen_id(DETDEP_ID, 1), %1, %2)")
              .arg(mine)
              .arg(depSql("CurrRate"))});
    // This is CurrRate's DEP id, which the problem text quotes. The row above added that link to
    // the user's book.
    const int foreignDep = int(Scalar("select DEP_ID from DEP where DEP_SID = 'CurrRate'").toInt());
    // It is left out of the book, the other tabs stay, and the problem is
    // kept with the catalogue's.
    TDetBook b3;
    // Loaded by sid, the foreign detail is skipped without an error, and DealShip stays.
    ASSERT_EQ(errorText([&] { b3.LoadBySId(deal, "Mine"); }), "<no error>");
    ASSERT_EQ(b3.ObjLinkList.Count(), 1);
    EXPECT_EQ(b3.ObjLinkList[0]->SId(), "DealShip");
    ASSERT_EQ(db->ObjList->LoadProblems().size(), 1u);
    EXPECT_EQ(db->ObjList->LoadProblems()[0].Table, "DETDEP");
    EXPECT_EQ(db->ObjList->LoadProblems()[0].Text,
              QStringLiteral("Для объекта \"Сделка\" в наборе деталей (%1) не найдена деталь с кодом %2.")
                  .arg(mine)
                  .arg(foreignDep));

    // No book at all.
    TObj *client = db->ObjList->GetObjByTable("CLIENT");
    // The demo user has no book for CLIENT, so the load fails with a message naming the object.
    TDetBook none;
    EXPECT_EQ(errorText([&] { none.LoadByUser(client, db->CurrentUserId); }),
              "Для объекта \"Клиент\" набор деталей не создан.");
    TDetBook quiet;
    quiet.RaiseLoad = false;
    EXPECT_FALSE(quiet.LoadByUser(client, db->CurrentUserId));
    // An unknown id gives a message with no object.
    EXPECT_EQ(errorText([&] { none.LoadById(-3); }), "Набор деталей не найден.");
}

class FilterTest : public LayoutTest {
protected:
    // scope is SQL text for TBL_ID, DEP_ID and OBJ_ID in that order, inserted unquoted as %5. So
    // "null, null, null" binds the filter to nothing, and "%1, null, null" binds it to a layout.
    // always fills FLTR_ALWAYS.
    int addFilter(const QString &sid, bool always, bool dev, const QString &scope)
    {
        const int id = db->GetGenId("FLTR_ID");
        Exec({QStringLiteral("insert into FLTR (FLTR_ID, FLTR_SID, FLTR_CAPT, FLTR_ALWAYS, FLTR_DEV, TBL_ID, DEP_ID, "
                             "OBJ_ID) values (%1, '%2', 'Фильтр %2', %3, %4, %5)")
                  .arg(id)
                  .arg(sid)
                  .arg(always ? 1 : 0)
                  .arg(dev ? 1 : 0)
                  .arg(scope)});
        return id;
    }
    // Inserts one condition node at bounds l..r, its type found by sid; NOT is 0, and value and
    // DEP_ID are null. hasPath sets FLTRTREE_HASPATH, which decides whether addStep rows are read.
    // Returns the id for addStep.
    int addNode(int fltr, int l, int r, const QString &type, const QString &fld = "null", const QString &sid = "",
                bool hasPath = false)
    {
        const int id = db->GetGenId("FLTRTREE_ID");
        Exec({QStringLiteral("insert into FLTRTREE (FLTRTREE_ID, FLTR_ID, FLTRTREE_LFT, FLTRTREE_RGT, FLTRTRTP_ID, "
                             "FLTRTREE_NOT, FLTRTREE_VALUE, FLTRTREE_SID, FLD_ID, DEP_ID, FLTRTREE_HASPATH) values "
                             "(%1, %2, %3, %4, %5, 0, null, '%6', %7, null, %8)")
                  .arg(id)
                  .arg(fltr)
                  .arg(l)
                  .arg(r)
                  .arg(typeSql(type), sid, fld)
                  .arg(hasPath ? 1 : 0)});
        return id;
    }
    // Adds one FLTRTRPT step, a reference field on the node's path, as DEAL.CLIENT_ID leads from a
    // deal to CLIENT_NAME.
    void addStep(int node, const QString &fld)
    {
        Exec({QStringLiteral("insert into FLTRTRPT (FLTRTRPT_ID, FLTRTREE_ID, FLD_ID) values (gen_id(FLTRTRPT_ID, 1), "
                             "%1, %2)")
                  .arg(node)
                  .arg(fld)});
    }
};

TEST_F(FilterTest, ConditionTreesAndPaths)
{
    // And 1..8 is the root, holding Equal on DEAL_NUM 2..3 and Or 4..7. The Or holds a Containing
    // on CLIENT_NAME 5..6, reached from DEAL through CLIENT_ID.
    const int f = addFilter("Tree", false, false, "null, null, null");
    addNode(f, 1, 8, "And", "null", "Root");
    addNode(f, 2, 3, "Equal", fldSql("DEAL", "DEAL_NUM"), "Num");
    addNode(f, 4, 7, "Or", "null", "Any");
    const int withPath = addNode(f, 5, 6, "Containing", fldSql("CLIENT", "CLIENT_NAME"), "Client", true);
    addStep(withPath, fldSql("DEAL", "CLIENT_ID"));
    TFilter filter;
    ASSERT_TRUE(filter.LoadById(f));
    TFilterTree *root = filter.RootFilterTree.get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->FilterTreeType(), fttAnd);
    ASSERT_EQ(root->FilterTreeList.size(), 2u);
    EXPECT_EQ(root->FilterTreeList[0]->Fld()->Field(), "DEAL_NUM");
    ASSERT_EQ(root->FilterTreeList[1]->FilterTreeList.size(), 1u);
    TFilterTree *leaf = root->FilterTreeList[1]->FilterTreeList[0].get();
    EXPECT_EQ(leaf->FilterTreeType(), fttContaining);
    ASSERT_EQ(leaf->Path.Count(), 1);
    EXPECT_EQ(leaf->Path[0]->Field(), "CLIENT_ID");
    // Depth-first, the root included.
    EXPECT_EQ(filter.GetFilterTreeBySId("Root"), root);
    EXPECT_EQ(filter.GetFilterTreeBySId("Client"), leaf);
    EXPECT_EQ(filter.GetFilterTreeBySId("none"), nullptr);

    // A path stored without the flag is not read.
    const int g = addFilter("NoFlag", false, false, "null, null, null");
    // The step is stored but the flag is off, so the loaded node's Path stays empty.
    const int n = addNode(g, 1, 2, "Containing", fldSql("CLIENT", "CLIENT_NAME"), "X", false);
    addStep(n, fldSql("DEAL", "CLIENT_ID"));
    TFilter flagless;
    ASSERT_TRUE(flagless.LoadById(g));
    EXPECT_EQ(flagless.RootFilterTree->Path.Count(), 0);

    // The last child by its right bound, with a gap before it.
    const int h = addFilter("Gap", false, false, "null, null, null");
    // Children 2..3 and 6..9 leave 4..5 unused, yet both are read as the root's children.
    addNode(h, 1, 10, "Or");
    addNode(h, 2, 3, "Empty", fldSql("DEAL", "DEAL_NOTE"));
    addNode(h, 6, 9, "And");
    TFilter gap;
    ASSERT_TRUE(gap.LoadById(h));
    EXPECT_EQ(gap.RootFilterTree->FilterTreeList.size(), 2u);

    // Broken trees and missing filters.
    const int b = addFilter("Broken", false, false, "null, null, null");
    // 2..3 and 3..4 share the bound 3, so the tree is rejected.
    addNode(b, 1, 6, "And");
    addNode(b, 2, 3, "Empty", fldSql("DEAL", "DEAL_NOTE"));
    addNode(b, 3, 4, "Empty", fldSql("DEAL", "DEAL_NOTE"));
    TFilter broken;
    EXPECT_EQ(errorText([&] { broken.LoadById(b); }), "Дерево фильтра испорчено.");
    TFilter missing;
    EXPECT_EQ(errorText([&] { missing.LoadById(-1); }), "Фильтр не найден.");
    TFilter quiet;
    quiet.RaiseLoad = false;
    // With RaiseLoad off, the miss returns false instead of throwing.
    EXPECT_FALSE(quiet.LoadById(-1));
}

TEST_F(FilterTest, AlwaysFiltersOfALayout)
{
    TObjLink *link = deal->ChildList.GetBySId("DealProd");
    // This layout is on the DealProd link. The always-filters below are bound to it by TBL_ID, to
    // the link by DEP_ID, and to DEALPROD by OBJ_ID; link->Id() is what goes in the DEP_ID column.
    const int tbl = addTbl("LinkTbl", false, false, "DealProd");
    const int onTbl = addFilter("OnTbl", true, false, QStringLiteral("%1, null, null").arg(tbl));
    const int onLink = addFilter("OnLink", true, false, QStringLiteral("null, %1, null").arg(link->Id()));
    const int onObj = addFilter("OnObj", true, false, QStringLiteral("null, null, %1").arg(objSql("DEALPROD")));
    const int devOnly = addFilter("Dev", true, true, QStringLiteral("null, null, %1").arg(objSql("DEALPROD")));
    // This is not an always-filter, so the list leaves it out although its object matches.
    const int notAlways =
        addFilter("Sometimes", false, false, QStringLiteral("null, null, %1").arg(objSql("DEALPROD")));
    const int empty = addFilter("Empty", true, false, QStringLiteral("null, null, %1").arg(objSql("DEALPROD")));
    // Each filter gets one node, except Empty, which gets none and so has no conditions.
    for (int f : {onTbl, onLink, onObj, devOnly, notAlways})
        addNode(f, 1, 2, "Empty", fldSql("DEALPROD", "DEALPROD_PRICE"));
    (void)empty;  // no conditions: restricts nothing and is left out

    TTbl t;
    ASSERT_TRUE(t.LoadById(tbl, true));
    auto sids = [&] {
        // A fresh list is made on each call. Load takes the layout and gathers the filters bound
        // to it, to its link or to its object.
        TFilterList list(true);
        list.Load(&t);
        QStringList s;
        for (TFilter *f : list)
            s << f->SId();
        s.sort();
        return s;
    };
    EXPECT_EQ(sids(), (QStringList{"Dev", "OnLink", "OnObj", "OnTbl"}));
    DevMode = true;
    EXPECT_EQ(sids(), (QStringList{"OnLink", "OnObj", "OnTbl"}));
}

// What a loader read, as one line: the row's key and every node, link or
// column below it in order, so that a duplicate or a leftover shows.
QString describe(const TFilterTree &n)
{
    // Each node gives its sid, type number, field and path fields joined by dots, then its
    // children in brackets. An empty field or path leaves its slot blank.
    QStringList path;
    for (TFld *p : n.Path)
        path << p->Field();
    QString s = QStringLiteral("%1/%2/%3/%4[")
                    .arg(n.SId())
                    .arg(int(n.FilterTreeType()))
                    .arg(n.Fld() ? n.Fld()->Field() : QString(), path.join(QLatin1Char('.')));
    for (const auto &c : n.FilterTreeList)
        s += describe(*c) + QLatin1Char(' ');
    return s + QLatin1Char(']');
}

QString describe(const TTblTree &n)
{
    // Columns show as field=LongCapt, so a caption built twice shows as well.
    QString s = (n.Fld() ? n.Fld()->Field() : QString()) + QLatin1Char('=') + n.LongCapt + QLatin1Char('[');
    for (const auto &c : n.TblTreeList)
        s += describe(*c) + QLatin1Char(' ');
    return s + QLatin1Char(']');
}

QString describe(const TCtrlTree &n)
{
    // Controls show as type number and field.
    QString s = QStringLiteral("%1/%2[").arg(int(n.CtrlTreeType())).arg(n.Fld() ? n.Fld()->Field() : QString());
    for (const auto &c : n.CtrlTreeList)
        s += describe(*c) + QLatin1Char(' ');
    return s + QLatin1Char(']');
}

// A second load on the same item gives exactly what one load on a fresh
// item gives; a load of another row replaces what the first one read.
TEST_F(FilterTest, LoadingAgainReplacesWhatWasRead)
{
    // f1 is a three-node tree with a path and f2 a single node, so anything left from f1 would
    // show in f2's text.
    const int f1 = addFilter("Tree", false, false, "null, null, null");
    addNode(f1, 1, 6, "And", "null", "Root");
    addNode(f1, 2, 3, "Equal", fldSql("DEAL", "DEAL_NUM"), "Num");
    const int withPath = addNode(f1, 4, 5, "Containing", fldSql("CLIENT", "CLIENT_NAME"), "Client", true);
    addStep(withPath, fldSql("DEAL", "CLIENT_ID"));
    const int f2 = addFilter("One", false, false, "null, null, null");
    addNode(f2, 1, 2, "Empty", fldSql("DEAL", "DEAL_NOTE"), "Note");

    // Layouts on DEAL and on the DealProd link, each with its own columns.
    const int tbl1 = addTbl("Cols", false, false);
    addCol(tbl1, "DEAL", "DEAL_ID", 1, 6);
    addCol(tbl1, "DEAL", "CLIENT_ID", 2, 5);
    addCol(tbl1, "CLIENT", "CLIENT_NAME", 3, 4);
    const int tbl2 = addTbl("Other", false, false, "DealProd");
    addCol(tbl2, "DEALPROD", "DEALPROD_ID", 1, 4);
    addCol(tbl2, "DEALPROD", "DEALPROD_PRICE", 2, 3);
    // There is one always-filter each for tbl1 alone, for DEAL and for the DealProd link, so tbl1
    // and tbl2 gather different filter lists.
    addNode(addFilter("OnTbl1", true, false, QStringLiteral("%1, null, null").arg(tbl1)), 1, 2, "Empty",
            fldSql("DEAL", "DEAL_NOTE"));
    addNode(addFilter("OnDeal", true, false, QStringLiteral("null, null, %1").arg(objSql("DEAL"))), 1, 2, "Empty",
            fldSql("DEAL", "DEAL_NUM"));
    addNode(addFilter("OnLink", true, false, QStringLiteral("null, %1, null").arg(depSql("DealProd"))), 1, 2, "Empty",
            fldSql("DEALPROD", "DEALPROD_PRICE"));

    // The demo's default book for deals has three details; a second book one.
    const int book1 =
        int(Scalar(QStringLiteral("select DETBOOK_ID from DETBOOK where DETBOOK_DEFAULT = 1 and OBJ_ID = %1")
                       .arg(objSql("DEAL")))
                .toInt());
    const int book2 = db->GetGenId("DETBOOK_ID");
    Exec({QStringLiteral("insert into DETBOOK (DETBOOK_ID, DETBOOK_SID, DETBOOK_CAPT, DETBOOK_DEFAULT, DETBOOK_DEV, "
                         "OBJ_ID) values (%1, 'Ship', 'Отгрузки', 0, 0, %2)")
              .arg(book2)
              .arg(objSql("DEAL")),
          QStringLiteral("insert into DETDEP (DETDEP_ID, DETBOOK_ID, DEP_ID) values (gen_id(DETDEP_ID, 1), %1, %2)")
              .arg(book2)
              .arg(depSql("DealShip"))});
    // These are the lowest card ids of DEAL and of CLIENT, so the two cards belong to different
    // objects.
    const int card1 =
        int(Scalar(QStringLiteral("select min(CARD_ID) from CARD where OBJ_ID = %1").arg(objSql("DEAL"))).toInt());
    const int card2 =
        int(Scalar(QStringLiteral("select min(CARD_ID) from CARD where OBJ_ID = %1").arg(objSql("CLIENT"))).toInt());

    // Each loader makes a new item and gives a function that loads it by a
    // key and describes what it holds.
    using TLoad = std::function<QString(int)>;
    // make builds one new item and returns a function bound to it. The item is held by a
    // shared_ptr, so every copy of that function loads into the same item. a and b are the two
    // keys.
    struct Loader {
        const char *name;
        std::function<TLoad()> make;
        int a, b;
    };
    const Loader loaders[] = {
        {"filter",
         [] {
             auto f = std::make_shared<TFilter>();
             return TLoad([f](int id) {
                 EXPECT_TRUE(f->LoadById(id));
                 return f->SId() + QLatin1Char(':') + (f->RootFilterTree ? describe(*f->RootFilterTree) : QString());
             });
         },
         f1, f2},
        {"filters of a layout",
         [] {
             auto t = std::make_shared<TTbl>();
             auto list = std::make_shared<TFilterList>(true);
             return TLoad([t, list](int id) {
                 EXPECT_TRUE(t->LoadById(id, true));
                 list->Load(t.get());
                 QStringList sids;
                 for (TFilter *f : *list)
                     sids << f->SId() + QLatin1Char(':') + describe(*f->RootFilterTree);
                 return sids.join(QLatin1Char(','));
             });
         },
         tbl1, tbl2},
        {"detail book",
         [] {
             auto b = std::make_shared<TDetBook>();
             return TLoad([b](int id) {
                 EXPECT_TRUE(b->LoadById(id));
                 QStringList sids;
                 for (TObjLink *l : b->ObjLinkList)
                     sids << l->SId();
                 return b->SId() + QLatin1Char(':') + sids.join(QLatin1Char(','));
             });
         },
         book1, book2},
        {"table layout",
         [] {
             auto t = std::make_shared<TTbl>();
             return TLoad([t](int id) {
                 EXPECT_TRUE(t->LoadById(id, true));
                 return t->SId() + QLatin1Char(':') + (t->TblTree ? describe(*t->TblTree) : QString());
             });
         },
         tbl1, tbl2},
        {"card layout",
         [] {
             auto c = std::make_shared<TCard>();
             return TLoad([c](int id) {
                 EXPECT_TRUE(c->LoadById(id));
                 return c->SId() + QLatin1Char(':') + (c->RootCtrlTree ? describe(*c->RootCtrlTree) : QString());
             });
         },
         card1, card2},
    };
    for (const Loader &l : loaders) {
        SCOPED_TRACE(l.name);
        // Each key loaded once on a fresh item gives the reference text. The two must differ, or a
        // load that kept old content could still pass.
        const QString a = l.make()(l.a), b = l.make()(l.b);
        ASSERT_NE(a, b);
        const TLoad item = l.make();
        // The same key twice, then the other key, then back again. Each result must equal the
        // fresh load for its key.
        for (int key : {l.a, l.a, l.b, l.a}) {
            QString got;
            // errorText wraps the call, so a throw fails this check instead of ending the loop.
            EXPECT_EQ(errorText([&] { got = item(key); }), "<no error>");
            EXPECT_EQ(got.toStdString(), (key == l.a ? a : b).toStdString());
        }
    }
    // The default book's three details, not six after the second load.
    TDetBook book;
    // The same book loaded twice must not append its links a second time.
    book.LoadByUser(deal, db->CurrentUserId);
    book.LoadByUser(deal, db->CurrentUserId);
    EXPECT_EQ(book.ObjLinkList.Count(), 3);
}

}  // namespace
