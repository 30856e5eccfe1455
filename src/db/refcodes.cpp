/*
 * Maps the program's enum values for six reference tables to the rows of those tables in the
 * database, and converts field values to and from text. kIdents ties each string identifier of a
 * table to an enum value. Register makes one record per identifier, and Load fills in each
 * record's row Id and text from the table. The conversions CodeTo, ToCode and ToText call Require
 * first, so each table is read on its first use only. The TDB methods forward to the TRefCodes
 * member for their table.
 */
#include "refcodes.h"

#include "dbguard.h"
#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Each entry gives the table name, the identifier matched exactly against the table's <TABLE>_SID
// column, and the enum value. An identifier with no row in the table keeps Id 0 and an empty text
// after Load.
const TRefCodeIdent kIdents[] = {
    {"FLDTYPE", "PK", ftPK},
    {"FLDTYPE", "String", ftString},
    {"FLDTYPE", "FK", ftFK},
    {"FLDTYPE", "Integ", ftInt},
    {"FLDTYPE", "Boolean", ftBoolean},
    {"FLDTYPE", "Num182", ftNum182},
    {"FLDTYPE", "Num183", ftNum183},
    {"FLDTYPE", "Num184", ftNum184},
    {"FLDTYPE", "Date", ftDate},
    {"FLDTYPE", "Formula", ftFormula},
    {"FLDTYPE", "ObjTempl", ftObjTempl},
    {"FKRULE", "NoAction", fkNoAction},
    {"FKRULE", "Cascade", fkCascade},
    {"FKRULE", "SetNull", fkSetNull},
    {"FRMLFUNC", "Add", ffAdd},
    {"FRMLFUNC", "Ded", ffDed},
    {"FRMLFUNC", "Mul", ffMul},
    {"FRMLFUNC", "Div", ffDiv},
    {"FRMLFUNC", "Rate", ffRate},
    {"FRMLFUNC", "CurD", ffCurD},
    {"FRMLFUNC", "CurU", ffCurU},
    {"FRMLFUNC", "ParId", ffParId},
    {"FRMLFUNC", "Marked", ffMarked},
    {"FLTRTRTP", "And", fttAnd},
    {"FLTRTRTP", "Or", fttOr},
    {"FLTRTRTP", "Equal", fttEqual},
    {"FLTRTRTP", "Greater", fttGreater},
    {"FLTRTRTP", "Less", fttLess},
    {"FLTRTRTP", "Empty", fttEmpty},
    {"FLTRTRTP", "Containing", fttContaining},
    {"FLTRTRTP", "Between", fttBetween},
    {"FLTRTRTP", "In", fttIn},
    {"FLTRTRTP", "Exist", fttExist},
    {"CTRLTRTP", "Root", ctRoot},
    {"CTRLTRTP", "PageControl", ctPageControl},
    {"CTRLTRTP", "TabSheet", ctTabSheet},
    {"CTRLTRTP", "EditStr", ctEditStr},
    {"CTRLTRTP", "EditInt", ctEditInt},
    {"CTRLTRTP", "EditNum182", ctEditNum182},
    {"CTRLTRTP", "EditNum183", ctEditNum183},
    {"CTRLTRTP", "EditNum184", ctEditNum184},
    {"CTRLTRTP", "EditObj", ctEditObj},
    {"CTRLTRTP", "DateEdit", ctDateEdit},
    {"CTRLTRTP", "CheckBox", ctCheckBx},
    {"CTRLTRTP", "Formula", ctFormula},
    {"CTRLTRTP", "ObjTempl", ctObjTempl},
    {"CTRLTRTP", "Label", ctLabel},
    {"CTRLTRTP", "Button", ctButtn},
    {"ACC", "NoAccess", aNoAcc},
    {"ACC", "AsGroup", aAsGroup},
    {"ACC", "ReadTable", aReadTable},
    {"ACC", "ReadCard", aReadCard},
    {"ACC", "Edit", aEdit},
    {"ACC", "Full", aFull},
    {"ACC", "Detail", aDetail},
};

