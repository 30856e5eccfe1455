/*
 * Checks TTreeGrid, a tree view driven by callbacks, through its Qt model and through real widget
 * events. The fixture gives the grid two columns and a text callback that shows each node's Tag.
 * It also collects messages sent to UiHooks().ShowError, and its add helper appends nodes with a
 * tag, a check type and a parent. The tests cover lazy fetching while scrolling, check and radio
 * marks and how they look, editing permissions and failed edits, node insertion, deletion and
 * focus, column colours and widths, the context menu, and drag and drop between grids through both
 * the model's mime methods and real drag events.
 */
#include "db/tdb.h"
#include "ui/widgets/treegrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTest>

namespace {

class TreeGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ShowError is a global hook. It is set here and cleared in TearDown, so no later test
        // calls into a destroyed fixture.
        UiHooks().ShowError = [this](const QString &text, QWidget *) { errors << text; };
        // Two columns, 50 and 150 wide. NodesFocusAndColumns checks the first width.
        grid.SetColumns({{"Код", 50, nullptr, {}}, {"Наименование", 150, nullptr, {}}});
        // Column 0 shows the tag and any other column shows "Строка " followed by the tag, so tag
        // 7 gives "7" and "Строка 7".
        grid.OnGetText = [](TGridNode *n, int col) {
            return col == 0 ? QString::number(n->Tag) : QStringLiteral("Строка %1").arg(n->Tag);
        };
    }
    void TearDown() override { UiHooks().ShowError = nullptr; }
    // Appends the node under parent, or at the top level when parent is null, and sets its Tag.
    TGridNode *add(int tag, TCheckType t = TCheckType::None, TGridNode *parent = nullptr)
    {
        TGridNode *n = grid.AddChild(parent, t);
        n->Tag = tag;
        return n;
    }
    TTreeGrid grid;
    QStringList errors;
};

TEST_F(TreeGridTest, RowsAreFetchedOnlyAsTheyComeIntoView)
{
    const int available = 10000;
    int fetched = 0;
    grid.OnCanFetchMore = [&] { return fetched < available; };
    grid.OnFetchMore = [&] { add(++fetched); };
    // A view 200 pixels high shows only a handful of rows, hence the upper bound of 100 fetched
    // rows.
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QApplication::processEvents();
    EXPECT_GT(fetched, 0);
    EXPECT_LT(fetched, 100) << "a small grid read far more rows than it shows";
    const int shown = fetched;
    // Scrolling to the end asks for more.
    grid.scrollToBottom();
    // Scrolling to the bottom must fetch more rows, but only as far as the view needs, well short
    // of all 10000.
    QApplication::processEvents();
    EXPECT_GT(fetched, shown);
    EXPECT_LT(fetched, available);
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1)).toString(), "Строка 1");
}

