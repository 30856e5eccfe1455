/*
 * Tests a nested-set hierarchy (TTree) over a scratch table whose rows carry left and right
 * bounds: loading rebuilds parent and child items from the bounds, and Add, Update and Delete
 * write changes back while keeping the bounds in memory equal to the stored ones. The fixture
 * creates table TRG in a committed transaction and builds its catalogue object in memory. Helpers
 * insert rows, read bounds or rows back, flatten a tree depth first and find items by caption.
 * Cases cover the shapes that load, broken numberings that are refused, rollback when a change
 * fails at any statement, a row lock held by a second connection, stale trees, and the edit rights
 * on demo objects.
 */
#include "catalogue/objlist.h"
#include "data/tree.h"
#include "db/ibsql.h"
#include "db/schema.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using Bounds = std::vector<std::pair<int, int>>;
// One node as key, bounds, caption and its parent's key (0 for the root).
using Node = std::tuple<int, int, int, QString, int>;
using Nodes = std::vector<Node>;

// A scratch hierarchy table TRG (key, bounds, name) with its catalogue
// object built in memory, so each case starts from exactly the rows it
// names.
class TreeTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        // Base setup runs first so db and the session exist before any schema call.
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        DevMode = true;  // the scratch object is a system object
        // The table and its three fields are committed before the cases run, so the inserts and
        // loads in each case see them.
        db->StartTransaction();
        CreateTable(*db, "TRG", "TRG_ID");
        CreateField(*db, "TRG", "TRG_LFT", true, false, ftInt, 0, {}, {}, {}, {});
        CreateField(*db, "TRG", "TRG_RGT", true, false, ftInt, 0, {}, {}, {}, {});
        CreateField(*db, "TRG", "TRG_NAME", false, false, ftString, 100, {}, {}, {}, {});
        db->CommitTransaction();
        obj = std::make_unique<TObj>();
        obj->SetId(-500);
        obj->SetTable("TRG");
        obj->SetCapt("Группа");
        obj->SetMeta(true);
        // Marks the object as a hierarchy; Load and every edit method in the cases receive this
        // object.
        obj->SetTree(true);
        obj->PKFld = addFld(-501, "TRG_ID", ftPK, "");
        addFld(-502, "TRG_LFT", ftInt, "Lft");
        addFld(-503, "TRG_RGT", ftInt, "Rgt");
        addFld(-504, "TRG_NAME", ftString, "Name")->SetSize(100);
    }
    void TearDown() override
    {
        // The catalogue object is released before the base teardown, while the session it was
        // built against still exists.
        obj.reset();
        DemoSessionTest::TearDown();
    }
    // Creates a field, links it to obj and adds it to FldList; the pointer is returned so a caller
    // can set more on it, as the caption field does with its size of 100.
    TFld *addFld(int id, const QString &field, TFldType type, const QString &sid)
    {
        auto *f = new TFld;
        f->SetId(id);
        f->SetField(field);
        f->SetCapt(field);
        f->SetFldType(type);
        f->SetSId(sid);
        f->SetObj(obj.get());
        obj->FldList.Add(f);
        return f;
    }
    // Inserts one row per pair, in the given order, with keys from the TRG_ID generator and names
    // G1, G2, ... by position. For example, store({{1,4},{2,3}}) gives rows (1,4,'G1') and
    // (2,3,'G2'). An empty list runs no statement.
    void store(const Bounds &rows)
    {
        QStringList sql;
        int id = 0;
        for (const auto &[l, r] : rows)
            sql << QStringLiteral("insert into TRG (TRG_ID, TRG_LFT, TRG_RGT, TRG_NAME) values (gen_id(TRG_ID, 1), %1, "
                                  "%2, 'G%3')")
                       .arg(l)
                       .arg(r)
                       .arg(++id);
        if (!sql.isEmpty())
            Exec(sql);
    }
    // Orders by left bound, which for a valid nested set matches the depth-first order of
    // memoryBounds, so the two lists compare directly.
    Bounds storedBounds()
    {
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText("select TRG_LFT, TRG_RGT from TRG order by TRG_LFT");
        q->ExecQuery();
        Bounds b;
        while (!q->Eof()) {
            b.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsInteger());
            q->Next();
        }
        return b;
    }
    // Flattens the tree depth first, each parent before its children in list order; a missing root
    // gives an empty list.
    static Bounds memoryBounds(const TTreeItem *root)
    {
        Bounds b;
        std::function<void(const TTreeItem *)> walk = [&](const TTreeItem *n) {
            b.emplace_back(n->Lft(), n->Rgt());
            for (const auto &c : n->TreeItemList)
                walk(c.get());
        };
        if (root)
            walk(root);
        return b;
    }
    // The nodes in memory, depth first.
    static Nodes memoryNodes(const TTreeItem *root)
    {
        Nodes r;
        std::function<void(const TTreeItem *)> walk = [&](const TTreeItem *n) {
            // The last element is the parent's key, or 0 for the root, as Node describes.
            r.emplace_back(n->Id(), n->Lft(), n->Rgt(), n->Capt(), n->Parent ? n->Parent->Id() : 0);
            for (const auto &c : n->TreeItemList)
                walk(c.get());
        };
        if (root)
            walk(root);
        return r;
    }
    // The nodes as a fresh load from the database gives them.
    Nodes loadedNodes()
    {
        // A separate TTree is loaded so the tree under test can be compared with what the stored
        // rows produce, without reloading it.
        TTree fresh;
        fresh.Load(obj.get());
        return memoryNodes(fresh.RootTreeItem.get());
    }
    // The stored rows, by key.
    Nodes storedRows()
    {
        // The parent element is always 0 because the table has no parent column, so these tuples
        // are compared only with other storedRows results, not with memoryNodes.
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText("select TRG_ID, TRG_LFT, TRG_RGT, TRG_NAME from TRG order by TRG_ID");
        q->ExecQuery();
        Nodes r;
        while (!q->Eof()) {
            r.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsInteger(), q->Fields(2).AsInteger(),
                           q->Fields(3).AsString(), 0);
            q->Next();
        }
        q->Close();
        return r;
    }
    TTreeItem *byName(TTree &t, const QString &name)
    {
        // Returns the last item in depth-first order with that caption, or null if none has it;
        // the root must exist because it is dereferenced.
        TTreeItem *found = nullptr;
        std::function<void(TTreeItem *)> walk = [&](TTreeItem *n) {
            if (n->Capt() == name)
                found = n;
            for (auto &c : n->TreeItemList)
                walk(c.get());
        };
        walk(t.RootTreeItem.get());
        return found;
    }
    std::unique_ptr<TTreeItem> named(TTree &t, const QString &name)
    {
        // Makes an unattached item with only a caption; Add takes it and gives it its key and
        // bounds.
        auto n = t.CreateTreeItem();
        n->SetCapt(name);
        return n;
    }
    std::unique_ptr<TObj> obj;
};