// The tables' definitions, in the order of RefCodeTables().
const TCodeTableDef kFldTypeDef = {
    .Table = "FLDTYPE",
    .TextColumn = "FLDTYPE_CAPT",
    .UnknownSIdMsg = "Тип поля с идентификатором \"%s\" не известен системе.",
    .CodeNotFoundMsg = "TDB.CodeToFldType: Тип поля с кодом \"%d\" не найден.",
    .ValueNotFoundMsg = "TDB.FldTypeToCode: Тип поля не найден.",
    .TextNotFoundMsg = "TDB.FldTypeToCapt: Тип поля не найден.",
    .NoneText = "не указано",
};
// With NoneText null, ToText does not short-circuit on value 0. It looks that value up among the
// records like any other and raises TextNotFoundMsg if no record holds it.
const TCodeTableDef kFKRuleDef = {
    .Table = "FKRULE",
    .TextColumn = "FKRULE_SQL",
    .UnknownSIdMsg = "Правило связи с идентификатором \"%s\" неизвестно системе.",
    .CodeNotFoundMsg = "TDB.CodeToFKRule: Правило связи с кодом \"%d\" не найдено.",
    .ValueNotFoundMsg = "TDB.FKRuleToCode: Правило удаления не указано.",
    .TextNotFoundMsg = "TDB.FKRuleToSQL: Правило удаления не указано.",
    .NoneText = nullptr,  // "not set" has no rule text either
};
// The message texts are printf-style. %s receives the unknown identifier and %d the code, through
// RaiseExceptionPosFmt.
const TCodeTableDef kFormulaFuncDef = {
    .Table = "FRMLFUNC",
    .TextColumn = "FRMLFUNC_CAPT",
    .UnknownSIdMsg = "Функция формулы с идентификатором \"%s\" не известна системе",
    .CodeNotFoundMsg = "TDB.CodeToFormulaFunc: Функция формулы с кодом \"%d\" не найдена.",
    .ValueNotFoundMsg = "TDB.FormulaFuncToCode: Функция формулы не найдена.",
    .TextNotFoundMsg = "TDB.FormulaFuncToCapt: Функция формулы не найдена.",
    .NoneText = "не указано",
};
// Unknown filter node types are skipped and only the codes are taken.
const TCodeTableDef kFilterTreeTypeDef = {
    .Table = "FLTRTRTP",
    .TextColumn = nullptr,
    .UnknownSIdMsg = nullptr,
    .CodeNotFoundMsg = "TDB.CodeToFilterTreeType: Тип узла фильтра с кодом \"%d\" не найден.",
    .ValueNotFoundMsg = "TDB.FilterTreeTypeToCode: Тип узла фильтра не найден.",
    .TextNotFoundMsg = "TDB.FilterTreeTypeToCapt: Тип узла фильтра не найден.",
    .NoneText = "не указано",
};
// The unknown-identifier message names the load step, because it is raised only from Load while
// the table's rows are being read.
const TCodeTableDef kCtrlTypeDef = {
    .Table = "CTRLTRTP",
    .TextColumn = "CTRLTRTP_CAPT",
    .UnknownSIdMsg = "TDB.CtrlTypeTableLoad: Тип контрола с идентификатором \"%s\" неизвестен системе.",
    .CodeNotFoundMsg = "TDB.CodeToCtrlTreeType: Тип контрола с кодом \"%d\" не найден.",
    .ValueNotFoundMsg = "TDB.CtrlTreeTypeToCode: Тип контрола не найден.",
    .TextNotFoundMsg = "TDB.CtrlTreeTypeToCapt: Тип контрола не найден.",
    .NoneText = "не указано",
};
// An empty NoneText makes ToText return an empty QString for value 0, because the first character
// is the terminator.
const TCodeTableDef kAccDef = {
    .Table = "ACC",
    .TextColumn = "ACC_NAME",
    .UnknownSIdMsg = "TDB.AccTableLoad: Доступ с идентификатором \"%s\" неизвестен системе.",
    .CodeNotFoundMsg = "TDB.CodeToAcc: Доступ с кодом \"%d\" не найден.",
    .ValueNotFoundMsg = "TDB.AccToCode: Доступ не найден.",
    .TextNotFoundMsg = "TDB.AccToName: Доступ не найден.",
    .NoneText = "",
};

// The definition texts are UTF-8 literals holding Cyrillic, so they must be read as UTF-8 and not
// as Latin-1.
QString Utf8(const char *s) { return QString::fromUtf8(s); }

// This is the default locale with group separators left out. Formatting therefore writes 12345
// without a separator in it, and the same locale is used when text is parsed back.
QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc;
}

}  // namespace

// A result of -1 marks a type with no fixed decimals. Only the three numeric types ever pass it on
// to rounding.
int DecimalsOf(TFldType AFldType)
{
    switch (AFldType) {
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return -1;
    }
}

