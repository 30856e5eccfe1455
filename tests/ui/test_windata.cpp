/*
 * Tests the data window that pairs a group tree with a record table: the tree's focus decides
 * which records the table lists, records move between groups, and groups are added, renamed and
 * deleted under the user's rights. The fixture builds one TWinData on the session host and keeps
 * it in a member, so FreeWindows can drop it before teardown. Helpers read the groups three ways:
 * from the grid's nodes, from a freshly loaded TTree, and by caption in the window's own tree.
 * Dialogs are answered through hooks set before the action that raises them. Fault injection
 * replays each change failing at each statement, checking that grid, storage and records stay as
 * stored.
 */
#include "catalogue/objlist.h"
#include "data/tree.h"
#include "support/failinject.h"
#include "ui/data/mdidata.h"
#include "ui/data/windata.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QSplitter>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <tuple>

namespace {

class WinDataTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, and prod is looked up only after it, from the session's
        // object list.
        UiSessionTest::SetUp();
        // The object for table PROD is the one most tests open.
        prod = db->ObjList->GetObjByTable("PROD");
    }
    // Drops the data window when the base frees windows, so it is destroyed before the rest of the
    // base teardown.
    void FreeWindows() override { data.reset(); }
    TWinData *open(TObj *o)
    {
        // make_unique builds the new window before the assignment destroys any previous one, so a
        // second open replaces the first.
        data = std::make_unique<TWinData>(host.get(), host.get());
        data->InitByUser(o, nullptr, db->CurrentUserId, true);
        // Open comes after InitByUser; the tests read the tree and table only after both.
        data->Open();
        return data.get();
    }
    // Expected table row count for a group, compared after GotoEnd has fetched the table to its
    // end.
    Variant productsIn(const Variant &grp) { return Scalar("select count(*) from PROD where PRODGRP_ID = :G", {grp}); }

    // A group as key, bounds, caption and parent's key (0 for the root).
    using Group = std::tuple<int, int, int, QString, int>;
    using Groups = std::vector<Group>;
    static Group groupOf(const TTreeItem *i)
    {
        // The parent key comes from the item's own Parent pointer; gridGroups overwrites it with
        // the grid's parent.
        return {i->Id(), i->Lft(), i->Rgt(), i->Capt(), i->Parent ? i->Parent->Id() : 0};
    }
    // What the group grid shows, depth first, with each row's own parent.
    static Groups gridGroups(TWinTreeGrp &w)
    {
        Groups r;
        // Recursive walk over grid nodes, carrying the item of the enclosing node as the parent.
        std::function<void(TGridNode *, const TTreeItem *)> walk = [&](TGridNode *n, const TTreeItem *parent) {
            const TTreeItem *i = w.ItemOf(n);
            Group g = groupOf(i);
            // Taking the parent from the grid rather than the item means a row shown under the
            // wrong node differs from storage, even when the item's Parent is right.
            std::get<4>(g) = parent ? parent->Id() : 0;
            r.push_back(g);
            // Each row's displayed text must equal its item's caption, checked on every node
            // visited.
            EXPECT_EQ(w.vt->Model()->data(w.vt->Model()->indexOf(n), Qt::DisplayRole).toString(), i->Capt());
            for (auto &c : n->Children)
                walk(c.get(), i);
        };
        // Top-level rows get parent 0, matching the stored root, whose Parent is null.
        for (int k = 0; k < w.vt->TopCount(); ++k)
            walk(w.vt->TopNode(k), nullptr);
        return r;
    }
    // The groups as stored, read afresh.
    Groups storedGroups(TObj *grpObj)
    {
        // A new TTree is loaded, so nothing cached in the window's tree can hide what storage
        // holds.
        TTree t;
        t.Load(grpObj);
        Groups r;
        std::function<void(const TTreeItem *)> walk = [&](const TTreeItem *i) {
            r.push_back(groupOf(i));
            for (auto &c : i->TreeItemList)
                walk(c.get());
        };
        // An empty stored tree yields an empty list.
        if (t.RootTreeItem)
            walk(t.RootTreeItem.get());
        return r;
    }
    // Answers the next text prompt with TEXT.
    static void answerPrompt(const QString &text)
    {
        SetModalHook([text](QDialog &dlg) {
            // A dialog without a line edit is still accepted, with nothing typed.
            if (auto *e = dlg.findChild<QLineEdit *>())
                e->setText(text);
            dlg.accept();
            // The dialog has just been accepted, so the hook reports Accepted.
            return dlg.result();
        });
    }
    static Variant groupNamed(TWinTreeGrp &w, const QString &name)
    {
        // Null is returned when no caption matches.
        Variant id = Variant::null();
        std::function<void(TTreeItem *)> walk = [&](TTreeItem *i) {
            // Every match overwrites id, so with duplicate captions the last one in depth-first
            // order wins.
            if (i->Capt() == name)
                id = i->Id();
            for (auto &c : i->TreeItemList)
                walk(c.get());
        };
        // The walk assumes the window's tree has a root.
        walk(w.Tree->RootTreeItem.get());
        return id;
    }
    std::unique_ptr<TWinData> data;
    TObj *prod = nullptr;
};

