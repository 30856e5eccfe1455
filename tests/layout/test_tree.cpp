#include "catalogue/objlist.h"
#include "db/schema.h"
#include "layout/tree.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

namespace {

using Bounds = std::vector<std::pair<int, int>>;

// A scratch hierarchy table TRG (key, bounds, name) with its catalogue
// object built in memory, so each case starts from exactly the rows it
// names.
class TreeTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        db->StartTransaction();
        db->CreateTable("TRG", "TRG_ID");
        db->CreateField("TRG", "TRG_LFT", true, false, ftInt, 0, {}, {}, {}, {});
        db->CreateField("TRG", "TRG_RGT", true, false, ftInt, 0, {}, {}, {}, {});
        db->CreateField("TRG", "TRG_NAME", false, false, ftString, 100, {}, {}, {}, {});
        db->CommitTransaction();
        obj = std::make_unique<TObj>();
        obj->SetId(-500);
        obj->SetTable("TRG");
        obj->SetCapt("Группа");
        obj->SetMeta(true);
        obj->SetTree(true);
        obj->PKFld = addFld(-501, "TRG_ID", ftPK, "");
        addFld(-502, "TRG_LFT", ftInt, "Lft");
        addFld(-503, "TRG_RGT", ftInt, "Rgt");
        addFld(-504, "TRG_NAME", ftString, "Name")->SetSize(100);
    }
    void TearDown() override
    {
        obj.reset();
        DemoSessionTest::TearDown();
    }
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
    std::unique_ptr<TObj> obj;
};

TEST_F(TreeTest, LoadingShapes)
{
    TTree t;
    t.Load(obj.get());
    EXPECT_FALSE(t.RootTreeItem);

    store({{1, 2}});
    t.Load(obj.get());
    ASSERT_TRUE(t.RootTreeItem);
    EXPECT_TRUE(t.RootTreeItem->TreeItemList.empty());
    EXPECT_EQ(t.RootTreeItem->Capt(), "G1");
    Exec({"delete from TRG"});

    store({{1, 6}, {2, 3}, {4, 5}});
    t.Load(obj.get());
    ASSERT_EQ(t.RootTreeItem->TreeItemList.size(), 2u);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[0]->Lft(), 2);
    EXPECT_EQ(t.RootTreeItem->TreeItemList[1]->Parent, t.RootTreeItem.get());
    Exec({"delete from TRG"});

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
    for (const Bounds &rows : {Bounds{{1, 2}, {3, 4}}, Bounds{{1, 6}, {2, 3}, {3, 5}}, Bounds{{1, 8}, {2, 3}, {5, 6}}}) {
        Exec({"delete from TRG"});
        store(rows);
        TTree t;
        EXPECT_EQ(errorText([&] { t.Load(obj.get()); }), "Обнаружено нарушение структуры дерева для объекта \"Группа\".");
    }
}

TEST_F(TreeTest, AddRenameDelete)
{
    store({{1, 4}, {2, 3}});
    TTree t;
    t.Load(obj.get());
    TTreeItem *leaf = t.RootTreeItem->TreeItemList[0].get();
    auto n = t.CreateTreeItem();
    n->SetCapt("Новая");
    TTreeItem *added = t.Add(leaf, std::move(n));
    EXPECT_GT(added->Id(), 0);
    EXPECT_EQ(memoryBounds(t.RootTreeItem.get()), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    EXPECT_EQ(Scalar("select TRG_NAME from TRG where TRG_ID = :ID", {added->Id()}), Variant("Новая"));

    // Renaming writes the caption only.
    leaf->SetCapt("Переименована");
    leaf->SetLft(99);  // not written
    t.Update(leaf);
    EXPECT_EQ(Scalar("select TRG_NAME from TRG where TRG_ID = :ID", {leaf->Id()}), Variant("Переименована"));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 6}, {2, 5}, {3, 4}}));
    t.Load(obj.get());

    // Deleting (2,5) from (1,8), (2,5), (3,4), (6,7).
    auto other = t.CreateTreeItem();
    other->SetCapt("Ещё");
    t.Add(t.RootTreeItem.get(), std::move(other));
    EXPECT_EQ(storedBounds(), (Bounds{{1, 8}, {2, 5}, {3, 4}, {6, 7}}));
    std::vector<int> deleted;
    t.OnBeforeDelete = [&](TTreeItem *i) { deleted.push_back(i->Id()); };
    TTreeItem *victim = t.RootTreeItem->TreeItemList[0].get();
    const int victimId = victim->Id();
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
    t.OnBeforeDelete = [](TTreeItem *) { RaiseExceptionPos("Группа занята."); };
    TTreeItem *root = t.RootTreeItem.get();
    auto n = t.CreateTreeItem();
    n->SetCapt("Дочерняя");
    t.Add(root, std::move(n));
    EXPECT_EQ(errorText([&] { t.Delete(root->TreeItemList[0].get()); }), "Группа занята.");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(storedBounds(), (Bounds{{1, 4}, {2, 3}}));
}

TEST_F(TreeTest, DemoProductGroupsLoad)
{
    TTree t;
    t.Load(db->ObjList->GetObjByTable("PRODGRP"));
    ASSERT_TRUE(t.RootTreeItem);
    EXPECT_EQ(t.RootTreeItem->Id(), 1);
    EXPECT_EQ(t.RootTreeItem->Lft(), 1);
    EXPECT_FALSE(t.RootTreeItem->TreeItemList.empty());
}

} // namespace