// The vector is copied from kIdents once, on the first call, and stays the same afterwards.
const std::vector<TRefCodeIdent> &RefCodeIdents()
{
    static const std::vector<TRefCodeIdent> v(std::begin(kIdents), std::end(kIdents));
    return v;
}

// This order matches the definitions above and the member order in the TRefCodes constructor.
const QStringList &RefCodeTables()
{
    static const QStringList t = {QStringLiteral("FLDTYPE"),  QStringLiteral("FKRULE"),   QStringLiteral("FRMLFUNC"),
                                  QStringLiteral("FLTRTRTP"), QStringLiteral("CTRLTRTP"), QStringLiteral("ACC")};
    return t;
}

// ---- TCodeTable ---------------------------------------------------------------

template <typename TEnum> void TCodeTable<TEnum>::Register()
{
    // Register is idempotent. Records are created in kIdents order with Id 0 and empty text, and
    // Load fills them in later.
    if (m_registered)
        return;
    for (const TRefCodeIdent &i : kIdents)
        if (qstrcmp(i.Table, m_def.Table) == 0)
            m_rows.push_back({0, QString::fromLatin1(i.SId), TEnum(i.Value), QString()});
    m_registered = true;
}

// Fills Id and the text of the registered records from the rows of the
// table; an identifier the system does not know stops the load unless the
// table skips such rows.
template <typename TEnum> void TCodeTable<TEnum>::Load()
{
    Register();
    const QString table = QString::fromLatin1(m_def.Table);
    // The statement object is owned here and freed on every exit, including when an unknown
    // identifier raises in the middle of the loop.
    std::unique_ptr<TIBSQL> q(m_db.CreateIBSQLS());
    q->SetText(QStringLiteral("select * from ") + table);
    {
        TCursorGuard open(*q);
        q->ExecQuery();
        while (!q->Eof()) {
            // The column names are derived from the table name. For FLDTYPE the identifier column
            // is FLDTYPE_SID and the key column is FLDTYPE_ID.
            const QString sid = q->FieldByName(table + QStringLiteral("_SID")).AsString();
            TRec *rec = nullptr;
            // The search is linear over the records for every row. If two rows carry the same
            // identifier, the later row's Id and text overwrite the earlier ones.
            for (TRec &r : m_rows) {
                if (r.SId == sid) {
                    rec = &r;
                    break;
                }
            }
            if (rec) {
                rec->Id = q->FieldByName(table + QStringLiteral("_ID")).AsInteger();
                if (m_def.TextColumn)
                    rec->Text = q->FieldByName(QString::fromLatin1(m_def.TextColumn)).AsString();
            } else if (m_def.UnknownSIdMsg) {
                RaiseExceptionPosFmt(Utf8(m_def.UnknownSIdMsg), {sid});
            }
            q->Next();
        }
    }
    // The flag is set only after the whole table has been read. A load that raises leaves it
    // false, so the next Require reads the table again.
    m_loaded = true;
}

template <typename TEnum> void TCodeTable<TEnum>::Require()
{
    Register();
    if (!m_loaded)
        Load();
}

template <typename TEnum> TEnum TCodeTable<TEnum>::CodeTo(const Variant &ACode)
{
    // A null code maps to the zero enum value without reading the table. ToCode maps that value
    // back to null.
    if (ACode.isNull())
        return TEnum(0);
    Require();
    for (const TRec &r : m_rows)
        if (Variant(r.Id) == ACode)
            return r.Value;
    // The code is reported as an integer in the %d slot of the message.
    RaiseExceptionPosFmt(Utf8(m_def.CodeNotFoundMsg), {VarToIntNotNull(ACode)});
}

template <typename TEnum> Variant TCodeTable<TEnum>::ToCode(TEnum AValue)
{
    // The zero enum value stands for "not set" and is stored as a null code.
    if (AValue == TEnum(0))
        return Variant::null();
    Require();
    for (const TRec &r : m_rows)
        if (r.Value == AValue)
            return Variant(r.Id);
    RaiseExceptionPos(Utf8(m_def.ValueNotFoundMsg));
}

template <typename TEnum> QString TCodeTable<TEnum>::ToText(TEnum AValue)
{
    if (AValue == TEnum(0) && m_def.NoneText)
        return *m_def.NoneText ? Utf8(m_def.NoneText) : QString();
    Require();
    for (const TRec &r : m_rows)
        if (r.Value == AValue)
            return r.Text;
    RaiseExceptionPos(Utf8(m_def.TextNotFoundMsg));
}

