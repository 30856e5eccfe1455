#pragma once

#include "db/refcodes.h"
#include "db/variant.h"
#include "tblgrid.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class TFilter;
class TFilterList;
class TFld;
class TIBSQL;
class TObj;
class TObjLink;
class TSQL;
class TTbl;
class TTblTree;
class TWinToolBar;
class TWinTreeGrp;
class TWinCard;
struct TPrintTable;
class TPrintDoc;
class QShortcut;

// One loaded row: the select's columns in the builder's order.
using TRow = VariantList;

class TWinTbl;
using TTblEvent = std::function<void(TWinTbl *)>;

// The rows of one object in a grid with a tool bar: columns from a table
// layout, statements from the builder, rows fetched as the grid shows them
// and refreshed one by one after a card saves.
class TWinTbl {
public:
    TWinTbl(QWidget *AOwner, QWidget *AParent);
    virtual ~TWinTbl();
    TWinTbl(const TWinTbl &) = delete;
    TWinTbl &operator=(const TWinTbl &) = delete;

    void InitById(int AId);
    void InitBySId(TObj *AObj, TObjLink *AObjLink, const QString &ATblSId);
    bool InitByUser(TObj *AObj, TObjLink *AObjLink, int AUserId, bool ARaise);

    void Open();
    void Close();
    bool IsOpen() const;
    void GotoEnd();
    Variant FocusedRecId() const;
    void SetFocusRecId(int AId);
    void EnableAddBtn();
    // Rows are only looked at: no adding, changing, deleting or editing in
    // the grid; a row's card opens for reading only.
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool AValue);
    Variant GetFirstChecked();
    Variant GetNextChecked();
    bool EditableColumn(TFld *AFld, bool AEditable);
    int Count() const;
    // The rows fetched so far, packed.
    const TRowStore &Rows() const;
    void SetFocus();
    bool ColExist(TFld *AFld) const;
    void GetDataByIndexFld(int ARow, TFld *AFld, Variant &AValue) const;
    void SetDataByIndexFld(int ARow, TFld *AFld, const Variant &AValue);

    // The group tree that drives this table (grouped objects).
    TWinTreeGrp *WinTreeGrp() const { return FWinTreeGrp; }
    void SetWinTreeGrp(TWinTreeGrp *ATree);
    // Moves the focused record into group AGrpId.
    void MoveToGroup(int AGrpId);

    Variant ParentId() const;
    void SetCheckSupport(bool AValue);
    // Called by a card after it saved the record AId.
    void CardChange(int AId, bool ANew);

    // Sorting by a column in the database: a click on its header sorts
    // ascending, the next descending, the third back to the layout's order.
    void SortBy(int AColumn);
    int SortColumn() const { return m_sortColumn; }
    bool SortDescending() const { return m_sortDesc; }
    // Only rows with the text in one of the visible text columns (in the
    // database, with the filters and the user's access); empty: all rows.
    void SetSearchText(const QString &AText);
    QString SearchText() const { return m_search; }
    // Writes every row of the select, sorted and searched as shown, to a
    // CSV or XLSX file (by its extension); false when stopped (no file is
    // left then).
    bool ExportTo(const QString &APath);
    void BtnExportClick();
    // Every row of the select as shown (visible columns in their order and
    // widths, sorted and searched), read with a cursor of its own, as cell
    // texts; false when the user stopped the reading.
    bool PrintTable(TPrintTable &ATable);
    // The window as a document: the object's caption over its table.
    bool MakePrintDoc(TPrintDoc &ADoc);
    // Writes the document to a PDF file; false when stopped (no file then).
    bool PrintToPdf(const QString &APath);
    // "Печать…" (Ctrl+P): the print preview; "Экспорт в PDF…": a file.
    void BtnPrintClick();
    void BtnPdfClick();
    // The table's own Ctrl+P; a card switches it off for its detail tables
    // (it prints them with itself).
    void SetPrintKey(bool AOn);
    QString PrintTitle() const;
    // The number of rows and the sums of the number columns of the whole
    // select (not only the rows fetched), under the grid, on request ("Итоги")
    // and again after each reading while shown.
    void ShowTotals(bool AShow);
    bool TotalsShown() const;
    void UpdateTotals();
    QString TotalsCountText() const;
    QString TotalText(int AColumn) const;
    // Column widths and order, sort and totals as the user left them, kept
    // per layout between runs.
    void SaveView();
    void RestoreView();
    class QLineEdit *edSearch = nullptr;

    // Actions of the tool bar and keys.
    void BtnAddClick();
    void BtnEditClick();
    void BtnDelClick();
    void BtnReopenClick();
    void BtnCloseClick();

    std::unique_ptr<TIBSQL> IBSQLSelect;
    std::unique_ptr<TIBSQL> IBSQLRefresh;
    std::unique_ptr<TIBSQL> IBSQLDelete;
    QWidget *Panel = nullptr;
    bool Deleting = false;
    bool FocusedRow = false;
    int LastFindChecked = -1;
    std::unique_ptr<TSQL> RefreshSQL;
    std::unique_ptr<TSQL> DeleteSQL;
    std::unique_ptr<TFilter> PKFilter;
    QWidget *Owner = nullptr;
    std::unique_ptr<TFilter> ParentFilter;
    TTblGrid *vt = nullptr;
    std::unique_ptr<TTbl> Tbl;
    TTblEvent OnChangeData;
    std::function<void()> OnAddClick;
    std::function<void()> OnChangeFocus;
    // Called after each batch while all rows are read or exported (tests
    // press the progress box's button here).
    std::function<void(class QProgressDialog &)> ReadAllHook;
    std::unique_ptr<TWinToolBar> WinToolBar;
    std::unique_ptr<TSQL> SelectSQL;
    std::unique_ptr<TFilterList> FilterList;

    // Overridden by the configurator's and the deal windows' tables.
    virtual void DeleteRecord();
    virtual void FocusChanged();
    virtual void AfterInit();
    virtual bool ConfirmDelete();
    // A card for the layout's object and the current user.
    virtual std::unique_ptr<TWinCard> CreateCard(bool ANew);
    virtual void AfterDelete();
    // The delete drops tables or columns: its transaction waits for the
    // engine's short locks instead of failing at once.
    virtual bool DeleteChangesStructure() const { return false; }
    virtual void SetParentId(const Variant &AValue);

    void UpdateButtons();
    bool FetchRow();
    // Up to AMax more rows from the open select; how many came.
    int FetchRows(int AMax);
    void RefreshRow(int ARow, int AId);
    void RemoveFocusedRow();
    int FocusedIndex() const;
    QString CellText(int ARow, int AColumn) const;

