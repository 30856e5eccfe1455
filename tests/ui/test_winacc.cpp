#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "db/exceptionpos.h"
#include "support/failinject.h"
#include "ui/access/winacc.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QMdiArea>
#include <QMessageBox>

#include <functional>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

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
    TGridNode *grpUsrNode(TGrpUsrNodeType type, const Variant &id) { return grpUsrNode(*rights, type, id); }
    static TGridNode *grpUsrNode(TWinUsrObjAcc &pane, TGrpUsrNodeType type, const Variant &id)
    {
        TGridNode *found = nullptr;
        forNodes(pane, [&](TGridNode *n, TNodeClass *d) {
            if (!found && d->GrpUsrNode->NodeType == type && d->GrpUsrNode->Id == id)
                found = n;
        });
        return found;
    }
    static void forNodes(TWinUsrObjAcc &pane, const std::function<void(TGridNode *, TNodeClass *)> &fn)
    {
        std::function<void(TGridNode *)> walk = [&](TGridNode *n) {
            for (auto &c : n->Children) {
                fn(c.get(), pane.NodeData(c.get()));
                walk(c.get());
            }
        };
        walk(pane.OwnDetailNode);
    }
    Variant grp(const char *name) { return Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = :N", {name}); }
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
    TGridNode *self = grpUsrNode(TGrpUsrNodeType::Usr, ivanov);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(rights->NodeData(self)->Acc, aFull);
    EXPECT_FALSE(rights->NodeData(self)->RecId.isNull());
    const Variant sales = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'");
    EXPECT_EQ(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Grp, sales))->Acc, aReadCard);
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
    rights->CheckedButtonNode = grpUsrNode(TGrpUsrNodeType::Usr, ivanov);
    rights->MenuAccClick(aAsGroup);
    rights->CheckedButtonNode = grpUsrNode(TGrpUsrNodeType::Grp, sales);
    rights->MenuAccClick(aNoAcc);
    // Petrova gets a right of her own.
    const Variant petrova = usr("petrova");
    rights->CheckedButtonNode = grpUsrNode(TGrpUsrNodeType::Usr, petrova);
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
    Exec({QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2")
              .arg(sidorov.toString())
              .arg(client->Id())});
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
    EXPECT_TRUE(
        Scalar("select OWNACC_ID from UOA where USR_ID = :U and OBJ_ID = :O", {sidorov, client->Id()}).isNull());
    // The tree check box exists for a grouped object only.
    EXPECT_EQ(rights->TreeNode->CheckType, TCheckType::CheckBox);
    rights->SetObj(client);
    EXPECT_EQ(rights->TreeNode->CheckType, TCheckType::None);

    // With a group chosen instead of a user nothing can be set or saved.
    rights->SetUsrId(Variant::null());
    EXPECT_FALSE(rights->vt->CheckVisible());
    rights->Save();
}

// ---- failed saves ------------------------------------------------------------------

