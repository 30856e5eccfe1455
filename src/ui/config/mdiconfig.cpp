/*
 * Builds the configurator window as a horizontal splitter. The left side holds the object list and
 * a tab of catalogue problems. The right side holds tabs, each a vertical splitter with a list
 * and, for most tabs, an editor under it. Focus in the object list drives everything:
 * ObjChangeFocus gives each list on the right a new parent id and reopens it, and those lists' own
 * focus hooks feed the editors (the layout trees, the card designer and the detail checklist).
 * Data changes rebuild the editors and notify the owner through the public hooks. Every pane must
 * exist before the object list opens, and the destructor clears the hooks before it releases the
 * panes.
 */
#include "mdiconfig.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "sql/tsql.h"
#include "ui/widgets/winparts.h"
#include "wincardconf.h"
#include "wincatproblems.h"
#include "windetchecklist.h"
#include "wintbldep.h"
#include "wintblfld.h"
#include "wintblobj.h"
#include "wintblrows.h"
#include "wintreetbl.h"

#include <QMdiSubWindow>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <initializer_list>

namespace {

// AObj's child link to the object stored in ATable.
TObjLink *childLinkTo(TObj *AObj, const QString &ATable)
{
    // GetByChiObjTable gives null when the catalogue has no such link; raising here turns that gap
    // into a readable message instead of a null dereference further on in the constructor.
    TObjLink *l = AObj->ChildList.GetByChiObjTable(ATable);
    if (!l)
        RaiseExceptionPosFmt(QStringLiteral("В каталоге нет связи объекта \"%s\" с таблицей %s."),
                             {AObj->Capt(), ATable});
    return l;
}

// AObj's parent link through its field AField.
TObjLink *parentLinkBy(TObj *AObj, const QString &AField)
{
    // The same rule as childLinkTo, for a parent link found through a named field of AObj.
    TObjLink *l = AObj->ParentList.GetByFld(AObj->GetFldByField(AField));
    if (!l)
        RaiseExceptionPosFmt(QStringLiteral("В каталоге нет связи объекта \"%s\" через поле %s."),
                             {AObj->Capt(), AField});
    return l;
}

// A link without its own caption is titled by the object's caption.
QString linkCapt(TObjLink *ALink, TObj *AObj) { return ALink->Capt().isEmpty() ? AObj->Capt() : ALink->Capt(); }

// A tab holding its panes one under another, split.
QSplitter *addTab(QTabWidget *APages, const QString &ACapt)
{
    auto *page = new QWidget;
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Vertical, page);
    // With collapsing off, no pane can be dragged down to zero height and lost.
    split->setChildrenCollapsible(false);
    lay->addWidget(split);
    APages->addTab(page, ACapt);
    return split;
}

// The first panes keep their heights, the last one takes the rest.
void setHeights(QSplitter *ASplit, const QList<int> &AHeights)
{
    // Example: {150, 100} becomes {150, 100, 300} for three panes. The 300 is only a starting
    // share, because only the last pane gets stretch 1, so any later change in window height goes
    // to it alone.
    QList<int> sizes = AHeights;
    sizes << 300;
    ASplit->setSizes(sizes);
    for (int i = 0; i < ASplit->count(); ++i)
        ASplit->setStretchFactor(i, i + 1 == ASplit->count() ? 1 : 0);
}

// The objects and the fields are few: they are read whole at once. Rows a
// save adds then come in once (an open cursor would bring a committed new
// row again), and a structure change that ends the read transaction leaves
// nothing unread.
void openAll(TWinTbl &ATbl)
{
    ATbl.Open();
    ATbl.GotoEnd();
}

