/*
 * Checks how a TCard is chosen and loaded for an object and a user, and two layout helpers that
 * need no database. The fixture loads the catalogue, acts as a demo user and keeps the CLIENT
 * object. Its helpers insert CARD and CTRLTREE rows, finding objects, fields and control types by
 * SQL subselects on their names. Control rows carry nested-set bounds, and the tests check the
 * tree built from them, which nodes need labels, and the errors or load problems that bad rows
 * produce. SnapCard* and FitLabelColumn are given plain sizes and hand-built trees.
 */
#include "catalogue/objlist.h"
#include "layout/card.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

// Returns a scalar subselect for the OBJ row of a table, usable inside a values list. The name is
// quoted as it stands, so callers pass plain table names.
QString objSql(const QString &table)
{
    return QStringLiteral("(select OBJ_ID from OBJ where OBJ_TABLE = '%1')").arg(table);
}

// Picks the field by table name and field name through its OBJ row. With no match the subselect
// yields null, and the insert stores null.
QString fldSql(const QString &table, const QString &field)
{
    return QStringLiteral("(select F.FLD_ID from FLD F join OBJ O on O.OBJ_ID = F.OBJ_ID where O.OBJ_TABLE = '%1' "
                          "and F.FLD_FIELD = '%2')")
        .arg(table, field);
}

class CardTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("ivanov");
        client = db->ObjList->GetObjByTable("CLIENT");
    }
    // The id comes from the CARD_ID generator before the insert, so it can be returned. An empty
    // obj stores a null OBJ_ID, which makes an object-less card.
    int addCard(const QString &sid, bool def, bool dev, const QString &obj = "CLIENT")
    {
        const int id = db->GetGenId("CARD_ID");
        // The caption is a fixed word plus the sid, and the broken-tree messages below quote it.
        Exec({QStringLiteral(
                  "insert into CARD (CARD_ID, CARD_SID, CARD_CAPT, CARD_DEFAULT, CARD_DEV, CARD_WIDTH, "
                  "CARD_HEIGHTATR, CARD_HEIGHTDET, OBJ_ID) values (%1, '%2', 'Карточка %2', %3, %4, 400, 300, "
                  "0, %5)")
                  .arg(id)
                  .arg(sid)
                  .arg(def ? 1 : 0)
                  .arg(dev ? 1 : 0)
                  .arg(obj.isEmpty() ? QStringLiteral("null") : objSql(obj))});
        return id;
    }
    // fld is SQL text inserted unquoted (null or an fldSql subselect), while capt is quoted. The
    // three-argument arg fills %4, %5 and %6 in that order.
    void addCtrl(int card, int l, int r, const QString &type, const QString &fld = "null", const QString &capt = "")
    {
        Exec({QStringLiteral(
                  "insert into CTRLTREE (CTRLTREE_ID, CARD_ID, CTRLTREE_LFT, CTRLTREE_RGT, CTRLTRTP_ID, "
                  "CTRLTREE_CAPT, FLD_ID, CTRLTREE_ROADD, CTRLTREE_ROEDT) values (gen_id(CTRLTREE_ID, 1), %1, "
                  "%2, %3, (select CTRLTRTP_ID from CTRLTRTP where CTRLTRTP_SID = '%4'), '%5', %6, 0, 0)")
                  .arg(card)
                  .arg(l)
                  .arg(r)
                  .arg(type, capt, fld)});
    }
    TObj *client = nullptr;
};

// The expected order of choice: a USRCARD link for the user wins in both modes. Without one, a
// default card flagged dev is picked only while DevMode is on; otherwise the ordinary default is
// picked.
TEST_F(CardTest, ChoiceOfCard)
{
    TCard c;
    ASSERT_TRUE(c.LoadCurrent(client, db->CurrentUserId));  // the demo's default card
    EXPECT_EQ(c.Obj(), client);
    ASSERT_TRUE(c.RootCtrlTree);
    EXPECT_EQ(c.RootCtrlTree->CtrlTreeType(), ctRoot);
    const int ordinary = c.Id();

    const int dev = addCard("Dev", true, true);
    DevMode = true;
    ASSERT_TRUE(c.LoadCurrent(client, db->CurrentUserId));
    EXPECT_EQ(c.Id(), dev);
    DevMode = false;
    ASSERT_TRUE(c.LoadCurrent(client, db->CurrentUserId));
    EXPECT_EQ(c.Id(), ordinary);

    const int mine = addCard("Mine", false, false);
    Exec({QStringLiteral("insert into USRCARD (USRCARD_ID, USR_ID, CARD_ID) values (gen_id(USRCARD_ID, 1), %1, %2)")
              .arg(db->CurrentUserId)
              .arg(mine)});
    for (bool mode : {true, false}) {
        DevMode = mode;
        ASSERT_TRUE(c.LoadCurrent(client, db->CurrentUserId));
        EXPECT_EQ(c.Id(), mine);
    }
}

