/*
 * Shows the rows of one object's table layout in a grid, with a tool bar, a search box and an
 * optional totals strip, and carries out adding, editing, deleting, exporting and printing for
 * them. The constructor builds the widgets and wires the grid's callbacks back to this class. An
 * Init call loads the layout, and AfterInit points the key and parent filters at their fields,
 * builds the columns and restores the user's saved arrangement. Open builds the select, refresh
 * and delete SQL from the layout, the filters, the sort and the search, runs the select and
 * fetches a first batch; the grid then pulls more rows as it scrolls. m_columns, the leaf nodes of
 * the layout tree, is indexed by logical grid column, and m_opened gates everything that reads the
 * cursor.
 */
#include "wintbl.h"

#include <optional>

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "data/export.h"
#include "data/grouprecs.h"
#include "data/tree.h"
#include "db/dbguard.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "sql/filter.h"
#include "sql/tsql.h"
#include "tblgrid.h"
#include "ui/widgets/desksettings.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "ui/widgets/printdoc.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "winatr.h"
#include "wincard.h"
#include "windata.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// Default pixel width of a new column by its field type; formula, text and any other type get 150.
int columnWidth(TFldType t)
{
    switch (t) {
    case ftPK:
    case ftInt:
    case ftBoolean: return 50;
    case ftNum182:
    case ftNum183:
    case ftNum184: return 100;
    case ftDate: return 70;
    default: return 150;
    }
}

// Rows fetched at a time as the grid scrolls: more than a screen, so that
// the scroll bar does not sit at the bottom while more can come.
constexpr int kFetchBatch = 256;

// Maps a column to its export format by field type, starting from text with 2 decimals; a column
// without a field counts as ftNone and stays text.
TExportColumn exportColumn(const TTblTree &AColumn)
{
    TExportColumn c{AColumn.LongCapt, TExportKind::Text, 2};
    switch (AColumn.Fld() ? AColumn.Fld()->FldType() : ftNone) {
    case ftPK:
    case ftInt: c.Kind = TExportKind::Integer; break;
    case ftNum182: c.Kind = TExportKind::Decimal; break;
    case ftNum183:
        c.Kind = TExportKind::Decimal;
        c.Decimals = 3;
        break;
    case ftNum184:
        c.Kind = TExportKind::Decimal;
        c.Decimals = 4;
        break;
    case ftDate: c.Kind = TExportKind::Date; break;
    case ftBoolean: c.Kind = TExportKind::Boolean; break;
    default: break;
    }
    return c;
}

// The search box takes Escape while it holds text (to clear it) rather than
// the window's shortcut.
class TSearchKeys : public QObject {
public:
    // Parented to the search box, so the filter is deleted with it.
    explicit TSearchKeys(QLineEdit *AEdit, std::function<void()> AToGrid)
        : QObject(AEdit), m_edit(AEdit), m_toGrid(std::move(AToGrid))
    {}
    // Escape with text present is accepted at ShortcutOverride, so no window shortcut takes it,
    // and then clears the box on the KeyPress that follows. Down and Return both move focus to the
    // grid, but only Down is consumed; Return passes on, so returnPressed still fires and runs the
    // search at once.
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        if (AEvent->type() != QEvent::ShortcutOverride && AEvent->type() != QEvent::KeyPress)
            return false;
        auto *k = static_cast<QKeyEvent *>(AEvent);
        if (k->key() == Qt::Key_Escape && !m_edit->text().isEmpty()) {
            if (AEvent->type() == QEvent::ShortcutOverride)
                AEvent->accept();
            else
                m_edit->clear();
            return AEvent->type() == QEvent::KeyPress;
        }
        if (AEvent->type() == QEvent::KeyPress && (k->key() == Qt::Key_Down || k->key() == Qt::Key_Return)) {
            m_toGrid();
            return k->key() == Qt::Key_Down;
        }
        return false;
    }

private:
    QLineEdit *m_edit;
    std::function<void()> m_toGrid;
};

}  // namespace