class WinAccFailTest : public WinAccTest {
protected:
    QString cell(const Variant &v) { return v.isEmptyOrNull() ? QStringLiteral("null") : v.toString(QLocale::c()); }
    // The rows stored for a user and an object: UOA, then UGA and UUA.
    QStringList stored(const Variant &usrId, TObj *o)
    {
        QStringList r;
        const QString where =
            QStringLiteral(" join UOA u on u.UOA_ID = d.UOA_ID where u.USR_ID = :U and u.OBJ_ID = :O");
        for (const QString &sql :
             {QStringLiteral(
                  "select UOA_ID, NOOWNACC_ID, OWNACC_ID, UOA_ADD, UOA_TREE from UOA u where USR_ID = :U and "
                  "OBJ_ID = :O"),
              QStringLiteral("select 'UGA', d.USRGRP_ID, d.ACC_ID, d.UGA_ID from UGA d") + where + " order by 2",
              QStringLiteral("select 'UUA', d.USR_ID, d.ACC_ID, d.UUA_ID from UUA d") + where + " order by 2"}) {
            std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
            q->SetText(sql);
            q->SetParam("U", usrId);
            q->SetParam("O", o->Id());
            for (q->ExecQuery(); !q->Eof(); q->Next()) {
                QStringList row;
                for (const Variant &v : q->Row())
                    row << cell(v);
                r << row.join('|');
            }
            q->Close();
        }
        return r;
    }
    static QString kind(const TNodeClass *d)
    {
        return d->GrpUsrNode->NodeType == TGrpUsrNodeType::Usr ? QStringLiteral("usr") : QStringLiteral("grp");
    }
    // What the pane keeps of the database: the access record's key and the
    // key of each group's and user's row.
    static QStringList keys(TWinUsrObjAcc &pane)
    {
        QStringList r{pane.UOA->Id().isEmptyOrNull() ? QStringLiteral("null") : pane.UOA->Id().toString()};
        forNodes(pane, [&](TGridNode *, TNodeClass *d) {
            r << QStringLiteral("%1 %2: %3")
                     .arg(kind(d), d->GrpUsrNode->Id.toString(),
                          d->RecId.isEmptyOrNull() ? QStringLiteral("null") : d->RecId.toString());
        });
        return r;
    }
    // The rights as the pane shows them.
    static QStringList levels(TWinUsrObjAcc &pane)
    {
        QStringList r{QStringLiteral("%1 %2 %3 %4")
                          .arg(int(pane.UOA->NoOwn()))
                          .arg(int(pane.UOA->Own()))
                          .arg(int(pane.UOA->AddNew()))
                          .arg(int(pane.UOA->Tree()))};
        forNodes(pane, [&](TGridNode *, TNodeClass *d) {
            r << QStringLiteral("%1 %2: %3").arg(kind(d), d->GrpUsrNode->Id.toString()).arg(int(d->Acc));
        });
        return r;
    }
    // A rights pane freshly loaded for the user and the object.
    std::unique_ptr<TWinUsrObjAcc> fresh(const Variant &usrId, TObj *o)
    {
        auto p = std::make_unique<TWinUsrObjAcc>(host.get(), host.get());
        p->Init(users->RootGrpUsrItem.get());
        p->SetUsrId(usrId);
        p->SetObj(o);
        return p;
    }
    // Saves the pending rights of the pane with each of its statements
    // failing in turn. After each failure the database is as before, the
    // keys the pane holds are those a fresh load reads, and the changes are
    // still pending; the plain run then stores exactly what was shown.
    void saveThroughFailures(const Variant &usrId, TObj *o, int expectedStatements)
    {
        const QStringList before = stored(usrId, o);
        const QStringList intended = levels(*rights);
        ASSERT_TRUE(rights->Modified());
        std::vector<int> failed;
        const int statements = FailEachStatement(
            *db->ibtrc, [&] { rights->Save(); },
            [&](int n) {
                SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
                failed.push_back(n);
                EXPECT_EQ(stored(usrId, o), before);
                EXPECT_EQ(keys(*rights), keys(*fresh(usrId, o)));
                EXPECT_EQ(levels(*rights), intended);
                EXPECT_TRUE(rights->Modified());
            });
        EXPECT_EQ(statements, expectedStatements);
        EXPECT_EQ(int(failed.size()), expectedStatements);
        EXPECT_FALSE(rights->Modified());
        auto reloaded = fresh(usrId, o);
        EXPECT_EQ(keys(*rights), keys(*reloaded));
        EXPECT_EQ(levels(*reloaded), intended);
        // One row per group or user with a level of its own, nothing more.
        int rows = 0;
        forNodes(*reloaded, [&](TGridNode *, TNodeClass *d) { rows += d->Acc != aNoAcc && d->Acc != aAsGroup; });
        EXPECT_EQ(stored(usrId, o).size(), 1 + rows);
    }
    void level(TGrpUsrNodeType type, const Variant &id, TAcc a)
    {
        rights->CheckedButtonNode = grpUsrNode(type, id);
        ASSERT_NE(rights->CheckedButtonNode, nullptr);
        rights->MenuAccClick(a);
    }
};