TEST_F(CardTest, SystemCardsAndMissingCards)
{
    // The object-less string prompt, and only object-less cards by that name.
    TCard c;
    ASSERT_TRUE(c.LoadBySId(nullptr, "EditStr"));
    EXPECT_EQ(c.Obj(), nullptr);
    EXPECT_TRUE(c.ObjId().isNull());
    // This CLIENT card has the same sid. The null-object lookup must still give the first card and
    // the client lookup must give this one, so the sid alone does not decide.
    addCard("EditStr", false, false, "CLIENT");
    TCard again;
    ASSERT_TRUE(again.LoadBySId(nullptr, "EditStr"));
    EXPECT_EQ(again.Id(), c.Id());
    TCard withObj;
    ASSERT_TRUE(withObj.LoadBySId(client, "EditStr"));
    EXPECT_NE(withObj.Id(), c.Id());

    TCard none;
    // errorText returns the message the call throws. A miss by sid names the object; a miss by id
    // does not.
    EXPECT_EQ(errorText([&] { none.LoadBySId(client, "NoSuch"); }), "Для объекта \"Клиент\" не создана карточка.");
    EXPECT_EQ(errorText([&] { none.LoadById(-1); }), "Карточка не найдена.");
    none.RaiseLoad = false;
    EXPECT_FALSE(none.LoadBySId(client, "NoSuch"));
}

