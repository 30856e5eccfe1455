#pragma once

// The grid of a table window: one item model over the window's packed rows
// (each row kept once, a row found by its number) and a table view. Rows
// come from the owner in batches; the model only shows what it holds.

#include "db/refcodes.h"
#include "db/rowstore.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QTableView>

#include <functional>
#include <vector>

class TTblGrid;

// One column: caption, width, the select's column it shows and how.
struct TTblColumn {
    QString Caption;
    int Width = 100;
    int ColNum = -1;
    TFldType Type = ftNone;
    bool Editable = false;
    QColor Color;               // invalid: the window colour
    const void *Tag = nullptr;  // what the owner keeps with the column
};

class TTblModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTblModel(TTblGrid *AGrid);

    TRowStore &Rows() { return m_rows; }
    const TRowStore &Rows() const { return m_rows; }

    // After rows were appended to the store: the views learn of them.
    void RowsAppended();
    void InsertRow(int AIndex, const VariantList &ARow);
    void ReplaceRow(int AIndex, const VariantList &ARow);
    void SetValue(int ARow, int AColumn, const Variant &AValue);
    void RemoveRow(int AIndex);
    void Clear();
    void SetColumns(std::vector<TTblColumn> AColumns);
    const std::vector<TTblColumn> &Columns() const { return m_columns; }
    std::vector<TTblColumn> &Columns() { return m_columns; }

    // The text a cell shows, and the one an in-place editor starts with
    // (numbers as typed: no groups, no padding).
    QString Text(int ARow, int AColumn) const;
    // The text of AValue in column AColumn as a cell shows it.
    static QString ValueText(const TTblColumn &AColumn, const Variant &AValue);
    // Numbers are right-aligned.
    static bool AlignRight(const TTblColumn &AColumn);
    QString EditText(int ARow, int AColumn) const;

    Qt::CheckState CheckState(int ARow) const;
    void SetCheckState(int ARow, Qt::CheckState AState);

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
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
    TTblGrid *m_grid;
    TRowStore m_rows;
    int m_count = 0;  // rows the views know of
    std::vector<TTblColumn> m_columns;
    // One byte a row, only while check boxes show.
    std::vector<quint8> m_checks;
    bool m_fetchPending = false;
};

// The strip under a grid with the totals asked for: the number of rows at
// the left, each sum under its column, right-aligned like the column,
// following the columns' widths, order and horizontal scrolling.
class TTblTotals : public QWidget {
    Q_OBJECT
public:
    TTblTotals(TTblGrid *AGrid, QWidget *AParent);

    // ACount at the left; AColumns by the grid's (logical) column, empty
    // texts for columns without a total.
    void SetTexts(const QString &ACount, std::vector<QString> AColumns);
    QString CountText() const { return m_count; }
    QString ColumnText(int AColumn) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TTblGrid *m_grid;
    QString m_count;
    std::vector<QString> m_columns;
};

class TTblGrid : public QTableView {
    Q_OBJECT
public:
    explicit TTblGrid(QWidget *AParent = nullptr);
    ~TTblGrid() override;

    TTblModel *Model() const { return m_model; }
    void SetColumns(std::vector<TTblColumn> AColumns);
    void SetColumnColor(int AColumn, const QColor &AColor);
    int RowCount() const { return m_model->rowCount(); }

    // The focused row, -1 when none.
    int FocusedRow() const;
    void SetFocusedRow(int ARow, bool AScrollToCenter = true);
    void SetCheckVisible(bool AVisible);
    bool CheckVisible() const { return m_checkVisible; }
    void RepaintRow(int ARow);
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

    // Events, assigned by the owner.
    std::function<void(int row)> OnFocusChanged;
    std::function<bool(int row, int column)> OnEditing;
    std::function<void(int row, int column, const QString &text)> OnNewText;
    std::function<bool()> OnCanFetchMore;
    std::function<void()> OnFetchMore;
    std::function<bool(int row)> OnDragAllowed;
    std::function<bool(QKeyEvent *)> OnKeyDown;  // true: handled
    std::function<void(int row)> OnDblClick;
    std::function<void(int column)> OnHeaderClick;
    // The arrow on a sorted column's header; -1: none.
    void ShowSortIndicator(int AColumn, bool ADescending);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;
    void startDrag(Qt::DropActions ASupportedActions) override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;

private:
    friend class TTblModel;
    // More rows while the view nears their end, so that the scroll bar
    // never sits at the bottom while more can come.
    void fetchAhead();
    TTblModel *m_model;
    bool m_checkVisible = false;
    bool m_fetchAheadPending = false;
};