TEST_F(WinAccFailTest, NewAccessRecordWithDetails)
{
    const Variant sidorov = usr("sidorov");
    TObj *deal = obj("DEAL");
    const QString of = QStringLiteral("(select UOA_ID from UOA where USR_ID = %1 and OBJ_ID = %2)")
                           .arg(sidorov.toString())
                           .arg(deal->Id());
    Exec({"delete from UGA where UOA_ID in " + of, "delete from UUA where UOA_ID in " + of,
          QStringLiteral("delete from UOA where USR_ID = %1 and OBJ_ID = %2").arg(sidorov.toString()).arg(deal->Id())});
    rights->SetUsrId(sidorov);
    rights->SetObj(deal);
    ASSERT_TRUE(rights->UOA->Id().isNull());
    rights->vt->SetCheckState(rights->NoOwnOptions[1], Qt::Checked);
    rights->vt->SetCheckState(rights->OwnDetailNode, Qt::Checked);
    level(TGrpUsrNodeType::Grp, grp("Отдел продаж"), aEdit);
    level(TGrpUsrNodeType::Usr, usr("petrova"), aReadCard);
    // The access record looked for and the user's row held, then the record
    // and its two detail rows written.
    saveThroughFailures(sidorov, deal, 5);
    EXPECT_EQ(Scalar("select OWNACC_ID from UOA where UOA_ID = :I", {rights->UOA->Id()}), db->AccToCode(aDetail));
}

TEST_F(WinAccFailTest, RevokedRightsAreDeletedOnce)
{
    const Variant ivanov = usr("ivanov");
    TObj *deal = obj("DEAL");
    rights->SetUsrId(ivanov);
    rights->SetObj(deal);
    ASSERT_FALSE(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Usr, ivanov))->RecId.isNull());
    ASSERT_FALSE(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Grp, grp("Отдел продаж")))->RecId.isNull());
    level(TGrpUsrNodeType::Usr, ivanov, aAsGroup);
    level(TGrpUsrNodeType::Grp, grp("Отдел продаж"), aNoAcc);
    // The access record and the two detail rows held, then two deletes: the
    // access record itself has nothing to write.
    saveThroughFailures(ivanov, deal, 5);
    EXPECT_EQ(Scalar("select count(*) from UUA where UOA_ID = :I", {rights->UOA->Id()}), Variant(0));
}

TEST_F(WinAccFailTest, ChangedAndNewRightsInOneSave)
{
    const Variant ivanov = usr("ivanov");
    TObj *deal = obj("DEAL");
    rights->SetUsrId(ivanov);
    rights->SetObj(deal);
    // A new row for the root group comes first, then the sales group's and
    // Ivanov's rows change: each statement writes only its own row.
    level(TGrpUsrNodeType::Grp, users->RootGrpUsrItem->Id, aReadTable);
    level(TGrpUsrNodeType::Grp, grp("Отдел продаж"), aFull);
    level(TGrpUsrNodeType::Usr, ivanov, aEdit);
    rights->vt->SetCheckState(rights->NoOwnOptions[2], Qt::Checked);
    // The access record and the three detail rights held, then the record's
    // changed level and the three rows written.
    saveThroughFailures(ivanov, deal, 8);
}