TEST_F(TreeTest, LoadingShapes)
{
    TTree t;
    t.Load(obj.get());
    // With no rows, Load leaves RootTreeItem empty instead of failing.
    EXPECT_FALSE(t.RootTreeItem);

    store({{1, 2}});
    t.Load(obj.get());
    ASSERT_TRUE(t.RootTreeItem);
    EXPECT_TRUE(t.RootTreeItem->TreeItemList.empty());
    EXPECT_EQ(t.RootTreeItem->Capt(), "G1");
    Exec({"delete from TRG"});

    // Both (2,3) and (4,5) nest directly under (1,6) as siblings, in order of left bound.
    store({{1, 6}, {2, 3}, {4, 5}});
    t.Load(obj.get());
    ASSERT_EQ(t.RootTreeItem->TreeItemList.size(), 2u);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[0]->Lft(), 2);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[1]->Parent, t.RootTreeItem.get());
    Exec({"delete from TRG"});

    // (3,4) inside (2,5) inside (1,6) is a chain three levels deep.
    store({{1, 6}, {2, 5}, {3, 4}});
    t.Load(obj.get());
    ASSERT_EQ(t.RootTreeItem->TreeItemList.size(), 1u);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[0]->TreeItemList.size(), 1u);
    Exec({"delete from TRG"});

    // Any numbering that forms one nested set loads.
    store({{10, 15}, {11, 12}, {13, 14}});
    t.Load(obj.get());
    EXPECT_EQ(t.RootTreeItem->TreeItemList.size(), 2u);
}

