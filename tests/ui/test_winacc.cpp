#include "access/uoa.h"
#include "catalogue/objlist.h"
#include "ui/access/winacc.h"
#include "ui/widgets/treegrid.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class WinAccTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        users = std::make_unique<TWinTreeGrpUsr>(host.get(), host.get());
        users->Init();
        rights = std::make_unique<TWinUsrObjAcc>(host.get(), host.get());
        rights->Init(users->RootGrpUsrItem.get());
    }
    void FreeWindows() override
    {
        rights.reset();
        users.reset();
    }
    Variant usr(const char *login) { return Scalar("select USR_ID from USR where USR_LOGIN = :L", {login}); }
    TObj *obj(const char *table) { return db->ObjList->GetObjByTable(table); }
    // The rights-pane node of a group or user.
    TGridNode *grpUsrNode(TGrpUsrNodeType type, const Variant &id)
    {
        TGridNode *found = nullptr;
        std::function<void(TGridNode *)> walk = [&](TGridNode *n) {
            for (auto &c : n->Children) {
                TNodeClass *d = rights->NodeData(c.get());
                if (!found && d->GrpUsrNode->NodeType == type && d->GrpUsrNode->Id == id)
                    found = c.get();
                walk(c.get());
            }
        };
        walk(rights->OwnDetailNode);
        return found;
    }
    TAcc checkedOption(const std::vector<TGridNode *> &options)
    {
        for (TGridNode *n : options)
            if (n->CheckState == Qt::Checked)
                return rights->NodeData(n)->Acc;
        return aNone;
    }
    std::unique_ptr<TWinTreeGrpUsr> users;
    std::unique_ptr<TWinUsrObjAcc> rights;
};

TEST_F(WinAccTest, UsersTreeAndStoredRightsLoad)
{
    ASSERT_TRUE(users->RootGrpUsrItem);
    EXPECT_EQ(users->RootGrpUsrItem->Capt, "(Все пользователи)");
    const Variant ivanov = usr("ivanov");
    rights->SetUsrId(ivanov);
    rights->SetObj(obj("DEAL"));
    EXPECT_EQ(checkedOption(rights->NoOwnOptions), aEdit);
    EXPECT_EQ(checkedOption(rights->OwnOptions), aDetail);
    EXPECT_EQ(rights->AddNode->CheckState, Qt::Checked);
    TGridNode *self = grpUsrNode(guntUsr, ivanov);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(rights->NodeData(self)->Acc, aFull);
    EXPECT_FALSE(rights->NodeData(self)->RecId.isNull());
    const Variant sales = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'");
    EXPECT_EQ(rights->NodeData(grpUsrNode(guntGrp, sales))->Acc, aReadCard);
    EXPECT_EQ(rights->NodeText(self), "Иванов Иван Петрович: " + db->AccToName(aFull));

    // An object without an owner field: the owner options have no controls.
    rights->SetObj(obj("CLIENT"));
    EXPECT_EQ(rights->OwnOptions.front()->CheckType, TCheckType::None);
    EXPECT_EQ(rights->NoOwnOptions.front()->CheckType, TCheckType::Radio);
}

TEST_F(WinAccTest, DetailRightsAreWrittenAndRemoved)
{
    const Variant ivanov = usr("ivanov");
    rights->SetUsrId(ivanov);
    rights->SetObj(obj("DEAL"));
    const Variant uoa = rights->UOA->Id();
    const Variant sales = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'");
    // The user back to "as the group", the group to "no access": both rows go.
    rights->CheckedButtonNode = grpUsrNode(guntUsr, ivanov);
    rights->MenuAccClick(aAsGroup);
    rights->CheckedButtonNode = grpUsrNode(guntGrp, sales);
    rights->MenuAccClick(aNoAcc);
    // Petrova gets a right of her own.
    const Variant petrova = usr("petrova");
    rights->CheckedButtonNode = grpUsrNode(guntUsr, petrova);
    rights->MenuAccClick(aEdit);
    rights->Save();
    EXPECT_FALSE(rights->Modified());
    EXPECT_EQ(Scalar("select count(*) from UUA where UOA_ID = :U and USR_ID = :I", {uoa, ivanov}), Variant(0));
    EXPECT_EQ(Scalar("select count(*) from UGA where UOA_ID = :U", {uoa}), Variant(0));
    EXPECT_EQ(Scalar("select ACC_ID from UUA where UOA_ID = :U and USR_ID = :P", {uoa, petrova}), db->AccToCode(aEdit));
}

TEST_F(WinAccTest, NewAccessRecordIsCreatedFirstAndSwitchingSaves)
{
    const Variant sidorov = usr("sidorov");
    TObj *client = obj("CLIENT");
    Exec({QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(sidorov.toString()).arg(client->Id())});
    rights->SetUsrId(sidorov);
    rights->SetObj(client);
    EXPECT_TRUE(rights->UOA->Id().isNull());
    EXPECT_EQ(checkedOption(rights->NoOwnOptions), aNoAcc);
    EXPECT_NE(rights->AddNode->CheckState, Qt::Checked);
    // Tick "add" and choose "read the table", then move to another object.
    rights->vt->SetCheckState(rights->AddNode, Qt::Checked);
    rights->vt->SetCheckState(rights->NoOwnOptions[1], Qt::Checked);
    ASSERT_TRUE(rights->Modified());
    rights->SetObj(obj("PROD"));
    EXPECT_EQ(Scalar("select UOA_ADD from UOA where USR_ID = :U and OBJ_ID = :O", {sidorov, client->Id()}), Variant(1));
    EXPECT_EQ(Scalar("select NOOWNACC_ID from UOA where USR_ID = :U and OBJ_ID = :O", {sidorov, client->Id()}),
              db->AccToCode(aReadTable));
    // "No access" is stored as a null code.
    EXPECT_TRUE(Scalar("select OWNACC_ID from UOA where USR_ID = :U and OBJ_ID = :O", {sidorov, client->Id()}).isNull());
    // The tree check box exists for a grouped object only.
    EXPECT_EQ(rights->TreeNode->CheckType, TCheckType::CheckBox);
    rights->SetObj(client);
    EXPECT_EQ(rights->TreeNode->CheckType, TCheckType::None);

    // With a group chosen instead of a user nothing can be set or saved.
    rights->SetUsrId(Variant::null());
    EXPECT_FALSE(rights->vt->CheckVisible());
    rights->Save();
}

} // namespace
