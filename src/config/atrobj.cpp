/*
 * Edit-time behaviour of the object record. It names the table on insert, clears the tree flag
 * when the reference flag goes off, and carries the value template's field list alongside the row.
 * CreateAtrItem gives OBJ_TEMPL the template item type, which TemplItem later finds by cast.
 * Modified also counts edits to that list.
 */
#include "atrobj.h"

#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "db/tdb.h"
#include "fldtypes.h"

void TAtrObj::AssignNewId()
{
    TAtr::AssignNewId();
    TAtrItem *table = GetByField(QStringLiteral("OBJ_TABLE"));
    // A blank name becomes TBL plus the new key, so key 12 gives TBL12.
    if (!table->Value().isEmptyOrNull() && !table->AsString().trimmed().isEmpty())
        table->SetValue(table->AsString().trimmed().toUpper());
    else
        table->SetValue(QStringLiteral("TBL") + GetByFld(Obj()->PKFld)->Value().toString());
}

void TAtrObj::AtrItemChanged(TAtrItem *AAtrItem)
{
    TAtr::AtrItemChanged(AAtrItem);
    if (AAtrItem->Fld->Field() == QLatin1String("OBJ_REF") && !IsOn(AAtrItem->Value()))
        GetByField(QStringLiteral("OBJ_HASTREE"))->SetValue(false);
}

void TAtrObj::SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    TAtr::SetDefaultValues(AObjLink, AParentId);
    SetFlagsFalse(*this);
}

void TAtrObj::SetRecId(int AId)
{
    LoadWholeRow(*this);
    TAtr::SetRecId(AId);
    TTemplFldList &list = TemplItem().TemplFldList;
    list.Clear();
    // The list is copied from the catalogue object with the same id and stays empty for an unknown
    // id. Modified is reset afterwards, so the load itself does not count as an edit.
    for (const auto &o : *DB->ObjList)
        if (o->Id() == AId)
            list.Assign(o->TemplFldList);
    list.Modified = false;
}

TAtrItem *TAtrObj::CreateAtrItem(TFld *AFld)
{
    if (AFld && AFld->Field() == QLatin1String("OBJ_TEMPL"))
        return new TAtrItemObjTempl;
    return TAtr::CreateAtrItem(AFld);
}

bool TAtrObj::Modified() const { return TAtr::Modified() || TemplItem().TemplFldList.Modified; }

TAtrItemObjTempl &TAtrObj::TemplItem() const
{
    auto *item = dynamic_cast<TAtrItemObjTempl *>(GetByField(QStringLiteral("OBJ_TEMPL")));
    if (!item)
        RaiseExceptionPos(QStringLiteral("TAtrObj: Ошибка программиста - у записи объекта нет шаблона значения."));
    return *item;
}
