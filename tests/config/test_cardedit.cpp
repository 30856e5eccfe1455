// Card layouts in the configurator: a new layout with its root control,
// where the designer puts a new control and how it steps one, and the save
// of a layout's sizes and control tree in one transaction, with the tree in
// memory as it was when the save fails.

#include "confeditfixture.h"
#include "config/cardedit.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "support/failinject.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

class CardEditTest : public ConfEditTest {
protected:
    // A control of type AType, with AField's field when given, and the
    // given box and label positions (negative: left unset).
    std::unique_ptr<TCtrlTree> ctrl(TCtrlType AType, TFld *AFld = nullptr, QList<int> ABox = {}, QList<int> ALabel = {})
    {
        auto c = std::make_unique<TCtrlTree>();
        c->SetCtrlTreeType(AType);
        c->SetFld(AFld);
        const char *box[] = {"CTRLTREE_CLEFT", "CTRLTREE_CTOP", "CTRLTREE_CWIDTH", "CTRLTREE_CHEIGHT"};
        // Indexes 0 to 3 are left, top, width and height; a negative entry skips its slot, so {-1,
        // 30} sets only the top.
        for (int i = 0; i < ABox.size(); ++i)
            if (ABox[i] >= 0)
                c->SetInt(box[i], ABox[i]);
        const char *label[] = {"CTRLTREE_LLEFT", "CTRLTREE_LTOP"};
        for (int i = 0; i < ALabel.size(); ++i)
            if (ALabel[i] >= 0)
                c->SetInt(label[i], ALabel[i]);
        return c;
    }
    // Box and label as "CLeft,CTop,CWidth,CHeight|LLeft,LTop", "-" unset.
    static QString where(const TCtrlTree &c)
    {
        // Empty or null positions print as "-": a box at 96, 8 with width 196 and no height, and a
        // label at 8, 11, reads "96,8,196,-|8,11".
        auto v = [](const Variant &x) { return x.isEmptyOrNull() ? QString("-") : x.toString(); };
        return QString("%1,%2,%3,%4|%5,%6")
            .arg(v(c.CLeft()), v(c.CTop()), v(c.CWidth()), v(c.CHeight()), v(c.LLeft()), v(c.LTop()));
    }
    // A layout's tree in memory, depth first: "depth|type|caption|field|where|lft-rgt|id".
    static QStringList memory(const TCard &card)
    {
        QStringList r;
        // The walk recurses through std::function from the root at depth 0. Each child is checked
        // to point back to the node it sits under, so a control attached without setting Parent
        // fails here.
        std::function<void(const TCtrlTree &, int)> walk = [&](const TCtrlTree &n, int depth) {
            auto v = [&](const char *f) {
                const Variant x = n.GetVar(f);
                return x.isEmptyOrNull() ? QString("-") : x.toString();
            };
            r << QString("%1|%2|%3|%4|%5|%6-%7|%8")
                     .arg(depth)
                     .arg(int(n.CtrlTreeType()))
                     .arg(n.Capt(), n.Fld() ? n.Fld()->Field() : "-", where(n), v("CTRLTREE_LFT"), v("CTRLTREE_RGT"),
                          v("CTRLTREE_ID"));
            for (const auto &c : n.CtrlTreeList) {
                EXPECT_EQ(c->Parent, &n);
                walk(*c, depth + 1);
            }
        };
        if (card.RootCtrlTree)
            walk(*card.RootCtrlTree, 0);
        return r;
    }
    std::unique_ptr<TCard> load(const char *table, const char *sid = "Main")
    {
        auto c = std::make_unique<TCard>();
        // A failed load is recorded, but the unloaded card is still returned.
        EXPECT_TRUE(c->LoadBySId(obj(table), sid));
        return c;
    }
    std::unique_ptr<TCard> loadId(int id)
    {
        auto c = std::make_unique<TCard>();
        EXPECT_TRUE(c->LoadById(id));
        return c;
    }
    TFld *fld(const char *table, const char *column)
    {
        TFld *f = findFld(obj(table), column);
        EXPECT_NE(f, nullptr) << column;
        return f;
    }
    static TCtrlTree *find(TCtrlTree &root, const TFld *f)
    {
        // Depth first, parent before children, and the first control with that field wins; a null
        // field matches the first control without one, possibly the root.
        if (root.Fld() == f)
            return &root;
        for (auto &c : root.CtrlTreeList)
            if (TCtrlTree *x = find(*c, f))
                return x;
        return nullptr;
    }
};

