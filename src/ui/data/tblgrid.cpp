/*
 * Shows rows of variant values in a table view through a model that holds the rows, the column
 * descriptions and, while boxes are shown, a tick state per row. The grid owns the model and
 * supplies its callbacks: editing, typed text and paging are asked of the On... handlers, each run
 * through GuardCall, and keys, double clicks, drags and focus changes reach further handlers
 * before the view's own behaviour. Fetching more rows waits until after the event at hand, whether
 * the view asks or the scroll bar nears the end. A totals strip paints a count and column sums
 * lined up with the header.
 */
#include "tblgrid.h"

#include "ui/widgets/guard.h"
#include "ui/widgets/treegrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

// The key, integer and three decimal types count as numbers, and numbers are right aligned.
bool isNumber(TFldType t) { return t == ftPK || t == ftInt || t == ftNum182 || t == ftNum183 || t == ftNum184; }

}  // namespace

// ---- model -----------------------------------------------------------------------

TTblModel::TTblModel(TTblGrid *AGrid) : QAbstractTableModel(AGrid), m_grid(AGrid) {}

// Announces the rows the store holds beyond m_count. With 120 stored and 100 shown, rows 100 to
// 119 are inserted and, while boxes are shown, get 20 unticked states. A store no longer than
// m_count changes nothing.
void TTblModel::RowsAppended()
{
    const int n = m_rows.Count();
    if (n <= m_count)
        return;
    beginInsertRows({}, m_count, n - 1);
    m_count = n;
    // Tick states are kept only while boxes are shown; a shorter m_checks reads as unticked in
    // CheckState and is padded by SetCheckState.
    if (m_grid->m_checkVisible)
        m_checks.resize(size_t(n), quint8(Qt::Unchecked));
    endInsertRows();
}

void TTblModel::InsertRow(int AIndex, const VariantList &ARow)
{
    beginInsertRows({}, AIndex, AIndex);
    m_rows.Insert(AIndex, ARow);
    ++m_count;
    if (m_grid->m_checkVisible)
        m_checks.insert(m_checks.begin() + AIndex, quint8(Qt::Unchecked));
    endInsertRows();
}

void TTblModel::ReplaceRow(int AIndex, const VariantList &ARow)
{
    m_rows.Replace(AIndex, ARow);
    // The whole row is announced so that every cell repaints; max keeps the last column at 0 when
    // there are no columns.
    emit dataChanged(index(AIndex, 0), index(AIndex, std::max(0, columnCount() - 1)));
}

void TTblModel::SetValue(int ARow, int AColumn, const Variant &AValue)
{
    m_rows.SetValue(ARow, AColumn, AValue);
    emit dataChanged(index(ARow, 0), index(ARow, std::max(0, columnCount() - 1)));
}

void TTblModel::RemoveRow(int AIndex)
{
    beginRemoveRows({}, AIndex, AIndex);
    m_rows.Remove(AIndex);
    --m_count;
    // A row may have no stored tick state, so a state is erased only when one is present.
    if (size_t(AIndex) < m_checks.size())
        m_checks.erase(m_checks.begin() + AIndex);
    endRemoveRows();
}

void TTblModel::Clear()
{
    beginResetModel();
    m_rows.Clear();
    m_count = 0;
    m_checks.clear();
    // shrink_to_fit also frees the storage left by a large list of states.
    m_checks.shrink_to_fit();
    endResetModel();
}

void TTblModel::SetColumns(std::vector<TTblColumn> AColumns)
{
    // A reset, since views must drop every index when the columns change.
    beginResetModel();
    m_columns = std::move(AColumns);
    endResetModel();
}

QString TTblModel::Text(int ARow, int AColumn) const
{
    if (AColumn < 0 || AColumn >= int(m_columns.size()) || ARow < 0 || ARow >= m_count)
        return {};
    const TTblColumn &c = m_columns[size_t(AColumn)];
    // ColNum is the column's place in the stored row; a negative one has no data and reads empty.
    if (c.ColNum < 0)
        return {};
    return ValueText(c, m_rows.Value(ARow, c.ColNum));
}