// Opens a list whose focused row an editor beside it shows, its first row
// focused so that the editor has something at once.
void openFocused(TWinTbl &ATbl)
{
    ATbl.Open();
    // The first row is focused only when nothing is focused yet, the list has rows and the select
    // has a primary-key column. That row's key becomes the focus. An empty list keeps an empty
    // focus, and its editor shows nothing.
    if (ATbl.FocusedRecId().isEmptyOrNull() && ATbl.Count() > 0 && ATbl.SelectSQL->PKSQLFldIndex >= 0)
        ATbl.SetFocusRecId(VarToIntNotNull(ATbl.Rows().Value(0, ATbl.SelectSQL->PKSQLFldIndex)));
}

}  // namespace

TMDIConfig::TMDIConfig(QMdiArea *AOwner) : TMDI(AOwner)
{
    auto *content = new QWidget;
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(0, 0, 0, 0);
    // The form's content is one widget whose zero-margin layout holds the main splitter.
    m_form->setWidget(content);
    m_form->setWindowTitle(QStringLiteral("Конфигуратор"));
    DefaultSize = QSize(1000, 560);

    TObjList &cat = *DB->ObjList;
    // The catalogue entries of the object table and the link table; every pane below is built from
    // their links.
    TObj *objObj = cat.GetObjByTable(QStringLiteral("OBJ"));
    TObj *depObj = cat.GetObjByTable(QStringLiteral("DEP"));

    SP = new QSplitter(Qt::Horizontal, content);
    SP->setChildrenCollapsible(false);
    lay->addWidget(SP);

    // The objects.
    pcObj = new QTabWidget(SP);
    pcObj->setObjectName(QStringLiteral("pcObj"));
    SP->addWidget(pcObj);
    auto *objPage = new QWidget;
    new QVBoxLayout(objPage);
    objPage->layout()->setContentsMargins(0, 0, 0, 0);
    pcObj->addTab(objPage, objObj->Capt2());
    WinTblObj = std::make_unique<TWinTblObj>(content, objPage);
    WinTblObj->InitBySId(objObj, nullptr, QStringLiteral("Obj"));
    // Focus moves reload the right side; data changes refresh the editors and notify the owner;
    // structure changes go to the owner before anything is freed.
    WinTblObj->OnChangeFocus = [this] { ObjChangeFocus(); };
    WinTblObj->OnChangeData = [this](TWinTbl *) { ObjChangeData(); };
    WinTblObj->OnBeforeStructureChange = [this] { BeforeStructureChange(); };
    WinCatProblems = new TWinCatProblems(pcObj);
    // The tab caption shows how many problems LoadProblems returns.
    WinCatProblems->SetProblems(cat.LoadProblems());
    pcObj->addTab(WinCatProblems, QStringLiteral("Ошибки каталога (%1)").arg(cat.LoadProblems().size()));
    WinCatProblems->OnOpen = [this](int AObjId, int AFldId) { ShowProblemItem(AObjId, AFldId); };
    WinCatProblems->OnReload = [this] {
        // Without a handler from the owner the reload raises a message, because this window cannot
        // reload the catalogue by itself.
        if (!OnReloadCatalogue)
            RaiseExceptionPos(QStringLiteral("Перезагрузка каталога здесь недоступна: войдите в систему заново."));
        OnReloadCatalogue();
    };

    pcConf = new QTabWidget(SP);
    pcConf->setObjectName(QStringLiteral("pcConf"));
    SP->addWidget(pcConf);
    // The list starts at 200 and the tabs at 800; with stretch factors 0 and 1, any later widening
    // goes to the tabs only.
    SP->setSizes({200, 800});
    SP->setStretchFactor(0, 0);
    SP->setStretchFactor(1, 1);

    // Fields.
    TObjLink *fldLink = childLinkTo(objObj, QStringLiteral("FLD"));
    // This tab is added first, so it has index 0, which ShowProblemItem depends on.
    QSplitter *split = addTab(pcConf, fldLink->ChildFld()->Obj()->Capt2());
    WinTblFld = std::make_unique<TWinTblFld>(content, split);
    split->addWidget(WinTblFld->Panel);
    WinTblFld->InitBySId(nullptr, fldLink, QStringLiteral("Fld"));
    WinTblFld->OnChangeData = [this](TWinTbl *) { FldChangeData(); };
    WinTblFld->OnBeforeStructureChange = [this] { BeforeStructureChange(); };

    // The links the object is parent of, with the table layouts of the
    // focused link.
    TObjLink *childLink = parentLinkBy(depObj, QStringLiteral("OBJ_ID"));
    split = addTab(pcConf, linkCapt(childLink, depObj));
    WinTblDepChildObj = std::make_unique<TWinTblDepChildObj>(content, split);
    split->addWidget(WinTblDepChildObj->Panel);
    WinTblDepChildObj->InitBySId(nullptr, childLink, QStringLiteral("ChildLink"));
    WinTblDepChildObj->OnChangeFocus = [this] { ChildObjChangeFocus(); };
    WinTblDepChildObj->OnChangeData = [this](TWinTbl *) { ChildObjChangeData(); };
    WinTblDepChildObj->OnBeforeStructureChange = [this] { BeforeStructureChange(); };
    WinTblChildTbl = std::make_unique<TWinTblTbl>(content, split, QStringLiteral("Tbl"));
    split->addWidget(WinTblChildTbl->Panel);
    // The table layouts are found through DEP's link to TBL, so this list holds layouts of the
    // focused link row, not of the object.
    WinTblChildTbl->InitBySId(nullptr, childLinkTo(depObj, QStringLiteral("TBL")), QStringLiteral("Tbl"));
    // The lower tree follows whichever table layout is focused in the list above it.
    WinTblChildTbl->OnChangeFocus = [this] { TblTreeChild->SetTblId(WinTblChildTbl->FocusedRecId()); };
    TblTreeChild = std::make_unique<TWinTreeTbl>(content, split);
    split->addWidget(TblTreeChild->Panel);
    // The link list gets 150, the layout list 100, and the tree takes the rest.
    setHeights(split, {150, 100});

    // The links the object is child of: shown only.
    TObjLink *parentLink = parentLinkBy(depObj, QStringLiteral("FLD_ID"));
    split = addTab(pcConf, linkCapt(parentLink, depObj));
    WinTblParent = std::make_unique<TWinTblDepParentObj>(content, split);
    split->addWidget(WinTblParent->Panel);
    WinTblParent->InitBySId(nullptr, parentLink, QStringLiteral("ParentLink"));
    // Add, edit and delete are turned off for good on this list; a button type the toolbar lacks
    // is skipped.
    for (TBtnType t : {TBtnType::Add, TBtnType::Edit, TBtnType::Del})
        if (TWinToolBtn *b = WinTblParent->WinToolBar->GetByBtnType(t)) {
            b->SetEnabled(false);
            b->AlwaysDisable = true;
        }

    // Cards.
    TObjLink *cardLink = childLinkTo(objObj, QStringLiteral("CARD"));
    split = addTab(pcConf, cardLink->ChildFld()->Obj()->Capt2());
    WinTblCard = std::make_unique<TWinTblCard>(content, split, QStringLiteral("Card"));
    split->addWidget(WinTblCard->Panel);
    WinTblCard->InitBySId(nullptr, cardLink, QStringLiteral("Card"));
    // Focusing another card reloads the designer under it, which drops any unsaved edits to the
    // card shown before.
    WinTblCard->OnChangeFocus = [this] { WinCardConf->SetCardId(WinTblCard->FocusedRecId()); };
    WinCardConf = std::make_unique<TWinCardConf>(content, split);
    split->addWidget(WinCardConf->Panel);
    setHeights(split, {100});

    // Table layouts.
    TObjLink *tblLink = childLinkTo(objObj, QStringLiteral("TBL"));
    split = addTab(pcConf, tblLink->ChildFld()->Obj()->Capt2());
    WinTblTbl = std::make_unique<TWinTblTbl>(content, split, QStringLiteral("Tbl"));
    split->addWidget(WinTblTbl->Panel);
    WinTblTbl->InitBySId(nullptr, tblLink, QStringLiteral("Tbl"));
    WinTblTbl->OnChangeFocus = [this] { TblTree->SetTblId(WinTblTbl->FocusedRecId()); };
    TblTree = std::make_unique<TWinTreeTbl>(content, split);
    split->addWidget(TblTree->Panel);
    setHeights(split, {100});

    // Detail books.
    TObjLink *detBookLink = childLinkTo(objObj, QStringLiteral("DETBOOK"));
    split = addTab(pcConf, detBookLink->ChildFld()->Obj()->Capt2());
    WinTblDetBook = std::make_unique<TWinTblDetBook>(content, split, QStringLiteral("DetBook"));
    split->addWidget(WinTblDetBook->Panel);
    WinTblDetBook->InitBySId(nullptr, detBookLink, QStringLiteral("DetBook"));
    WinTblDetBook->OnChangeFocus = [this] { WinDetCheckList->SetDetBookId(WinTblDetBook->FocusedRecId()); };
    WinDetCheckList = std::make_unique<TWinDetCheckList>(content, split);
    split->addWidget(WinDetCheckList->Panel);
    setHeights(split, {100});

    // Opened once every pane exists: its focus fills them.
    openAll(*WinTblObj);
    // Focus starts in the object list.
    WinTblObj->SetFocus();
}

