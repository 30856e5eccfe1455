/*
 * Implements the configurator's link tables and link card. TWinTblDepChildObj resolves ParentObj
 * from the parent id and the focused row's TObjLink from ParentObj's ChildList; its delete runs
 * ConfirmDelete, DeleteRecord and AfterDelete on that link. TWinTblDepParentObj points the
 * layout's parent filter at the object behind the link field. TWinAtrDep locks the controls a
 * saved link may not change, and TWinCardChildDep saves through PostDep and tells the table when
 * it closes.
 */
#include "wintbldep.h"

#include "catalogue/objlist.h"
#include "confcards.h"
#include "config/atrfld.h"
#include "config/depedit.h"
#include "config/fldedit.h"
#include "db/ibsql.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "sql/filter.h"
#include "ui/data/winctrltreeobj.h"
#include "ui/widgets/treegrid.h"

void TWinTblDepChildObj::SetParentId(const Variant &AValue)
{
    TWinTbl::SetParentId(AValue);
    ParentObj = nullptr;
    // A null or empty id leaves ParentObj null, and FocusChanged then leaves CurrentObjLink null
    // for every row.
    if (!AValue.isEmptyOrNull())
        for (const auto &o : *DB->ObjList)
            if (o->Id() == VarToIntNotNull(AValue))
                ParentObj = o.get();
}

void TWinTblDepChildObj::FocusChanged()
{
    // Reset first, so a missing ParentObj, an empty row id or an id absent from ChildList all give
    // null before the base step runs.
    CurrentObjLink = nullptr;
    const Variant id = FocusedRecId();
    if (ParentObj && !id.isEmptyOrNull())
        CurrentObjLink = ParentObj->ChildList.GetById(VarToIntNotNull(id));
    TWinTbl::FocusChanged();
}

std::unique_ptr<TWinCard> TWinTblDepChildObj::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardChildDep>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("ChildObj"));
    ActiveCard = card.get();
    // The card's destructor calls OnClosed, so ActiveCard never outlives the card.
    card->OnClosed = [this] { ActiveCard = nullptr; };
    return card;
}

bool TWinTblDepChildObj::ConfirmDelete()
{
    // Without a focused link nothing is deleted; CheckDeleteDep runs inside
    // ConfirmStructureDelete, which is also given OnBeforeStructureChange.
    return CurrentObjLink
           && ConfirmStructureDelete(
               *this, [this] { CheckDeleteDep(*CurrentObjLink); }, OnBeforeStructureChange);
}

void TWinTblDepChildObj::DeleteRecord()
{
    // The link field goes with its trigger and column; the link row goes
    // with the field's row.
    TFld *f = CurrentObjLink->ChildFld();
    // The steps run in this order: the field's statements, then its FLD row by id, then the base
    // delete of the link row.
    DeleteFldStatements(*f);
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(QStringLiteral("delete from FLD where FLD_ID = :FLD_ID"));
    q->SetParam(QStringLiteral("FLD_ID"), f->Id());
    q->ExecQuery();
    TWinTbl::DeleteRecord();
}

void TWinTblDepChildObj::AfterDelete()
{
    TWinTbl::AfterDelete();
    // The link is taken and cleared after the base step, and its field is forgotten only if the
    // link still has one.
    TObjLink *gone = CurrentObjLink;
    CurrentObjLink = nullptr;
    if (gone && gone->ChildFld())
        ForgetFld(gone->ChildFld());
}

void TWinTblDepParentObj::AfterInit()
{
    TWinTbl::AfterInit();
    // The layout's link filters on the link field (DEP.FLD_ID); the rows
    // wanted are those whose field belongs to the object: DEP.FLD_ID>OBJ_ID.
    TObjLink *link = Tbl->ObjLink();
    TFld *fldRef = link ? link->ChildFld() : nullptr;
    // Example: for link field DEP.FLD_ID, which refers to FLD, objRef is FLD's OBJ_ID field; no
    // link, no referred object or no OBJ_ID field raises.
    TFld *objRef = fldRef && fldRef->FKObj() ? fldRef->FKObj()->GetFldByField(QStringLiteral("OBJ_ID")) : nullptr;
    if (!objRef)
        RaiseExceptionPosFmt(QStringLiteral("Таблица \"%s\" не показывает связи через поля объекта."), {Tbl->Capt()});
    TFilterTree *f = ParentFilter->RootFilterTree.get();
    // The root filter's path becomes the link field alone, and its field becomes OBJ_ID, so it
    // filters on FLD_ID>OBJ_ID against the parent id.
    f->Path.Clear();
    f->Path.Add(fldRef);
    f->SetFld(objRef);
}

// ---- TWinAtrDep -------------------------------------------------------------------

TWinAtrDep::TWinAtrDep(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrDep>();
}

TWinCtrlTree *TWinAtrDep::CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
{
    TWinCtrlTree *c = TWinAtr::CreateWinCtrlTree(AOwner, AParent, ACtrlTree);
    const QString field = ACtrlTree->Fld() ? ACtrlTree->Fld()->Field() : QString();
    if (field == QLatin1String("OBJ_ID_V"))
        if (auto *o = dynamic_cast<TWinCtrlTreeObj *>(c))
            o->Obj = DB->ObjList->GetObjByTable(QStringLiteral("OBJ"));
    // These five controls are collected so that SetRecId can lock them.
    if (field == QLatin1String("OBJ_ID_V") || field == QLatin1String("FLD_FIELD_V")
        || field == QLatin1String("FLD_CAPT_V") || field == QLatin1String("FLD_NOTNULL_V")
        || field == QLatin1String("FKRULE_ID"))
        m_fixedWhenSaved.push_back(c);
    return c;
}

void TWinAtrDep::SetRecId(int AId)
{
    TWinAtr::SetRecId(AId);
    // After each SetRecId the collected controls turn read-only; nothing here turns them back.
    for (TWinCtrlTree *c : m_fixedWhenSaved)
        c->SetReadOnly(true);
}

// ---- TWinCardChildDep -------------------------------------------------------------

TWinCardChildDep::~TWinCardChildDep()
{
    // Lets the table clear its ActiveCard.
    if (OnClosed)
        OnClosed();
}

void TWinCardChildDep::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrDep>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}

void TWinCardChildDep::PostCard()
{
    // Nothing is saved for a nested card, with posting off, without an object, or when the panel
    // is forced read-only.
    if (Parent || NoPost || !Card->Obj() || WinAtr->ForceReadOnly)
        return;
    auto &atr = static_cast<TAtrDep &>(*WinAtr->Atr);
    // SavedLink takes PostDep's result only when it returns; a failure goes to FocusFailedControl.
    FocusFailedControl(*WinAtr, [&] { SavedLink = PostDep(atr); });
    CardPosted();
}
