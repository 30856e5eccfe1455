#include "treegrid.h"

#include "db/tdb.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <set>

namespace {

const QString kMime = QStringLiteral("application/x-velmarix-grid-node");

// Grids alive now: a drop only trusts a source grid found here.
std::set<const TTreeGrid *> &liveGrids()
{
    static std::set<const TTreeGrid *> grids;
    return grids;
}

} // namespace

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

TTreeGridModel::TTreeGridModel(TTreeGrid *grid) : QAbstractItemModel(grid), m_grid(grid) {}

TGridNode *TTreeGridModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TGridNode *>(index.internalPointer()) : m_grid->m_root.get();
}

QModelIndex TTreeGridModel::indexOf(const TGridNode *node, int column) const
{
    if (!node || node == m_grid->m_root.get())
        return {};
    return createIndex(node->Index(), column, const_cast<TGridNode *>(node));
}

QModelIndex TTreeGridModel::index(int row, int column, const QModelIndex &parent) const
{
    const TGridNode *p = nodeOf(parent);
    if (row < 0 || size_t(row) >= p->Children.size() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column, p->Children[size_t(row)].get());
}

QModelIndex TTreeGridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    return indexOf(nodeOf(child)->Parent);
}

int TTreeGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(nodeOf(parent)->Children.size());
}

int TTreeGridModel::columnCount(const QModelIndex &) const { return std::max<int>(1, int(m_grid->m_columns.size())); }

QVariant TTreeGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    TGridNode *n = nodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        if (!m_grid->OnGetText)
            return {};
        try {
            return m_grid->OnGetText(n, index.column());
        } catch (...) {
            // Never from a paint: an unreadable cell is shown empty.
            return {};
        }
    case Qt::CheckStateRole:
        if (index.column() == 0 && n->CheckType != TCheckType::None && m_grid->m_checkVisible)
            return int(n->CheckState);
        return {};
    case Qt::BackgroundRole: {
        const int c = index.column();
        if (c < int(m_grid->m_columns.size()) && m_grid->m_columns[size_t(c)].Color.isValid())
            return m_grid->m_columns[size_t(c)].Color;
        return {};
    }
    default:
        return {};
    }
}

bool TTreeGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    TGridNode *n = nodeOf(index);
    if (role == Qt::CheckStateRole) {
        m_grid->SetCheckState(n, Qt::CheckState(value.toInt()));
        return true;
    }
    if (role == Qt::EditRole && m_grid->OnNewText) {
        const bool ok = GuardCall([&] { m_grid->OnNewText(n, index.column(), value.toString()); });
        if (ok)
            emit dataChanged(index, index);
        return ok;
    }
    return false;
}

QVariant TTreeGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= int(m_grid->m_columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_grid->m_columns[size_t(section)].Caption;
    return {};
}

Qt::ItemFlags TTreeGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    TGridNode *n = nodeOf(index);
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
    if (index.column() == 0 && n->CheckType != TCheckType::None && m_grid->m_checkVisible)
        f |= Qt::ItemIsUserCheckable;
    if (m_grid->OnEditing) {
        bool editable = false;
        try {
            editable = m_grid->OnEditing(n, index.column());
        } catch (...) {
            editable = false;
        }
        if (editable)
            f |= Qt::ItemIsEditable;
    }
    if (m_grid->OnDragAllowed)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

bool TTreeGridModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_grid->OnCanFetchMore)
        return false;
    try {
        return m_grid->OnCanFetchMore();
    } catch (...) {
        return false;
    }
}

void TTreeGridModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_grid->OnFetchMore)
        GuardCall(m_grid->OnFetchMore);
}

QStringList TTreeGridModel::mimeTypes() const { return {kMime}; }

QMimeData *TTreeGridModel::mimeData(const QModelIndexList &) const
{
    auto *m = new QMimeData;
    m->setData(kMime, QByteArray::number(quintptr(m_grid)));
    return m;
}