TMDIConfig::~TMDIConfig()
{
    // Closing the objects closes and empties everything on the right.
    GuardCall([this] { WinTblObj->Close(); });
    // Nothing follows the focus any more while the panes go.
    for (TWinTbl *t : std::initializer_list<TWinTbl *>{WinTblObj.get(), WinTblFld.get(), WinTblDepChildObj.get(),
                                                       WinTblChildTbl.get(), WinTblParent.get(), WinTblCard.get(),
                                                       WinTblTbl.get(), WinTblDetBook.get()}) {
        t->OnChangeFocus = nullptr;
        t->OnChangeData = nullptr;
    }
    // Each editor is released before the list whose focus feeds it (for example the checklist
    // before the detail books and the card designer before the cards), and the object list goes
    // last.
    WinDetCheckList.reset();
    WinTblDetBook.reset();
    TblTreeChild.reset();
    WinTblChildTbl.reset();
    WinTblParent.reset();
    WinTblDepChildObj.reset();
    WinCardConf.reset();
    WinTblCard.reset();
    TblTree.reset();
    WinTblTbl.reset();
    WinTblFld.reset();
    WinTblObj.reset();
}

void TMDIConfig::ObjChangeFocus()
{
    const Variant id = WinTblObj->FocusedRecId();
    TObj *obj = WinTblObj->CurrentObj;
    // A row whose object the catalogue does not know counts as none.
    const bool known = !id.isEmptyOrNull() && obj;
    // The editors first: the lists closed and opened below move their
    // focus, which reloads the editors, and the object they showed may just
    // have been freed.
    WinDetCheckList->SetObj(known ? obj : nullptr);
    TblTree->Init(known ? obj : nullptr);
    if (!known) {
        WinTblFld->Close();
        WinTblDepChildObj->Close();
        WinTblParent->Close();
        WinTblCard->Close();
        WinTblTbl->Close();
        WinTblDetBook->Close();
        return;
    }
    // Fields, cards, layouts and detail books take the focused row's id as parent, while both link
    // lists take the catalogue object's Id().
    WinTblFld->SetParentId(id);
    openAll(*WinTblFld);
    WinTblDepChildObj->SetParentId(obj->Id());
    openFocused(*WinTblDepChildObj);
    WinTblParent->SetParentId(obj->Id());
    // The parent links are opened plainly, since no editor follows their focus.
    WinTblParent->Open();
    WinTblCard->SetParentId(id);
    openFocused(*WinTblCard);
    WinTblTbl->SetParentId(id);
    openFocused(*WinTblTbl);
    WinTblDetBook->SetParentId(id);
    openFocused(*WinTblDetBook);
    // The checklist is given the detail book focused after the open directly, whatever the open
    // did with the focus.
    WinDetCheckList->SetDetBookId(WinTblDetBook->FocusedRecId());
}

