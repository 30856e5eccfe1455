#include "catalogue/objlist.h"
#include "data/grouprecs.h"
#include "data/tree.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Product groups A (with B and C below it) and D beside it under the root;
// one product in each of B, C and D.
class GroupRecsTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        prod = db->ObjList->GetObjByTable("PROD");
        tree = std::make_unique<TTree>();
        tree->Load(db->ObjList->GetObjByTable("PRODGRP"));
        ASSERT_TRUE(tree->RootTreeItem);
        a = tree->Add(tree->RootTreeItem.get(), item("Группа А"));
        b = tree->Add(a, item("Подгруппа Б"));
        c = tree->Add(a, item("Подгруппа В"));
        d = tree->Add(tree->RootTreeItem.get(), item("Группа Г"));
        const Variant first = Scalar("select min(PROD_ID) from PROD");
        inB = first.toInt();
        inC = Scalar("select min(PROD_ID) from PROD where PROD_ID > :P", {inB}).toInt();
        inD = Scalar("select min(PROD_ID) from PROD where PROD_ID > :P", {inC}).toInt();
        ASSERT_GT(inD, 0);
        Exec({QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(b->Id()).arg(inB),
              QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(c->Id()).arg(inC),
              QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(d->Id()).arg(inD)});
    }
    void TearDown() override
    {
        tree.reset();
        DemoSessionTest::TearDown();
    }
    std::unique_ptr<TTreeItem> item(const QString &name)
    {
        auto i = tree->CreateTreeItem();
        i->SetCapt(name);
        return i;
    }
    Variant groupOf(int prodId) { return Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {prodId}); }
    // Every product's group and every group's bounds, as stored.
    QStringList stored()
    {
        QStringList r;
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        for (const char *sql : {"select PROD_ID, PRODGRP_ID from PROD order by 1",
                                "select PRODGRP_ID, PRODGRP_LFT, PRODGRP_RGT from PRODGRP order by 1"}) {
            q->SetText(sql);
            for (q->ExecQuery(); !q->Eof(); q->Next()) {
                QStringList row;
                for (const Variant &v : q->Row())
                    row << v.toString(QLocale::c());
                r << row.join('|');
            }
            q->Close();
        }
        return r;
    }
    // The tree in memory: key, bounds and parent per node, depth first.
    QStringList inMemory()
    {
        QStringList r;
        std::function<void(const TTreeItem *)> walk = [&](const TTreeItem *i) {
            r << QStringLiteral("%1|%2|%3|%4")
                     .arg(i->Id())
                     .arg(i->Lft())
                     .arg(i->Rgt())
                     .arg(i->Parent ? i->Parent->Id() : 0);
            for (const auto &k : i->TreeItemList)
                walk(k.get());
        };
        walk(tree->RootTreeItem.get());
        return r;
    }
    void moveOnDelete()
    {
        tree->OnBeforeDelete = [this](TTreeItem *i) { MoveGroupRecordsToRoot(prod, i); };
    }

    TObj *prod = nullptr;
    std::unique_ptr<TTree> tree;  // built once the session is there
    TTreeItem *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    int inB = 0, inC = 0, inD = 0;
};

TEST_F(GroupRecsTest, GroupOfARecord)
{
    EXPECT_EQ(GroupOfRecord(prod, inB), b->Id());
    EXPECT_EQ(GroupOfRecord(prod, inD), d->Id());
    EXPECT_EQ(GroupOfRecord(prod, Variant(inD + 100000)), 0);  // no such record
    // An object not filed into groups is refused.
    const QString noTree = errorText([&] { GroupOfRecord(db->ObjList->GetObjByTable("CURR"), 1); });
    EXPECT_TRUE(noTree.contains("связь с иерархией не найдена")) << noTree.toStdString();
}

TEST_F(GroupRecsTest, DeletedGroupsLeaveTheirRecordsInTheRoot)
{
    moveOnDelete();
    const VariantList gone{a->Id(), b->Id(), c->Id()};
    const std::unique_ptr<TTreeItem> removed = tree->Delete(a);
    EXPECT_EQ(groupOf(inB), Variant(1));
    EXPECT_EQ(groupOf(inC), Variant(1));
    EXPECT_EQ(groupOf(inD), Variant(d->Id()));  // not below A: stays
    EXPECT_EQ(GroupOfRecord(prod, inC), 1);
    EXPECT_EQ(Scalar("select count(*) from PRODGRP where PRODGRP_ID in (:A, :B, :C)", gone), Variant(0));
}

TEST_F(GroupRecsTest, MoveIsRefusedOutsideAWriteOrForAnObjectWithoutGroups)
{
    const QStringList before = stored();
    // Only inside the caller's write transaction.
    EXPECT_NE(errorText([&] { MoveGroupRecordsToRoot(prod, a); }), "<no error>");
    const QString noTree = errorText([&] { MoveGroupRecordsToRoot(db->ObjList->GetObjByTable("CURR"), a); });
    EXPECT_TRUE(noTree.contains("связь с иерархией не найдена")) << noTree.toStdString();
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(groupOf(inB), Variant(b->Id()));
}

// The records move in the transaction of the groups' delete: a failure at
// any statement leaves records and groups where they were, in the database
// and in the tree, and the retry deletes once.
TEST_F(GroupRecsTest, DeleteWithTheMoveThroughAFailureAtEachStatement)
{
    moveOnDelete();
    const QStringList before = stored(), memBefore = inMemory();
    const int aId = a->Id();
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { tree->Delete(a); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(inMemory(), memBefore);
        });
    // The bounds read, the move, the delete and the two shifts of bounds.
    EXPECT_EQ(statements, 5);
    EXPECT_EQ(groupOf(inB), Variant(1));
    EXPECT_EQ(groupOf(inC), Variant(1));
    EXPECT_EQ(groupOf(inD), Variant(d->Id()));
    EXPECT_EQ(Scalar("select count(*) from PRODGRP where PRODGRP_ID = :A", {aId}), Variant(0));
    TTree reloaded;
    reloaded.Load(db->ObjList->GetObjByTable("PRODGRP"));
    ASSERT_TRUE(reloaded.RootTreeItem);
    EXPECT_EQ(reloaded.RootTreeItem->Rgt(), tree->RootTreeItem->Rgt());
}

// A record moves into another group in one save; a failure leaves it where
// it was, and the retry moves it.
TEST_F(GroupRecsTest, ARecordMovesIntoAnotherGroup)
{
    const QStringList before = stored();
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { MoveRecordToGroup(prod, inB, d->Id()); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(stored(), before);
            EXPECT_FALSE(db->ibtrc->InTransaction());
        });
    EXPECT_GE(statements, 1);
    EXPECT_EQ(groupOf(inB), Variant(d->Id()));
    EXPECT_EQ(GroupOfRecord(prod, inB), d->Id());
    // A record that is not there: refused, nothing written.
    const QStringList after = stored();
    EXPECT_NE(errorText([&] { MoveRecordToGroup(prod, inD + 100000, d->Id()); }), "<no error>");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(stored(), after);
}

}  // namespace