// The panel goes under AParent if there is one, otherwise under AOwner, and joins AParent's layout
// only when that has one.
TWinTbl::TWinTbl(QWidget *AOwner, QWidget *AParent) : Owner(AOwner)
{
    Panel = new QWidget(AParent ? AParent : AOwner);
    auto *lay = new QVBoxLayout(Panel);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(Panel);
    // Three statements: the select cursor the grid reads, a one-row select by key for refreshing a
    // row, and a delete command by key.
    IBSQLSelect.reset(DB->CreateIBSQLS());
    IBSQLRefresh.reset(DB->CreateIBSQLS());
    IBSQLDelete.reset(DB->CreateIBSQLC());
    WinToolBar = std::make_unique<TWinToolBar>(Panel, Panel);
    WinToolBar->AddBtn(TBtnType::Add, QStringLiteral("Добавить"), [this] { BtnAddClick(); });
    WinToolBar->AddBtn(TBtnType::Edit, QStringLiteral("Изменить"), [this] { BtnEditClick(); });
    WinToolBar->AddBtn(TBtnType::Del, QStringLiteral("Удалить"), [this] { BtnDelClick(); });
    WinToolBar->AddBtn(TBtnType::Reopen, QStringLiteral("Обновить"), [this] { BtnReopenClick(); });
    // The Close button is visible only in DevMode; Reopen and Close are enabled together by
    // UpdateButtons.
    WinToolBar->AddBtn(TBtnType::Close, QStringLiteral("Закрыть"), [this] { BtnCloseClick(); })->SetVisible(DevMode);
    WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Экспорт..."), [this] { BtnExportClick(); });
    // One button, so that the tool bar still fits a window's default size:
    // a click opens the preview, its menu also writes a PDF file.
    QToolButton *print =
        WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Печать"), [this] { BtnPrintClick(); })->Btn;
    print->setObjectName(QStringLiteral("btnPrint"));
    print->setToolTip(QStringLiteral("Просмотр и печать таблицы (Ctrl+P)"));
    print->setPopupMode(QToolButton::MenuButtonPopup);
    auto *printMenu = new QMenu(print);
    QAction *preview = printMenu->addAction(QStringLiteral("Печать…"));
    preview->setObjectName(QStringLiteral("actPrint"));
    QAction *pdf = printMenu->addAction(QStringLiteral("Экспорт в PDF…"));
    pdf->setObjectName(QStringLiteral("actPdf"));
    print->setMenu(printMenu);
    GuardConnect(preview, &QAction::triggered, preview, [this] { BtnPrintClick(); });
    GuardConnect(pdf, &QAction::triggered, pdf, [this] { BtnPdfClick(); });
    // on is the state the click asks for. The button is put back first, and ShowTotals sets it
    // again only if it got as far as showing the strip.
    m_totalsBtn = WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Итоги"), [this] {
        const bool on = m_totalsBtn->Btn->isChecked();
        m_totalsBtn->Btn->setChecked(!on);  // stays as it was if showing them fails
        ShowTotals(on);
    });
    m_totalsBtn->Btn->setObjectName(QStringLiteral("btnTotals"));
    m_totalsBtn->Btn->setCheckable(true);
    m_totalsBtn->Btn->setToolTip(QStringLiteral("Число строк и суммы числовых столбцов под таблицей"));

    // The search box at the right of the tool bar.
    auto *top = new QWidget(Panel);
    auto *topLay = new QHBoxLayout(top);
    topLay->setContentsMargins(0, 0, 4, 0);
    topLay->setSpacing(4);
    // The tool bar moves from the panel's column into a top row where it takes all spare width,
    // with the search box at the right; that row is put first in the panel.
    lay->removeWidget(WinToolBar->ToolBar);
    topLay->addWidget(WinToolBar->ToolBar, 1);
    edSearch = new QLineEdit(top);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(QStringLiteral("Поиск (Ctrl+F)"));
    edSearch->setToolTip(QStringLiteral("Строки, в текстовых столбцах которых есть этот текст; Esc — все строки"));
    edSearch->setClearButtonEnabled(true);
    edSearch->setMinimumWidth(80);
    edSearch->setMaximumWidth(240);
    topLay->addWidget(edSearch);
    lay->insertWidget(0, top);
    // Typing narrows the rows after a short pause; Enter at once.
    auto *pause = new QTimer(edSearch);
    m_searchPause = pause;
    pause->setSingleShot(true);
    pause->setInterval(350);
    GuardConnect(pause, &QTimer::timeout, pause, [this] { SetSearchText(edSearch->text()); });
    QObject::connect(edSearch, &QLineEdit::textChanged, pause, [pause] { pause->start(); });
    GuardConnect(edSearch, &QLineEdit::returnPressed, edSearch, [this, pause] {
        pause->stop();
        SetSearchText(edSearch->text());
    });
    edSearch->installEventFilter(new TSearchKeys(edSearch, [this] { vt->setFocus(); }));
    // WidgetWithChildrenShortcut: Ctrl+F works only while focus is inside this panel, so several
    // tables in one window do not clash.
    auto *find = new QShortcut(QKeySequence::Find, Panel);
    find->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(find, &QShortcut::activated, edSearch, [this] {
        edSearch->setFocus(Qt::ShortcutFocusReason);
        edSearch->selectAll();
    });

    // Kept in a member so that SetPrintKey can turn Ctrl+P off for this table.
    m_printKey = new QShortcut(QKeySequence::Print, Panel);
    m_printKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(m_printKey, &QShortcut::activated, Panel, [this] { GuardCall([this] { BtnPrintClick(); }); });

    vt = new TTblGrid(Panel);
    // A guarded pointer to the grid; the destructor deletes the grid through it, since the grid
    // may already have been deleted by its parent.
    m_vtAlive = vt;
    vt->setObjectName(QStringLiteral("vt"));
    vt->SetCheckVisible(false);  // until the owner asks for check boxes
    lay->addWidget(vt);
    // The grid asks whether the cursor has rows left and pulls them kFetchBatch at a time.
    vt->OnCanFetchMore = [this] { return canFetch(); };
    vt->OnFetchMore = [this] { FetchRows(kFetchBatch); };
    // While Deleting is set, the focus events that RemoveRow causes count as no focused row.
    vt->OnFocusChanged = [this](int row) {
        FocusedRow = !Deleting && row >= 0;
        FocusChanged();
    };
    // In-place editing only on columns marked Editable (see EditableColumn), and never on a
    // read-only table.
    vt->OnEditing = [this](int, int col) {
        return !m_readOnly && col >= 0 && col < int(m_columns.size()) && m_columns[size_t(col)]->Editable;
    };
    // The text is converted by the column's field type and stored at the column's select position
    // (ColNum), not at its grid index.
    vt->OnNewText = [this](int row, int col, const QString &text) {
        if (m_readOnly)
            return;
        TTblTree *c = m_columns[size_t(col)];
        vt->Model()->SetValue(row, c->ColNum, DB->StrToVarByFldType(text, c->Fld()->FldType()));
    };
    vt->OnDblClick = [this](int) { BtnEditClick(); };
    vt->OnHeaderClick = [this](int col) { SortBy(col); };
    // Returns true when the key was handled. Insert, Delete, F2 and F5 are swallowed even when
    // their button is disabled, so the grid does not act on them either; while a cell is being
    // edited they go to the editor.
    vt->OnKeyDown = [this](QKeyEvent *e) {
        auto enabled = [this](TBtnType t) {
            TWinToolBtn *b = WinToolBar->GetByBtnType(t);
            return b && b->Enabled();
        };
        if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier)) {
            GotoEnd();
            return false;  // the grid still moves to the (now real) end
        }
        if (vt->IsEditing())
            return false;
        switch (e->key()) {
        case Qt::Key_Insert:
            if (enabled(TBtnType::Add))
                BtnAddClick();
            return true;
        case Qt::Key_Delete:
            if (enabled(TBtnType::Del))
                BtnDelClick();
            return true;
        case Qt::Key_F2:
            if (enabled(TBtnType::Edit))
                BtnEditClick();
            return true;
        case Qt::Key_F5:
            if (enabled(TBtnType::Reopen))
                BtnReopenClick();
            return true;
        default: return false;
        }
    };
    vt->setFocus();
    // The totals strip sits under the grid and stays hidden until the user or the saved view turns
    // it on.
    m_totals = new TTblTotals(vt, Panel);
    m_totals->hide();
    lay->addWidget(m_totals);

    // Widths and order of the columns are remembered a moment after the
    // user changed them.
    QHeaderView *header = vt->horizontalHeader();
    header->setSectionsMovable(true);
    auto *save = new QTimer(Panel);
    m_viewSave = save;
    save->setSingleShot(true);
    save->setInterval(400);
    GuardConnect(save, &QTimer::timeout, save, [this] { SaveView(); });
    auto changed = [this, save] {
        if (!m_restoringView)
            save->start();
    };
    QObject::connect(header, &QHeaderView::sectionResized, save, changed);
    QObject::connect(header, &QHeaderView::sectionMoved, save, changed);

    // ParentFilter and PKFilter are equality filters whose fields are set only in AfterInit or
    // SetWinTreeGrp.
    Tbl = std::make_unique<TTbl>();
    SelectSQL = std::make_unique<TSQL>();
    RefreshSQL = std::make_unique<TSQL>();
    DeleteSQL = std::make_unique<TSQL>();
    FilterList = std::make_unique<TFilterList>(true);
    ParentFilter = std::make_unique<TFilter>();
    ParentFilter->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
    PKFilter = std::make_unique<TFilter>();
    PKFilter->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
}