TEST_F(WinDataTest, GroupTreeDrivesTheTable)
{
    TWinData *d = open(prod);
    ASSERT_TRUE(d->WinTreeGrp);
    // The window opens focused on group 1, which the last step treats as the root.
    EXPECT_EQ(d->WinTreeGrp->RecId(), Variant(1));
    // Fetches every row before counting, so Count is compared with the full SQL count.
    d->WinTbl->GotoEnd();
    EXPECT_EQ(Variant(d->WinTbl->Count()), productsIn(1));
    // The demo's root lists the products in no other group, and says so.
    ASSERT_TRUE(d->WinTreeGrp->Tree->RootTreeItem);
    EXPECT_EQ(d->WinTreeGrp->Tree->RootTreeItem->Capt(), "Товары вне групп");

    // Another group: the table shows its records.
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    ASSERT_FALSE(other.isEmptyOrNull());
    // Changing the tree's focus reloads the table for that group.
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(other));
    d->WinTbl->GotoEnd();
    EXPECT_EQ(Variant(d->WinTbl->Count()), productsIn(other));

    // Dropping a record on the group being shown changes nothing; on
    // another group it leaves the table and belongs to that group.
    d->WinTbl->vt->SetFocusedRow(0);
    // The first row's record is the one moved below.
    const Variant moved = d->WinTbl->FocusedRecId();
    const int before = d->WinTbl->Count();
    d->WinTbl->MoveToGroup(int(other.toInt()));
    // The target equals the group shown, so the row count stays put.
    EXPECT_EQ(d->WinTbl->Count(), before);
    d->WinTbl->MoveToGroup(1);
    // Moving to the root takes the row out of this group's table: with 5 rows before, 4 remain.
    EXPECT_EQ(d->WinTbl->Count(), before - 1);
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {moved}), Variant(1));

    // The root group cannot be deleted.
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(1));
    // errorText captures the message of the error the call raises.
    EXPECT_EQ(errorText([&] { d->WinTreeGrp->DeleteGroup(); }), "Корневой элемент удалить нельзя.");
}

TEST_F(WinDataTest, DeletingAGroupMovesItsRecordsToTheRoot)
{
    TWinData *d = open(prod);
    TTree &tree = *d->WinTreeGrp->Tree;
    auto item = [&](const QString &name) {
        auto i = tree.CreateTreeItem();
        i->SetCapt(name);
        return i;
    };
    // Builds A under the root, with B and C under A, so deleting A must also remove two children.
    TTreeItem *a = tree.Add(tree.RootTreeItem.get(), item("Группа А"));
    TTreeItem *b = tree.Add(a, item("Подгруппа Б"));
    TTreeItem *c = tree.Add(a, item("Подгруппа В"));
    const Variant p1 = Scalar("select min(PROD_ID) from PROD"), p2 = Scalar("select max(PROD_ID) from PROD");
    // One product goes into each subgroup, so the delete must rehome records at two levels.
    Exec({QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(b->Id()).arg(p1.toString()),
          QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(c->Id()).arg(p2.toString())});
    const int groupsBefore = int(Scalar("select count(*) from PRODGRP").toInt());
    const int aId = a->Id();
    // The tree panel is initialised again from the group object before A is focused.
    d->WinTreeGrp->Init(db->ObjList->GetObjByTable("PRODGRP"));
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(aId));

    bool asked = false;
    SetMsgDlgHook([&](QMessageBox &box) {
        // Records whether the confirmation carried the expected text; the hook always answers Yes.
        asked = box.text() == "Удалить группу?";
        return QMessageBox::Yes;
    });
    d->WinTreeGrp->DeleteGroup();
    EXPECT_TRUE(asked);
    // A and both subgroups are gone: three fewer groups.
    EXPECT_EQ(Scalar("select count(*) from PRODGRP"), Variant(groupsBefore - 3));
    // Records of the deleted subgroups end up in group 1.
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p1}), Variant(1));
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p2}), Variant(1));
    // The focus moved on to a neighbouring group.
    EXPECT_FALSE(d->WinTreeGrp->RecId().isNull());
    EXPECT_NE(d->WinTreeGrp->RecId(), Variant(aId));
}

