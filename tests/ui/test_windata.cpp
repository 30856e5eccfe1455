#include "catalogue/objlist.h"
#include "layout/tree.h"
#include "uisessiontest.h"
#include "ui/data/windata.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QVBoxLayout>

namespace {

class WinDataTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        prod = db->ObjList->GetObjByTable("PROD");
    }
    void FreeWindows() override { data.reset(); }
    TWinData *open(TObj *o)
    {
        data = std::make_unique<TWinData>(host.get(), host.get());
        data->InitByUser(o, nullptr, db->CurrentUserId, true);
        data->Open();
        return data.get();
    }
    Variant productsIn(const Variant &grp) { return Scalar("select count(*) from PROD where PRODGRP_ID = :G", {grp}); }
    std::unique_ptr<TWinData> data;
    TObj *prod = nullptr;
};

TEST_F(WinDataTest, GroupTreeDrivesTheTable)
{
    TWinData *d = open(prod);
    ASSERT_TRUE(d->WinTreeGrp);
    EXPECT_EQ(d->WinTreeGrp->RecId(), Variant(1));
    d->WinTbl->GotoEnd();
    EXPECT_EQ(Variant(d->WinTbl->Count()), productsIn(1));

    // Another group: the table shows its records.
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    ASSERT_FALSE(other.isEmptyOrNull());
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(other));
    d->WinTbl->GotoEnd();
    EXPECT_EQ(Variant(d->WinTbl->Count()), productsIn(other));

    // Dropping a record on the group being shown changes nothing; on
    // another group it leaves the table and belongs to that group.
    d->WinTbl->vt->SetFocusedNode(d->WinTbl->vt->TopNode(0));
    const Variant moved = d->WinTbl->FocusedRecId();
    const int before = d->WinTbl->Count();
    d->WinTbl->MoveToGroup(int(other.toInt()));
    EXPECT_EQ(d->WinTbl->Count(), before);
    d->WinTbl->MoveToGroup(1);
    EXPECT_EQ(d->WinTbl->Count(), before - 1);
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {moved}), Variant(1));

    // The root group cannot be deleted.
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(1));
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
    TTreeItem *a = tree.Add(tree.RootTreeItem.get(), item("Группа А"));
    TTreeItem *b = tree.Add(a, item("Подгруппа Б"));
    TTreeItem *c = tree.Add(a, item("Подгруппа В"));
    const Variant p1 = Scalar("select min(PROD_ID) from PROD"), p2 = Scalar("select max(PROD_ID) from PROD");
    Exec({QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(b->Id()).arg(p1.toString()),
          QStringLiteral("update PROD set PRODGRP_ID = %1 where PROD_ID = %2").arg(c->Id()).arg(p2.toString())});
    const int groupsBefore = int(Scalar("select count(*) from PRODGRP").toInt());
    const int aId = a->Id();
    d->WinTreeGrp->Init(db->ObjList->GetObjByTable("PRODGRP"));
    ASSERT_TRUE(d->WinTreeGrp->SetFocusRecId(aId));

    bool asked = false;
    SetMsgDlgHook([&](QMessageBox &box) {
        asked = box.text() == "Удалить группу?";
        return QMessageBox::Yes;
    });
    d->WinTreeGrp->DeleteGroup();
    EXPECT_TRUE(asked);
    EXPECT_EQ(Scalar("select count(*) from PRODGRP"), Variant(groupsBefore - 3));
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p1}), Variant(1));
    EXPECT_EQ(Scalar("select PRODGRP_ID from PROD where PROD_ID = :P", {p2}), Variant(1));
    // The focus moved on to a neighbouring group.
    EXPECT_FALSE(d->WinTreeGrp->RecId().isNull());
    EXPECT_NE(d->WinTreeGrp->RecId(), Variant(aId));
}

TEST_F(WinDataTest, PickerPositionsOnTheValueAndReturnsTheChoice)
{
    const Variant other = Scalar("select min(PRODGRP_ID) from PRODGRP where PRODGRP_ID <> 1 and exists (select 1 "
                                 "from PROD P where P.PRODGRP_ID = PRODGRP.PRODGRP_ID)");
    const Variant wanted = Scalar("select max(PROD_ID) from PROD where PRODGRP_ID = :G", {other});
    TWinSelVal picker(host.get(), host.get());
    picker.Init(prod, QString(), QString());
    EXPECT_EQ(picker.Form->windowTitle(), prod->Capt());
    picker.Value = wanted;
    Variant shownGroup, focused;
    SetModalHook([&](QDialog &dlg) {
        shownGroup = picker.WinData->WinTreeGrp->RecId();
        focused = picker.WinData->FocusedTblRecId();
        picker.WinBotBtns->GetButton(btOk)->Press();
        return dlg.result();
    });
    EXPECT_TRUE(picker.Execute());
    EXPECT_EQ(shownGroup, other);
    EXPECT_EQ(focused, wanted);
    EXPECT_EQ(picker.Value, wanted);

    // OK with no focused row gives null.
    TWinSelVal empty(host.get(), host.get());
    empty.Init(db->ObjList->GetObjByTable("CLIENT"), QString(), "Выбор клиента");
    SetModalHook([&](QDialog &dlg) {
        empty.WinData->WinTbl->vt->SetFocusedNode(nullptr);
        empty.WinBotBtns->GetButton(btOk)->Press();
        return dlg.result();
    });
    EXPECT_TRUE(empty.Execute());
    EXPECT_TRUE(empty.Value.isNull());
    EXPECT_EQ(empty.Form->windowTitle(), "Выбор клиента");

    // System objects are chosen from, not changed, outside developer mode.
    TWinSelVal sys(host.get(), host.get());
    sys.Init(db->ObjList->GetObjByTable("FKRULE"), QString(), QString());
    EXPECT_FALSE(sys.WinData->WinTbl->WinToolBar->GetByBtnType(btAdd)->Enabled());
    sys.WinData->WinTbl->Open();
    sys.WinData->WinTbl->vt->SetFocusedNode(sys.WinData->WinTbl->vt->TopNode(0));
    EXPECT_FALSE(sys.WinData->WinTbl->WinToolBar->GetByBtnType(btDel)->Enabled());
    SetModalHook([&](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_FALSE(sys.Execute());
}

} // namespace