protected:
    void BuildColumns();
    bool RowCanAcc(TAcc AAcc) const;
    void CheckAddAcc();
    void CheckDelAcc();
    void CheckCardAcc();

private:
    QPointer<QWidget> m_vtAlive;
    TWinTreeGrp *FWinTreeGrp = nullptr;
    bool canFetch() const;
    bool m_opened = false;
    bool m_readOnly = false;
    int m_sortColumn = -1;
    bool m_sortDesc = false;
    QString m_search;
    class TWinToolBtn *m_totalsBtn = nullptr;
    QPointer<TTblTotals> m_totals;
    bool m_totalsPending = false;
    void scheduleTotals();
    QPointer<QTimer> m_viewSave;
    QPointer<QTimer> m_searchPause;
    bool m_restoringView = false;
    QString viewGroup() const;
    // Sort and search go into the select.
    void applyOrderAndSearch();
    // Runs ASTEP (a small piece of work; false when none is left) under a
    // progress box showing ALABEL(); false when the user stopped it.
    bool runInSlices(const QString &ATitle, const QString &AText, const std::function<bool()> &AStep,
                     const std::function<QString()> &ALabel);
    std::vector<TTblTree *> m_columns;
    QShortcut *m_printKey = nullptr;
    int fieldColumn(TFld *AFld) const;
};
