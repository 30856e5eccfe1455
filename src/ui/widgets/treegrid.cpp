/*
 * Implements a tree grid: TTreeGrid owns a tree of TGridNode objects under a hidden root, and
 * TTreeGridModel exposes that tree to QTreeView by storing node pointers in model indexes. Cell
 * text, editing, checking, drag and drop and lazy loading are all handed to the grid's On…
 * callbacks; exceptions from them are caught here or run through GuardCall. Nodes must be added
 * and removed through the grid, so that the model's begin and end notifications bracket every
 * change. A drag carries only the source widget's address, which a drop accepts only while that
 * widget is registered in liveGrids.
 */
#include "treegrid.h"

#include "db/tdb.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <set>

namespace {

// The format used by every grid's drag; its payload is only the source widget's address, written
// as a decimal number.
const QString kMime = QStringLiteral("application/x-velmarix-grid-node");

// Drag sources alive now: a drop only trusts a source found here.
std::set<const QWidget *> &liveGrids()
{
    // A function-local static, so the set exists before any grid is constructed.
    static std::set<const QWidget *> grids;
    return grids;
}

// Draws a radio item's mark as a radio button where the style would draw a
// check box; everything else as the style does.
class TRadioDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Only radio nodes with a visible check indicator take the custom path; an invalid index, a
    // non-radio node, or an item without an indicator is painted as usual.
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QStyleOptionViewItem opt = AOption;
        initStyleOption(&opt, AIndex);
        const auto *n = AIndex.isValid() ? static_cast<const TGridNode *>(AIndex.internalPointer()) : nullptr;
        if (!n || n->CheckType != TCheckType::Radio || !(opt.features & QStyleOptionViewItem::HasCheckIndicator)) {
            QStyledItemDelegate::paint(APainter, AOption, AIndex);
            return;
        }
        const QWidget *w = opt.widget;
        QStyle *style = w ? w->style() : QApplication::style();
        // The rectangle where the style would put the check box; the radio button is drawn in
        // exactly that place.
        const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
        // The row's background under the mark, the item around it, then
        // the mark itself.
        APainter->save();
        APainter->setClipRect(box, Qt::IntersectClip);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, APainter, w);
        APainter->restore();
        APainter->save();
        // Everything except the box is clipped in, so the style's own check box, which it draws
        // inside the box, is cut away.
        APainter->setClipRegion(QRegion(opt.rect).subtracted(box), Qt::IntersectClip);
        style->drawControl(QStyle::CE_ItemViewItem, &opt, APainter, w);
        APainter->restore();
        QStyleOptionButton radio;
        radio.rect = box;
        radio.palette = opt.palette;
        // Only the enabled flag is carried over, plus on or off from the check state; a partially
        // checked radio is drawn as off.
        radio.state = (opt.state & QStyle::State_Enabled)
                      | (opt.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, APainter, w);
    }
};

}  // namespace

// Registers or unregisters any widget as a drag source whose drops sourceGrid accepts; TTreeGrid
// registers itself in its constructor and unregisters in its destructor.
void SetDragSourceAlive(const QWidget *ASource, bool AAlive)
{
    if (AAlive)
        liveGrids().insert(ASource);
    else
        liveGrids().erase(ASource);
}

// The address becomes the whole payload; Qt's drag takes ownership of the object that mimeData
// returns.
QMimeData *NewDragMime(const QWidget *ASource)
{
    auto *m = new QMimeData;
    m->setData(kMime, QByteArray::number(quintptr(ASource)));
    return m;
}

QStringList DragMimeTypes() { return {kMime}; }

// Finds the node's position among its parent's children by a linear search on every call. The root
// counts as 0, and a node not found under its parent gives -1.
int TGridNode::Index() const
{
    if (!Parent)
        return 0;
    for (size_t i = 0; i < Parent->Children.size(); ++i)
        if (Parent->Children[i].get() == this)
            return int(i);
    return -1;
}

// ---- model ----------------------------------------------------------------------

TTreeGridModel::TTreeGridModel(TTreeGrid *AGrid) : QAbstractItemModel(AGrid), m_grid(AGrid) {}

// An invalid index stands for the hidden root, so the top-level rows are the root's children.
TGridNode *TTreeGridModel::nodeOf(const QModelIndex &AIndex) const
{
    return AIndex.isValid() ? static_cast<TGridNode *>(AIndex.internalPointer()) : m_grid->m_root.get();
}

