/*
 * Tests the tree of user groups with their users, and the detail access levels of groups and
 * users, against the demo database. The fixture loads the catalogue and acts as admin before each
 * test. ids runs a query and collects its first column, so each test can check what was loaded
 * against the rows it came from. The tree test walks the loaded tree recursively and compares it
 * group by group with the USR rows. The detail test saves each level in turn through one TUOA
 * record and reads it back.
 */
#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "data/accchoices.h"
#include "data/grpusers.h"
#include "data/usrobjacc.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class GrpUsersTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
    }
    // Runs sql and returns its first column as integers. Parameters bind by position to the names
    // ParamNames reports, so params must follow the order of the placeholders; surplus values or
    // names on either side are ignored.
    std::vector<int> ids(const QString &sql, const VariantList &params = {})
    {
        std::vector<int> r;
        std::unique_ptr<TIBSQL> q(db->CreateIBSQLS());
        q->SetText(sql);
        const QStringList names = q->ParamNames();
        for (int i = 0; i < params.size() && i < names.size(); ++i)
            q->SetParam(names[i], params[i]);
        for (q->ExecQuery(); !q->Eof(); q->Next())
            r.push_back(q->Fields(0).AsInteger());
        q->Close();
        return r;
    }
};

TEST_F(GrpUsersTest, GroupsWithTheirUsers)
{
    // The root is a group with no user flag and the fixed all-users caption; every stored group
    // must hang somewhere beneath it.
    const std::unique_ptr<TGrpUsrItem> root = LoadGrpUsrTree();
    ASSERT_TRUE(root);
    EXPECT_FALSE(root->User);
    EXPECT_EQ(root->Name, "Все пользователи");

    std::set<int> groups, users;
    std::map<QString, int> groupOfUser;  // login's name -> group
    // Checks each group recursively: no key appears twice, users are leaves, every sub-group comes
    // before the first user, and the users shown under a group are exactly the USR rows whose
    // USRGRP_ID is that group.
    std::function<void(const TGrpUsrItem &)> walk = [&](const TGrpUsrItem &g) {
        ASSERT_FALSE(g.User);
        EXPECT_TRUE(groups.insert(g.Id.toInt()).second) << "group twice";
        bool seenUser = false;
        std::set<int> here;
        for (const TGrpUsrItem &c : g.Children) {
            if (c.User) {
                seenUser = true;
                EXPECT_TRUE(c.Children.empty());
                EXPECT_TRUE(users.insert(c.Id.toInt()).second) << "user twice";
                here.insert(c.Id.toInt());
                groupOfUser[c.Name] = g.Id.toInt();
            } else {
                EXPECT_FALSE(seenUser) << "a sub-group after the users";
                walk(c);
            }
        }
        const std::vector<int> stored = ids("select USR_ID from USR where USRGRP_ID = :G", {g.Id});
        EXPECT_EQ(here, std::set<int>(stored.begin(), stored.end())) << g.Name.toStdString();
    };
    walk(*root);
    // Together with the walk, every stored group and user appears in the tree, none left out and
    // none added.
    const std::vector<int> allGroups = ids("select USRGRP_ID from USRGRP"), allUsers = ids("select USR_ID from USR");
    EXPECT_EQ(groups, std::set<int>(allGroups.begin(), allGroups.end()));
    EXPECT_EQ(users, std::set<int>(allUsers.begin(), allUsers.end()));
    // Two demo users are checked against their groups by name, so a user filed under the wrong
    // group fails here even when the sets above match.
    EXPECT_EQ(groupOfUser["Иванов Иван Петрович"],
              Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Отдел продаж'").toInt());
    EXPECT_EQ(groupOfUser["Сидоров Павел Андреевич"],
              Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'").toInt());
}

TEST_F(GrpUsersTest, GroupsThatFormNoTreeAreRefused)
{
    // Two groups claim the same bounds.
    Exec({"update USRGRP set USRGRP_LFT = (select min(USRGRP_LFT) from USRGRP where USRGRP_NAME = 'Склад'), "
          "USRGRP_RGT = (select min(USRGRP_RGT) from USRGRP where USRGRP_NAME = 'Склад') "
          "where USRGRP_NAME = 'Отдел продаж'"});
    // Overlapping bounds make the loader fail with an error instead of building a tree from them.
    EXPECT_NE(errorText([] { LoadGrpUsrTree(); }), "<no error>");
}

// A group's or user's detail right at its default level is no stored row;
// every other level it may be given is stored and read back as given.
TEST_F(GrpUsersTest, DetailLevelsAndWhatIsStored)
{
    // With no stored row a group falls back to aNoAcc and a user to aAsGroup; the first entry of
    // DetAccChoices is that default, which the steps below rely on.
    EXPECT_EQ(DetAccDefault(false), aNoAcc);
    EXPECT_EQ(DetAccDefault(true), aAsGroup);
    std::vector<TAcc> own = NoOwnAccChoices();
    own.push_back(aDetail);
    EXPECT_EQ(OwnAccChoices(), own);

    const Variant petrova = Scalar("select USR_ID from USR where USR_LOGIN = 'petrova'");
    const Variant store = Scalar("select USRGRP_ID from USRGRP where USRGRP_NAME = 'Склад'");
    TObj *deal = db->ObjList->GetObjByTable("DEAL");
    for (const bool user : {false, true}) {
        SCOPED_TRACE(user ? "user" : "group");
        const std::vector<TAcc> choices = DetAccChoices(user);
        ASSERT_FALSE(choices.empty());
        EXPECT_EQ(choices.front(), DetAccDefault(user));
        // One TUOA record for the user and the DEAL object is reused for every save; SetId after
        // each save makes the later saves write to the same record.
        TUOA uoa;
        uoa.Load(petrova.toInt(), deal->Id());
        // The pass decides whether the user's or the group's key is used; RecId starts null
        // because nothing is stored yet.
        TDetAcc det{user, user ? petrova : store, aNone, Variant::null()};
        // Each level in turn, then back to the default.
        std::vector<TAcc> steps(choices.begin() + 1, choices.end());
        // Non-default levels first and the default last, so the final save has to remove the row
        // that the step before it stored.
        steps.push_back(choices.front());
        for (TAcc a : steps) {
            SCOPED_TRACE(db->AccToName(a).toStdString());
            EXPECT_FALSE(db->AccToName(a).isEmpty());
            det.Acc = a;
            const TUsrObjAccKeys keys = SaveUsrObjAcc(uoa, {det});
            uoa.SetId(keys.UOAId);
            det.RecId = keys.RecIds.at(0);
            // Only a level that differs from the default leaves a row: aAsGroup for a user is its
            // default, so it is not stored, its RecId comes back empty and LoadDetAcc does not
            // list it.
            const bool stored = a != DetAccDefault(user);
            EXPECT_EQ(det.Stored(), stored);
            EXPECT_EQ(det.RecId.isEmptyOrNull(), !stored);
            // aNone stands for no matching row among those read back.
            TAcc found = aNone;
            for (const TDetAcc &s : LoadDetAcc(keys.UOAId))
                if (s.User == user && s.Id == det.Id)
                    found = s.Acc;
            EXPECT_EQ(found, stored ? a : aNone);
        }
    }
}

}  // namespace
