/*
 * Keeps the object table's CurrentObj in step with the focused row by searching the whole
 * catalogue. Cards get the table's OnBeforeStructureChange; a delete checks the object, drops its
 * statements and then its row, and finally forgets it.
 */
#include "wintblobj.h"

#include "catalogue/objlist.h"
#include "confcards.h"
#include "config/objedit.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "ui/widgets/treegrid.h"
#include "wincardobj.h"

void TWinTblObj::FocusChanged()
{
    CurrentObj = nullptr;
    const Variant id = FocusedRecId();
    // Reset first; an empty row id or one no catalogue object has gives null.
    if (!id.isEmptyOrNull())
        for (const auto &o : *DB->ObjList)
            if (Variant(o->Id()) == id) {
                CurrentObj = o.get();
                break;
            }
    TWinTbl::FocusChanged();
}

std::unique_ptr<TWinCard> TWinTblObj::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardObj>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("Obj"));
    // The callback is copied when the card is made, so a later change to the table's callback does
    // not reach an open card.
    card->OnBeforeStructureChange = OnBeforeStructureChange;
    ActiveCard = card.get();
    card->OnClosed = [this] { ActiveCard = nullptr; };
    return card;
}

bool TWinTblObj::ConfirmDelete()
{
    return CurrentObj
           && ConfirmStructureDelete(
               *this, [this] { CheckDeleteObj(*CurrentObj); }, OnBeforeStructureChange);
}

void TWinTblObj::DeleteRecord()
{
    DeleteObjStatements(*CurrentObj);
    TWinTbl::DeleteRecord();
}

void TWinTblObj::AfterDelete()
{
    TWinTbl::AfterDelete();
    TObj *gone = CurrentObj;
    // Cleared before ForgetObj, so the table keeps no pointer to the forgotten object.
    CurrentObj = nullptr;
    ForgetObj(gone);
}