// Null and the root map to the invalid index, matching nodeOf. The row comes from Index() on every
// call, so indexes stay right after siblings are inserted or removed.
QModelIndex TTreeGridModel::indexOf(const TGridNode *ANode, int AColumn) const
{
    if (!ANode || ANode == m_grid->m_root.get())
        return {};
    return createIndex(ANode->Index(), AColumn, const_cast<TGridNode *>(ANode));
}

// An out-of-range row or column gives an invalid index instead of reaching into Children.
QModelIndex TTreeGridModel::index(int ARow, int AColumn, const QModelIndex &AParent) const
{
    const TGridNode *p = nodeOf(AParent);
    if (ARow < 0 || size_t(ARow) >= p->Children.size() || AColumn < 0 || AColumn >= columnCount())
        return {};
    return createIndex(ARow, AColumn, p->Children[size_t(ARow)].get());
}

QModelIndex TTreeGridModel::parent(const QModelIndex &AChild) const
{
    if (!AChild.isValid())
        return {};
    return indexOf(nodeOf(AChild)->Parent);
}

// Only column 0 has children, as QTreeView expects.
int TTreeGridModel::rowCount(const QModelIndex &AParent) const
{
    if (AParent.isValid() && AParent.column() != 0)
        return 0;
    return int(nodeOf(AParent)->Children.size());
}

// At least one column even before SetColumns, so rows stay visible while no columns are set.
int TTreeGridModel::columnCount(const QModelIndex &) const { return std::max<int>(1, int(m_grid->m_columns.size())); }

QVariant TTreeGridModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!AIndex.isValid())
        return {};
    TGridNode *n = nodeOf(AIndex);
    switch (ARole) {
    // Display, edit and tooltip text all come from the same OnGetText call.
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        if (!m_grid->OnGetText)
            return {};
        try {
            return m_grid->OnGetText(n, AIndex.column());
        } catch (...) {
            // Never from a paint: an unreadable cell is shown empty.
            return {};
        }
    case Qt::CheckStateRole:
        // A check mark appears only in column 0, only for checkable nodes, and only while check
        // marks are shown.
        if (AIndex.column() == 0 && n->CheckType != TCheckType::None && m_grid->m_checkVisible)
            return int(n->CheckState);
        return {};
    case Qt::BackgroundRole: {
        // The column's colour is used when it is valid; an invalid QColor leaves the style's
        // background.
        const int c = AIndex.column();
        if (c < int(m_grid->m_columns.size()) && m_grid->m_columns[size_t(c)].Color.isValid())
            return m_grid->m_columns[size_t(c)].Color;
        return {};
    }
    default: return {};
    }
}

// Check changes go through SetCheckState, so radio siblings are cleared and OnChecked runs. A text
// edit reports success, and repaints its cell, only when GuardCall reports that OnNewText
// succeeded.
bool TTreeGridModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid())
        return false;
    TGridNode *n = nodeOf(AIndex);
    if (ARole == Qt::CheckStateRole) {
        m_grid->SetCheckState(n, Qt::CheckState(AValue.toInt()));
        return true;
    }
    if (ARole == Qt::EditRole && m_grid->OnNewText) {
        const bool ok = GuardCall([&] { m_grid->OnNewText(n, AIndex.column(), AValue.toString()); });
        if (ok)
            emit dataChanged(AIndex, AIndex);
        return ok;
    }
    return false;
}

QVariant TTreeGridModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= int(m_grid->m_columns.size()))
        return {};
    if (ARole == Qt::DisplayRole)
        return m_grid->m_columns[size_t(ASection)].Caption;
    return {};
}