// The root 1..14 holds 2..3, 4..5, 6..7 and a page control 8..13. The page control holds a tab
// sheet 9..12, which holds a label 10..11, so the root has four children.
TEST_F(CardTest, ControlTreeLabelsAndBrokenTrees)
{
    const int id = addCard("Tree", false, false);
    addCtrl(id, 1, 14, "Root");
    addCtrl(id, 2, 3, "EditStr", fldSql("CLIENT", "CLIENT_NAME"));
    addCtrl(id, 4, 5, "CheckBox", fldSql("CLIENT", "CLIENT_INN"));
    addCtrl(id, 6, 7, "DateEdit");
    addCtrl(id, 8, 13, "PageControl");
    addCtrl(id, 9, 12, "TabSheet", "null", "Вкладка");
    addCtrl(id, 10, 11, "Label", "null", "Надпись");
    TCard c;
    ASSERT_TRUE(c.LoadById(id));
    TCtrlTree *root = c.RootCtrlTree.get();
    ASSERT_EQ(root->CtrlTreeList.size(), 4u);
    TCtrlTree *edit = root->CtrlTreeList[0].get();
    EXPECT_EQ(edit->Fld(), client->GetFldByField("CLIENT_NAME"));
    EXPECT_TRUE(edit->HasLabel());
    EXPECT_FALSE(root->CtrlTreeList[1]->HasLabel());  // a bound check box carries its own caption
    EXPECT_FALSE(root->CtrlTreeList[2]->HasLabel());  // a date picker without a field
    // The path runs page control, tab sheet, label; the label's Parent is the captioned tab sheet.
    TCtrlTree *label = root->CtrlTreeList[3]->CtrlTreeList[0]->CtrlTreeList[0].get();
    EXPECT_TRUE(label->HasLabel());
    EXPECT_EQ(label->Parent->Capt(), "Вкладка");

    c.DeleteCtrlTree(root->CtrlTreeList[3].get());
    EXPECT_EQ(root->CtrlTreeList.size(), 3u);

    // 2..3 and 3..5 share the bound 3, so the second row neither nests in the first nor follows
    // it.
    const int bad = addCard("Broken", false, false);
    addCtrl(bad, 1, 6, "Root");
    addCtrl(bad, 2, 3, "EditStr");
    addCtrl(bad, 3, 5, "EditStr");
    TCard broken;
    EXPECT_EQ(errorText([&] { broken.LoadById(bad); }),
              "Обнаружено нарушение структуры дерева для карточки \"Карточка Broken\" (объект: \"Клиент\").");

    // Rows sharing a left bound are broken, whichever comes first.
    const int shared = addCard("Shared", false, false);
    // The 2..5 row comes last yet shares left bound 2 with 2..3. The load must reject it rather
    // than nest either row in the other.
    addCtrl(shared, 1, 8, "Root");
    addCtrl(shared, 2, 3, "EditStr");
    addCtrl(shared, 4, 5, "EditStr");
    addCtrl(shared, 2, 5, "PageControl");
    TCard sharedCard;
    EXPECT_EQ(errorText([&] { sharedCard.LoadById(shared); }),
              "Обнаружено нарушение структуры дерева для карточки \"Карточка Shared\" (объект: \"Клиент\").");

    // A control bound to a field of another object is left out of the card,
    // and the problem is kept with the catalogue's.
    const int foreign = addCard("Foreign", false, false);
    // The first control shows a DEAL field on a CLIENT card. It is dropped and the CLIENT_NAME
    // control is kept.
    addCtrl(foreign, 1, 6, "Root");
    addCtrl(foreign, 2, 3, "EditStr", fldSql("DEAL", "DEAL_NUM"));
    addCtrl(foreign, 4, 5, "EditStr", fldSql("CLIENT", "CLIENT_NAME"));
    // The field id, read through the one-row RDB$DATABASE table, is the code that the problem text
    // quotes.
    const int dealNum =
        int(Scalar(QStringLiteral("select %1 from RDB$DATABASE").arg(fldSql("DEAL", "DEAL_NUM"))).toInt());
    TCard f;
    ASSERT_EQ(errorText([&] { f.LoadById(foreign); }), "<no error>");
    ASSERT_EQ(f.RootCtrlTree->CtrlTreeList.size(), 1u);
    EXPECT_EQ(f.RootCtrlTree->CtrlTreeList[0]->Fld()->Field(), "CLIENT_NAME");
    ASSERT_EQ(db->ObjList->LoadProblems().size(), 1u);
    const TLoadProblem &p = db->ObjList->LoadProblems()[0];
    EXPECT_EQ(p.Table, "CTRLTREE");
    EXPECT_EQ(p.Item, "Карточка Foreign");
    EXPECT_EQ(p.Text,
              QStringLiteral("Контрол показывает поле с кодом %1, которого у объекта \"Клиент\" нет.").arg(dealNum));
}

}  // namespace

namespace {

// The window's grid: each case is a size asked for and the size kept.
TEST(CardGrid, SizesSnapToTheGrid)
{
    struct Case {
        int asked, strip;
        bool details;
        int width, height, atr;
    } cases[] = {
        // Widths round to the nearest multiple of 8, halves upward.
        {400, 40, true, 400, 400, 390},
        {403, 40, true, 400, 400, 412},
        {404, 40, true, 408, 408, 412},
        {411, 40, true, 408, 408, 412},
        // Heights without details: rows of 22 above the strip, plus 16.
        {300, 40, false, 304, 298, 302},
        {320, 40, false, 320, 320, 324},
        {341, 40, false, 344, 342, 346},
        {330, 40, false, 328, 320, 324},
        {342, 40, false, 344, 342, 346},
        // A strip of odd height is kept whole below the grid.
        {300, 37, true, 304, 301, 302},
        {300, 37, false, 304, 295, 302},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " strip " << c.strip << (c.details ? " details" : ""));
        // Widths go to the nearest multiple of 8, halves upward: 403 is 50.375 eights and gives
        // 400, and 404 is 50.5 and gives 408.
        EXPECT_EQ(SnapCardWidth(c.asked), c.width);
        // The listed heights fit this rule. With details, asked minus strip goes to the nearest
        // multiple of 8 and the strip is added back (300 with a strip of 37: 263 becomes 264, so
        // 301). Without details, 16 more comes off and the rest goes to a multiple of 22 (300 with
        // 40: 244 becomes 242, so 298).
        EXPECT_EQ(SnapCardHeight(c.asked, c.strip, c.details), c.height);
        // The listed Atr heights are 16 plus the multiple of 22 nearest to asked minus 16. For 403
        // that is 387, about 17.6 rows, so 16 + 18 × 22 = 412.
        EXPECT_EQ(SnapCardAtrHeight(c.asked), c.atr);
        // What the grid keeps stays as it is.
        EXPECT_EQ(SnapCardWidth(c.width), c.width);
        EXPECT_EQ(SnapCardHeight(c.height, c.strip, c.details), c.height);
        EXPECT_EQ(SnapCardAtrHeight(c.atr), c.atr);
    }
}

}  // namespace

