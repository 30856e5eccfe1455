#pragma once

// The six reference code tables (FLDTYPE, FKRULE, FRMLFUNC, FLTRTRTP,
// CTRLTRTP, ACC): the enumerations the system binds to their rows, and the
// one table class that converts between database codes, enumeration values
// and the texts the rows carry. Each session keeps its own six tables
// (TDB::RefCodes()); TDB's conversions by name forward to them.

#include "tdb.h"

#include <QStringList>

#include <vector>

// The first value of each enumeration means "not set" and has no code.
enum TFldType : int {
    ftNone,
    ftPK,
    ftString,
    ftFK,
    ftInt,
    ftBoolean,
    ftNum182,
    ftNum183,
    ftNum184,
    ftDate,
    ftFormula,
    ftObjTempl
};
enum TFKRule : int { fkNone, fkNoAction, fkCascade, fkSetNull };
// ffMarked: the key of the first record (by key) whose flag, the field its
// one argument names, is set; a default for a link such as the base currency.
enum TFormulaFunc : int { ffNone, ffAdd, ffDed, ffMul, ffDiv, ffRate, ffCurD, ffCurU, ffParId, ffMarked };
enum TFilterTreeType : int {
    fttNone,
    fttAnd,
    fttOr,
    fttEqual,
    fttGreater,
    fttLess,
    fttEmpty,
    fttContaining,
    fttBetween,
    fttIn,
    fttExist
};
enum TCtrlType : int {
    ctNone,
    ctRoot,
    ctPageControl,
    ctTabSheet,
    ctEditStr,
    ctEditInt,
    ctEditNum182,
    ctEditNum183,
    ctEditNum184,
    ctEditObj,
    ctDateEdit,
    ctCheckBx,
    ctFormula,
    ctObjTempl,
    ctLabel,
    ctButtn
};
enum TAcc : int { aNone, aNoAcc, aAsGroup, aReadTable, aReadCard, aEdit, aFull, aDetail };

// The identifiers the system binds to its enumeration values, in
// registration order (the database tables hold one row per identifier).
struct TRefCodeIdent {
    const char *Table;  // FLDTYPE, FKRULE, ...
    const char *SId;
    int Value;  // the enumeration value as an integer
};
const std::vector<TRefCodeIdent> &RefCodeIdents();
// The six code tables by database table name, in the order above.
const QStringList &RefCodeTables();

// Decimals that a numeric field type holds (2, 3 or 4); -1 for other types.
int DecimalsOf(TFldType AFldType);
// The control a field of that type gets on a card made for it.
TCtrlType CtrlTypeOf(TFldType AFldType);

// How one code table is read and what it says when something is missing.
// Texts are UTF-8; %s stands for an identifier, %d for a code.
struct TCodeTableDef {
    const char *Table;          // FLDTYPE, ...
    const char *TextColumn;     // read into TRec::Text; null: the rows carry codes only
    const char *UnknownSIdMsg;  // for a row the system does not know; null: such rows are skipped
    const char *CodeNotFoundMsg;
    const char *ValueNotFoundMsg;
    const char *TextNotFoundMsg;
    const char *NoneText;  // text of the "not set" value; null: it is looked up like any other
};

// One code table of a session. The identifiers the system knows are
// registered on first use and completed with codes and texts from the
// database the first time a conversion needs them. A failed load leaves the
// table unloaded, so the next conversion reads it again; an identifier with
// no row keeps code 0.
template <typename TEnum> class TCodeTable {
public:
    struct TRec {
        int Id = 0;
        QString SId;
        TEnum Value{};
        QString Text;  // caption, name or rule text
    };

    TCodeTable(TDB &ADB, const TCodeTableDef &ADef) : m_db(ADB), m_def(ADef) {}
    TCodeTable(const TCodeTable &) = delete;
    TCodeTable &operator=(const TCodeTable &) = delete;

    // Null gives the "not set" value; an unknown code raises.
    TEnum CodeTo(const Variant &ACode);
    // "Not set" gives null; a value without a row raises.
    Variant ToCode(TEnum AValue);
    QString ToText(TEnum AValue);
    bool Loaded() const { return m_loaded; }

private:
    void Require();
    void Register();
    void Load();

    TDB &m_db;
    const TCodeTableDef &m_def;
    std::vector<TRec> m_rows;
    bool m_registered = false;
    bool m_loaded = false;
};

extern template class TCodeTable<TFldType>;
extern template class TCodeTable<TFKRule>;
extern template class TCodeTable<TFormulaFunc>;
extern template class TCodeTable<TFilterTreeType>;
extern template class TCodeTable<TCtrlType>;
extern template class TCodeTable<TAcc>;

// The six tables of one session.
class TRefCodes {
public:
    explicit TRefCodes(TDB &ADB);

    TCodeTable<TFldType> FldType;
    TCodeTable<TFKRule> FKRule;  // text: the rule's SQL
    TCodeTable<TFormulaFunc> FormulaFunc;
    TCodeTable<TFilterTreeType> FilterTreeType;  // codes only
    TCodeTable<TCtrlType> CtrlType;
    TCodeTable<TAcc> Acc;  // text: the access name
};

// A field value as the text of a control, and back, by field type. Types
// without a text form raise, naming the type by its caption in AFldTypes.
QString VarToStrByFldType(const Variant &AValue, TFldType AFldType, TCodeTable<TFldType> &AFldTypes);
Variant StrToVarByFldType(const QString &AValue, TFldType AFldType, TCodeTable<TFldType> &AFldTypes);