Qt::ItemFlags TTreeGridModel::flags(const QModelIndex &AIndex) const
{
    // The empty area below the rows accepts drops too, as every item does; canDropMimeData decides
    // what actually lands.
    if (!AIndex.isValid())
        return Qt::ItemIsDropEnabled;
    TGridNode *n = nodeOf(AIndex);
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (AIndex.column() == 0 && n->CheckType != TCheckType::None && m_grid->m_checkVisible)
        f |= Qt::ItemIsUserCheckable;
    // OnEditing is asked for each cell every time its flags are queried; a throw makes the cell
    // read-only.
    if (m_grid->OnEditing) {
        bool editable = false;
        try {
            editable = m_grid->OnEditing(n, AIndex.column());
        } catch (...) {
            editable = false;
        }
        if (editable)
            f |= Qt::ItemIsEditable;
    }
    // Every item is draggable once OnDragAllowed is set; startDrag asks the callback about the
    // actual node.
    if (m_grid->OnDragAllowed)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

bool TTreeGridModel::canFetchMore(const QModelIndex &AParent) const
{
    // Only the top level loads lazily; child levels are never fetched on demand.
    if (AParent.isValid() || !m_grid->OnCanFetchMore)
        return false;
    try {
        return m_grid->OnCanFetchMore();
    } catch (...) {
        return false;
    }
}

void TTreeGridModel::fetchMore(const QModelIndex &AParent)
{
    if (!AParent.isValid() && m_grid->OnFetchMore)
        GuardCall(m_grid->OnFetchMore);
}

QStringList TTreeGridModel::mimeTypes() const { return DragMimeTypes(); }

QMimeData *TTreeGridModel::mimeData(const QModelIndexList &) const { return NewDragMime(m_grid); }

namespace {
QWidget *sourceGrid(const QMimeData *data)
{
    if (!data || !data->hasFormat(kMime))
        return nullptr;
    // The address from the payload is returned only if it is registered in liveGrids, so a grid
    // that has been destroyed is never handed to the callbacks.
    auto *g = reinterpret_cast<QWidget *>(quintptr(data->data(kMime).toULongLong()));
    return liveGrids().count(g) ? g : nullptr;
}
}  // namespace

bool TTreeGridModel::canDropMimeData(const QMimeData *AData, Qt::DropAction, int ARow, int,
                                     const QModelIndex &AParent) const
{
    // A drop lands on a node; "between rows" (a row number under a parent)
    // is refused rather than taken as a drop on the parent.
    QWidget *src = sourceGrid(AData);
    // ARow != -1 is the between-rows case. A null node passed to OnDragOver means the empty area
    // below the rows.
    if (!src || !m_grid->OnDragOver || ARow != -1)
        return false;
    try {
        return m_grid->OnDragOver(src, AParent.isValid() ? nodeOf(AParent) : nullptr);
    } catch (...) {
        return false;
    }
}

bool TTreeGridModel::dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                                  const QModelIndex &AParent)
{
    // canDropMimeData is checked again, so OnDragDrop never runs without OnDragOver's consent.
    if (!canDropMimeData(AData, AAction, ARow, AColumn, AParent) || !m_grid->OnDragDrop)
        return false;
    QWidget *src = sourceGrid(AData);
    TGridNode *target = AParent.isValid() ? nodeOf(AParent) : nullptr;
    GuardCall([&] { m_grid->OnDragDrop(src, target); });
    // The owner moves what it has to; the view removes nothing itself.
    return false;
}

// ---- view -----------------------------------------------------------------------

TTreeGrid::TTreeGrid(QWidget *AParent) : QTreeView(AParent), m_root(std::make_unique<TGridNode>())
{
    // Registered first, so drags started from this grid are recognised by every grid's drop; the
    // destructor unregisters it.
    liveGrids().insert(this);
    m_model = new TTreeGridModel(this);
    setModel(m_model);
    setItemDelegate(new TRadioDelegate(this));
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts with the edit key, with typing, or with a click on an already selected cell;
    // double-click is not an edit trigger.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    // No drop indicator, since drops between rows are refused anyway.
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(true);
    // The validity check keeps OnClick from running for an invalid index.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) {
        if (OnClick && i.isValid())
            GuardCall([&] { OnClick(m_model->nodeOf(i), i.column()); });
    });
}

TTreeGrid::~TTreeGrid() { liveGrids().erase(this); }

void TTreeGrid::SetColumns(std::vector<TGridColumn> AColumns)
{
    // The reset makes views re-read the column count; the widths are applied after it, once the
    // header has its new sections.
    m_model->beginResetModel();
    m_columns = std::move(AColumns);
    m_model->endResetModel();
    for (size_t i = 0; i < m_columns.size(); ++i)
        header()->resizeSection(int(i), m_columns[i].Width);
}