TEST_F(TreeGridTest, CheckBoxesAndRadioItems)
{
    std::vector<TGridNode *> checked;
    // Every OnChecked call is recorded in order.
    grid.OnChecked = [&](TGridNode *n) { checked.push_back(n); };
    TGridNode *a = add(1, TCheckType::CheckBox);
    TGridNode *r1 = add(2, TCheckType::Radio);
    TGridNode *r2 = add(3, TCheckType::Radio);
    TGridNode *plain = add(4);
    auto *m = grid.model();
    EXPECT_EQ(m->data(m->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // A node without a check type gives an invalid CheckStateRole value, so no mark is drawn.
    EXPECT_FALSE(m->data(m->index(3, 0), Qt::CheckStateRole).isValid());
    EXPECT_TRUE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);

    // Checking through the model's setData changes the node and fires OnChecked, as SetCheckState
    // does.
    m->setData(m->index(0, 0), int(Qt::Checked), Qt::CheckStateRole);
    EXPECT_EQ(a->CheckState, Qt::Checked);
    grid.SetCheckState(r1, Qt::Checked);
    grid.SetCheckState(r2, Qt::Checked);
    EXPECT_EQ(r1->CheckState, Qt::Unchecked);  // one radio item of a parent at a time
    EXPECT_EQ(r2->CheckState, Qt::Checked);
    grid.SetCheckState(plain, Qt::Checked);
    // r1 appears once, for its own checking. Its unchecking when r2 was checked fired nothing, and
    // the plain node, having no check type, fired nothing either.
    EXPECT_EQ(checked, (std::vector<TGridNode *>{a, r1, r2}));

    // Hiding the marks removes both the check-state data and the checkable flag.
    grid.SetCheckVisible(false);
    EXPECT_FALSE(m->data(m->index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsUserCheckable);
}

// A radio item's mark is drawn as a radio button, not as the check box a
// check item shows: the same checked state looks different in the two.
TEST_F(TreeGridTest, RadioItemsLookLikeRadioButtons)
{
    // Every row the same text: only the marks tell them apart.
    grid.OnGetText = [](TGridNode *, int) { return QStringLiteral("Уровень"); };
    TGridNode *box = add(1, TCheckType::CheckBox);
    add(2);
    TGridNode *on = add(3, TCheckType::Radio);
    add(4);
    add(5, TCheckType::Radio);
    grid.SetCheckState(box, Qt::Checked);
    grid.SetCheckState(on, Qt::Checked);
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    // Selection and current index are cleared so that no row is highlighted differently in the
    // screenshot.
    grid.selectionModel()->clear();
    grid.setCurrentIndex(QModelIndex());
    QApplication::processEvents();
    const QImage shot = grid.viewport()->grab().toImage();
    // The start of the first cell of a row, where its mark is.
    const auto mark = [&](int ARow) {
        const QRect r = grid.visualRect(grid.model()->index(ARow, 0));
        // This is a square as tall as the row plus 6 pixels wide, taken from the cell's left edge.
        return shot.copy(QRect(r.left(), r.top(), r.height() + 6, r.height()));
    };
    EXPECT_NE(mark(0), mark(2));  // checked: a box, a radio button
    EXPECT_NE(mark(2), mark(4));  // a radio button on and off
    // Rows 1 and 3 have the same text and no mark and must look identical, which shows the
    // comparison sees only the marks.
    EXPECT_EQ(mark(1), mark(3));  // rows with no mark look alike
}

TEST_F(TreeGridTest, EditingOnlyWhereAllowed)
{
    add(1);
    QString got;
    // Only column 1 is editable.
    grid.OnEditing = [](TGridNode *, int col) { return col == 1; };
    grid.OnNewText = [&](TGridNode *, int col, const QString &t) {
        // RaiseExceptionPos throws out of OnNewText. setData then returns false, and the message
        // reaches ShowError.
        if (t == "плохо")
            RaiseExceptionPos("Неверное значение.");
        got = QStringLiteral("%1:%2").arg(col).arg(t);
    };
    auto *m = grid.model();
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_TRUE(m->setData(m->index(0, 1), "12,5", Qt::EditRole));
    // OnNewText stores the column and the text, so "12,5" in column 1 gives "1:12,5".
    EXPECT_EQ(got, "1:12,5");
    EXPECT_FALSE(m->setData(m->index(0, 1), "плохо", Qt::EditRole));
    EXPECT_EQ(errors, QStringList{"Неверное значение."});
}

TEST_F(TreeGridTest, NodesFocusAndColumns)
{
    TGridNode *a = add(1), *c = add(3);
    // The new node takes the place just before c at the top level, giving the order 1, 2, 3.
    TGridNode *b = grid.InsertBefore(nullptr, c);
    b->Tag = 2;
    TGridNode *child = add(10, TCheckType::None, a);
    EXPECT_EQ(grid.TopCount(), 3);
    EXPECT_EQ(grid.TopNode(1), b);
    EXPECT_EQ(child->Parent, a);
    // The child counts under a's model index, not at the top level, so TopCount stays 3.
    EXPECT_EQ(grid.model()->rowCount(grid.Model()->indexOf(a)), 1);

    std::vector<TGridNode *> focus;
    grid.OnFocusChanged = [&](TGridNode *n, int) { focus.push_back(n); };
    grid.SetFocusedNode(b);
    EXPECT_EQ(grid.FocusedNode(), b);
    // The node being deleted is the focused one, and focus.front() is the notice from
    // SetFocusedNode.
    grid.DeleteNode(b);
    EXPECT_EQ(grid.TopCount(), 2);
    EXPECT_EQ(grid.TopNode(1)->Tag, 3);
    EXPECT_EQ(focus.front(), b);
    grid.Clear();
    EXPECT_EQ(grid.TopCount(), 0);
    // Clear removes every node and leaves no focused node.
    EXPECT_EQ(grid.FocusedNode(), nullptr);

    // The colour is set before any node exists and still applies to a row added later.
    grid.SetColumnColor(1, QColor(0xDF, 0xDF, 0xFF));
    add(5);
    EXPECT_EQ(grid.model()->data(grid.model()->index(0, 1), Qt::BackgroundRole).value<QColor>(),
              QColor(0xDF, 0xDF, 0xFF));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Наименование");
    EXPECT_EQ(grid.columnWidth(0), 50);
}

TEST_F(TreeGridTest, DropBetweenGridsAndPopup)
{
    TTreeGrid groups;
    groups.SetColumns({{"Группа", 100, nullptr, {}}});
    TGridNode *g1 = groups.AddChild(nullptr);
    TGridNode *g2 = groups.AddChild(nullptr);
    TGridNode *row = add(7);
    grid.OnDragAllowed = [](TGridNode *) { return true; };
    std::vector<std::pair<QWidget *, TGridNode *>> drops;
    // The group grid accepts only drops coming from grid and aimed at g2.
    groups.OnDragOver = [&](QWidget *src, TGridNode *target) { return src == &grid && target == g2; };
    groups.OnDragDrop = [&](QWidget *src, TGridNode *target) { drops.emplace_back(src, target); };

    grid.SetFocusedNode(row);
    // mimeData hands the caller a new object, held here by unique_ptr.
    std::unique_ptr<QMimeData> mime(grid.model()->mimeData({grid.model()->index(0, 0)}));
    auto *gm = groups.model();
    // A drop on g1 is refused both by canDropMimeData and by dropMimeData, and no OnDragDrop call
    // is made.
    EXPECT_FALSE(gm->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, gm->index(0, 0)));
    EXPECT_FALSE(gm->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, gm->index(0, 0)));
    EXPECT_TRUE(drops.empty());
    EXPECT_TRUE(gm->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, gm->index(1, 0)));
    gm->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, gm->index(1, 0));
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_EQ(drops[0].first, &grid);
    EXPECT_EQ(drops[0].second, g2);
    EXPECT_EQ(grid.TopCount(), 1);  // the grid itself removes nothing
    (void)g1;

    // Data from something that is not a live grid is refused.
    QMimeData forged;
    forged.setData(mime->formats().front(), QByteArray::number(quintptr(0x1234)));
    EXPECT_FALSE(gm->canDropMimeData(&forged, Qt::MoveAction, -1, -1, gm->index(1, 0)));

    TGridNode *popupNode = nullptr;
    bool popped = false;
    grid.OnPopup = [&](TGridNode *n, const QPoint &) {
        popped = true;
        popupNode = n;
    };
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const QRect r = grid.visualRect(grid.model()->index(0, 0));
    // A mouse context-menu event at the row's centre is sent to the viewport. OnPopup must receive
    // the node under that point.
    QContextMenuEvent ev(QContextMenuEvent::Mouse, r.center(), grid.viewport()->mapToGlobal(r.center()));
    QApplication::sendEvent(grid.viewport(), &ev);
    EXPECT_TRUE(popped);
    EXPECT_EQ(popupNode, row);
}

