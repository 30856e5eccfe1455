#include "fldtypes.h"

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

bool IsNotNullType(TFldType AType) { return AType == ftPK || IsZeroDefaultType(AType); }

bool IsZeroDefaultType(TFldType AType) { return AType == ftBoolean || IsSumType(AType); }