namespace {
TTreeGrid *sourceGrid(const QMimeData *data)
{
    if (!data || !data->hasFormat(kMime))
        return nullptr;
    auto *g = reinterpret_cast<TTreeGrid *>(quintptr(data->data(kMime).toULongLong()));
    return liveGrids().count(g) ? g : nullptr;
}
} // namespace

bool TTreeGridModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                     const QModelIndex &parent) const
{
    // A drop lands on a node; "between rows" (a row number under a parent)
    // is refused rather than taken as a drop on the parent.
    TTreeGrid *src = sourceGrid(data);
    if (!src || !m_grid->OnDragOver || row != -1)
        return false;
    try {
        return m_grid->OnDragOver(src, parent.isValid() ? nodeOf(parent) : nullptr);
    } catch (...) {
        return false;
    }
}

bool TTreeGridModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                  const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_grid->OnDragDrop)
        return false;
    TTreeGrid *src = sourceGrid(data);
    TGridNode *target = parent.isValid() ? nodeOf(parent) : nullptr;
    GuardCall([&] { m_grid->OnDragDrop(src, target); });
    // The owner moves what it has to; the view removes nothing itself.
    return false;
}

// ---- view -----------------------------------------------------------------------

TTreeGrid::TTreeGrid(QWidget *parent) : QTreeView(parent), m_root(std::make_unique<TGridNode>())
{
    liveGrids().insert(this);
    m_model = new TTreeGridModel(this);
    setModel(m_model);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    header()->setSectionsMovable(false);
    header()->setHighlightSections(true);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) {
        if (OnClick && i.isValid())
            GuardCall([&] { OnClick(m_model->nodeOf(i), i.column()); });
    });
}

TTreeGrid::~TTreeGrid() { liveGrids().erase(this); }

void TTreeGrid::SetColumns(std::vector<TGridColumn> columns)
{
    m_model->beginResetModel();
    m_columns = std::move(columns);
    m_model->endResetModel();
    for (size_t i = 0; i < m_columns.size(); ++i)
        header()->resizeSection(int(i), m_columns[i].Width);
}

void TTreeGrid::SetColumnColor(int column, const QColor &color)
{
    if (column < 0 || column >= int(m_columns.size()))
        return;
    m_columns[size_t(column)].Color = color;
    viewport()->update();
}

TGridNode *TTreeGrid::InsertBefore(TGridNode *parent, TGridNode *before, TCheckType checkType)
{
    TGridNode *p = parent ? parent : m_root.get();
    const int pos = before ? before->Index() : int(p->Children.size());
    m_model->beginInsertRows(m_model->indexOf(p), pos, pos);
    auto n = std::make_unique<TGridNode>();
    n->Parent = p;
    n->CheckType = checkType;
    TGridNode *raw = n.get();
    p->Children.insert(p->Children.begin() + pos, std::move(n));
    m_model->endInsertRows();
    return raw;
}

TGridNode *TTreeGrid::AddChild(TGridNode *parent, TCheckType checkType)
{
    return InsertBefore(parent, nullptr, checkType);
}

void TTreeGrid::DeleteNode(TGridNode *node)
{
    if (!node || node == m_root.get())
        return;
    TGridNode *p = node->Parent;
    const int pos = node->Index();
    m_model->beginRemoveRows(m_model->indexOf(p), pos, pos);
    p->Children.erase(p->Children.begin() + pos);
    m_model->endRemoveRows();
}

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

