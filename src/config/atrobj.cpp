#include "atrobj.h"

#include "catalogue/obj.h"
#include "fldtypes.h"

void TAtrObj::AssignNewId()
{
    TAtr::AssignNewId();
    TAtrItem *table = GetByField(QStringLiteral("OBJ_TABLE"));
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
}