TEST_F(CardEditTest, ANewLayoutGetsItsSizesAndRootControlInOneTransaction)
{
    TObj *client = obj("CLIENT");
    QSet<int> widths;
    // Forty records are made because the default width varies: each must lie between 240 and 320
    // in steps of 8, and more than one value must turn up.
    for (int i = 0; i < 40; ++i) {
        TAtrCard a;
        a.SetObj(obj("CARD"));
        a.SetDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("CARD"), client->Id());
        const int w = a.GetByField("CARD_WIDTH")->Value().toInt();
        EXPECT_TRUE(w >= 240 && w <= 320 && w % 8 == 0) << w;
        widths << w;
        EXPECT_EQ(a.GetByField("CARD_HEIGHTATR")->Value(), Variant(200));
        EXPECT_EQ(a.GetByField("CARD_HEIGHTDET")->Value(), Variant(200));
    }
    // Not one width for every card.
    EXPECT_GT(widths.size(), 1);

    TAtrCard a;
    a.SetObj(obj("CARD"));
    a.SetDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("CARD"), client->Id());
    a.GetByField("CARD_CAPT")->SetValue("Клиент кратко");
    a.GetByField("CARD_SID")->SetValue("Short");
    // The plain run takes two statements, the card row and its root control. The root is then the
    // only CTRLTREE row, with left 1 and right 2 since it has no children.
    const int statements = SaveThroughFailures(a, [&] { postAsCard(a); });
    EXPECT_EQ(statements, 2);
    EXPECT_EQ(Rows("select C.CTRLTRTP_ID || ' ' || C.CTRLTREE_LFT || ' ' || C.CTRLTREE_RGT from CTRLTREE C where "
                   "C.CARD_ID = :C",
                   {a.RecId()}),
              QStringList{db->CtrlTreeTypeToCode(ctRoot).toString() + " 1 2"});
    auto card = loadId(a.RecId());
    ASSERT_NE(card->RootCtrlTree, nullptr);
    EXPECT_EQ(card->RootCtrlTree->CtrlTreeType(), ctRoot);
    EXPECT_TRUE(card->RootCtrlTree->CtrlTreeList.empty());
}

