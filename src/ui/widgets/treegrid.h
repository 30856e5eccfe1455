#pragma once

// A tree-grid: a tree of nodes shown in columns, filled on demand. Nodes
// carry no cell data of their own; their texts come from OnGetText. Nodes
// may have a check box or a radio item, cells may be edited in place where
// OnEditing allows, rows may be dragged between grids, and a popup menu is
// asked for at a node. Top-level rows can be fetched lazily: while
// OnFetchMore is set and says there is more, the grid asks for one more row
// each time the last one comes into view.

#include <QAbstractItemModel>
#include <QColor>
#include <QTreeView>

#include <functional>
#include <memory>
#include <vector>

class TTreeGrid;

enum class TCheckType { None, CheckBox, Radio };

// One node of the grid.
class TGridNode {
public:
    TGridNode *Parent = nullptr;
    std::vector<std::unique_ptr<TGridNode>> Children;
    TCheckType CheckType = TCheckType::None;
    Qt::CheckState CheckState = Qt::Unchecked;
    // What the owner keeps with the node (an object reference, a key).
    void *Data = nullptr;
    int Tag = 0;

    int Index() const;  // position among its siblings
};

// One column: caption, width, a tag for the owner, a background colour.
struct TGridColumn {
    QString Caption;
    int Width = 100;
    void *Tag = nullptr;
    QColor Color;  // invalid: the window colour
};

class TTreeGridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit TTreeGridModel(TTreeGrid *grid);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    QModelIndex indexOf(const TGridNode *node, int column = 0) const;
    TGridNode *nodeOf(const QModelIndex &index) const;

private:
    friend class TTreeGrid;
    TTreeGrid *m_grid;
};

class TTreeGrid : public QTreeView {
    Q_OBJECT
public:
    explicit TTreeGrid(QWidget *parent = nullptr);
    ~TTreeGrid() override;

    // Columns.
    void SetColumns(std::vector<TGridColumn> columns);
    const std::vector<TGridColumn> &Columns() const { return m_columns; }
    void SetColumnColor(int column, const QColor &color);

    // Nodes.
    TGridNode *Root() const { return m_root.get(); }
    TGridNode *AddChild(TGridNode *parent, TCheckType checkType = TCheckType::None);
    // Inserts a top-level or child node before BEFORE (at the end when null).
    TGridNode *InsertBefore(TGridNode *parent, TGridNode *before, TCheckType checkType = TCheckType::None);
    void DeleteNode(TGridNode *node);
    void Clear();
    int TopCount() const { return int(m_root->Children.size()); }
    TGridNode *TopNode(int i) const { return m_root->Children[size_t(i)].get(); }

    TGridNode *FocusedNode() const;
    void SetFocusedNode(TGridNode *node, bool scrollToCenter = true);
    int FocusedColumn() const;
    void SetCheckState(TGridNode *node, Qt::CheckState state);
    void SetCheckVisible(bool visible);
    bool CheckVisible() const { return m_checkVisible; }
    void RepaintNode(const TGridNode *node);

    // Collects changes of many nodes into one repaint.
    void BeginUpdate();
    void EndUpdate();

    // Events, assigned by the owner.
    std::function<QString(TGridNode *, int column)> OnGetText;
    std::function<void(TGridNode *, int column)> OnFocusChanged;
    std::function<bool(TGridNode *, int column)> OnEditing;
    std::function<void(TGridNode *, int column, const QString &text)> OnNewText;
    std::function<void(TGridNode *)> OnChecked;
    // Lazy rows: true while more can be fetched; fetching appends rows.
    std::function<bool()> OnCanFetchMore;
    std::function<void()> OnFetchMore;
    // Drag and drop: may NODE be dragged; may the node dragged from SOURCE
    // be dropped on TARGET; the drop itself.
    std::function<bool(TGridNode *)> OnDragAllowed;
    std::function<bool(TTreeGrid *source, TGridNode *target)> OnDragOver;
    std::function<void(TTreeGrid *source, TGridNode *target)> OnDragDrop;
    // Right click: the node under the mouse (may be null) and where.
    std::function<void(TGridNode *, const QPoint &globalPos)> OnPopup;
    std::function<bool(QKeyEvent *)> OnKeyDown;  // true: handled
    std::function<void(TGridNode *)> OnDblClick;
    std::function<void(TGridNode *, int column)> OnClick;

    TTreeGridModel *Model() const { return m_model; }
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // The node being dragged out of this grid, while a drag runs.
    TGridNode *DragNode() const { return m_dragNode; }

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class TTreeGridModel;
    // The node whose row is under POS (viewport coordinates), or null.
    TGridNode *dropTarget(const QPoint &pos) const;
    std::vector<TGridColumn> m_columns;
    std::unique_ptr<TGridNode> m_root;
    TTreeGridModel *m_model;
    bool m_checkVisible = true;
    int m_updateDepth = 0;
    TGridNode *m_dragNode = nullptr;
};
