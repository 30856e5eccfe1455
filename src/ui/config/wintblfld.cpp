#include "wintblfld.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"

void TWinTblFld::SetParentId(const Variant &AValue)
{
    TWinTbl::SetParentId(AValue);
    ParentObj = AValue.isEmptyOrNull() ? nullptr : DB->ObjList->GetObjById(VarToIntNotNull(AValue));
}

void TWinTblFld::FocusChanged()
{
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