// A save still pending on the timer is written now; any exception is swallowed, as nothing may
// escape a destructor.
TWinTbl::~TWinTbl()
{
    // What the user changed a moment ago is kept too.
    if (m_vtAlive && m_viewSave && m_viewSave->isActive()) {
        try {
            SaveView();
        } catch (...) {
        }
    }
    // The panel may outlive this window (its parent owns it): whatever of
    // it would still call back here goes now, pending calls with it.
    delete m_searchPause.data();
    // Deleting the timers and the strip drops their queued timeouts and single-shot calls, which
    // would otherwise run on a freed window.
    delete m_viewSave.data();
    delete m_totals.data();
    // The grid may have gone with its parent window already.
    delete m_vtAlive.data();
    vt = nullptr;
    IBSQLSelect.reset();
    IBSQLRefresh.reset();
    IBSQLDelete.reset();
    WinToolBar.reset();
    // The builders hold the filters: free them first.
    SelectSQL.reset();
    RefreshSQL.reset();
    DeleteSQL.reset();
    Tbl.reset();
    FilterList.reset();
    ParentFilter.reset();
    PKFilter.reset();
}

// ---- initialisation -----------------------------------------------------------

void TWinTbl::InitById(int AId)
{
    // Loads the layout with the given id, then sets up filters, columns and buttons.
    Tbl->LoadById(AId, true);
    AfterInit();
}

void TWinTbl::InitBySId(TObj *AObj, TObjLink *AObjLink, const QString &ATblSId)
{
    Tbl->LoadBySId(AObj, AObjLink, ATblSId, true);
    AfterInit();
}

// When LoadByUser reports no layout, nothing else is set up and false is returned; with ARaise set
// that case is left to LoadByUser.
bool TWinTbl::InitByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise)
{
    if (!Tbl->LoadByUser(AObj, AObjLink, AUserId, ARaise))
        return false;
    AfterInit();
    return true;
}

// The key filter compares the object's primary key field; the parent filter, for a detail link,
// compares the link's child field.
void TWinTbl::AfterInit()
{
    PKFilter->RootFilterTree->SetFld(Tbl->GetObj()->PKFld);
    if (Tbl->ObjLink())
        ParentFilter->RootFilterTree->SetFld(Tbl->ObjLink()->ChildFld());
    // The layout's filters, once: their values (a picker sets them before
    // it opens) hold for every opening of the table.
    FilterList->Load(Tbl.get());
    BuildColumns();
    UpdateButtons();
}

// Grid columns are the leaves of the layout tree in depth-first order: a root with children A
// (leaves a1, a2) and B gives grid columns a1, a2, B. Inner nodes only group. A leaf without a
// field gets the ftNone width. The sort is reset before RestoreView, so a table with no saved sort
// opens unsorted.
void TWinTbl::BuildColumns()
{
    m_columns.clear();
    std::function<void(TTblTree *)> leaves = [&](TTblTree *n) {
        if (n->TblTreeList.empty()) {
            m_columns.push_back(n);
            return;
        }
        for (auto &c : n->TblTreeList)
            leaves(c.get());
    };
    if (Tbl->TblTree)
        leaves(Tbl->TblTree.get());
    std::vector<TTblColumn> cols;
    for (TTblTree *c : m_columns) {
        const TFldType t = c->Fld() ? c->Fld()->FldType() : ftNone;
        cols.push_back({c->LongCapt, columnWidth(t), c->ColNum, t, false, {}, c});
    }
    m_restoringView = true;
    vt->SetColumns(std::move(cols));
    m_restoringView = false;
    m_sortColumn = -1;
    m_sortDesc = false;
    RestoreView();
}

// ---- what the user arranged -------------------------------------------------------

// Kept per layout (and, by the settings' group, per database and user):
// each column by its node's key with its width, in the order shown; the
// sorted column and its direction; whether totals show. Columns the layout
// no longer has are skipped, new ones keep their place at the end.
QString TWinTbl::viewGroup() const { return QStringLiteral("table-%1").arg(Tbl->Id()); }

// Stops the timer so the same save does not run again. Layouts without an id and empty tables are
// not saved. Columns are walked in the order shown and written as "key:width", for example
// "17:120"; a column whose node has no key is left out. The sort is stored as the column's node
// key, 0 for none.
void TWinTbl::SaveView()
{
    m_viewSave->stop();
    if (Tbl->Id() <= 0 || m_columns.empty())
        return;
    const QHeaderView *h = vt->horizontalHeader();
    QStringList cols;
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (c >= 0 && c < int(m_columns.size()) && m_columns[size_t(c)]->Id() > 0)
            cols << QStringLiteral("%1:%2").arg(m_columns[size_t(c)]->Id()).arg(h->sectionSize(c));
    }
    std::unique_ptr<QSettings> s = DeskSettings();
    s->beginGroup(viewGroup());
    s->setValue(QStringLiteral("columns"), cols);
    s->setValue(QStringLiteral("sort"), m_sortColumn >= 0 ? m_columns[size_t(m_sortColumn)]->Id() : 0);
    s->setValue(QStringLiteral("descending"), m_sortDesc);
    s->setValue(QStringLiteral("totals"), TotalsShown());
}

// Each saved entry that parses and names a current column gets its width, clamped to 16..4000, and
// is moved to the next place from the left. With "5:80" and "3:200" saved, key 5 comes first at 80
// pixels and key 3 second; columns not in the list keep their relative order after them.
void TWinTbl::RestoreView()
{
    if (Tbl->Id() <= 0 || m_columns.empty())
        return;
    std::unique_ptr<QSettings> s = DeskSettings();
    s->beginGroup(viewGroup());
    auto columnOf = [this](int AId) {
        for (size_t i = 0; i < m_columns.size(); ++i)
            if (AId > 0 && m_columns[i]->Id() == AId)
                return int(i);
        return -1;
    };
    QHeaderView *h = vt->horizontalHeader();
    m_restoringView = true;
    int place = 0;
    for (const QString &item : s->value(QStringLiteral("columns")).toStringList()) {
        const QStringList parts = item.split(QLatin1Char(':'));
        bool idOk = false, widthOk = false;
        const int c = parts.size() == 2 ? columnOf(parts[0].toInt(&idOk)) : -1;
        const int width = parts.size() == 2 ? parts[1].toInt(&widthOk) : 0;
        if (!idOk || !widthOk || c < 0)
            continue;
        h->resizeSection(c, std::clamp(width, 16, 4000));
        h->moveSection(h->visualIndex(c), place++);
    }
    m_restoringView = false;
    // A saved sort is used only if its column still exists and has a field that is not a formula,
    // the same rule SortBy applies; columnOf turns key 0 into -1.
    const int sort = columnOf(s->value(QStringLiteral("sort")).toInt());
    if (sort >= 0 && m_columns[size_t(sort)]->Fld() && m_columns[size_t(sort)]->Fld()->FldType() != ftFormula) {
        m_sortColumn = sort;
        // Booleans are compared through their text, which reads "true" whether the settings hold a
        // bool or a string.
        m_sortDesc = s->value(QStringLiteral("descending")).toString() == QLatin1String("true");
    }
    vt->ShowSortIndicator(m_sortColumn, m_sortDesc);
    const bool totals = s->value(QStringLiteral("totals")).toString() == QLatin1String("true");
    m_totalsBtn->Btn->setChecked(totals);
    m_totals->setVisible(totals);
}