// The save that runs when another user or object is chosen fails: the choice
// goes back, the rights pane keeps the first user's unsaved changes, and the
// next switch saves them into the first user.
TEST_F(WinAccFailTest, FailedSaveOnSwitchKeepsTheChoice)
{
    QMdiArea area;
    TMDIAcc acc(&area);
    TWinUsrObjAcc &pane = *acc.WinUsrObjAcc;
    TTreeGrid *usersGrid = acc.WinTreeGrpUsr->vt;
    TTreeGrid *objGrid = acc.WinObjAcc->vt;
    auto userNode = [&](const Variant &id) {
        TGridNode *found = nullptr;
        std::function<void(TGrpUsrNode *)> walk = [&](TGrpUsrNode *g) {
            if (g->NodeType == TGrpUsrNodeType::Usr && g->Id == id)
                found = g->Node;
            for (auto &c : g->Children)
                walk(c.get());
        };
        walk(acc.WinTreeGrpUsr->RootGrpUsrItem.get());
        return found;
    };
    auto objNode = [&](TObj *o) {
        for (int i = 0; i < objGrid->TopCount(); ++i)
            if (objGrid->TopNode(i)->Data == o)
                return objGrid->TopNode(i);
        return static_cast<TGridNode *>(nullptr);
    };
    const Variant ivanov = usr("ivanov"), petrova = usr("petrova");
    TObj *deal = obj("DEAL"), *client = obj("CLIENT");
    struct Case {
        const char *name;
        std::function<void()> switchAway;
        std::function<void()> expectSwitched;
    };
    const Case cases[] = {
        {"another user", [&] { usersGrid->SetFocusedNode(userNode(petrova)); },
         [&] { EXPECT_EQ(pane.UsrId(), petrova); }},
        {"another object", [&] { objGrid->SetFocusedNode(objNode(client)); }, [&] { EXPECT_EQ(pane.Obj(), client); }},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        usersGrid->SetFocusedNode(userNode(ivanov));
        objGrid->SetFocusedNode(objNode(deal));
        ASSERT_EQ(pane.UsrId(), ivanov);
        ASSERT_EQ(pane.Obj(), deal);
        const QStringList petrovaBefore = stored(petrova, deal);
        TGridNode *self = grpUsrNode(pane, TGrpUsrNodeType::Usr, ivanov);
        pane.CheckedButtonNode = self;
        const TAcc want = ++round == 1 ? aEdit : aReadCard;
        pane.MenuAccClick(want);
        const QStringList before = stored(ivanov, deal);

        db->ibtrc->SetFailAtStatement(1);
        c.switchAway();
        EXPECT_TRUE(db->ibtrc->FailFired());
        db->ibtrc->SetFailAtStatement(0);
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].startsWith("Права пользователя \"Иванов Иван Петрович\" на объект \"" + deal->Capt()))
            << errors[0].toStdString();
        EXPECT_EQ(stored(ivanov, deal), before);
        // Both lists and the pane still agree on Ivanov and the deal.
        EXPECT_EQ(usersGrid->FocusedNode(), userNode(ivanov));
        EXPECT_EQ(acc.WinTreeGrpUsr->GrpUsrNode()->Id, ivanov);
        EXPECT_EQ(objGrid->FocusedNode(), objNode(deal));
        EXPECT_EQ(acc.WinObjAcc->Obj(), deal);
        EXPECT_EQ(pane.UsrId(), ivanov);
        EXPECT_EQ(pane.Obj(), deal);
        EXPECT_TRUE(pane.Modified());
        EXPECT_EQ(pane.NodeData(self)->Acc, want);

        // The retry: the same switch saves into Ivanov and then happens.
        c.switchAway();
        EXPECT_EQ(errors.size(), 1);
        c.expectSwitched();
        EXPECT_EQ(Scalar("select u.ACC_ID from UUA u join UOA o on o.UOA_ID = u.UOA_ID where o.USR_ID = :U and "
                         "o.OBJ_ID = :O and u.USR_ID = :U2",
                         {ivanov, deal->Id(), ivanov}),
                  db->AccToCode(want));
        EXPECT_EQ(stored(petrova, deal), petrovaBefore);
    }
}

}  // namespace