// Real drag-move and drop events over a group grid: a drop anywhere on a
// row, its top and bottom margins included, lands on that row's node (or is
// refused when the node refuses it); never on the row's parent.
TEST_F(TreeGridTest, DropLandsOnTheRowUnderThePointer)
{
    TTreeGrid groups;
    groups.SetColumns({{"Группа", 200, nullptr, {}}});
    TGridNode *root = groups.AddChild(nullptr);
    root->Tag = 1;
    TGridNode *a = groups.AddChild(root);
    a->Tag = 2;
    TGridNode *b = groups.AddChild(root);
    b->Tag = 3;
    TGridNode *closed = groups.AddChild(root);  // refuses drops
    closed->Tag = 4;
    groups.expandAll();
    add(7);
    grid.OnDragAllowed = [](TGridNode *) { return true; };
    // target may be null, for example under the last row, and such drops are refused.
    groups.OnDragOver = [&](QWidget *src, TGridNode *target) { return src == &grid && target && target != closed; };
    std::vector<int> drops;
    groups.OnDragDrop = [&](QWidget *, TGridNode *target) { drops.push_back(target->Tag); };
    groups.resize(300, 300);
    groups.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&groups));

    std::unique_ptr<QMimeData> mime(grid.model()->mimeData({grid.model()->index(0, 0)}));
    auto rectOf = [&](TGridNode *n) { return groups.visualRect(groups.Model()->indexOf(n)); };
    struct Case {
        const char *where;
        TGridNode *node;
        int dy;           // from the row's top (>= 0) or bottom (< 0)
        int expectedTag;  // 0: refused
    };
    const Case cases[] = {
        {"middle of a child", b, 1000, 3},
        {"top margin of a child", b, 0, 3},
        {"bottom margin of a child", a, -1, 2},
        {"top margin of the first child", a, 1, 2},
        {"top margin of the root", root, 0, 1},
        {"bottom margin of a refusing row", closed, -1, 0},
        {"top margin of a refusing row", closed, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        drops.clear();
        const QRect r = rectOf(c.node);
        // dy 1000 marks the row's middle. Otherwise a non-negative dy counts from the top, and a
        // negative one from bottom()+1. For a row with top 20 and height 20, bottom() is 39, so dy
        // -1 gives y 39, the last pixel row.
        const int y = c.dy == 1000 ? r.center().y() : c.dy >= 0 ? r.top() + c.dy : r.bottom() + 1 + c.dy;
        // x is 40, well inside the group column, which is 200 wide.
        const QPoint pos(r.left() + 40, y);
        // Enter comes before move and drop, in the order of a real drag.
        QDragEnterEvent enter(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(groups.viewport(), &enter);
        QDragMoveEvent move(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(groups.viewport(), &move);
        // The move is accepted only when a drop is expected, and refused rows must not be
        // accepted.
        EXPECT_EQ(move.isAccepted(), c.expectedTag != 0);
        QDropEvent drop(pos, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(groups.viewport(), &drop);
        EXPECT_EQ(drops, c.expectedTag ? std::vector<int>{c.expectedTag} : std::vector<int>{});
    }

    // Below the last row: nothing.
    drops.clear();
    // 40 pixels under the last row's bottom, in the empty part of the viewport.
    const QPoint empty(40, rectOf(closed).bottom() + 40);
    QDragEnterEvent enter(empty, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(groups.viewport(), &enter);
    QDropEvent drop(empty, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(groups.viewport(), &drop);
    EXPECT_TRUE(drops.empty());

    // The model itself refuses a drop between rows.
    auto *gm = groups.model();
    // Row 1, column 0 under index (0, 0) means a position between that node's children, and the
    // model must refuse it.
    EXPECT_FALSE(gm->canDropMimeData(mime.get(), Qt::MoveAction, 1, 0, gm->index(0, 0)));
    EXPECT_FALSE(gm->dropMimeData(mime.get(), Qt::MoveAction, 1, 0, gm->index(0, 0)));
    EXPECT_TRUE(drops.empty());
}

}  // namespace