bool TTblModel::AlignRight(const TTblColumn &AColumn) { return isNumber(AColumn.Type); }

QString TTblModel::ValueText(const TTblColumn &c, const Variant &v)
{
    // Null or empty shows nothing, whatever the type; a Boolean shows "да" for 1 or true and
    // nothing otherwise.
    if (v.isEmptyOrNull())
        return {};
    if (c.Type == ftBoolean)
        return (v == Variant(1) || (v.type() == Variant::Type::Bool && v.boolValue())) ? QStringLiteral("да")
                                                                                       : QString();
    // Amounts with all their decimals and in groups, so that a column of
    // them reads at a glance and lines up at the decimal separator.
    if (const int digits = DecimalsOf(c.Type); digits >= 0 && v.isNumeric())
        return v.toDecimal().toDisplayString(digits);
    return v.toString();
}

QString TTblModel::EditText(int ARow, int AColumn) const
{
    if (AColumn < 0 || AColumn >= int(m_columns.size()) || ARow < 0 || ARow >= m_count)
        return {};
    const TTblColumn &c = m_columns[size_t(AColumn)];
    if (c.ColNum < 0 || c.Type == ftBoolean)
        return Text(ARow, AColumn);
    // The raw value without grouping, so the editor starts from text that can be typed back;
    // Booleans and columns without data use the display text.
    return m_rows.Value(ARow, c.ColNum).toString();
}

Qt::CheckState TTblModel::CheckState(int ARow) const
{
    // Rows with no stored state read as unticked; a negative row becomes a huge size_t and reads
    // as unticked too.
    return size_t(ARow) < m_checks.size() ? Qt::CheckState(m_checks[size_t(ARow)]) : Qt::Unchecked;
}

void TTblModel::SetCheckState(int ARow, Qt::CheckState AState)
{
    if (ARow < 0 || ARow >= m_count)
        return;
    // States are padded to the row count first, so a tick can be set even when none were kept.
    if (m_checks.size() < size_t(m_count))
        m_checks.resize(size_t(m_count), quint8(Qt::Unchecked));
    m_checks[size_t(ARow)] = quint8(AState);
    // Only the first cell and the check role are announced.
    emit dataChanged(index(ARow, 0), index(ARow, 0), {Qt::CheckStateRole});
}

// A flat table: a valid parent has no rows or columns.
int TTblModel::rowCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : m_count; }

int TTblModel::columnCount(const QModelIndex &AParent) const { return AParent.isValid() ? 0 : int(m_columns.size()); }

QVariant TTblModel::data(const QModelIndex &AIndex, int ARole) const
{
    // Rows are bounded by m_count, not by the store, which can already hold rows that have not
    // been announced.
    if (!AIndex.isValid() || AIndex.row() >= m_count)
        return {};
    const TTblColumn &c = m_columns[size_t(AIndex.column())];
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        try {
            return ARole == Qt::EditRole ? EditText(AIndex.row(), AIndex.column())
                                         : Text(AIndex.row(), AIndex.column());
        } catch (...) {
            // Never from a paint: an unreadable cell is shown empty.
            return {};
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment((isNumber(c.Type) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    case Qt::CheckStateRole:
        // Only the first column carries a box, and only while boxes are shown.
        if (AIndex.column() == 0 && m_grid->m_checkVisible)
            return int(CheckState(AIndex.row()));
        return {};
    case Qt::BackgroundRole:
        // A colour set by SetColumnColor fills every cell of the column.
        if (c.Color.isValid())
            return c.Color;
        return {};
    default: return {};
    }
}

bool TTblModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!AIndex.isValid() || AIndex.row() >= m_count)
        return false;
    // A tick from the box is stored without asking any handler.
    if (ARole == Qt::CheckStateRole) {
        SetCheckState(AIndex.row(), Qt::CheckState(AValue.toInt()));
        return true;
    }
    // Typed text goes to OnNewText, and the cell is announced and the edit accepted only when
    // GuardCall reports it done. Without a handler every edit is refused.
    if (ARole == Qt::EditRole && m_grid->OnNewText) {
        bool done = GuardCall([&] { m_grid->OnNewText(AIndex.row(), AIndex.column(), AValue.toString()); });
        if (done)
            emit dataChanged(AIndex, AIndex);
        return done;
    }
    return false;
}