TEST_F(WinDataTest, PickerPositionsOnTheValueAndReturnsTheChoice)
{
    // Same choice of group as in the first test: the smallest non-root group with products.
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    // The largest product in that group, so the picker must open on a group other than the root.
    const Variant wanted = Scalar("select max(PROD_ID) from PROD where PRODGRP_ID = :G", {other});
    TWinSelVal picker(host.get(), host.get());
    picker.Init(prod, QString(), QString());
    // With an empty title argument, the window takes the object's caption.
    EXPECT_EQ(picker.Form->windowTitle(), prod->Capt());
    picker.Value = wanted;
    Variant shownGroup, focused;
    // Runs while the dialog is modal: records where the tree and table were positioned, then
    // presses OK.
    SetModalHook([&](QDialog &dlg) {
        shownGroup = picker.WinData->WinTreeGrp->RecId();
        focused = picker.WinData->FocusedTblRecId();
        picker.WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    // Execute returns true when the dialog is accepted.
    EXPECT_TRUE(picker.Execute());
    EXPECT_EQ(shownGroup, other);
    EXPECT_EQ(focused, wanted);
    EXPECT_EQ(picker.Value, wanted);

    // Enter in the grid picks the focused row.
    TWinSelVal byKey(host.get(), host.get());
    byKey.Init(db->ObjList->GetObjByTable("CLIENT"), QString(), QString());
    Variant chosen;
    SetModalHook([&](QDialog &dlg) {
        TTblGrid *vt = byKey.WinData->WinTbl->vt;
        // Row 1 is the second row, so a row other than the first one is picked.
        vt->SetFocusedRow(1);
        chosen = byKey.WinData->FocusedTblRecId();
        // Return in the grid closes the dialog with the focused row as the value.
        QTest::keyClick(vt, Qt::Key_Return);
        return dlg.result();
    });
    EXPECT_TRUE(byKey.Execute());
    EXPECT_FALSE(chosen.isNull());
    EXPECT_EQ(byKey.Value, chosen);

    // OK with no focused row gives null.
    TWinSelVal empty(host.get(), host.get());
    // A non-empty third argument becomes the window title.
    empty.Init(db->ObjList->GetObjByTable("CLIENT"), QString(), "Выбор клиента");
    SetModalHook([&](QDialog &dlg) {
        // Focus -1 leaves no row focused, so OK yields a null value.
        empty.WinData->WinTbl->vt->SetFocusedRow(-1);
        empty.WinBotBtns->GetButton(TButtonType::Ok)->Press();
        return dlg.result();
    });
    EXPECT_TRUE(empty.Execute());
    EXPECT_TRUE(empty.Value.isNull());
    EXPECT_EQ(empty.Form->windowTitle(), "Выбор клиента");

    // System objects are chosen from, not changed, outside developer mode.
    TWinSelVal sys(host.get(), host.get());
    // FKRULE is a system object; outside developer mode its table tool bar keeps Add and Delete
    // disabled.
    sys.Init(db->ObjList->GetObjByTable("FKRULE"), QString(), QString());
    EXPECT_FALSE(sys.WinData->WinTbl->WinToolBar->GetByBtnType(TBtnType::Add)->Enabled());
    // Delete is checked only after opening the table and focusing a row, so a focused record is
    // not what enables it.
    sys.WinData->WinTbl->Open();
    sys.WinData->WinTbl->vt->SetFocusedRow(0);
    EXPECT_FALSE(sys.WinData->WinTbl->WinToolBar->GetByBtnType(TBtnType::Del)->Enabled());
    // Rejecting the dialog makes Execute return false.
    SetModalHook([&](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_FALSE(sys.Execute());
}

// Adding, renaming and deleting a group, each failing once at every
// statement it runs: the grid keeps showing exactly the stored groups, the
// records keep their groups, and the next try goes through.
TEST_F(WinDataTest, FailedGroupChangesLeaveTheGridAsStored)
{
    TWinData *d = open(prod);
    TWinTreeGrp &w = *d->WinTreeGrp;
    TObj *grpObj = db->ObjList->GetObjByTable("PRODGRP");
    const Variant moved = Scalar("select min(PROD_ID) from PROD");
    SetMsgDlgHook([](QMessageBox &) { return QMessageBox::Yes; });

    struct Case {
        // Case run order matters: rename looks up the group add created, and delete looks up the
        // renamed one.
        const char *name;
        // Puts the tree's focus on the group the change works on, before the snapshot is taken.
        std::function<void()> focus;
        std::function<void()> change;
        // Checks the effect of the try that finally succeeds.
        std::function<void()> checkDone;
    };
    const Case cases[] = {
        {"add", [&] { ASSERT_TRUE(w.SetFocusRecId(1)); },
         [&] {
             answerPrompt("Новая группа");
             w.AddGroup();
         },
         [&] { EXPECT_FALSE(groupNamed(w, "Новая группа").isNull()); }},
        {"rename", [&] { ASSERT_TRUE(w.SetFocusRecId(groupNamed(w, "Новая группа"))); },
         [&] {
             answerPrompt("Переименована");
             w.RenameGroup();
         },
         [&] { EXPECT_FALSE(groupNamed(w, "Переименована").isNull()); }},
        {"delete",
         [&] {
             const Variant g = groupNamed(w, "Переименована");
             // Puts a product into the group about to be deleted, so the delete must move it to
             // group 1.
             Exec({QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2")
                       .arg(g.toString(), moved.toString())});
             ASSERT_TRUE(w.SetFocusRecId(g));
         },
         [&] { w.DeleteGroup(); },
         [&] {
             EXPECT_TRUE(groupNamed(w, "Переименована").isNull());
             EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {moved}), Variant(1));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.focus();
        // The snapshot is taken after focus, which in the delete case writes to PROD but not to
        // the groups.
        const Groups before = storedGroups(grpObj);
        const Variant productGroup = Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {moved});
        // Runs the change with each statement failing in turn; after each failure, storage, grid
        // and the product's group must match the snapshot.
        FailEachStatement(*db->ibtrc, c.change, [&](int n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(storedGroups(grpObj), before);
            EXPECT_EQ(gridGroups(w), before);
            EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {moved}), productGroup);
        });
        c.checkDone();
        // The successful try changed the stored groups, and the grid shows them as stored.
        EXPECT_NE(storedGroups(grpObj), before);
        EXPECT_EQ(gridGroups(w), storedGroups(grpObj));
    }
}

// A user without the tree right, or anyone with a system object outside
// developer mode, gets a read-only group tree: no button, and a direct
// call is refused at the tree with nothing changed.
TEST_F(WinDataTest, GroupTreeNeedsTheTreeRight)
{
    const QString noRight = "У вас нет доступа изменять группы этого объекта.";
    const QString sysOnly = "Группы системного объекта можно изменять только в режиме разработчика.";
    struct Case {
        const char *table;
        const char *login;
        bool devMode;
        // The group is looked up by caption and focused before any change is tried.
        const char *group;  // a group below the root
        QString error;      // empty: the tree may be changed
    };
    const Case cases[] = {
        {"USR", "ivanov", false, "Склад", sysOnly},  // the "Менеджер" picker of a deal
        {"USR", "admin", false, "Склад", sysOnly},       {"USR", "admin", true, "Склад", {}},
        {"PROD", "ivanov", false, "Периферия", noRight}, {"PROD", "sidorov", false, "Периферия", {}},
    };
    SetMsgDlgHook([](QMessageBox &) { return QMessageBox::Yes; });
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.login + (c.devMode ? " dev" : ""));
        // The user is switched and the developer mode set before the picker is built, so both
        // apply to its tree.
        ActAs(c.login);
        DevMode = c.devMode;
        TObj *o = db->ObjList->GetObjByTable(c.table);
        TWinSelVal picker(host.get(), host.get());
        picker.Init(o, QString(), "Менеджер");
        // Execute is rejected at once; the tree is only inspected after the dialog closes, and the
        // hook is cleared afterwards.
        SetModalHook([](QDialog &) { return int(QDialog::Rejected); });
        picker.Execute();
        SetModalHook(nullptr);
        TWinTreeGrp *w = picker.WinData->WinTreeGrp.get();
        ASSERT_TRUE(w);
        const bool editable = c.error.isEmpty();
        // ReadOnly and the three tool bar buttons must all follow the expected error.
        EXPECT_EQ(w->ReadOnly(), !editable);
        for (TBtnType t : {TBtnType::Add, TBtnType::Edit, TBtnType::Del})
            EXPECT_EQ(w->WinToolBar->GetByBtnType(t)->Enabled(), editable);
        // The groups live in the object the tree link points to as its parent.
        TObj *grpObj = o->GetObjTreeLink()->ParentObj();
        const Groups before = storedGroups(grpObj);
        const Variant g = groupNamed(*w, c.group);
        ASSERT_TRUE(w->SetFocusRecId(g));
        if (editable) {
            answerPrompt("Новая группа");
            w->AddGroup();
            // An editable tree gains exactly one stored group, and the grid shows the same list as
            // storage.
            EXPECT_EQ(storedGroups(grpObj).size(), before.size() + 1);
            EXPECT_EQ(gridGroups(*w), storedGroups(grpObj));
            continue;
        }
        // A refused change asks nothing.
        bool asked = false;
        SetModalHook([&](QDialog &) {
            asked = true;
            return int(QDialog::Rejected);
        });
        // Calls each change directly, past the disabled buttons; each must throw an ExceptionPos
        // with the case's message, attached to the tree grid.
        for (auto change : {&TWinTreeGrp::AddGroup, &TWinTreeGrp::RenameGroup, &TWinTreeGrp::DeleteGroup}) {
            try {
                (w->*change)();
                // Reached only when the call returned without throwing.
                ADD_FAILURE() << "a change was not refused";
            } catch (const ExceptionPos &e) {
                EXPECT_EQ(e.Message(), c.error);
                EXPECT_EQ(e.Parent, w->vt);
            }
        }
        SetModalHook(nullptr);
        // No dialog opened for any refused change.
        EXPECT_FALSE(asked);
        EXPECT_EQ(storedGroups(grpObj), before);
        EXPECT_EQ(gridGroups(*w), before);
    }
}