// These explicit instantiations compile the member bodies defined in this file for all six enums,
// so callers can use the template without seeing them.
template class TCodeTable<TFldType>;
template class TCodeTable<TFKRule>;
template class TCodeTable<TFormulaFunc>;
template class TCodeTable<TFilterTreeType>;
template class TCodeTable<TCtrlType>;
template class TCodeTable<TAcc>;

// Each table object is built with its own definition, and none of them reads the database until a
// conversion first needs it.
TRefCodes::TRefCodes(TDB &ADB)
    : FldType(ADB, kFldTypeDef), FKRule(ADB, kFKRuleDef), FormulaFunc(ADB, kFormulaFuncDef),
      FilterTreeType(ADB, kFilterTreeTypeDef), CtrlType(ADB, kCtrlTypeDef), Acc(ADB, kAccDef)
{}

// ---- the session's conversions by name -------------------------------------------

TRefCodes &TDB::RefCodes() { return *m_refCodes; }

// Each conversion goes through the session's TRefCodes, so the first call for a table triggers its
// load.
TFldType TDB::CodeToFldType(const Variant &ACode) { return RefCodes().FldType.CodeTo(ACode); }
TFKRule TDB::CodeToFKRule(const Variant &ACode) { return RefCodes().FKRule.CodeTo(ACode); }
TFormulaFunc TDB::CodeToFormulaFunc(const Variant &ACode) { return RefCodes().FormulaFunc.CodeTo(ACode); }
TFilterTreeType TDB::CodeToFilterTreeType(const Variant &ACode) { return RefCodes().FilterTreeType.CodeTo(ACode); }
TCtrlType TDB::CodeToCtrlTreeType(const Variant &ACode) { return RefCodes().CtrlType.CodeTo(ACode); }
TAcc TDB::CodeToAcc(const Variant &ACode) { return RefCodes().Acc.CodeTo(ACode); }

Variant TDB::FldTypeToCode(TFldType AFldType) { return RefCodes().FldType.ToCode(AFldType); }
Variant TDB::FKRuleToCode(TFKRule AFKRule) { return RefCodes().FKRule.ToCode(AFKRule); }
Variant TDB::FormulaFuncToCode(TFormulaFunc AFormulaFunc) { return RefCodes().FormulaFunc.ToCode(AFormulaFunc); }
Variant TDB::FilterTreeTypeToCode(TFilterTreeType AFilterTreeType)
{
    return RefCodes().FilterTreeType.ToCode(AFilterTreeType);
}
Variant TDB::CtrlTreeTypeToCode(TCtrlType ACtrlType) { return RefCodes().CtrlType.ToCode(ACtrlType); }
Variant TDB::AccToCode(TAcc AAcc) { return RefCodes().Acc.ToCode(AAcc); }

QString TDB::FldTypeToCapt(TFldType AFldType) { return RefCodes().FldType.ToText(AFldType); }
QString TDB::FormulaFuncToCapt(TFormulaFunc AFormulaFunc) { return RefCodes().FormulaFunc.ToText(AFormulaFunc); }
QString TDB::FilterTreeTypeToCapt(TFilterTreeType AFilterTreeType)
{
    return RefCodes().FilterTreeType.ToText(AFilterTreeType);
}
QString TDB::CtrlTreeTypeToCapt(TCtrlType ACtrlType) { return RefCodes().CtrlType.ToText(ACtrlType); }
QString TDB::AccToName(TAcc AAcc) { return RefCodes().Acc.ToText(AAcc); }
QString TDB::FKRuleToSQL(TFKRule AFKRule) { return RefCodes().FKRule.ToText(AFKRule); }

// The session's FldType table is passed in only to name the type in the error message for types
// that cannot be converted.
QString TDB::VarToStrByFldType(const Variant &AValue, TFldType AFldType)
{
    return ::VarToStrByFldType(AValue, AFldType, RefCodes().FldType);
}

Variant TDB::StrToVarByFldType(const QString &AValue, TFldType AFldType)
{
    return ::StrToVarByFldType(AValue, AFldType, RefCodes().FldType);
}

// ---- values and text ------------------------------------------------------------