void TTreeGrid::SetFocusedNode(TGridNode *node, bool scrollToCenter)
{
    const QModelIndex i = m_model->indexOf(node, std::max(0, FocusedColumn()));
    setCurrentIndex(i);
    if (i.isValid() && scrollToCenter)
        scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void TTreeGrid::SetCheckState(TGridNode *node, Qt::CheckState state)
{
    if (!node || node->CheckType == TCheckType::None)
        return;
    if (node->CheckType == TCheckType::Radio) {
        if (state != Qt::Checked)
            return;  // a radio item is cleared by checking another one
        for (auto &s : node->Parent->Children)
            if (s.get() != node && s->CheckType == TCheckType::Radio && s->CheckState != Qt::Unchecked) {
                s->CheckState = Qt::Unchecked;
                RepaintNode(s.get());
            }
    }
    node->CheckState = state;
    RepaintNode(node);
    if (OnChecked)
        GuardCall([&] { OnChecked(node); });
}

void TTreeGrid::SetCheckVisible(bool visible)
{
    m_checkVisible = visible;
    viewport()->update();
}

void TTreeGrid::RepaintNode(const TGridNode *node)
{
    if (!node || node == m_root.get())
        return;
    emit m_model->dataChanged(m_model->indexOf(node, 0), m_model->indexOf(node, m_model->columnCount() - 1));
}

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

void TTreeGrid::keyPressEvent(QKeyEvent *e)
{
    bool handled = false;
    if (OnKeyDown)
        GuardCall([&] { handled = OnKeyDown(e); });
    if (handled)
        e->accept();
    else
        QTreeView::keyPressEvent(e);
}

void TTreeGrid::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (!OnDblClick) {
        QTreeView::mouseDoubleClickEvent(e);
        return;
    }
    const QModelIndex i = indexAt(e->position().toPoint());
    TGridNode *n = i.isValid() ? m_model->nodeOf(i) : nullptr;
    GuardCall([&] { OnDblClick(n); });
    e->accept();
}

void TTreeGrid::contextMenuEvent(QContextMenuEvent *e)
{
    if (!OnPopup) {
        QTreeView::contextMenuEvent(e);
        return;
    }
    const QModelIndex i = indexAt(e->pos());
    TGridNode *n = i.isValid() ? m_model->nodeOf(i) : nullptr;
    GuardCall([&] { OnPopup(n, e->globalPos()); });
    e->accept();
}

void TTreeGrid::startDrag(Qt::DropActions supportedActions)
{
    TGridNode *n = FocusedNode();
    bool allowed = n && OnDragAllowed;
    if (allowed)
        GuardCall([&] { allowed = OnDragAllowed(n); });
    if (!allowed)
        return;  // refused silently
    m_dragNode = n;
    QTreeView::startDrag(supportedActions);
    m_dragNode = nullptr;
}

TGridNode *TTreeGrid::dropTarget(const QPoint &pos) const
{
    const QModelIndex i = indexAt(pos);
    return i.isValid() && visualRect(i).contains(pos) ? m_model->nodeOf(i) : nullptr;
}

// The view would take a drop in the top or bottom margin of a row as a drop
// between rows, that is on the row's parent. Here a drop goes to the node
// under the pointer, or nowhere.
void TTreeGrid::dragMoveEvent(QDragMoveEvent *e)
{
    QTreeView::dragMoveEvent(e);  // scrolling and expanding while dragging
    TGridNode *target = dropTarget(e->position().toPoint());
    const QModelIndex i = target ? m_model->indexOf(target) : QModelIndex();
    if (target && m_model->canDropMimeData(e->mimeData(), e->dropAction(), -1, -1, i))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TTreeGrid::dropEvent(QDropEvent *e)
{
    TGridNode *target = dropTarget(e->position().toPoint());
    if (target)
        m_model->dropMimeData(e->mimeData(), e->dropAction(), -1, -1, m_model->indexOf(target));
    // Not accepted: the owner moves what it has to, the source grid
    // removes nothing.
    e->ignore();
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void TTreeGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    if (OnFocusChanged) {
        TGridNode *n = current.isValid() ? m_model->nodeOf(current) : nullptr;
        GuardCall([&] { OnFocusChanged(n, current.isValid() ? current.column() : -1); });
    }
}