// Records are dragged onto a group when the user may change both the
// record and the groups; users (a system object) only in developer mode,
// where the missing record rights of system objects do not count.
TEST_F(WinDataTest, DraggingRecordsOntoGroupsNeedsTheRights)
{
    TObj *usr = db->ObjList->GetObjByTable("USR");
    const Variant sidorov = Scalar("select USR_ID from USR where USR_LOGIN = 'sidorov'");
    // The group the user starts in, and the other user's group as the drop target.
    const Variant store = Scalar("select USRGRP_ID from USR where USR_LOGIN = 'sidorov'");
    const Variant sales = Scalar("select USRGRP_ID from USR where USR_LOGIN = 'ivanov'");
    const QString sysOnly = "Группы системного объекта можно изменять только в режиме разработчика.";
    struct Case {
        const char *login;
        bool devMode;
        QString error;  // empty: the record moves
    };
    const Case cases[] = {
        {"admin", false, sysOnly},
        {"ivanov", false, sysOnly},
        {"admin", true, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.login) + (c.devMode ? " dev" : ""));
        ActAs(c.login);
        DevMode = c.devMode;
        TWinData *d = open(usr);
        ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(store));
        d->WinTbl->SetFocusRecId(int(sidorov.toInt()));
        ASSERT_EQ(d->WinTbl->FocusedRecId(), sidorov);
        TTblGrid *grid = d->WinTbl->vt;
        // The table grid must have a drag check installed; its answer for the focused row must
        // match the case.
        ASSERT_TRUE(grid->OnDragAllowed);
        EXPECT_EQ(grid->OnDragAllowed(grid->FocusedRow()), c.error.isEmpty());
        if (c.error.isEmpty()) {
            d->WinTbl->MoveToGroup(int(sales.toInt()));
            EXPECT_EQ(Scalar("select USRGRP_ID from USR where USR_ID = :U", {sidorov}), sales);
            // Moves the record back through SQL, so later cases start from the same group.
            Exec({QStringLiteral("update USR set USRGRP_ID = %1 where USR_ID = %2")
                      .arg(store.toString(), sidorov.toString())});
        } else {
            EXPECT_EQ(errorText([&] { d->WinTbl->MoveToGroup(int(sales.toInt())); }), c.error);
            EXPECT_EQ(Scalar("select USRGRP_ID from USR where USR_ID = :U", {sidorov}), store);
        }
        // Closes the window before the next case switches user.
        data.reset();
    }

    // Products: ivanov may only read them and has no tree right.
    ActAs("ivanov");
    DevMode = false;
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    TWinData *d = open(prod);
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(other));
    ASSERT_GT(d->WinTbl->Count(), 0);
    d->WinTbl->vt->SetFocusedRow(0);
    const Variant p = d->WinTbl->FocusedRecId();
    // A read-only user gets no drag, and a direct move is refused with nothing written.
    EXPECT_FALSE(d->WinTbl->vt->OnDragAllowed(d->WinTbl->vt->FocusedRow()));
    EXPECT_EQ(errorText([&] { d->WinTbl->MoveToGroup(1); }), "У вас нет доступа изменять группы этого объекта.");
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p}), other);
}