void TTreeGrid::SetColumnColor(int AColumn, const QColor &AColor)
{
    if (AColumn < 0 || AColumn >= int(m_columns.size()))
        return;
    m_columns[size_t(AColumn)].Color = AColor;
    viewport()->update();
}

// ABefore must be a child of the parent, or null to append; its Index gives the insert position.
// The returned pointer stays valid until the node is deleted, because nodes are held by unique_ptr
// and do not move when the vector grows.
TGridNode *TTreeGrid::InsertBefore(TGridNode *AParent, TGridNode *ABefore, TCheckType ACheckType)
{
    TGridNode *p = AParent ? AParent : m_root.get();
    const int pos = ABefore ? ABefore->Index() : int(p->Children.size());
    m_model->beginInsertRows(m_model->indexOf(p), pos, pos);
    auto n = std::make_unique<TGridNode>();
    n->Parent = p;
    n->CheckType = ACheckType;
    TGridNode *raw = n.get();
    p->Children.insert(p->Children.begin() + pos, std::move(n));
    m_model->endInsertRows();
    return raw;
}

TGridNode *TTreeGrid::AddChild(TGridNode *AParent, TCheckType ACheckType)
{
    return InsertBefore(AParent, nullptr, ACheckType);
}

// Removes the node together with its whole subtree, and pointers into that subtree dangle
// afterwards; null and the root are ignored.
void TTreeGrid::DeleteNode(TGridNode *ANode)
{
    if (!ANode || ANode == m_root.get())
        return;
    TGridNode *p = ANode->Parent;
    const int pos = ANode->Index();
    m_model->beginRemoveRows(m_model->indexOf(p), pos, pos);
    p->Children.erase(p->Children.begin() + pos);
    m_model->endRemoveRows();
}

// Removes every node under one model reset; the root itself stays.
void TTreeGrid::Clear()
{
    m_model->beginResetModel();
    m_root->Children.clear();
    m_model->endResetModel();
}

TGridNode *TTreeGrid::FocusedNode() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? m_model->nodeOf(i) : nullptr;
}

int TTreeGrid::FocusedColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

// Keeps the current column when focus moves to another node; a null node clears the current index.
void TTreeGrid::SetFocusedNode(TGridNode *ANode, bool AScrollToCenter)
{
    const QModelIndex i = m_model->indexOf(ANode, std::max(0, FocusedColumn()));
    setCurrentIndex(i);
    if (i.isValid() && AScrollToCenter)
        scrollTo(i, QAbstractItemView::PositionAtCenter);
}

// Check-type nodes accept any state. For a radio node only checking does anything, and the other
// radio siblings under the same parent are unchecked and repainted first. OnChecked runs even when
// the state did not change.
void TTreeGrid::SetCheckState(TGridNode *ANode, Qt::CheckState AState)
{
    if (!ANode || ANode->CheckType == TCheckType::None)
        return;
    if (ANode->CheckType == TCheckType::Radio) {
        if (AState != Qt::Checked)
            return;  // a radio item is cleared by checking another one
        for (auto &s : ANode->Parent->Children)
            if (s.get() != ANode && s->CheckType == TCheckType::Radio && s->CheckState != Qt::Unchecked) {
                s->CheckState = Qt::Unchecked;
                RepaintNode(s.get());
            }
    }
    ANode->CheckState = AState;
    RepaintNode(ANode);
    if (OnChecked)
        GuardCall([&] { OnChecked(ANode); });
}

void TTreeGrid::SetCheckVisible(bool AVisible)
{
    m_checkVisible = AVisible;
    viewport()->update();
}

// Signals a change across every column of the node's row, so the view repaints the whole row.
void TTreeGrid::RepaintNode(const TGridNode *ANode)
{
    if (!ANode || ANode == m_root.get())
        return;
    emit m_model->dataChanged(m_model->indexOf(ANode, 0), m_model->indexOf(ANode, m_model->columnCount() - 1));
}

// Calls nest: updates are turned off at the outermost BeginUpdate and back on only at its matching
// EndUpdate; extra EndUpdate calls are ignored.
void TTreeGrid::BeginUpdate()
{
    if (m_updateDepth++ == 0)
        setUpdatesEnabled(false);
}