TEST_F(TreeTest, BrokenStructures)
{
    // Every case must be refused. In the shapes that load, bounds run without gaps: a child's left
    // is its parent's left plus one or its previous sibling's right plus one, a leaf's right is
    // its left plus one, and a parent's right is its last child's right plus one.
    const Bounds cases[] = {
        {{1, 2}, {3, 4}},                   // two roots
        {{1, 6}, {2, 3}, {3, 5}},           // crossing
        {{1, 8}, {2, 3}, {5, 6}},           // a gap on entry
        {{1, 8}, {2, 3}, {4, 5}, {2, 5}},   // a shared left bound
        {{1, 8}, {2, 5}, {2, 3}, {6, 7}},   // a shared left bound, the other way round
        {{1, 4}, {1, 2}},                   // a second row on the root's left bound
        {{1, 6}, {2, 3}, {4, 4}},           // left = right
        {{1, 6}, {2, 3}, {4, 3}},           // left > right
        {{5, 4}},                           // the root's left > right
        {{1, 6}, {2, 3}, {4, 7}},           // a child outside its parent
        {{1, 4}, {2, 5}},                   // the same, as the only child
        {{1, 8}, {2, 3}},                   // a gap before the root closes
        {{1, 8}, {2, 5}, {3, 4}, {6, 8}},   // a child ending on its parent's right bound
        {{1, 10}, {2, 7}, {3, 4}, {8, 9}},  // a gap before a node closes
    };
    // Each case starts from an empty table and a fresh TTree; the expected message names the
    // object by the caption set in SetUp, and the rows are printed on a mismatch.
    for (const Bounds &rows : cases) {
        Exec({"delete from TRG"});
        store(rows);
        TTree t;
        EXPECT_EQ(errorText([&] { t.Load(obj.get()); }),
                  "Обнаружено нарушение структуры дерева для объекта \"Группа\".")
            << ::testing::PrintToString(rows);
    }

    // A refused load keeps the tree that was loaded before.
    Exec({"delete from TRG"});
    store({{1, 4}, {2, 3}});
    TTree t;
    t.Load(obj.get());
    const Nodes before = memoryNodes(t.RootTreeItem.get());
    // Moving the child's left bound onto the root's gives two rows with left bound 1, which Load
    // refuses.
    Exec({"update TRG set TRG_LFT = 1 where TRG_LFT = 2"});
    EXPECT_NE(errorText([&] { t.Load(obj.get()); }), "<no error>");
    // The refused load leaves the earlier items and all their bounds as they were.
    EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), before);
}

TEST_F(TreeTest, AddRenameDelete)
{
    store({{1, 4}, {2, 3}});
    TTree t;
    t.Load(obj.get());
    TTreeItem *leaf = t.RootTreeItem->TreeItemList[0].get();
    auto n = t.CreateTreeItem();
    n->SetCapt("Новая");
    // Adding under the leaf (2,3) opens a gap of two: the leaf becomes (2,5), the new item (3,4)
    // and the root (1,6), in memory and in the table alike.
    TTreeItem *added = t.Add(leaf, std::move(n));
    EXPECT_GT(added->Id(), 0);
    EXPECT_EQ(memoryBounds(t.RootTreeItem.get()), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    EXPECT_EQ(Scalar("select TRG_NAME from TRG where TRG_ID = :ID", {added->Id()}), Variant("Новая"));

    // Renaming writes the caption only.
    leaf->SetLft(99);  // not written
    t.Update(leaf, "Переименована");
    EXPECT_EQ(leaf->Capt(), "Переименована");
    EXPECT_EQ(Scalar("select TRG_NAME from TRG where TRG_ID = :ID", {leaf->Id()}), Variant("Переименована"));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    // Reloading drops the 99 held only in memory and gives fresh items for the delete below.
    t.Load(obj.get());

    // Deleting (2,5) from (1,8), (2,5), (3,4), (6,7).
    auto other = t.CreateTreeItem();
    other->SetCapt("Ещё");
    // Adding under the root appends (6,7) as its last child and widens the root to (1,8).
    t.Add(t.RootTreeItem.get(), std::move(other));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 8}, {2, 5}, {3, 4}, {6, 7}}));
    std::vector<int> deleted;
    // The hook is expected once, with the item passed to Delete only, not once for each
    // descendant.
    t.OnBeforeDelete = [&](TTreeItem *i) { deleted.push_back(i->Id()); };
    TTreeItem *victim = t.RootTreeItem->TreeItemList[0].get();
    const int victimId = victim->Id();
    // Removing (2,5) also removes its child (3,4); bounds above 5 shift down by the width 4, so
    // (6,7) becomes (2,3) and the root (1,4).
    t.Delete(victim);
    EXPECT_EQ(deleted, std::vector<int>{victimId});
    EXPECT_EQ(storedBounds(), (Bounds{{1, 4}, {2, 3}}));
    EXPECT_EQ(memoryBounds(t.RootTreeItem.get()), (Bounds{{1, 4}, {2, 3}}));
    EXPECT_EQ(Scalar("select count(*) from TRG"), Variant(2));
}

