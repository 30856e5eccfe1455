#pragma once

// The enumerations whose codes and captions live in the six reference code
// tables (FLDTYPE, FKRULE, FRMLFUNC, FLTRTRTP, CTRLTRTP, ACC). They are
// declared inside TDB, which keeps the tables; here they are brought to
// namespace scope so that code can write TFldType and ftPK.

#include "tdb.h"

using TFldType = TDB::TFldType;
using TFKRule = TDB::TFKRule;
using TFormulaFunc = TDB::TFormulaFunc;
using TFilterTreeType = TDB::TFilterTreeType;
using TCtrlType = TDB::TCtrlType;
using TAcc = TDB::TAcc;

using enum TDB::TFldType;
using enum TDB::TFKRule;
using enum TDB::TFormulaFunc;
using enum TDB::TFilterTreeType;
using enum TDB::TCtrlType;
using enum TDB::TAcc;

using TFldTypeRec = TDB::TFldTypeRec;
using TFKRuleRec = TDB::TFKRuleRec;
using TFormulaFuncRec = TDB::TFormulaFuncRec;
using TFilterTreeTypeRec = TDB::TFilterTreeTypeRec;
using TCtrlTypeRec = TDB::TCtrlTypeRec;
using TAccRec = TDB::TAccRec;

// The identifiers the system binds to its enumeration values, in
// registration order (the database tables hold one row per identifier).
struct TRefCodeIdent {
    const char *Table;  // FLDTYPE, FKRULE, ...
    const char *SId;
    int Value;          // the enumeration value as an integer
};
const std::vector<TRefCodeIdent> &RefCodeIdents();
// The six code tables by database table name, in the order above.
const QStringList &RefCodeTables();

// Decimals that a numeric field type holds (2, 3 or 4); -1 for other types.
int DecimalsOf(TFldType t);