void TMDIConfig::ObjChangeData()
{
    // The owner hears of the structure change first, then of the data change, and both come before
    // the editors here are rebuilt.
    if (OnObjStructureChanged && WinTblObj->CurrentObj)
        OnObjStructureChanged(WinTblObj->CurrentObj);
    if (OnObjChangeData)
        OnObjChangeData();
    TblTree->Init(WinTblObj->CurrentObj);
    // Init rebuilds the tree for the current object; passing the tree its own TblId again puts the
    // shown layout back on it.
    TblTree->SetTblId(TblTree->TblId());
    WinCardConf->SetCardId(WinTblCard->FocusedRecId());
    // The fields are closed and reread whole so that a changed object shows its new fields; with
    // no current object they stay closed.
    WinTblFld->Close();
    if (WinTblObj->CurrentObj)
        openAll(*WinTblFld);
}

void TMDIConfig::FldChangeData()
{
    if (OnObjStructureChanged && WinTblObj->CurrentObj)
        OnObjStructureChanged(WinTblObj->CurrentObj);
    // Added and removed fields show at once among the columns and controls.
    TblTree->Init(WinTblObj->CurrentObj);
    TblTree->SetTblId(TblTree->TblId());
    // SetCardId reloads the designer, so added or removed fields appear there, and unsaved card
    // edits are lost.
    WinCardConf->SetCardId(WinTblCard->FocusedRecId());
}