TEST_F(TreeTest, FailedChangeRollsBack)
{
    store({{1, 2}});
    TTree t;
    t.Load(obj.get());
    // The hook throws, so the delete must abandon everything it has run.
    t.OnBeforeDelete = [](TTreeItem *) { RaiseExceptionPos("Группа занята."); };
    TTreeItem *root = t.RootTreeItem.get();
    auto n = t.CreateTreeItem();
    n->SetCapt("Дочерняя");
    t.Add(root, std::move(n));
    EXPECT_EQ(errorText([&] { t.Delete(root->TreeItemList[0].get()); }), "Группа занята.");
    // No transaction is left open, and the child added just before is still stored, so the failed
    // delete undid its own statements.
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(storedBounds(), (Bounds{{1, 4}, {2, 3}}));
}

// Each change fails once at every statement it runs: the stored rows stay
// as they were, the tree in memory equals a fresh load, and the next try
// succeeds. The changes use a few range updates whatever the tree's size.
TEST_F(TreeTest, ChangesFailingAtEveryStatementLeaveTreeAsStored)
{
    // A root, group A with a child, and twenty more groups under the root.
    Bounds rows{{1, 46}, {2, 5}, {3, 4}};
    // The twenty groups take (6,7) through (44,45), and the root's 46 is twice the 23 rows.
    for (int i = 0; i < 20; ++i)
        rows.emplace_back(6 + 2 * i, 7 + 2 * i);
    store(rows);
    TTree t;
    t.Load(obj.get());
    // Group A plus the twenty groups under the root.
    ASSERT_EQ(t.RootTreeItem->TreeItemList.size(), 21u);

    struct Case {
        const char *name;
        std::function<void()> change;
        std::function<void()> checkDone;
    };
    // The cases share one tree and run in order, each on the result of the one before: G2 is group
    // A, G3 its child, and G4 onwards the twenty groups.
    const Case cases[] = {
        {"add under a leaf", [&] { t.Add(byName(t, "G3"), named(t, "Новая")); },
         [&] {
             TTreeItem *n = byName(t, "Новая");
             ASSERT_TRUE(n);
             EXPECT_EQ(n->Parent, byName(t, "G3"));
             // G3 (3,4) widens to (3,6) and the new item takes (4,5); the root grows by two, from
             // 46 to 48.
             EXPECT_EQ(std::make_pair(n->Lft(), n->Rgt()), std::make_pair(4, 5));
             EXPECT_EQ(t.RootTreeItem->Rgt(), 48);
         }},
        {"add under the root", [&] { t.Add(t.RootTreeItem.get(), named(t, "Последняя")); },
         [&] {
             EXPECT_EQ(t.RootTreeItem->TreeItemList.back()->Capt(), "Последняя");
             // The root grows from 48 to 50.
             EXPECT_EQ(t.RootTreeItem->Rgt(), 50);
         }},
        {"rename", [&] { t.Update(byName(t, "G2"), "Переименована"); },
         [&] {
             EXPECT_FALSE(byName(t, "G2"));
             EXPECT_TRUE(byName(t, "Переименована"));
         }},
        {"delete a subtree", [&] { t.Delete(byName(t, "Переименована")); },
         [&] {
             // The renamed G2 took G3 and the item added under it along, six bounds, so the root
             // drops from 50 to 44.
             EXPECT_FALSE(byName(t, "G3"));
             EXPECT_EQ(t.RootTreeItem->Rgt(), 44);
         }},
        {"delete a leaf", [&] { t.Delete(byName(t, "G10")); },
         [&] {
             EXPECT_FALSE(byName(t, "G10"));
             // A leaf spans two bounds, so the root drops from 44 to 42.
             EXPECT_EQ(t.RootTreeItem->Rgt(), 42);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Nodes stored = storedRows();
        // The callback compares the stored rows and the tree with their state before the change,
        // so a failure at any statement must leave both untouched.
        const int statements = FailEachStatement(*db->ibtrc, c.change, [&](int n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(storedRows(), stored);
            EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), loadedNodes());
        });
        EXPECT_GT(statements, 0);
        // With 24 to 26 rows, eight statements is too few to update each row on its own.
        EXPECT_LE(statements, 8) << "one statement per node instead of range updates";
        c.checkDone();
        // Each change stores something new, so the rows must differ from the snapshot once it
        // succeeds.
        EXPECT_NE(storedRows(), stored);
        EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), loadedNodes());
        EXPECT_EQ(t.RootTreeItem->Lft(), 1);
        // A single valid nested set spans 1 to twice its row count; for example, 25 rows give a
        // root of (1,50).
        EXPECT_EQ(t.RootTreeItem->Rgt(), 2 * int(storedRows().size()));
    }
}

