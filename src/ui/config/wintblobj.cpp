#include "wintblobj.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"

void TWinTblObj::FocusChanged()
{
    CurrentObj = nullptr;
    const Variant id = FocusedRecId();
    if (!id.isEmptyOrNull())
        for (const auto &o : *DB->ObjList)
            if (Variant(o->Id()) == id) {
                CurrentObj = o.get();
                break;
            }
    TWinTbl::FocusChanged();
}