TEST_F(CardEditTest, ANewControlLandsOneRowBelowTheFocusedOneOrAtTheContainersStart)
{
    TFld *name = fld("CLIENT", "CLIENT_NAME");
    TFld *city = fld("CLIENT", "CLIENT_CITY");
    struct Case {
        const char *name;
        std::function<std::unique_ptr<TCtrlTree>()> focused;
        std::function<std::unique_ptr<TCtrlTree>()> added;
        int window;
        QString expected;  // as where() gives it
    };
    // Under a container the control starts at 96,8, with its label 3 lower at 8,11. The width is
    // the window less 96 and 8, kept between 80 and 240, so 300 gives 196, 500 gives 240, 150
    // gives 80 and 260 gives 156.
    const Case cases[] = {
        {"the first field of an empty card", [&] { return ctrl(ctRoot); }, [&] { return ctrl(ctEditStr, name); }, 300,
         "96,8,196,-|8,11"},
        {"the first field of a wide card", [&] { return ctrl(ctRoot); }, [&] { return ctrl(ctEditStr, name); }, 500,
         "96,8,240,-|8,11"},
        {"the first field of a narrow card", [&] { return ctrl(ctRoot); }, [&] { return ctrl(ctEditStr, name); }, 150,
         "96,8,80,-|8,11"},
        {"below an edit",
         [&] {
             // Below an edit at top 30 the new box goes 22 lower, to 52, and copies the edit's
             // width 150. Below a label at 50 it goes to 69, and a new label keeps the edit
             // label's left 16.
             return ctrl(ctEditStr, name, {96, 30, 150}, {8, 33});
         },
         [&] { return ctrl(ctEditStr, city); }, 300, "96,52,150,-|8,55"},
        {"below a label",
         [&] {
             return ctrl(ctLabel, nullptr, {}, {8, 50});
         },
         [&] { return ctrl(ctEditStr, city); }, 300, "96,69,196,-|8,72"},
        {"a label below an edit",
         [&] {
             return ctrl(ctEditStr, name, {96, 30, 150}, {16, 33});
         },
         [&] { return ctrl(ctLabel); }, 300, "-,-,-,-|16,55"},
        {"a page control", [&] { return ctrl(ctRoot); }, [&] { return ctrl(ctPageControl); }, 300, "8,8,284,154|-,-"},
        {"a page control below an edit",
         [&] {
             // A page control spans the window less 8 on each side, 284 of 300, with height 154. A
             // button takes 80 or the width of a button above; a date takes 104; a check box gets
             // no width or label.
             return ctrl(ctEditStr, name, {96, 30, 150}, {8, 33});
         },
         [&] { return ctrl(ctPageControl); }, 300, "8,52,284,154|-,-"},
        {"a button below an edit",
         [&] {
             return ctrl(ctEditStr, name, {96, 30, 150}, {8, 33});
         },
         [&] { return ctrl(ctButtn); }, 300, "96,52,80,-|-,-"},
        {"a button below a button",
         [&] {
             return ctrl(ctButtn, nullptr, {96, 30, 120}, {8, 33});
         },
         [&] { return ctrl(ctButtn); }, 300, "96,52,120,-|-,-"},
        {"a date below an edit",
         [&] {
             return ctrl(ctEditStr, name, {96, 30, 150}, {8, 33});
         },
         [&] { return ctrl(ctDateEdit, fld("DEAL", "DEAL_DATE")); }, 300, "96,52,104,-|8,55"},
        {"a check box of a field",
         [&] {
             return ctrl(ctEditStr, name, {96, 30, 150}, {8, 33});
         },
         [&] { return ctrl(ctCheckBx, fld("CURR", "CURR_BASE")); }, 300, "96,52,-,-|-,-"},
        {"a field into a tab sheet", [&] { return ctrl(ctTabSheet); }, [&] { return ctrl(ctEditStr, name); }, 260,
         "96,8,156,-|8,11"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        auto f = k.focused();
        auto n = k.added();
        // The new control is placed from the focused one and the window width without being
        // attached to any tree.
        PlaceNewControl(*n, *f, k.window);
        EXPECT_EQ(where(*n), k.expected);
    }
}

TEST_F(CardEditTest, StepsMoveAControlWithItsLabelAndResizeWhatHasASize)
{
    // Steps are 8 across and 22 vertically, for position and size alike: left moves 96 to 88 and
    // the label 8 to 0, up moves 30 to 8 and 33 to 11, and taller makes 154 into 176.
    struct Case {
        const char *name;
        TCtrlType type;
        bool field;
        TCtrlStep step;
        bool changed;
        QString expected;
    };
    // Every control starts at box 96,30,150,154 and label 8,33.
    const Case cases[] = {
        {"an edit left", ctEditStr, true, TCtrlStep::Left, true, "88,30,150,154|0,33"},
        {"an edit right", ctEditStr, true, TCtrlStep::Right, true, "104,30,150,154|16,33"},
        {"an edit up", ctEditStr, true, TCtrlStep::Up, true, "96,8,150,154|8,11"},
        {"an edit down", ctEditStr, true, TCtrlStep::Down, true, "96,52,150,154|8,55"},
        {"an edit wider", ctEditStr, true, TCtrlStep::WidthUp, true, "96,30,158,154|8,33"},
        {"an edit narrower", ctEditStr, true, TCtrlStep::WidthDown, true, "96,30,142,154|8,33"},
        {"an edit has no height of its own", ctEditStr, true, TCtrlStep::HeightUp, false, "96,30,150,154|8,33"},
        {"an edit's label alone", ctEditStr, true, TCtrlStep::LabelRight, true, "96,30,150,154|16,33"},
        {"a page control taller", ctPageControl, false, TCtrlStep::HeightUp, true, "96,30,150,176|8,33"},
        {"a page control lower", ctPageControl, false, TCtrlStep::HeightDown, true, "96,30,150,132|8,33"},
        {"a page control has no label", ctPageControl, false, TCtrlStep::LabelLeft, false, "96,30,150,154|8,33"},
        {"a label moves only its label", ctLabel, false, TCtrlStep::Down, true, "96,30,150,154|8,55"},
        {"a label has no width", ctLabel, false, TCtrlStep::WidthUp, false, "96,30,150,154|8,33"},
        {"a check box has no width", ctCheckBx, true, TCtrlStep::WidthUp, false, "96,30,150,154|8,33"},
        {"a check box moves without a label", ctCheckBx, true, TCtrlStep::Right, true, "104,30,150,154|8,33"},
        {"a tab sheet does not move", ctTabSheet, false, TCtrlStep::Left, false, "96,30,150,154|8,33"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A check box gets CURR_BASE, other field controls get CLIENT_NAME, and the rest get no
        // field.
        TFld *f = !k.field ? nullptr : k.type == ctCheckBx ? fld("CURR", "CURR_BASE") : fld("CLIENT", "CLIENT_NAME");
        auto c = ctrl(k.type, f, {96, 30, 150, 154}, {8, 33});
        // A step that does not apply to the type returns false and leaves every position as it
        // was. A label control steps only its label, and a check box only its box.
        EXPECT_EQ(StepControl(*c, k.step), k.changed);
        EXPECT_EQ(where(*c), k.expected);
    }
}

TEST_F(CardEditTest, ALayoutIsSavedInOneTransactionAndKeptWhenTheSaveFails)
{
    auto card = load("CLIENT");
    ASSERT_NE(card->RootCtrlTree, nullptr);
    TCtrlTree &root = *card->RootCtrlTree;
    // Three root controls are needed: one is moved, one deleted, and the last is the focus for the
    // new label.
    ASSERT_GE(root.CtrlTreeList.size(), 3u);
    // Edited as the designer edits: a control moved, one deleted, a label
    // and a page control with a tab added.
    TCtrlTree *city = find(root, fld("CLIENT", "CLIENT_CITY"));
    ASSERT_NE(city, nullptr);
    StepControl(*city, TCtrlStep::Down);
    card->DeleteCtrlTree(find(root, fld("CLIENT", "CLIENT_EMAIL")));
    auto label = ctrl(ctLabel);
    label->SetCapt("Контакты");
    // The label is placed against the root's last control before being appended, so it lands below
    // it. Parent is set by hand because memory() checks it.
    PlaceNewControl(*label, *root.CtrlTreeList.back(), 300);
    label->Parent = &root;
    root.CtrlTreeList.push_back(std::move(label));
    auto pages = ctrl(ctPageControl);
    // Placed against the root itself, the page control goes to the container's start.
    PlaceNewControl(*pages, root, 300);
    pages->Parent = &root;
    auto tab = ctrl(ctTabSheet);
    tab->SetCapt("Прочее");
    tab->Parent = pages.get();
    pages->CtrlTreeList.push_back(std::move(tab));
    root.CtrlTreeList.push_back(std::move(pages));
    card->SetInt("CARD_WIDTH", 328);

    const QStringList edited = memory(*card);
    const QStringList dbBefore = dbState();
    int written = 0;
    // Each injected failure must leave the rows and the tree in memory, ids included, exactly as
    // edited.
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { written = SaveCardLayout(*card); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(dbState(), dbBefore);
            EXPECT_EQ(memory(*card), edited);
        });
    // Rows of the edited tree count the controls, root included; after one statement for the
    // card's sizes and one for the delete, each control is written.
    const int controls = int(edited.size());
    EXPECT_EQ(written, controls);
    // The card's sizes, the delete, then every control.
    EXPECT_EQ(statements, 2 + controls);
    auto fresh = loadId(card->Id());
    // After the save, the ids in memory equal those in the database, since both trees render with
    // their ids.
    EXPECT_EQ(memory(*card), memory(*fresh));
    EXPECT_EQ(fresh->Width(), Variant(328));
    QStringList lines = memory(*fresh);
    EXPECT_TRUE(lines.filter("|Контакты|").size() == 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter("|CLIENT_EMAIL|").isEmpty());
    // Saved again with nothing changed: the same layout, new keys.
    EXPECT_EQ(SaveCardLayout(*card), controls);
    QStringList again = memory(*loadId(card->Id()));
    EXPECT_EQ(again.size(), lines.size());
    // The second save gives new keys, so the last section, the id, is cut off; order, depth,
    // positions and LFT-RGT must still agree.
    for (int i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i].section('|', 0, -2), lines[i].section('|', 0, -2));
}