// ---- totals -----------------------------------------------------------------------

bool TWinTbl::TotalsShown() const { return m_totals->isVisibleTo(Panel); }

// Showing computes the totals only for an open table; hiding also blanks the texts. The new state
// is saved at once, not after the timer.
void TWinTbl::ShowTotals(bool AShow)
{
    if (AShow) {
        if (m_opened)
            UpdateTotals();
    } else {
        m_totals->SetTexts({}, {});
    }
    m_totals->setVisible(AShow);
    m_totalsBtn->Btn->setChecked(AShow);
    SaveView();
}

// Several requests in one event turn into one computation, through m_totalsPending. The call is
// queued on the strip, so it is dropped if the strip is deleted first.
void TWinTbl::scheduleTotals()
{
    if (!TotalsShown() || m_totalsPending)
        return;
    // After the event at hand, so that the first screen shows first.
    m_totalsPending = true;
    QTimer::singleShot(0, m_totals, [this] {
        m_totalsPending = false;
        if (m_opened && TotalsShown())
            GuardCall([this] { UpdateTotals(); });
    });
}

// Sums the integer columns and the columns with a decimal count, over the same select and
// parameters as the grid. The totals row holds the row count at index 0 and then one sum per entry
// of sums, in that order. On failure the strip says so and the error is raised.
void TWinTbl::UpdateTotals()
{
    if (!m_opened)
        return;
    std::vector<int> sums, columns;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const TTblTree *c = m_columns[i];
        const TFldType t = c->Fld() ? c->Fld()->FldType() : ftNone;
        if (c->ColNum >= 0 && (t == ftInt || DecimalsOf(t) >= 0)) {
            sums.push_back(c->ColNum);
            columns.push_back(int(i));
        }
    }
    VariantList row;
    try {
        std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
        TCursorGuard open(*q);
        q->SetText(SelectSQL->GetTotalsSQL(sums));
        SelectSQL->SetParams(*q);
        q->ExecQuery();
        row = q->Row();
    } catch (...) {
        m_totals->SetTexts(QStringLiteral("Итоги не посчитаны"), {});
        RaiseExceptionPos(QStringLiteral("Не удалось посчитать итоги таблицы."), vt);
    }
    std::vector<QString> texts(m_columns.size());
    // texts is indexed by grid column, so columns without a sum stay blank; k + 1 < row.size()
    // stops at a row shorter than expected.
    for (size_t k = 0; k < columns.size() && k + 1 < size_t(row.size()); ++k) {
        const Variant &v = row[qsizetype(k + 1)];
        const int digits = DecimalsOf(m_columns[size_t(columns[k])]->Fld()->FldType());
        texts[size_t(columns[k])] = v.isEmptyOrNull() ? QString()
                                    : digits >= 0     ? v.toDecimal().toDisplayString(digits)
                                                      : QLocale().toString(v.toInt());
    }
    m_totals->SetTexts(QStringLiteral("Строк: %1").arg(QLocale().toString(row.isEmpty() ? 0 : row[0].toInt())),
                       std::move(texts));
}

QString TWinTbl::TotalsCountText() const { return m_totals->CountText(); }

QString TWinTbl::TotalText(int AColumn) const { return m_totals->ColumnText(AColumn); }

// ---- opening and fetching -------------------------------------------------------

bool TWinTbl::IsOpen() const { return m_opened; }

// Rows remain only while the cursor is open and not past its end; FetchRows closes it once it is
// exhausted.
bool TWinTbl::canFetch() const { return IBSQLSelect->Open() && !IBSQLSelect->Eof(); }

// Reopens if already open. The refresh select and the delete take the record's key through
// PKFilter; the grid's select takes the parent filter, the layout's filters, the sort and the
// search.
void TWinTbl::Open()
{
    // Opening an open table reads its rows anew instead of adding them again.
    if (m_opened)
        Close();
    TObj *obj = Tbl->GetObj();
    obj->ReadAcc();
    RefreshSQL->SetObj(obj);
    RefreshSQL->AddTbl(Tbl.get());
    RefreshSQL->AddFilter(PKFilter.get());
    IBSQLRefresh->SetText(RefreshSQL->GetSelectSQL());

    DeleteSQL->SetObj(obj);
    DeleteSQL->AddFilter(PKFilter.get());
    IBSQLDelete->SetText(DeleteSQL->GetDeleteSQL());

    SelectSQL->SetObj(obj);
    SelectSQL->AddTbl(Tbl.get());
    // With a group tree, the records of the group selected there, or the records matched by
    // fttEmpty when no group is selected; for a detail link, the parent value set through
    // SetParentId.
    if (FWinTreeGrp) {
        const Variant grp = FWinTreeGrp->RecId();
        if (!grp.isEmptyOrNull()) {
            ParentFilter->RootFilterTree->SetFilterTreeType(fttEqual);
            ParentFilter->RootFilterTree->SetValue(grp);
        } else {
            ParentFilter->RootFilterTree->SetFilterTreeType(fttEmpty);
        }
        SelectSQL->AddFilter(ParentFilter.get());
    } else if (Tbl->ObjLink()) {
        SelectSQL->AddFilter(ParentFilter.get());
    }
    for (TFilter *f : *FilterList)
        SelectSQL->AddFilter(f);
    applyOrderAndSearch();
    IBSQLSelect->SetText(SelectSQL->GetSelectSQL());
    // The builder has just numbered the columns of the select.
    for (size_t i = 0; i < m_columns.size() && i < vt->Model()->Columns().size(); ++i)
        vt->Model()->Columns()[i].ColNum = m_columns[i]->ColNum;

    DebugMsgFmt(
        QStringLiteral("Запрос ВЫБОРКИ для таблицы объекта \"%s\"\r\r%s\r\rЗапрос РЕФРЕША записи для объекта "
                       "\"%s\"\r\r%s\r\rЗапрос УДАЛЕНИЯ записи для объекта \"%s\"\r\r%s"),
        {obj->Capt(), IBSQLSelect->Text(), obj->Capt(), IBSQLRefresh->Text(), obj->Capt(), IBSQLDelete->Text()});
    SelectSQL->SetParams(*IBSQLSelect);
    // The first batch is read at once; later batches come as the grid scrolls.
    IBSQLSelect->ExecQuery();
    m_opened = true;
    FetchRows(kFetchBatch);
    UpdateButtons();
    scheduleTotals();
}

int TWinTbl::Count() const { return vt->RowCount(); }