// Another administrator saved a group's level while this pane held it, and
// this one chose another level for the same group and for the user. Moving
// to another object asks: his levels over theirs, theirs, or back to the
// rights unsaved. The user's own level, which nobody else touched, is
// written in the first two answers.
TEST_F(WinAccFailTest, AnotherAdministratorsLevelIsShownBeforeItIsOverwritten)
{
    const Variant ivanov = usr("ivanov"), sales = grp("Отдел продаж");
    TObj *deal = obj("DEAL"), *client = obj("CLIENT");
    const Variant uoa = Scalar("select UOA_ID from UOA where USR_ID = :U and OBJ_ID = :O", {ivanov, deal->Id()});
    const Variant selfRow = Scalar("select UUA_ID from UUA where UOA_ID = :U and USR_ID = :I", {uoa, ivanov});
    ASSERT_FALSE(selfRow.isNull());
    auto salesLevel = [&] {
        return db->CodeToAcc(Scalar("select ACC_ID from UGA where UOA_ID = :U and USRGRP_ID = :G", {uoa, sales}));
    };
    auto selfLevel = [&] { return db->CodeToAcc(Scalar("select ACC_ID from UUA where UUA_ID = :I", {selfRow})); };
    struct Case {
        QMessageBox::StandardButton answer;
        TAcc salesAfter, selfAfter;  // stored afterwards
        bool switched;
    };
    const Case cases[] = {{QMessageBox::Yes, aEdit, aReadCard, true},
                          {QMessageBox::No, aFull, aReadCard, true},
                          {QMessageBox::Cancel, aFull, aFull, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        Exec({QStringLiteral("update UGA set ACC_ID = %1 where UOA_ID = %2 and USRGRP_ID = %3")
                  .arg(db->AccToCode(aReadCard).toString(), uoa.toString(), sales.toString()),
              QStringLiteral("update UUA set ACC_ID = %1 where UUA_ID = %2")
                  .arg(db->AccToCode(aFull).toString(), selfRow.toString())});
        rights = fresh(ivanov, deal);
        ASSERT_EQ(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Grp, sales))->Acc, aReadCard);
        {
            OtherDesk other(dbPath);
            other.Run(QStringLiteral("update UGA set ACC_ID = %1 where UOA_ID = %2 and USRGRP_ID = %3")
                          .arg(db->AccToCode(aFull).toString(), uoa.toString(), sales.toString()));
        }
        level(TGrpUsrNodeType::Grp, sales, aEdit);
        level(TGrpUsrNodeType::Usr, ivanov, aReadCard);
        QStringList asked;
        SetMsgDlgHook([&](QMessageBox &box) {
            asked << box.text();
            return asked.size() == 1 ? c.answer : QMessageBox::Yes;
        });
        try {
            rights->SetObj(client);
            EXPECT_TRUE(c.switched);
        } catch (const EAbort &) {
            EXPECT_FALSE(c.switched);
        }
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0], QStringLiteral("Права пользователя \"Иванов Иван Петрович\" на объект \"%1\" не "
                                           "сохранены.\n\nПока права были открыты у вас, другой администратор "
                                           "изменил и сохранил:\n\"(Отдел продаж)\": сейчас «%2», у вас «%3»\n\n"
                                           "Записать ваши права поверх или взять права, сохранённые другим "
                                           "администратором?")
                                .arg(deal->Capt(), db->AccToName(aFull), db->AccToName(aEdit)));
        EXPECT_EQ(salesLevel(), c.salesAfter);
        EXPECT_EQ(selfLevel(), c.selfAfter);
        EXPECT_EQ(rights->Obj(), c.switched ? client : deal);
        EXPECT_EQ(rights->Modified(), !c.switched);
        if (!c.switched) {
            // Still his choice, still pending; theirs is what the next save
            // compares with.
            EXPECT_EQ(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Grp, sales))->Acc, aEdit);
            rights->SetObj(client);
            EXPECT_EQ(asked.size(), 2);
            EXPECT_EQ(salesLevel(), aEdit);
            EXPECT_EQ(selfLevel(), aReadCard);
        }
        SetMsgDlgHook(nullptr);
        rights->SetObj(deal);
        EXPECT_EQ(rights->NodeData(grpUsrNode(TGrpUsrNodeType::Grp, sales))->Acc, salesLevel());
        EXPECT_EQ(Scalar("select count(*) from UGA where UOA_ID = :U and USRGRP_ID = :G", {uoa, sales}), Variant(1));
    }
}