// A second connection holds the root row: adding fails at once with the
// lock message and changes nothing; once the other transaction ends,
// adding and deleting work and the tree loads cleanly.
TEST_F(TreeTest, AddFailingOnALockedRootChangesNothing)
{
    store({{1, 4}, {2, 3}});
    TTree t;
    t.Load(obj.get());
    const Nodes stored = storedRows();

    // A second connection starts its own nowait, read-committed transaction and updates the root
    // row without committing, which keeps that row locked.
    TIBDatabase db2;
    db2.DatabaseName = dbPath;
    db2.Params = {"user_name=SYSDBA", "lc_ctype=UTF8"};
    db2.Open();
    TIBTransaction tr2(&db2);
    tr2.Params = {"nowait", "read_committed", "rec_version"};
    tr2.StartTransaction();
    TIBSQL hold(&db2, &tr2);
    hold.SetText("update TRG set TRG_NAME = TRG_NAME where TRG_LFT = 1");
    hold.ExecQuery();

    // Two attempts check that a failed add leaves nothing behind that changes the next attempt.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QString text = errorText([&] { t.Add(t.RootTreeItem->TreeItemList[0].get(), named(t, "Новая")); });
        EXPECT_TRUE(text.startsWith("Запись изменена или заблокирована другим пользователем.")) << text.toStdString();
        EXPECT_FALSE(db->ibtrc->InTransaction());
        EXPECT_EQ(storedRows(), stored);
        EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), loadedNodes());
    }
    // Rolling back the other transaction releases the lock, after which the same add succeeds.
    tr2.Rollback();
    db2.Close();

    // Adding under (2,3) gives (2,5) with (3,4); adding under the root then appends (6,7) and the
    // root becomes (1,8).
    TTreeItem *added = t.Add(t.RootTreeItem->TreeItemList[0].get(), named(t, "Новая"));
    t.Add(t.RootTreeItem.get(), named(t, "Ещё"));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 8}, {2, 5}, {3, 4}, {6, 7}}));
    // Deleting (3,4) shifts later bounds down by two: (2,3), (4,5) and a root of (1,6).
    t.Delete(added);
    EXPECT_EQ(storedBounds(), (Bounds{{1, 6}, {2, 3}, {4, 5}}));
    EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), loadedNodes());
}