TEST_F(CardEditTest, MandatoryFieldsLeftWithoutAControlAreNamed)
{
    auto deal = load("DEAL");
    // DEAL's own card starts with every mandatory field covered.
    EXPECT_EQ(MandatoryFieldsWithoutControl(*deal), QStringList{});
    TFld *client = fld("DEAL", "CLIENT_ID");
    ASSERT_TRUE(client->NotNull());
    TCtrlTree *c = find(*deal->RootCtrlTree, client);
    ASSERT_NE(c, nullptr);
    // Read only when adding: nobody could fill it.
    c->SetBool("CTRLTREE_ROADD", true);
    // The field is named by its caption both while its control is read-only on adding and after
    // the control is gone.
    EXPECT_EQ(MandatoryFieldsWithoutControl(*deal), QStringList{client->Capt()});
    deal->DeleteCtrlTree(c);
    EXPECT_EQ(MandatoryFieldsWithoutControl(*deal), QStringList{client->Capt()});
    // A detail's link to its parent is filled from the parent's card.
    auto product = load("DEALPROD");
    TFld *dealLink = fld("DEALPROD", "DEAL_ID");
    ASSERT_TRUE(dealLink->NotNull());
    // The link control may or may not exist; either way the parent link field must not be named.
    if (TCtrlTree *d = find(*product->RootCtrlTree, dealLink))
        product->DeleteCtrlTree(d);
    EXPECT_FALSE(MandatoryFieldsWithoutControl(*product).contains(dealLink->Capt()));
    // A product's group is never typed when adding: the group tree fills it.
    auto goods = load("PROD");
    TFld *group = fld("PROD", "PRODGRP_ID");
    ASSERT_TRUE(group->NotNull() && group->RoAddAcc());
    // PRODGRP_ID is not-null but read-only on adding by its own access, so removing its control
    // still leaves nothing named.
    if (TCtrlTree *g = find(*goods->RootCtrlTree, group))
        goods->DeleteCtrlTree(g);
    EXPECT_EQ(MandatoryFieldsWithoutControl(*goods), QStringList{});
}

}  // namespace
