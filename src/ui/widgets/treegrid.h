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

class QMimeData;
class TTreeGrid;

// Rows dragged onto a grid carry the widget they come from; a drop trusts
// only a source that is alive (grids register themselves, other views of
// rows do the same).
void SetDragSourceAlive(const QWidget *ASource, bool AAlive);
QMimeData *NewDragMime(const QWidget *ASource);
QStringList DragMimeTypes();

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
    explicit TTreeGridModel(TTreeGrid *AGrid);

    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole) override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    bool canFetchMore(const QModelIndex &AParent) const override;
    void fetchMore(const QModelIndex &AParent) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &AIndexes) const override;
    bool canDropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                         const QModelIndex &AParent) const override;
    bool dropMimeData(const QMimeData *AData, Qt::DropAction AAction, int ARow, int AColumn,
                      const QModelIndex &AParent) override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

    QModelIndex indexOf(const TGridNode *ANode, int AColumn = 0) const;
    TGridNode *nodeOf(const QModelIndex &AIndex) const;

private:
    friend class TTreeGrid;
    TTreeGrid *m_grid;
};

class TTreeGrid : public QTreeView {
    Q_OBJECT
public:
    explicit TTreeGrid(QWidget *AParent = nullptr);
    ~TTreeGrid() override;

    // Columns.
    void SetColumns(std::vector<TGridColumn> AColumns);
    const std::vector<TGridColumn> &Columns() const { return m_columns; }
    void SetColumnColor(int AColumn, const QColor &AColor);

    // Nodes.
    TGridNode *Root() const { return m_root.get(); }
    TGridNode *AddChild(TGridNode *AParent, TCheckType ACheckType = TCheckType::None);
    // Inserts a top-level or child node before ABefore (at the end when null).
    TGridNode *InsertBefore(TGridNode *AParent, TGridNode *ABefore, TCheckType ACheckType = TCheckType::None);
    void DeleteNode(TGridNode *ANode);
    void Clear();
    int TopCount() const { return int(m_root->Children.size()); }
    TGridNode *TopNode(int AIndex) const { return m_root->Children[size_t(AIndex)].get(); }

    TGridNode *FocusedNode() const;
    void SetFocusedNode(TGridNode *ANode, bool AScrollToCenter = true);
    int FocusedColumn() const;
    void SetCheckState(TGridNode *ANode, Qt::CheckState AState);
    void SetCheckVisible(bool AVisible);
    bool CheckVisible() const { return m_checkVisible; }
    void RepaintNode(const TGridNode *ANode);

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
    std::function<bool(QWidget *source, TGridNode *target)> OnDragOver;
    std::function<void(QWidget *source, TGridNode *target)> OnDragDrop;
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
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void contextMenuEvent(QContextMenuEvent *AEvent) override;
    void startDrag(Qt::DropActions ASupportedActions) override;
    void dragMoveEvent(QDragMoveEvent *AEvent) override;
    void dropEvent(QDropEvent *AEvent) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;

private:
    friend class TTreeGridModel;
    // The node whose row is under APos (viewport coordinates), or null.
    TGridNode *dropTarget(const QPoint &APos) const;
    std::vector<TGridColumn> m_columns;
    std::unique_ptr<TGridNode> m_root;
    TTreeGridModel *m_model;
    bool m_checkVisible = true;
    int m_updateDepth = 0;
    TGridNode *m_dragNode = nullptr;
};