void TTreeGrid::EndUpdate()
{
    if (m_updateDepth > 0 && --m_updateDepth == 0)
        setUpdatesEnabled(true);
}

// OnKeyDown returning true consumes the key; false, or a throw before it returns, lets the tree
// handle the key (navigation and edit triggers).
void TTreeGrid::keyPressEvent(QKeyEvent *AEvent)
{
    bool handled = false;
    if (OnKeyDown)
        GuardCall([&] { handled = OnKeyDown(AEvent); });
    if (handled)
        AEvent->accept();
    else
        QTreeView::keyPressEvent(AEvent);
}

// With OnDblClick set, the view's own double-click handling is not run; n is null when empty space
// is double-clicked.
void TTreeGrid::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    if (!OnDblClick) {
        QTreeView::mouseDoubleClickEvent(AEvent);
        return;
    }
    const QModelIndex i = indexAt(AEvent->position().toPoint());
    TGridNode *n = i.isValid() ? m_model->nodeOf(i) : nullptr;
    GuardCall([&] { OnDblClick(n); });
    AEvent->accept();
}

// n is null when the pointer is over empty space; the global position lets the callback place its
// menu.
void TTreeGrid::contextMenuEvent(QContextMenuEvent *AEvent)
{
    if (!OnPopup) {
        QTreeView::contextMenuEvent(AEvent);
        return;
    }
    const QModelIndex i = indexAt(AEvent->pos());
    TGridNode *n = i.isValid() ? m_model->nodeOf(i) : nullptr;
    GuardCall([&] { OnPopup(n, AEvent->globalPos()); });
    AEvent->accept();
}

// The focused node is the one being dragged; m_dragNode holds it only while QTreeView's startDrag
// runs the drag to its end.
void TTreeGrid::startDrag(Qt::DropActions ASupportedActions)
{
    TGridNode *n = FocusedNode();
    bool allowed = n && OnDragAllowed;
    if (allowed)
        GuardCall([&] { allowed = OnDragAllowed(n); });
    if (!allowed)
        return;  // refused silently
    m_dragNode = n;
    QTreeView::startDrag(ASupportedActions);
    m_dragNode = nullptr;
}

TGridNode *TTreeGrid::dropTarget(const QPoint &APos) const
{
    const QModelIndex i = indexAt(APos);
    // The item from indexAt counts only when its visual rectangle also contains the point;
    // otherwise there is no target.
    return i.isValid() && visualRect(i).contains(APos) ? m_model->nodeOf(i) : nullptr;
}

// The view would take a drop in the top or bottom margin of a row as a drop
// between rows, that is on the row's parent. Here a drop goes to the node
// under the pointer, or nowhere.
void TTreeGrid::dragMoveEvent(QDragMoveEvent *AEvent)
{
    QTreeView::dragMoveEvent(AEvent);  // scrolling and expanding while dragging
    TGridNode *target = dropTarget(AEvent->position().toPoint());
    const QModelIndex i = target ? m_model->indexOf(target) : QModelIndex();
    // Row -1 is passed so that canDropMimeData treats this as a drop on the node itself.
    if (target && m_model->canDropMimeData(AEvent->mimeData(), AEvent->dropAction(), -1, -1, i))
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

// The target is the node under the pointer, not QTreeView's idea of one; OnDragDrop receives it
// through dropMimeData.
void TTreeGrid::dropEvent(QDropEvent *AEvent)
{
    TGridNode *target = dropTarget(AEvent->position().toPoint());
    if (target)
        m_model->dropMimeData(AEvent->mimeData(), AEvent->dropAction(), -1, -1, m_model->indexOf(target));
    // Not accepted: the owner moves what it has to, the source grid
    // removes nothing.
    AEvent->ignore();
    // QTreeView's own dropEvent is not called, so its cleanup happens here: auto-scroll stops, the
    // drag state ends, and the viewport is repainted to clear any drag marks.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void TTreeGrid::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    // The base call runs first; the callback gets null and -1 when there is no current index.
    QTreeView::currentChanged(ACurrent, APrevious);
    if (OnFocusChanged) {
        TGridNode *n = ACurrent.isValid() ? m_model->nodeOf(ACurrent) : nullptr;
        GuardCall([&] { OnFocusChanged(n, ACurrent.isValid() ? ACurrent.column() : -1); });
    }
}