// A data window of products at the size it opens at shows every button of
// its group tree: none goes behind the tool bar's overflow arrow, and each
// says which key does the same.
TEST_F(WinDataTest, GroupButtonsAllShowAtTheWindowsSize)
{
    QMdiArea area;
    // The area is large enough that the window can open at its default size.
    area.resize(1280, 800);
    area.show();
    auto mdi = std::make_unique<TMDIData>(&area, prod);
    mdi->GetForm()->resize(mdi->DefaultSize);
    mdi->GetForm()->show();
    // Processes pending events so that layout and visibility are settled before geometry is read.
    QApplication::processEvents();
    TWinTreeGrp *g = mdi->WinData()->WinTreeGrp.get();
    ASSERT_NE(g, nullptr);
    QToolBar *bar = g->WinToolBar->ToolBar;
    ASSERT_TRUE(bar->isVisible());
    // The group tool bar has exactly three buttons; their tooltips must end with these keys, in
    // this order.
    ASSERT_EQ(g->WinToolBar->Count(), 3);
    const char *keys[] = {"(Insert)", "(F2)", "(Delete)"};
    for (int i = 0; i < g->WinToolBar->Count(); ++i) {
        QToolButton *b = (*g->WinToolBar)[i]->Btn;
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_TRUE(b->isVisible());
        // A button's geometry inside the bar's rectangle means it is not clipped by the bar.
        EXPECT_TRUE(bar->rect().contains(b->geometry()));
        EXPECT_TRUE(b->toolTip().endsWith(keys[i])) << b->toolTip().toStdString();
    }
    // Qt's overflow arrow on a tool bar is the child button with this object name; it must stay
    // hidden.
    for (auto *ext : bar->findChildren<QToolButton *>("qt_toolbar_ext_button"))
        EXPECT_FALSE(ext->isVisible());
    // The table's tool bar too, beside it.
    QToolBar *tblBar = mdi->WinData()->WinTbl->WinToolBar->ToolBar;
    for (int i = 0; i < mdi->WinData()->WinTbl->WinToolBar->Count(); ++i) {
        QToolButton *b = (*mdi->WinData()->WinTbl->WinToolBar)[i]->Btn;
        // Skipped by its text, since it stays hidden outside developer mode.
        if (b->text() == "Закрыть")  // developers' button, hidden
            continue;
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(tblBar->rect().contains(b->geometry())) << b->text().toStdString();
    }
    for (auto *ext : tblBar->findChildren<QToolButton *>("qt_toolbar_ext_button"))
        EXPECT_FALSE(ext->isVisible());
    // The table keeps the larger part of the window.
    EXPECT_GT(mdi->WinData()->WinTbl->vt->width(), g->Panel->width());
    // Dragging the splitter cannot hide them either.
    mdi->WinData()->Splitter->setSizes({10, 2000});
    QApplication::processEvents();
    for (int i = 0; i < g->WinToolBar->Count(); ++i)
        EXPECT_TRUE((*g->WinToolBar)[i]->Btn->isVisible()) << i;
    // Destroys the window while the MDI area still exists.
    mdi.reset();
}