QString VarToStrByFldType(const Variant &AValue, TFldType AFldType, TCodeTable<TFldType> &AFldTypes)
{
    // A null value gives empty text before the type is examined, so even a type without a
    // conversion shows an empty cell.
    if (AValue.isNull())
        return QString();
    switch (AFldType) {
    case ftString:
    case ftInt: return AValue.toString();
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Exact, rounded to the type's decimals, without trailing zeros. A
        // value the type cannot hold (it is refused when saved) is shown as
        // it is rather than wrapped.
        const QLocale loc = NumberLocale();
        Decimal d;
        // A Float that Decimal cannot represent is formatted as a double. A value that overflows
        // Decimal is shown through the Variant's own text.
        if (AValue.type() == Variant::Type::Float && !Decimal::tryFromDouble(AValue.floatValue(), d))
            return FloatToStr(AValue.floatValue(), loc);
        try {
            d = AValue.toDecimal();
        } catch (const ENumberOverflow &) {
            return AValue.toString(loc);
        }
        Decimal r;
        // Rounding that cannot be done keeps the unrounded decimal.
        if (d.tryRounded(DecimalsOf(AFldType), r))
            d = r;
        return d.toString(loc);
    }
    default:
        // PK, FK, Boolean, Date and the other types not listed here raise an error. Building the
        // message calls ToText, which may load the FLDTYPE table first.
        RaiseExceptionPosFmt(QStringLiteral("TDB.VarToStrByFldType: Для типа поля \"%s\" преобразование невозможно."),
                             {AFldTypes.ToText(AFldType)});
    }
}

Variant StrToVarByFldType(const QString &AValue, TFldType AFldType, TCodeTable<TFldType> &AFldTypes)
{
    // Whitespace-only input gives null for every type, before the type switch.
    if (AValue.trimmed().isEmpty())
        return Variant::null();
    switch (AFldType) {
    // The text is kept exactly as typed, including leading and trailing spaces.
    case ftString: return Variant(AValue);
    case ftInt: {
        bool ok = false;
        // toInt fails both for text that is not an integer and for an integer outside the int
        // range, so the decimal parse below tells these two cases apart.
        const int v = AValue.toInt(&ok);
        if (ok)
            return Variant(v);
        // A whole number too big for the column gets its own message.
        Decimal d;
        bool tooBig = false;
        const bool num = Decimal::tryParse(AValue, d, NumberLocale(), &tooBig);
        // For example, "3000000000" parses as a whole number above the int maximum and gets the
        // range message. "12.5" keeps scale 1, so it falls through to the not-an-integer message.
        if (tooBig
            || (num && d.normalized().scale() == 0
                && (d < Decimal::fromInt(std::numeric_limits<int>::min())
                    || d > Decimal::fromInt(std::numeric_limits<int>::max()))))
            RaiseExceptionPosFmt(QStringLiteral("Число %s вне допустимого диапазона целых чисел: от %s до %s."),
                                 {AValue.trimmed(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()});
        RaiseExceptionPosFmt(QStringLiteral("\"%s\" не является целым числом."), {AValue});
    }
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Exact from the text, rounded once to the type's decimals. A number
        // too big for the type is kept as typed: the record refuses it with
        // the field's name when it is saved.
        Decimal d;
        bool tooBig = false;
        // When the parse fails, a number too big for Decimal gets its own message, and any other
        // text gets the not-a-number message.
        if (!Decimal::tryParse(AValue, d, NumberLocale(), &tooBig)) {
            if (tooBig)
                RaiseExceptionPosFmt(QStringLiteral("Число %s слишком велико."), {AValue.trimmed()});
            RaiseExceptionPosFmt(QStringLiteral("\"%s\" не является числом."), {AValue});
        }
        Decimal r;
        // The value is rounded once to the type's decimals. When rounding cannot be done, the
        // value is kept as parsed.
        return Variant(d.tryRounded(DecimalsOf(AFldType), r) ? r : d);
    }
    default:
        RaiseExceptionPosFmt(QStringLiteral("TDB.StrToVarByFldType: Для типа поля \"%s\" преобразование невозможно."),
                             {AFldTypes.ToText(AFldType)});
    }
}

// Picks the default editor control for a field type. PK shares the integer editor, and types not
// listed here give ctNone.
TCtrlType CtrlTypeOf(TFldType AFldType)
{
    switch (AFldType) {
    case ftPK:
    case ftInt: return ctEditInt;
    case ftString: return ctEditStr;
    case ftFK: return ctEditObj;
    case ftBoolean: return ctCheckBx;
    case ftNum182: return ctEditNum182;
    case ftNum183: return ctEditNum183;
    case ftNum184: return ctEditNum184;
    case ftDate: return ctDateEdit;
    case ftFormula: return ctFormula;
    case ftObjTempl: return ctObjTempl;
    default: return ctNone;
    }
}