const TRowStore &TWinTbl::Rows() const { return vt->Model()->Rows(); }

// Appends up to AMax rows to the grid's store and tells the model once for the whole batch.
// Returns how many were read; 0 when the cursor had none left.
int TWinTbl::FetchRows(int AMax)
{
    TRowStore &rows = vt->Model()->Rows();
    TRowPacker packer;
    int n = 0;
    while (n < AMax && canFetch()) {
        IBSQLSelect->PackRow(packer);
        rows.AppendPacked(packer);
        ++n;
        IBSQLSelect->Next();
    }
    if (!canFetch())
        IBSQLSelect->Close();
    vt->Model()->RowsAppended();
    return n;
}

bool TWinTbl::FetchRow() { return FetchRows(1) > 0; }

// AStep returns true while work remains; the result is false only when the user cancelled. Within
// a slice AStep is called until 50 ms have passed, so a single slow step can make a slice longer.
// The 0..0 range shows a busy bar, and setValue lets the dialog appear after 400 ms. ReadAllHook,
// when set, is given the dialog after each slice.
bool TWinTbl::runInSlices(const QString &ATitle, const QString &AText, const std::function<bool()> &AStep,
                          const std::function<QString()> &ALabel)
{
    // Slices of about 50 ms between events: the window answers, a progress
    // box shows how far it got after a moment, and Escape or its button
    // stops the work, keeping what was done.
    QProgressDialog progress(AText, QStringLiteral("Прервать"), 0, 0, vt);
    progress.setWindowTitle(ATitle);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QElapsedTimer clock;
    clock.start();
    for (bool more = true; more;) {
        const qint64 sliceStart = clock.elapsed();
        while (more && clock.elapsed() - sliceStart < 50)
            more = AStep();
        progress.setLabelText(ALabel());
        progress.setValue(0);
        if (ReadAllHook)
            ReadAllHook(progress);
        QApplication::processEvents();
        if (progress.wasCanceled())
            return false;
    }
    return true;
}

// Reads every remaining row 4096 at a time; cancelling keeps the rows already read.
void TWinTbl::GotoEnd()
{
    if (!canFetch())
        return;
    runInSlices(
        Tbl->GetObj()->Capt(), QStringLiteral("Чтение строк…"),
        [this] {
            FetchRows(4096);
            return canFetch();
        },
        [this] { return QStringLiteral("Прочитано строк: %1").arg(QLocale().toString(Count())); });
}

// Emptying the model and resetting LastFindChecked means a later GetNextChecked starts over.
void TWinTbl::Close()
{
    IBSQLSelect->Close();
    m_opened = false;
    if (!FocusedRow)
        UpdateButtons();
    vt->Model()->Clear();
    FocusedRow = false;
    LastFindChecked = -1;
    UpdateButtons();
    // Emptying the grid drops its current row without a change event: tell
    // whoever follows the focused row that there is none now.
    FocusChanged();
}

// Sorting only by a column that has a select position. The search covers the text columns with
// one; a search of blanks only adds nothing.
void TWinTbl::applyOrderAndSearch()
{
    if (m_sortColumn >= 0 && m_sortColumn < int(m_columns.size()) && m_columns[size_t(m_sortColumn)]->ColNum >= 0)
        SelectSQL->SetOrder(m_columns[size_t(m_sortColumn)]->ColNum, m_sortDesc);
    if (!m_search.trimmed().isEmpty()) {
        std::vector<int> text;
        for (const TTblTree *c : m_columns)
            if (c->Fld() && IsTextFld(c->Fld()) && c->ColNum >= 0)
                text.push_back(c->ColNum);
        SelectSQL->SetSearch(m_search, text);
    }
}

// Clicking the same header cycles ascending, descending and unsorted; another header starts at
// ascending. A column without a field or with a formula is ignored. An open table is reread in the
// new order.
void TWinTbl::SortBy(int AColumn)
{
    if (AColumn < 0 || AColumn >= int(m_columns.size()))
        return;
    const TTblTree *c = m_columns[size_t(AColumn)];
    if (!c->Fld() || c->Fld()->FldType() == ftFormula)
        return;  // nothing the database can sort by
    if (AColumn != m_sortColumn) {
        m_sortColumn = AColumn;
        m_sortDesc = false;
    } else if (!m_sortDesc) {
        m_sortDesc = true;
    } else {
        m_sortColumn = -1;
        m_sortDesc = false;
    }
    vt->ShowSortIndicator(m_sortColumn, m_sortDesc);
    SaveView();
    if (m_opened)
        BtnReopenClick();
}

// Equal text does nothing. The box is updated with its signals blocked, so the pause timer does
// not start again.
void TWinTbl::SetSearchText(const QString &AText)
{
    if (AText == m_search)
        return;
    m_search = AText;
    if (edSearch && edSearch->text() != AText) {
        const QSignalBlocker quiet(edSearch);
        edSearch->setText(AText);
    }
    if (m_opened)
        BtnReopenClick();
}

// Returns false when the table is not open or the user cancelled; a cancelled export is aborted
// rather than finished. Hidden columns are exported too, in the order shown.
bool TWinTbl::ExportTo(const QString &APath)
{
    if (!m_opened)
        return false;
    std::unique_ptr<TExportWriter> w = CreateExportWriter(APath);
    // The columns in the order the user sees them.
    std::vector<const TTblTree *> shown;
    const QHeaderView *h = vt->horizontalHeader();
    for (int v = 0; v < h->count(); ++v)
        if (const int c = h->logicalIndex(v); c >= 0 && c < int(m_columns.size()))
            shown.push_back(m_columns[size_t(c)]);
    std::vector<TExportColumn> cols;
    for (const TTblTree *c : shown)
        cols.push_back(exportColumn(*c));
    w->Begin(cols);
    // A cursor of its own over the same select: the grid keeps its place.
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    TCursorGuard open(*q);
    q->SetText(IBSQLSelect->Text());
    SelectSQL->SetParams(*q);
    q->ExecQuery();
    long written = 0;
    VariantList out(qsizetype(shown.size()));
    const bool done = runInSlices(
        QStringLiteral("Экспорт"), QStringLiteral("Выгрузка строк…"),
        [&] {
            for (int n = 0; n < 256 && !q->Eof(); ++n, q->Next(), ++written) {
                const VariantList &row = q->Row();
                for (size_t i = 0; i < shown.size(); ++i) {
                    const TTblTree *c = shown[i];
                    // A column whose select position is missing from the row writes null.
                    Variant v = c->ColNum >= 0 && c->ColNum < row.size() ? row[c->ColNum] : Variant::null();
                    // Booleans are written as true only for 1 or a true bool; any other non-null
                    // value becomes false.
                    if (c->Fld() && c->Fld()->FldType() == ftBoolean && !v.isEmptyOrNull())
                        v = Variant(v == Variant(1) || (v.type() == Variant::Type::Bool && v.boolValue()));
                    out[qsizetype(i)] = std::move(v);
                }
                w->WriteRow(out);
            }
            return !q->Eof();
        },
        [&] { return QStringLiteral("Выгружено строк: %1").arg(QLocale().toString(qlonglong(written))); });
    if (!done) {
        w->Abort();
        return false;
    }
    w->Finish();
    return true;
}