void TMDIConfig::ChildObjChangeFocus()
{
    const Variant id = WinTblDepChildObj->FocusedRecId();
    TObjLink *link = WinTblDepChildObj->CurrentObjLink;
    // Without a focused link row, or without its catalogue link, the tree is emptied and the
    // layout list closed.
    if (link && !id.isEmptyOrNull()) {
        // The tree's columns come from the link's child object, because the layouts listed belong
        // to that link.
        TblTreeChild->Init(link->ChildFld()->Obj());
        WinTblChildTbl->SetParentId(id);
        openFocused(*WinTblChildTbl);
        TblTreeChild->SetTblId(WinTblChildTbl->FocusedRecId());
    } else {
        TblTreeChild->Init(nullptr);
        WinTblChildTbl->Close();
    }
}

void TMDIConfig::ChildObjChangeData()
{
    // The links changed, so the checklist takes the object again and reapplies the detail book it
    // already shows.
    WinDetCheckList->SetObj(WinTblObj->CurrentObj);
    WinDetCheckList->SetDetBookId(WinDetCheckList->DetBookId());
}

void TMDIConfig::BeforeStructureChange()
{
    // The notice is only passed on; with no handler set, nothing happens.
    if (OnBeforeStructureChange)
        OnBeforeStructureChange();
}

void TMDIConfig::ShowProblemItem(int AObjId, int AFldId)
{
    // Tab 0 of pcObj is the object list.
    pcObj->setCurrentIndex(0);
    WinTblObj->SetFocusRecId(AObjId);
    // SetFocusRecId can leave the focus elsewhere when the id is not in the list, so the resulting
    // focus is compared with the id asked for.
    if (WinTblObj->FocusedRecId().isEmptyOrNull() || VarToIntNotNull(WinTblObj->FocusedRecId()) != AObjId)
        RaiseExceptionPosFmt(QStringLiteral("Объект с кодом %d не найден в списке объектов."), {AObjId});
    if (AFldId > 0) {
        // Tab 0 of pcConf is the fields tab; a field id that is not found is not reported.
        pcConf->setCurrentIndex(0);
        WinTblFld->SetFocusRecId(AFldId);
    }
}