QVariant TTblModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole && ASection >= 0 && ASection < int(m_columns.size()))
        return m_columns[size_t(ASection)].Caption;
    return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
}

Qt::ItemFlags TTblModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (AIndex.column() == 0 && m_grid->m_checkVisible)
        f |= Qt::ItemIsUserCheckable;
    bool editable = false;
    // A cell is editable only when OnEditing returns true for it; without the handler no cell is.
    if (m_grid->OnEditing)
        GuardCall([&] { editable = m_grid->OnEditing(AIndex.row(), AIndex.column()); });
    if (editable)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TTblModel::canFetchMore(const QModelIndex &AParent) const
{
    // Without OnCanFetchMore the model never asks for more rows.
    if (AParent.isValid() || !m_grid->OnCanFetchMore)
        return false;
    bool more = false;
    GuardCall([&] { more = m_grid->OnCanFetchMore(); });
    return more;
}

void TTblModel::fetchMore(const QModelIndex &AParent)
{
    // Asked for from inside the handlers of an insertion (views, Qt's
    // model checker): the rows come after the event at hand, once.
    if (AParent.isValid() || !m_grid->OnFetchMore || m_fetchPending)
        return;
    // The flag holds until the queued call runs, so several requests before then give one fetch.
    // It is cleared before OnFetchMore so that the fetch's own insertions may ask again.
    m_fetchPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_fetchPending = false;
            GuardCall([&] { m_grid->OnFetchMore(); });
        },
        Qt::QueuedConnection);
}

QStringList TTblModel::mimeTypes() const { return DragMimeTypes(); }

QMimeData *TTblModel::mimeData(const QModelIndexList &) const { return NewDragMime(m_grid); }

// ---- view ------------------------------------------------------------------------

TTblGrid::TTblGrid(QWidget *AParent) : QTableView(AParent), m_model(new TTblModel(this))
{
    // Paired with the false call in the destructor.
    SetDragSourceAlive(this, true);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Double click is left out of the triggers because it goes to OnDblClick instead of starting
    // an edit.
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::MoveAction);
    setWordWrap(false);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    // Rows of one height: the view places them without asking each.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionsClickable(true);
    // The indicator shows only after ShowSortIndicator; a click is handed to OnHeaderClick, and
    // the view sorts nothing itself.
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int AColumn) {
        if (OnHeaderClick)
            GuardCall([&] { OnHeaderClick(AColumn); });
    });
    // After the event at hand: the range changes while rows are being
    // inserted, and a fetch then would insert inside that insertion.
    auto later = [this] {
        // Only one queued fetchAhead at a time, however many scroll signals arrive first.
        if (m_fetchAheadPending)
            return;
        m_fetchAheadPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_fetchAheadPending = false;
                fetchAhead();
            },
            Qt::QueuedConnection);
    };
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, later);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, later);
}

TTblGrid::~TTblGrid() { SetDragSourceAlive(this, false); }

// For example, with maximum 1000 and page step 200, any scroll value from 800 up asks the model
// for more.
void TTblGrid::fetchAhead()
{
    QScrollBar *sb = verticalScrollBar();
    // Within a page of the end while more can come: fetch now, so that the
    // thumb leaves the bottom before the user reaches it.
    if (sb->value() >= sb->maximum() - sb->pageStep() && m_model->canFetchMore({}))
        m_model->fetchMore({});
}