// A group added from the keyboard or the button becomes the current one,
// and the table shows its (no) records.
TEST_F(WinDataTest, ANewGroupBecomesTheCurrentOne)
{
    TWinData *d = open(prod);
    TWinTreeGrp &w = *d->WinTreeGrp;
    const Variant parent = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                  "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    struct Case {
        const char *name;
        std::function<void()> add;
    };
    const Case cases[] = {
        {"Группа по Insert", [&] { QTest::keyClick(w.vt, Qt::Key_Insert); }},
        {"Группа по кнопке", [&] { w.WinToolBar->GetByBtnType(TBtnType::Add)->Btn->click(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a group that has records, so an empty table afterwards shows the
        // focus moved.
        ASSERT_TRUE(w.SetFocusRecId(parent));
        d->WinTbl->GotoEnd();
        ASSERT_GT(d->WinTbl->Count(), 0);
        int focusChanges = 0;
        // Wraps the focus handler to count calls while still relaying them, so the table keeps
        // following the tree; the handler is restored after the add.
        const auto relay = w.OnChangeFocus;
        w.OnChangeFocus = [&] {
            ++focusChanges;
            relay();
        };
        // The caption equals the case name, so each case finds its own new group.
        answerPrompt(QString::fromUtf8(c.name));
        c.add();
        w.OnChangeFocus = relay;
        const Variant added = groupNamed(w, QString::fromUtf8(c.name));
        ASSERT_FALSE(added.isNull());
        EXPECT_EQ(Scalar("select count(*) from PRODGRP where PRODGRP_ID = :G", {added}), Variant(1));
        EXPECT_EQ(w.RecId(), added);
        // The grid's focused node, not just RecId, must be the new group, placed under the parent
        // that had the focus.
        TTreeItem *current = w.ItemOf(w.vt->FocusedNode());
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->Id(), added.toInt());
        ASSERT_NE(current->Parent, nullptr);
        EXPECT_EQ(Variant(current->Parent->Id()), parent);
        // Adding causes exactly one focus change.
        EXPECT_EQ(focusChanges, 1);
        d->WinTbl->GotoEnd();
        // The new group has no records, so the table is empty.
        EXPECT_EQ(d->WinTbl->Count(), 0);
    }
    // No error was reported while adding.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// Moving a record to another group, failing once at every statement: the
// record keeps its group and its row; the next try moves it.
TEST_F(WinDataTest, FailedMoveToGroupKeepsTheRecord)
{
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    TWinData *d = open(prod);
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(other));
    d->WinTbl->GotoEnd();
    ASSERT_GT(d->WinTbl->Count(), 0);
    d->WinTbl->vt->SetFocusedRow(0);
    const Variant p = d->WinTbl->FocusedRecId();
    const int rows = d->WinTbl->Count();
    // Each try fails at a different statement; after each, the product keeps its group and the
    // table keeps its rows and focus.
    FailEachStatement(
        *db->ibtrc, [&] { d->WinTbl->MoveToGroup(1); },
        [&](int n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p}), other);
            EXPECT_EQ(d->WinTbl->Count(), rows);
            EXPECT_EQ(d->WinTbl->FocusedRecId(), p);
        });
    // The final, unfailed try moves the product to group 1 and removes its row from this group's
    // table.
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p}), Variant(1));
    EXPECT_EQ(d->WinTbl->Count(), rows - 1);
}

}  // namespace
