/*
 * Keeps the field table's ParentObj and CurrentFld in step with the parent id and the focused row.
 * A field is deleted in three steps: ConfirmDelete checks it, DeleteRecord drops its statements
 * and then its row, and AfterDelete forgets it in the catalogue.
 */
#include "wintblfld.h"

#include "catalogue/objlist.h"
#include "confcards.h"
#include "config/fldedit.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "ui/widgets/treegrid.h"
#include "wincardfld.h"

void TWinTblFld::SetParentId(const Variant &AValue)
{
    TWinTbl::SetParentId(AValue);
    ParentObj = AValue.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(AValue));
}

void TWinTblFld::FocusChanged()
{
    // Reset first; a row whose id matches no field of ParentObj, compared as Variants, leaves it
    // null.
    CurrentFld = nullptr;
    const Variant id = FocusedRecId();
    if (ParentObj && !id.isEmptyOrNull())
        for (TFld *f : ParentObj->FldList)
            if (Variant(f->Id()) == id) {
                CurrentFld = f;
                break;
            }
    TWinTbl::FocusChanged();
}

std::unique_ptr<TWinCard> TWinTblFld::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardFld>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("Fld"));
    ActiveCard = card.get();
    // The card's OnClosed clears ActiveCard when the card closes.
    card->OnClosed = [this] { ActiveCard = nullptr; };
    return card;
}

bool TWinTblFld::ConfirmDelete()
{
    return CurrentFld
           && ConfirmStructureDelete(
               *this, [this] { CheckDeleteFld(*CurrentFld); }, OnBeforeStructureChange);
}

void TWinTblFld::DeleteRecord()
{
    DeleteFldStatements(*CurrentFld);
    TWinTbl::DeleteRecord();
}

void TWinTblFld::AfterDelete()
{
    TWinTbl::AfterDelete();
    TFld *gone = CurrentFld;
    // Cleared before ForgetFld, so the table keeps no pointer to the forgotten field.
    CurrentFld = nullptr;
    ForgetFld(gone);
}