// The date measured has a two-digit day and month, and 16 pixels of margin are added to its width.
void TTblGrid::SetColumns(std::vector<TTblColumn> AColumns)
{
    // A date column is never narrower than a whole date in this font.
    const int dateWidth = fontMetrics().horizontalAdvance(DateToStr(DateTimeValue::fromDate(QDate(2000, 12, 28)))) + 16;
    std::vector<int> widths;
    for (const TTblColumn &c : AColumns)
        widths.push_back(c.Type == ftDate ? std::max(c.Width, dateWidth) : c.Width);
    // Widths are taken before the columns move into the model and applied after, since the model's
    // reset rebuilds the header sections.
    m_model->SetColumns(std::move(AColumns));
    for (size_t i = 0; i < widths.size(); ++i)
        horizontalHeader()->resizeSection(int(i), widths[i]);
}

void TTblGrid::ShowSortIndicator(int AColumn, bool ADescending)
{
    // A negative column hides the indicator.
    horizontalHeader()->setSortIndicatorShown(AColumn >= 0);
    horizontalHeader()->setSortIndicator(AColumn, ADescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TTblGrid::SetColumnColor(int AColumn, const QColor &AColor)
{
    if (AColumn < 0 || AColumn >= int(m_model->Columns().size()))
        return;
    m_model->Columns()[size_t(AColumn)].Color = AColor;
    viewport()->update();
}

int TTblGrid::FocusedRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

void TTblGrid::SetFocusedRow(int ARow, bool AScrollToCenter)
{
    // A row out of range clears the current cell; otherwise the current column is kept.
    if (ARow < 0 || ARow >= RowCount()) {
        setCurrentIndex({});
        return;
    }
    const QModelIndex i = m_model->index(ARow, std::max(0, currentIndex().column()));
    setCurrentIndex(i);
    if (AScrollToCenter)
        scrollTo(i, QAbstractItemView::PositionAtCenter);
}

void TTblGrid::SetCheckVisible(bool AVisible)
{
    // Sets only the flag and repaints; tick states are sized later by RowsAppended, InsertRow or
    // SetCheckState.
    m_checkVisible = AVisible;
    viewport()->update();
}

void TTblGrid::RepaintRow(int ARow)
{
    if (ARow >= 0 && ARow < RowCount())
        emit m_model->dataChanged(m_model->index(ARow, 0),
                                  m_model->index(ARow, std::max(0, m_model->columnCount() - 1)));
}

void TTblGrid::keyPressEvent(QKeyEvent *AEvent)
{
    bool handled = false;
    if (OnKeyDown)
        GuardCall([&] { handled = OnKeyDown(AEvent); });
    if (handled)
        return;
    // Enter does what a double click does (opens the row's card, or picks
    // the row in a picker) unless a cell is being edited.
    const bool enter = AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter;
    // Enter alone, or from the keypad, calls OnDblClick with the current row unless a cell is
    // being edited; with other modifiers it goes to the view.
    if (enter && (AEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && OnDblClick && !IsEditing()
        && currentIndex().isValid()) {
        const int row = currentIndex().row();
        GuardCall([&] { OnDblClick(row); });
        return;
    }
    QTableView::keyPressEvent(AEvent);
}

void TTblGrid::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // A double click on a cell makes it current before OnDblClick runs; elsewhere, or without the
    // handler, the view's default applies.
    const QModelIndex i = indexAt(AEvent->position().toPoint());
    if (i.isValid() && OnDblClick) {
        setCurrentIndex(i);
        GuardCall([&] { OnDblClick(i.row()); });
        return;
    }
    QTableView::mouseDoubleClickEvent(AEvent);
}

void TTblGrid::startDrag(Qt::DropActions ASupportedActions)
{
    const int row = FocusedRow();
    // Only the focused row is dragged, and only when OnDragAllowed agrees; without the handler
    // nothing is dragged.
    bool allowed = row >= 0 && OnDragAllowed;
    if (allowed)
        GuardCall([&] { allowed = OnDragAllowed(row); });
    if (!allowed)
        return;  // refused silently
    QTableView::startDrag(ASupportedActions);
}

void TTblGrid::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    // The base call runs first, so the view has moved before the handler hears of it; -1 means
    // there is no current row.
    QTableView::currentChanged(ACurrent, APrevious);
    if (OnFocusChanged)
        GuardCall([&] { OnFocusChanged(ACurrent.isValid() ? ACurrent.row() : -1); });
}

// ---- totals ----------------------------------------------------------------------

TTblTotals::TTblTotals(TTblGrid *AGrid, QWidget *AParent) : QWidget(AParent), m_grid(AGrid)
{
    setObjectName(QStringLiteral("totals"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    QHeaderView *h = AGrid->horizontalHeader();
    // Repaints follow every change of section size, order or place and each horizontal scroll, so
    // the sums stay under their columns.
    connect(h, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(h, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
    connect(AGrid->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void TTblTotals::SetTexts(const QString &ACount, std::vector<QString> AColumns)
{
    m_count = ACount;
    m_columns = std::move(AColumns);
    // Whole figures, whatever the widths of the columns.
    QStringList tip{m_count};
    const auto &cols = m_grid->Model()->Columns();
    for (size_t i = 0; i < m_columns.size() && i < cols.size(); ++i)
        if (!m_columns[i].isEmpty())
            tip << cols[i].Caption + QStringLiteral(": ") + m_columns[i];
    // An empty count leaves the strip without a tooltip, even when sums are set.
    setToolTip(m_count.isEmpty() ? QString() : tip.join(QLatin1Char('\n')));
    update();
}

QString TTblTotals::ColumnText(int AColumn) const
{
    // Columns past the texts given read empty, so painting skips them.
    return AColumn >= 0 && size_t(AColumn) < m_columns.size() ? m_columns[size_t(AColumn)] : QString();
}

QSize TTblTotals::sizeHint() const { return {100, fontMetrics().height() + 8}; }

void TTblTotals::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    const QFontMetrics fm(bold);
    QHeaderView *h = m_grid->horizontalHeader();
    // The grid's cells start inside its frame.
    const int x0 = m_grid->geometry().x() - geometry().x() + m_grid->viewport()->geometry().x();
    const int pad = 4;
    // The count at the left; each sum ends at its column's right edge and
    // may reach left over empty space, never over the text before it.
    int used = x0 + pad;
    if (!m_count.isEmpty()) {
        // The count may run up to the right end of the first visible column, in screen order, that
        // has a sum, and is cut at its right past that point; with no sums it may reach the
        // strip's width.
        int firstSum = width();
        for (int v = 0; v < h->count(); ++v)
            if (const int col = h->logicalIndex(v); !ColumnText(col).isEmpty() && !h->isSectionHidden(col)) {
                firstSum = x0 + h->sectionViewportPosition(col) + h->sectionSize(col) - pad;
                break;
            }
        const QString count = fm.elidedText(m_count, Qt::ElideRight, std::max(0, firstSum - used - pad));
        p.drawText(QRect(used, 0, fm.horizontalAdvance(count) + 2, height()), Qt::AlignLeft | Qt::AlignVCenter, count);
        used += fm.horizontalAdvance(count) + 2 * pad;
    }
    for (int v = 0; v < h->count(); ++v) {
        // Columns are walked in screen order, so each sum's left limit is the text painted before
        // it.
        const int col = h->logicalIndex(v);
        const QString text = ColumnText(col);
        if (text.isEmpty() || h->isSectionHidden(col))
            continue;
        const int right = x0 + h->sectionViewportPosition(col) + h->sectionSize(col) - pad;
        // (a pixel or two to spare: widths are measured in fractions)
        const int left = std::max(used, right - fm.horizontalAdvance(text) - 2);
        const QString shown = fm.elidedText(text, Qt::ElideLeft, std::max(0, right - left));
        p.drawText(QRect(left, 0, std::max(0, right - left), height()), Qt::AlignRight | Qt::AlignVCenter, shown);
        // The next text starts at least two pads after this column's right edge.
        used = std::max(used, right + 2 * pad);
    }
}