// The extension of the chosen type is added when the name has neither .xlsx nor .csv: "report"
// saved as CSV becomes "report.csv".
void TWinTbl::BtnExportClick()
{
    if (!m_opened)
        return;
    const QString xlsx = QStringLiteral("Книга Excel (*.xlsx)");
    const QString csv = QStringLiteral("Текст CSV, разделитель «;» (*.csv)");
    QString filter = xlsx;
    QString path =
        QFileDialog::getSaveFileName(vt, QStringLiteral("Экспорт"), Tbl->GetObj()->Capt2() + QStringLiteral(".xlsx"),
                                     xlsx + QStringLiteral(";;") + csv, &filter);
    if (path.isEmpty())
        return;
    if (!path.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive)
        && !path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        path += filter == csv ? QStringLiteral(".csv") : QStringLiteral(".xlsx");
    ExportTo(path);
}

// ---- printing ------------------------------------------------------------------------

QString TWinTbl::PrintTitle() const
{
    // The object's second caption, or its first when the second is empty.
    const TObj *obj = Tbl->GetObj();
    return obj->Capt2().isEmpty() ? obj->Capt() : obj->Capt2();
}

// Unlike the export, hidden columns are left out, and cell texts come from ValueText as the model
// formats them. After a cancel the columns stay but the rows are cleared and false is returned.
bool TWinTbl::PrintTable(TPrintTable &ATable)
{
    ATable.Columns.clear();
    ATable.Rows.clear();
    if (!m_opened)
        return false;
    // The visible columns in the order and widths the user sees them.
    std::vector<int> shown;
    const QHeaderView *h = vt->horizontalHeader();
    for (int v = 0; v < h->count(); ++v)
        if (const int c = h->logicalIndex(v); c >= 0 && c < int(m_columns.size()) && !h->isSectionHidden(c)) {
            shown.push_back(c);
            const TTblColumn &col = vt->Model()->Columns()[size_t(c)];
            ATable.Columns.push_back({col.Caption, h->sectionSize(c), TTblModel::AlignRight(col)});
        }
    // A cursor of its own over the same select: the grid keeps its place.
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    TCursorGuard open(*q);
    q->SetText(IBSQLSelect->Text());
    SelectSQL->SetParams(*q);
    q->ExecQuery();
    const auto &cols = vt->Model()->Columns();
    const bool done = runInSlices(
        QStringLiteral("Печать"), QStringLiteral("Чтение строк…"),
        [&] {
            for (int n = 0; n < 256 && !q->Eof(); ++n, q->Next()) {
                const VariantList &row = q->Row();
                QStringList texts;
                texts.reserve(qsizetype(shown.size()));
                for (const int c : shown) {
                    const TTblColumn &col = cols[size_t(c)];
                    texts << (col.ColNum >= 0 && col.ColNum < row.size() ? TTblModel::ValueText(col, row[col.ColNum])
                                                                         : QString());
                }
                ATable.Rows.push_back(std::move(texts));
            }
            return !q->Eof();
        },
        [&] { return QStringLiteral("Прочитано строк: %1").arg(QLocale().toString(qlonglong(ATable.Rows.size()))); });
    if (!done)
        ATable.Rows.clear();
    return done;
}

// One table per document, titled like the object.
bool TWinTbl::MakePrintDoc(TPrintDoc &ADoc)
{
    ADoc.Title = PrintTitle();
    ADoc.Tables.resize(1);
    return PrintTable(ADoc.Tables.front());
}

bool TWinTbl::PrintToPdf(const QString &APath)
{
    TPrintDoc doc;
    if (!MakePrintDoc(doc))
        return false;
    doc.WritePdf(APath, vt);
    return true;
}

void TWinTbl::BtnPrintClick()
{
    TPrintDoc doc;
    if (m_opened && MakePrintDoc(doc))
        doc.Preview(vt);
}

void TWinTbl::BtnPdfClick()
{
    if (!m_opened)
        return;
    const QString path = AskPdfFileName(vt, PrintTitle());
    if (!path.isEmpty())
        PrintToPdf(path);
}

void TWinTbl::SetPrintKey(bool AOn) { m_printKey->setEnabled(AOn); }

// Reads the rows anew with the current filters, sort and search.
void TWinTbl::BtnReopenClick()
{
    Close();
    Open();
}

void TWinTbl::BtnCloseClick() { Close(); }

// ---- cells and columns ----------------------------------------------------------

QString TWinTbl::CellText(int ARow, int AColumn) const { return vt->Model()->Text(ARow, AColumn); }

// Only the first grid column showing AFld is changed, in both the layout node and the model, and
// is tinted while editable. Returns false when no column shows the field.
bool TWinTbl::EditableColumn(TFld *AFld, bool AEditable)
{
    for (size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i]->Fld() != AFld)
            continue;
        m_columns[i]->Editable = AEditable;
        vt->Model()->Columns()[i].Editable = AEditable;
        vt->SetColumnColor(int(i), AEditable ? QColor(0xDF, 0xDF, 0xFF) : QColor());
        return true;
    }
    return false;
}

// Walks the whole layout tree, inner nodes included, unlike m_columns, which has leaves only.
bool TWinTbl::ColExist(TFld *AFld) const
{
    std::function<bool(const TTblTree *)> walk = [&](const TTblTree *n) {
        if (n->Fld() == AFld)
            return true;
        for (const auto &c : n->TblTreeList)
            if (walk(c.get()))
                return true;
        return false;
    };
    return Tbl->TblTree && walk(Tbl->TblTree.get());
}

// The field's position in the select's field list, which is also its position in each stored row;
// -1 when the select does not read it.
int TWinTbl::fieldColumn(TFld *AFld) const
{
    for (size_t i = 0; i < SelectSQL->SQLFldList.size(); ++i)
        if (SelectSQL->SQLFldList[i]->Fld == AFld)
            return int(i);
    return -1;
}

