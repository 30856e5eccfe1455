#include "wintbldep.h"

#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "layout/tbl.h"
#include "sql/filter.h"

void TWinTblDepChildObj::FocusChanged()
{
    CurrentObjLink = nullptr;
    const Variant id = FocusedRecId();
    if (!id.isEmptyOrNull())
        for (const auto &o : *DB->ObjList)
            if (TObjLink *l = o->ChildList.GetById(VarToIntNotNull(id))) {
                CurrentObjLink = l;
                break;
            }
    TWinTbl::FocusChanged();
}

void TWinTblDepParentObj::AfterInit()
{
    TWinTbl::AfterInit();
    // The layout's link filters on the link field (DEP.FLD_ID); the rows
    // wanted are those whose field belongs to the object: DEP.FLD_ID>OBJ_ID.
    TObjLink *link = Tbl->ObjLink();
    TFld *fldRef = link ? link->ChildFld() : nullptr;
    TFld *objRef = fldRef && fldRef->FKObj() ? fldRef->FKObj()->GetFldByField(QStringLiteral("OBJ_ID")) : nullptr;
    if (!objRef)
        RaiseExceptionPosFmt(QStringLiteral("Таблица \"%s\" не показывает связи через поля объекта."), {Tbl->Capt()});
    TFilterTree *f = ParentFilter->RootFilterTree.get();
    f->Path.Clear();
    f->Path.Add(fldRef);
    f->SetFld(objRef);
}