namespace {

// Widening the label column of a card laid out as one: each case is the
// controls directly on the card and the column found (none: -1).
TEST_F(CardTest, LabelColumnFitsTheWidestLabel)
{
    struct Ctrl {
        TCtrlType type;
        int lLeft, lTop, cLeft, cTop;  // -1: not set
        int width;                     // of its label's text
    };
    struct Case {
        const char *what;
        std::vector<Ctrl> ctrls;
        int labelLeft, ctrlLeft, shift;
    };
    // The fitting cases put labels at 8 and controls at 160, with room for 144. A label of 150 is
    // 6 over and 161 is 17 over; the shift rounds the excess up to whole steps of 8, giving 8 and
    // 24.
    const Case cases[] = {
        {"labels that fit",
         {{ctEditStr, 8, 11, 160, 8, 100}, {ctEditObj, 8, 33, 160, 30, 144}, {ctCheckBx, -1, -1, 160, 52, 0}},
         8,
         160,
         0},
        {"one label 6 too long: a step of 8",
         {{ctEditStr, 8, 11, 160, 8, 100}, {ctEditNum182, 8, 33, 160, 30, 150}},
         8,
         160,
         8},
        {"one label 17 too long: three steps",
         {{ctEditStr, 8, 11, 160, 8, 161}, {ctDateEdit, 8, 33, 160, 30, 40}},
         8,
         160,
         24},
        {"a bare label elsewhere does not count",
         {{ctEditStr, 8, 11, 160, 8, 100}, {ctLabel, 300, 40, -1, -1, 500}},
         8,
         160,
         0},
        {"labels above their controls", {{ctEditStr, 8, 8, 8, 24, 200}, {ctEditStr, 8, 52, 8, 68, 200}}, -1, -1, -1},
        {"two columns of controls", {{ctEditStr, 8, 11, 160, 8, 100}, {ctEditStr, 8, 33, 400, 30, 100}}, -1, -1, -1},
        {"a label on another row than its control", {{ctEditStr, 8, 60, 160, 8, 100}}, -1, -1, -1},
        {"a control without a place", {{ctEditStr, 8, 11, -1, 8, 100}}, -1, -1, -1},
        {"no labelled control", {{ctCheckBx, -1, -1, 160, 8, 0}}, -1, -1, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        TCtrlTree root;
        root.SetCtrlTreeType(ctRoot);
        std::map<const TCtrlTree *, int> widths;
        for (const Ctrl &c : k.ctrls) {
            auto n = std::make_unique<TCtrlTree>();
            n->SetCtrlTreeType(c.type);
            n->SetCapt("Надпись");
            auto set = [&](const char *field, int v) { n->SetVar(field, v < 0 ? Variant::null() : Variant(v)); };
            set("CTRLTREE_LLEFT", c.lLeft);
            set("CTRLTREE_LTOP", c.lTop);
            set("CTRLTREE_CLEFT", c.cLeft);
            set("CTRLTREE_CTOP", c.cTop);
            // Widths are keyed by node address. The measure below uses at, which throws for any
            // node not listed, the root included.
            widths[n.get()] = c.width;
            n->Parent = &root;
            root.CtrlTreeList.push_back(std::move(n));
        }
        const auto col = FitLabelColumn(
            root, [&](const TCtrlTree &n) { return widths.at(&n); }, 8);
        if (k.shift < 0) {
            EXPECT_FALSE(col.has_value());
            continue;
        }
        ASSERT_TRUE(col.has_value());
        EXPECT_EQ(col->LabelLeft, k.labelLeft);
        EXPECT_EQ(col->CtrlLeft, k.ctrlLeft);
        EXPECT_EQ(col->Shift, k.shift);
    }
}

}  // namespace