// Raises when the select does not read the field.
void TWinTbl::GetDataByIndexFld(int ARow, TFld *AFld, Variant &AValue) const
{
    const int col = fieldColumn(AFld);
    if (col < 0)
        RaiseExceptionPosFmt(QStringLiteral("GetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                             {Tbl->GetObj()->Capt(), AFld->Capt()}, vt);
    AValue = Rows().Value(ARow, col);
}

void TWinTbl::SetDataByIndexFld(int ARow, TFld *AFld, const Variant &AValue)
{
    const int col = fieldColumn(AFld);
    if (col < 0)
        RaiseExceptionPosFmt(QStringLiteral("SetDataByIndexFld: В таблице объекта \"%s\" не найдено поле \"%s\"."),
                             {Tbl->GetObj()->Capt(), AFld->Capt()}, vt);
    vt->Model()->SetValue(ARow, col, AValue);
}

// ---- focus and buttons -----------------------------------------------------------

int TWinTbl::FocusedIndex() const
{
    if (Deleting)
        return -1;
    return vt->FocusedRow();
}

// Null when no row is focused, the index is out of range or the select has no primary key column.
Variant TWinTbl::FocusedRecId() const
{
    const int i = FocusedIndex();
    if (i < 0 || i >= Count() || SelectSQL->PKSQLFldIndex < 0)
        return Variant::null();
    return Rows().Value(i, SelectSQL->PKSQLFldIndex);
}

// Reopen and Close need an open table; Add needs an open, writable table; Edit and Delete need a
// focused record with a key and a writable table.
void TWinTbl::UpdateButtons()
{
    const bool open = m_opened;
    const bool focused = !FocusedRecId().isEmptyOrNull();
    for (TBtnType t : {TBtnType::Reopen, TBtnType::Close})
        if (TWinToolBtn *b = WinToolBar->GetByBtnType(t))
            b->SetEnabled(open);
    if (TWinToolBtn *b = WinToolBar->GetByBtnType(TBtnType::Add))
        b->SetEnabled(open && !m_readOnly);
    for (TBtnType t : {TBtnType::Edit, TBtnType::Del})
        if (TWinToolBtn *b = WinToolBar->GetByBtnType(t))
            b->SetEnabled(focused && !m_readOnly);
}

void TWinTbl::SetReadOnly(bool AValue)
{
    m_readOnly = AValue;
    UpdateButtons();
}

void TWinTbl::FocusChanged()
{
    UpdateButtons();
    if (OnChangeFocus)
        OnChangeFocus();
}

// Enables Add even on a closed table, unless read-only; the next UpdateButtons sets it back by its
// own rules.
void TWinTbl::EnableAddBtn()
{
    if (m_readOnly)
        return;
    if (TWinToolBtn *b = WinToolBar->GetByBtnType(TBtnType::Add))
        b->SetEnabled(true);
}

void TWinTbl::SetFocus() { vt->setFocus(); }

// Looks only at the first 100 rows, fetching one row at a time when fewer are loaded; a key at row
// 150, or in a shorter result, leaves focus where it was.
void TWinTbl::SetFocusRecId(int AId)
{
    if (Count() == 0 || SelectSQL->PKSQLFldIndex < 0)
        return;
    // The first hundred rows only, fetched as needed.
    const Variant id(AId);
    for (int i = 0; i < 100; ++i) {
        if (i >= Count() && !FetchRow())
            return;
        if (Rows().Value(i, SelectSQL->PKSQLFldIndex) == id) {
            vt->SetFocusedRow(i);
            return;
        }
    }
}

// With GetNextChecked, walks the checked rows in order and returns their keys; null marks the end.
Variant TWinTbl::GetFirstChecked()
{
    LastFindChecked = -1;
    return GetNextChecked();
}

Variant TWinTbl::GetNextChecked()
{
    for (int i = LastFindChecked + 1; i < Count(); ++i) {
        if (vt->Model()->CheckState(i) == Qt::Checked) {
            LastFindChecked = i;
            return Rows().Value(i, SelectSQL->PKSQLFldIndex);
        }
    }
    // Set past the last row, so further calls keep returning null until GetFirstChecked or Close.
    LastFindChecked = Count();
    return Variant::null();
}

void TWinTbl::SetCheckSupport(bool AValue) { vt->SetCheckVisible(AValue); }

Variant TWinTbl::ParentId() const { return ParentFilter->RootFilterTree->Value(); }

// Takes effect at the next Open, when the filter goes into the select.
void TWinTbl::SetParentId(const Variant &AValue) { ParentFilter->RootFilterTree->SetValue(AValue); }

// With a group tree the parent filter compares the tree link's child field instead. Focusing
// another group reopens the table on it; rows dragged from the grid and dropped on a group are
// moved there.
void TWinTbl::SetWinTreeGrp(TWinTreeGrp *ATree)
{
    FWinTreeGrp = ATree;
    if (!ATree)
        return;
    ParentFilter->RootFilterTree->SetFld(Tbl->GetObj()->GetObjTreeLink()->ChildFld());
    ATree->DragSource = vt;
    vt->OnDragAllowed = [this](int) {
        // Only records the user may change, into groups he may change;
        // refused silently.
        return !FocusedRecId().isEmptyOrNull() && !FWinTreeGrp->ReadOnly() && FWinTreeGrp->Tree->CanEdit()
               && (Tbl->GetObj()->Meta() || RowCanAcc(aEdit));
    };
    ATree->OnChangeFocus = [this] {
        Close();
        Open();
    };
    ATree->OnDragDrop = [this](int AGrpId) { MoveToGroup(AGrpId); };
}

// Dropping on the current group or with no focused record does nothing. The tree's edit check and
// the row's edit access run before the move; errors raised by the move get the grid as parent if
// they have none. The row is removed, as it no longer belongs to the group shown.
void TWinTbl::MoveToGroup(int AGrpId)
{
    if (!FWinTreeGrp || FWinTreeGrp->RecId() == Variant(AGrpId) || FocusedRecId().isEmptyOrNull())
        return;
    TObj *obj = Tbl->GetObj();
    FWinTreeGrp->Tree->CheckEdit(vt);
    if (!obj->Meta() && !RowCanAcc(aEdit))
        RaiseExceptionPos(QStringLiteral("У вас нет доступа изменять эту запись."), vt);
    try {
        MoveRecordToGroup(obj, VarToIntNotNull(FocusedRecId()), AGrpId);
    } catch (ExceptionPos &e) {
        if (!e.Parent)
            e.Parent = vt;
        throw;
    }
    RemoveFocusedRow();
}

// ---- permissions -----------------------------------------------------------------

bool TWinTbl::RowCanAcc(TAcc AAcc) const
{
    const int i = FocusedIndex();
    auto col = [&](int idx) { return idx >= 0 && i >= 0 ? Rows().Value(i, idx) : Variant::null(); };
    TObj *obj = Tbl->GetObj();
    if (!obj->Acc)
        obj->ReadAcc();
    return obj->CanAcc(col(SelectSQL->OwnSQLFldIndex), col(SelectSQL->GrpAccSQLFldIndex),
                       col(SelectSQL->UsrAccSQLFldIndex), AAcc);
}

// Objects where Meta() is true skip the check; otherwise adding needs AddNew access.
void TWinTbl::CheckAddAcc()
{
    TObj *obj = Tbl->GetObj();
    if (obj->Meta())
        return;
    if (!obj->Acc)
        obj->ReadAcc();
    if (!obj->Acc->AddNew())
        RaiseExceptionPos(QStringLiteral("У вас нет доступа добавлять здесь записи."), vt);
}

// Deleting needs full access to the focused row.
void TWinTbl::CheckDelAcc()
{
    if (!Tbl->GetObj()->Meta() && !RowCanAcc(aFull))
        RaiseExceptionPos(QStringLiteral("У вас нет доступа удалить эту запись."), vt);
}

// Opening a card needs card-read access to the focused row.
void TWinTbl::CheckCardAcc()
{
    if (!Tbl->GetObj()->Meta() && !RowCanAcc(aReadCard))
        RaiseExceptionPos(QStringLiteral("У вас нет доступа видеть карточку этой записи."), vt);
}

// ---- actions ---------------------------------------------------------------------

std::unique_ptr<TWinCard> TWinTbl::CreateCard(bool)
{
    // The caller owns the card; the argument is not used here.
    auto card = std::make_unique<TWinCard>(Owner, vt, nullptr);
    card->InitByUser(Tbl->GetObj(), DB->CurrentUserId);
    // Records of the data: no user's save goes silently over another's.
    card->WinAtr->Atr->CheckChangedSinceRead = true;
    return card;
}

// OnAddClick runs before the card is made. New records get defaults from the selected group of the
// tree, or from the detail link's parent value, or none. The card inserts its saved record into
// the grid through CardChange; OnChangeData follows only if the card was accepted.
void TWinTbl::BtnAddClick()
{
    if (m_readOnly)
        return;  // as the disabled button
    CheckAddAcc();
    if (OnAddClick)
        OnAddClick();
    std::unique_ptr<TWinCard> card = CreateCard(true);
    if (FWinTreeGrp) {
        const Variant grp = FWinTreeGrp->RecId();
        if (!grp.isEmptyOrNull())
            card->InitDefaultValues(Tbl->GetObj()->GetObjTreeLink(), grp);
        else
            card->InitDefaultValues(nullptr, Variant::null());
    } else if (Tbl->ObjLink()) {
        card->InitDefaultValues(Tbl->ObjLink(), ParentId());
    } else {
        card->InitDefaultValues(nullptr, Variant::null());
    }
    card->OnCardChange = [this](int id, bool isNew) { CardChange(id, isNew); };
    if (card->ShowModalCard() == QDialog::Accepted && OnChangeData)
        OnChangeData(this);
}

void TWinTbl::BtnEditClick()
{
    // A read-only table has no "Изменить", but a double click still shows
    // the row's card, for reading only.
    TWinToolBtn *edit = WinToolBar->GetByBtnType(TBtnType::Edit);
    // Needs a focused row and either an enabled Edit button, or a read-only table whose button is
    // not AlwaysDisable.
    if (!edit || !(edit->Enabled() || (m_readOnly && !edit->AlwaysDisable)) || FocusedIndex() < 0)
        return;
    CheckCardAcc();
    const int key = VarToIntNotNull(FocusedRecId());
    std::unique_ptr<TWinCard> card = CreateCard(false);
    if (m_readOnly)
        card->SetReadOnly(true);
    card->SetRecId(key);
    card->OnCardChange = [this](int id, bool isNew) { CardChange(id, isNew); };
    // Accepting a read-only card reports no change.
    if (card->ShowModalCard() == QDialog::Accepted && !m_readOnly && OnChangeData)
        OnChangeData(this);
}

bool TWinTbl::ConfirmDelete()
{
    return ShowMsgDlg(QStringLiteral("Удалить запись?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, vt)
           == QMessageBox::Yes;
}

// Deletes by key through PKFilter; the caller supplies the transaction.
void TWinTbl::DeleteRecord()
{
    PKFilter->RootFilterTree->SetValue(FocusedRecId());
    DeleteSQL->SetParams(*IBSQLDelete);
    IBSQLDelete->ExecQuery();
}

// Does nothing here; called after the commit and before the row leaves the grid.
void TWinTbl::AfterDelete() {}

// When DeleteChangesStructure holds, a TLockWait is held on DB->ibtrc for the whole delete. The
// row leaves the grid only after the commit, so a failed delete keeps it.
void TWinTbl::BtnDelClick()
{
    if (m_readOnly || FocusedRecId().isEmptyOrNull())
        return;
    CheckDelAcc();
    if (!ConfirmDelete())
        return;
    std::optional<TLockWait> wait;
    if (DeleteChangesStructure())
        wait.emplace(*DB->ibtrc);
    TWriteTransaction tr;
    DeleteRecord();
    tr.Commit();
    AfterDelete();
    RemoveFocusedRow();
    scheduleTotals();
    if (OnChangeData)
        OnChangeData(this);
}

// A record the refresh cannot see any more keeps its old values.
void TWinTbl::RefreshRow(int ARow, int AId)
{
    PKFilter->RootFilterTree->SetValue(AId);
    TIBSQL &q = *IBSQLRefresh;
    TCursorGuard open(q);
    RefreshSQL->SetParams(q);
    q.ExecQuery();
    // A record the refresh cannot see any more keeps its old values.
    if (!q.Eof())
        vt->Model()->ReplaceRow(ARow, q.Row());
}

// A new record gets an empty row at the focused position, or at 0 with none, sized by the cursor's
// field count or, once the cursor is closed, by the select's field list, and is then filled by the
// refresh and focused; if the refresh finds nothing the row stays empty. An edited record
// refreshes the focused row and raises when none is focused.
void TWinTbl::CardChange(int AId, bool ANew)
{
    if (ANew) {
        const int focused = FocusedIndex();
        const int p = focused < 0 ? 0 : focused;
        vt->Model()->InsertRow(
            p, TRow(IBSQLSelect->FieldCount() ? IBSQLSelect->FieldCount() : int(SelectSQL->SQLFldList.size())));
        RefreshRow(p, AId);
        vt->SetFocusedRow(p);
    } else {
        const int focused = FocusedIndex();
        if (focused < 0)
            RaiseExceptionPos(QStringLiteral("TWinTbl.CardChange: Запись не выделена."), vt);
        RefreshRow(focused, AId);
    }
    // Repaints a grid without focus, where the changed row would otherwise show its old values.
    if (!vt->hasFocus())
        vt->viewport()->update();
    scheduleTotals();
}

void TWinTbl::RemoveFocusedRow()
{
    const int i = vt->FocusedRow();
    if (i < 0)
        return;
    // With 5 rows, removing row 4 focuses row 3; removing row 2 focuses the row that moves up into
    // place 2. Removing the only row gives -1, no focused row.
    const int neighbour = i + 1 < Count() ? i : i - 1;  // index after the removal
    Deleting = true;
    vt->Model()->RemoveRow(i);
    Deleting = false;
    vt->SetFocusedRow(neighbour, false);
    FocusedRow = vt->FocusedRow() >= 0;
    FocusChanged();
}
