/*
 * Groups field types by the parts of a definition they take, and reads and sets boolean flags on
 * records, with null counting as off.
 */
#include "fldtypes.h"

#include "catalogue/obj.h"
#include "db/variant.h"
#include "record/atr.h"

bool IsFormulaType(TFldType AType)
{
    switch (AType) {
    case ftString:
    case ftFK:
    case ftInt:
    case ftBoolean:
    case ftNum182:
    case ftNum183:
    case ftNum184:
    case ftDate: return true;
    default: return false;
    }
}

bool IsSumType(TFldType AType) { return AType == ftInt || AType == ftNum182 || AType == ftNum183 || AType == ftNum184; }

bool IsSizedType(TFldType AType) { return AType == ftString || AType == ftObjTempl; }

// Key fields and every zero-default type, meaning booleans and sum types, are NOT NULL by default.
bool IsNotNullType(TFldType AType) { return AType == ftPK || IsZeroDefaultType(AType); }

bool IsZeroDefaultType(TFldType AType) { return AType == ftBoolean || IsSumType(AType); }

bool IsOn(const Variant &AValue) { return !AValue.isEmptyOrNull() && AValue.toBool(); }

bool FlagChanges(const TAtr &AAtr, const char *AField)
{
    const TAtrItem *i = AAtr.GetByField(QString::fromLatin1(AField));
    // A change from null to false is no change, because both read as off. A change from null to
    // true is one.
    return i && i->Modified && IsOn(i->Value()) != IsOn(i->OldValue());
}

void SetFlagsFalse(TAtr &AAtr)
{
    for (const auto &i : AAtr)
        if (i->Fld->FldType() == ftBoolean && !i->Fld->Virt() && i->Value().isEmptyOrNull())
            i->InitValue(false, true);
}

void LoadWholeRow(TAtr &AAtr)
{
    for (const auto &i : AAtr)
        i->ForCard = true;
}