// A change made from a tree that no longer matches the stored bounds is
// refused before it writes anything.
TEST_F(TreeTest, StaleTreeIsRefused)
{
    store({{1, 4}, {2, 3}});
    TTree t;
    t.Load(obj.get());
    // The root is widened to (1,6) and a row (4,5) is inserted outside the loaded tree, so its
    // bounds no longer match the table.
    Exec({"update TRG set TRG_RGT = TRG_RGT + 2 where TRG_LFT = 1",
          "insert into TRG (TRG_ID, TRG_LFT, TRG_RGT, TRG_NAME) values (gen_id(TRG_ID, 1), 4, 5, 'Чужая')"});
    const Nodes stored = storedRows();
    const QString stale = "Группы изменены другим пользователем. Закройте окно и откройте его снова.";
    EXPECT_EQ(errorText([&] { t.Add(t.RootTreeItem.get(), named(t, "Новая")); }), stale);
    EXPECT_EQ(errorText([&] { t.Delete(t.RootTreeItem.get()); }), stale);
    EXPECT_EQ(storedRows(), stored);
    // The loaded root keeps its right bound of 4 after both refusals.
    EXPECT_EQ(t.RootTreeItem->Rgt(), 4);
    // With the child row (2,3) gone, even a rename of the loaded child is refused, and its caption
    // in memory stays G2.
    Exec({"delete from TRG where TRG_LFT = 2"});
    EXPECT_EQ(errorText([&] { t.Update(t.RootTreeItem->TreeItemList[0].get(), "Новое"); }), stale);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[0]->Capt(), "G2");
}

// Changing groups needs the right to: a system object's groups only in
// developer mode, a business object's groups with its tree right. A
// refused change writes nothing.
TEST_F(TreeTest, ChangesNeedTheTreeRight)
{
    const QString noRight = "У вас нет доступа изменять группы этого объекта.";
    const QString sysOnly = "Группы системного объекта можно изменять только в режиме разработчика.";
    struct Case {
        const char *table;
        const char *login;
        bool devMode;
        QString error;  // empty: allowed
    };
    const Case cases[] = {
        {"PRODGRP", "admin", false, {}},    // the tree right on products
        {"PRODGRP", "sidorov", false, {}},  // the same
        {"PRODGRP", "ivanov", false, noRight}, {"PRODGRP", "ivanov", true, noRight},
        {"USRGRP", "admin", false, sysOnly},   {"USRGRP", "ivanov", false, sysOnly},
        {"USRGRP", "admin", true, {}},
    };
    // Each case loads a demo object's group tree under the given login and mode; CanEdit must
    // agree with whether the case expects an error.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.login + (c.devMode ? " dev" : ""));
        ActAs(c.login);
        DevMode = c.devMode;
        TObj *o = db->ObjList->GetObjByTable(c.table);
        TTree t;
        t.Load(o);
        ASSERT_TRUE(t.RootTreeItem);
        ASSERT_FALSE(t.RootTreeItem->TreeItemList.empty());
        EXPECT_EQ(t.CanEdit(), c.error.isEmpty());
        const QString table = c.table;
        const Variant count = Scalar("select count(*) from " + table);
        TTreeItem *first = t.RootTreeItem->TreeItemList[0].get();
        const QString name = first->Capt();
        // An allowed case adds, renames and deletes one group, so the table ends with its starting
        // row count.
        if (c.error.isEmpty()) {
            TTreeItem *added = t.Add(first, named(t, "Новая"));
            t.Update(added, "Новое имя");
            t.Delete(added);
            EXPECT_EQ(Scalar("select count(*) from " + table), count);
            continue;
        }
        // A refused case expects the same message from all three operations and no change to the
        // row count, the caption, or the tree compared with a fresh load.
        EXPECT_EQ(errorText([&] { t.Add(first, named(t, "Новая")); }), c.error);
        EXPECT_EQ(errorText([&] { t.Update(first, "Новое имя"); }), c.error);
        EXPECT_EQ(errorText([&] { t.Delete(first); }), c.error);
        EXPECT_EQ(Scalar("select count(*) from " + table), count);
        EXPECT_EQ(first->Capt(), name);
        EXPECT_EQ(memoryNodes(t.RootTreeItem.get()), [&] {
            TTree fresh;
            fresh.Load(o);
            return memoryNodes(fresh.RootTreeItem.get());
        }());
    }
}

TEST_F(TreeTest, DemoProductGroupsLoad)
{
    TTree t;
    t.Load(db->ObjList->GetObjByTable("PRODGRP"));
    ASSERT_TRUE(t.RootTreeItem);
    // The demo product groups have a root with key 1 and left bound 1.
    EXPECT_EQ(t.RootTreeItem->Id(), 1);
    EXPECT_EQ(t.RootTreeItem->Lft(), 1);
    EXPECT_FALSE(t.RootTreeItem->TreeItemList.empty());
}

}  // namespace
