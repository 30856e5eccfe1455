#include "refcodes.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <memory>

namespace {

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

// Runs "select * from ATable" on a new reading statement and hands each row
// to AOnRow; the statement is closed and freed in every case.
template <typename F>
void LoadRows(TDB &db, const QString &ATable, F AOnRow)
{
    std::unique_ptr<TIBSQL> q(db.CreateIBSQLS());
    q->SetText(QStringLiteral("select * from ") + ATable);
    try {
        q->ExecQuery();
        while (!q->Eof()) {
            AOnRow(*q);
            q->Next();
        }
    } catch (...) {
        q->Close();
        throw;
    }
    q->Close();
}

// Fills Id and the third column of the registered records from the rows of
// a code table; an identifier the system does not know stops the load.
template <typename Rec, typename Setter>
void LoadTable(TDB &db, std::vector<Rec> &ATable, const QString &ADbTable, const QString &AThirdCol,
               const QString &AUnknownMsg, Setter ASet)
{
    LoadRows(db, ADbTable, [&](TIBSQL &q) {
        const QString sid = q.FieldByName(ADbTable + QStringLiteral("_SID")).AsString();
        for (Rec &r : ATable) {
            if (r.SId == sid) {
                r.Id = q.FieldByName(ADbTable + QStringLiteral("_ID")).AsInteger();
                if (!AThirdCol.isEmpty())
                    ASet(r, q.FieldByName(AThirdCol).AsString());
                return;
            }
        }
        if (!AUnknownMsg.isEmpty())
            RaiseExceptionPosFmt(AUnknownMsg, {sid});
    });
}

bool CodeEquals(int AId, const Variant &ACode)
{
    return Variant(AId) == ACode;
}

QLocale NumberLocale()
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return loc;
}

} // namespace

int DecimalsOf(TFldType t)
{
    switch (t) {
    case ftNum182: return 2;
    case ftNum183: return 3;
    case ftNum184: return 4;
    default: return -1;
    }
}

const std::vector<TRefCodeIdent> &RefCodeIdents()
{
    static const std::vector<TRefCodeIdent> v(std::begin(kIdents), std::end(kIdents));
    return v;
}

const QStringList &RefCodeTables()
{
    static const QStringList t = {QStringLiteral("FLDTYPE"), QStringLiteral("FKRULE"), QStringLiteral("FRMLFUNC"),
                                  QStringLiteral("FLTRTRTP"), QStringLiteral("CTRLTRTP"), QStringLiteral("ACC")};
    return t;
}

// ---- registration and loading ------------------------------------------------

void TDB::RegisterRefCodes()
{
    if (RefCodesRegistered)
        return;
    for (const TRefCodeIdent &i : kIdents) {
        const QString t = QString::fromLatin1(i.Table);
        const QString sid = QString::fromLatin1(i.SId);
        if (t == QLatin1String("FLDTYPE"))
            FldTypeTable.push_back({0, sid, TFldType(i.Value), QString()});
        else if (t == QLatin1String("FKRULE"))
            FKRuleTable.push_back({0, sid, TFKRule(i.Value), QString()});
        else if (t == QLatin1String("FRMLFUNC"))
            FormulaFuncTable.push_back({0, sid, TFormulaFunc(i.Value), QString()});
        else if (t == QLatin1String("FLTRTRTP"))
            FilterTreeTypeTable.push_back({0, sid, TFilterTreeType(i.Value), QString()});
        else if (t == QLatin1String("CTRLTRTP"))
            CtrlTypeTable.push_back({0, sid, TCtrlType(i.Value), QString()});
        else
            AccTable.push_back({0, sid, QString(), TAcc(i.Value)});
    }
    RefCodesRegistered = true;
}

void TDB::FldTypeTableLoad()
{
    RegisterRefCodes();
    LoadTable(*this, FldTypeTable, QStringLiteral("FLDTYPE"), QStringLiteral("FLDTYPE_CAPT"),
              QStringLiteral("Тип поля с идентификатором \"%s\" не известен системе."),
              [](TFldTypeRec &r, const QString &v) { r.Capt = v; });
    FldTypeTableLoaded = true;
}

void TDB::FKRuleTableLoad()
{
    RegisterRefCodes();
    LoadTable(*this, FKRuleTable, QStringLiteral("FKRULE"), QStringLiteral("FKRULE_SQL"),
              QStringLiteral("Правило связи с идентификатором \"%s\" неизвестно системе."),
              [](TFKRuleRec &r, const QString &v) { r.SQL = v; });
    FKRuleTableLoaded = true;
}

void TDB::FormulaFuncTableLoad()
{
    RegisterRefCodes();
    LoadTable(*this, FormulaFuncTable, QStringLiteral("FRMLFUNC"), QStringLiteral("FRMLFUNC_CAPT"),
              QStringLiteral("Функция формулы с идентификатором \"%s\" не известна системе"),
              [](TFormulaFuncRec &r, const QString &v) { r.Capt = v; });
    FormulaFuncTableLoaded = true;
}

void TDB::FilterTreeTypeTableLoad()
{
    RegisterRefCodes();
    // Unknown identifiers are skipped and only the codes are taken.
    LoadTable(*this, FilterTreeTypeTable, QStringLiteral("FLTRTRTP"), QString(), QString(),
              [](TFilterTreeTypeRec &, const QString &) {});
    FilterTreeTypeTableLoaded = true;
}

void TDB::CtrlTypeTableLoad()
{
    RegisterRefCodes();
    LoadTable(*this, CtrlTypeTable, QStringLiteral("CTRLTRTP"), QStringLiteral("CTRLTRTP_CAPT"),
              QStringLiteral("TDB.CtrlTypeTableLoad: Тип контрола с идентификатором \"%s\" неизвестен системе."),
              [](TCtrlTypeRec &r, const QString &v) { r.Capt = v; });
    CtrlTypeTableLoaded = true;
}

void TDB::AccTableLoad()
{
    RegisterRefCodes();
    LoadTable(*this, AccTable, QStringLiteral("ACC"), QStringLiteral("ACC_NAME"),
              QStringLiteral("TDB.AccTableLoad: Доступ с идентификатором \"%s\" неизвестен системе."),
              [](TAccRec &r, const QString &v) { r.Name = v; });
    AccTableLoaded = true;
}

// ---- code to enumeration ------------------------------------------------------

#define VMX_CODE_TO(Func, Enum, NoneValue, Table, Loaded, Loader, Member, Msg)                                    \
    Enum TDB::Func(const Variant &ACode)                                                                      \
    {                                                                                                         \
        if (ACode.isNull())                                                                                   \
            return NoneValue;                                                                                 \
        RegisterRefCodes();                                                                                   \
        if (!Loaded)                                                                                          \
            Loader();                                                                                         \
        for (const auto &r : Table)                                                                           \
            if (CodeEquals(r.Id, ACode))                                                                      \
                return r.Member;                                                                              \
        RaiseExceptionPosFmt(QStringLiteral(Msg), {VarToIntNotNull(ACode)});                                 \
    }

VMX_CODE_TO(CodeToFldType, TDB::TFldType, ftNone, FldTypeTable, FldTypeTableLoaded, FldTypeTableLoad, FldType,
            "TDB.CodeToFldType: Тип поля с кодом \"%d\" не найден.")
VMX_CODE_TO(CodeToFKRule, TDB::TFKRule, fkNone, FKRuleTable, FKRuleTableLoaded, FKRuleTableLoad, FKRule,
            "TDB.CodeToFKRule: Правило связи с кодом \"%d\" не найдено.")
VMX_CODE_TO(CodeToFormulaFunc, TDB::TFormulaFunc, ffNone, FormulaFuncTable, FormulaFuncTableLoaded,
            FormulaFuncTableLoad, FormulaFunc, "TDB.CodeToFormulaFunc: Функция формулы с кодом \"%d\" не найдена.")
VMX_CODE_TO(CodeToFilterTreeType, TDB::TFilterTreeType, fttNone, FilterTreeTypeTable, FilterTreeTypeTableLoaded,
            FilterTreeTypeTableLoad, FilterTreeType,
            "TDB.CodeToFilterTreeType: Тип узла фильтра с кодом \"%d\" не найден.")
VMX_CODE_TO(CodeToCtrlTreeType, TDB::TCtrlType, ctNone, CtrlTypeTable, CtrlTypeTableLoaded, CtrlTypeTableLoad,
            CtrlType, "TDB.CodeToCtrlTreeType: Тип контрола с кодом \"%d\" не найден.")
VMX_CODE_TO(CodeToAcc, TDB::TAcc, aNone, AccTable, AccTableLoaded, AccTableLoad, Acc,
            "TDB.CodeToAcc: Доступ с кодом \"%d\" не найден.")

// ---- enumeration to code, caption, name, rule text -------------------------------

Variant TDB::FldTypeToCode(TFldType AFldType)
{
    if (AFldType == ftNone)
        return Variant::null();
    RegisterRefCodes();
    if (!FldTypeTableLoaded)
        FldTypeTableLoad();
    for (const auto &r : FldTypeTable)
        if (r.FldType == AFldType)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.FldTypeToCode: Тип поля не найден."));
}

Variant TDB::FKRuleToCode(TFKRule AFKRule)
{
    if (AFKRule == fkNone)
        return Variant::null();
    RegisterRefCodes();
    if (!FKRuleTableLoaded)
        FKRuleTableLoad();
    for (const auto &r : FKRuleTable)
        if (r.FKRule == AFKRule)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.FKRuleToCode: Правило удаления не указано."));
}

Variant TDB::FormulaFuncToCode(TFormulaFunc AFormulaFunc)
{
    if (AFormulaFunc == ffNone)
        return Variant::null();
    RegisterRefCodes();
    if (!FormulaFuncTableLoaded)
        FormulaFuncTableLoad();
    for (const auto &r : FormulaFuncTable)
        if (r.FormulaFunc == AFormulaFunc)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.FormulaFuncToCode: Функция формулы не найдена."));
}

Variant TDB::FilterTreeTypeToCode(TFilterTreeType AFilterTreeType)
{
    if (AFilterTreeType == fttNone)
        return Variant::null();
    RegisterRefCodes();
    if (!FilterTreeTypeTableLoaded)
        FilterTreeTypeTableLoad();
    for (const auto &r : FilterTreeTypeTable)
        if (r.FilterTreeType == AFilterTreeType)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.FilterTreeTypeToCode: Тип узла фильтра не найден."));
}

Variant TDB::CtrlTreeTypeToCode(TCtrlType ACtrlType)
{
    if (ACtrlType == ctNone)
        return Variant::null();
    RegisterRefCodes();
    if (!CtrlTypeTableLoaded)
        CtrlTypeTableLoad();
    for (const auto &r : CtrlTypeTable)
        if (r.CtrlType == ACtrlType)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.CtrlTreeTypeToCode: Тип контрола не найден."));
}

Variant TDB::AccToCode(TAcc AAcc)
{
    if (AAcc == aNone)
        return Variant::null();
    RegisterRefCodes();
    if (!AccTableLoaded)
        AccTableLoad();
    for (const auto &r : AccTable)
        if (r.Acc == AAcc)
            return Variant(r.Id);
    RaiseExceptionPos(QStringLiteral("TDB.AccToCode: Доступ не найден."));
}

QString TDB::FldTypeToCapt(TFldType AFldType)
{
    if (AFldType == ftNone)
        return QStringLiteral("не указано");
    RegisterRefCodes();
    if (!FldTypeTableLoaded)
        FldTypeTableLoad();
    for (const auto &r : FldTypeTable)
        if (r.FldType == AFldType)
            return r.Capt;
    RaiseExceptionPos(QStringLiteral("TDB.FldTypeToCapt: Тип поля не найден."));
}

QString TDB::FormulaFuncToCapt(TFormulaFunc AFormulaFunc)
{
    if (AFormulaFunc == ffNone)
        return QStringLiteral("не указано");
    RegisterRefCodes();
    if (!FormulaFuncTableLoaded)
        FormulaFuncTableLoad();
    for (const auto &r : FormulaFuncTable)
        if (r.FormulaFunc == AFormulaFunc)
            return r.Capt;
    RaiseExceptionPos(QStringLiteral("TDB.FormulaFuncToCapt: Функция формулы не найдена."));
}

QString TDB::FilterTreeTypeToCapt(TFilterTreeType AFilterTreeType)
{
    if (AFilterTreeType == fttNone)
        return QStringLiteral("не указано");
    RegisterRefCodes();
    if (!FilterTreeTypeTableLoaded)
        FilterTreeTypeTableLoad();
    for (const auto &r : FilterTreeTypeTable)
        if (r.FilterTreeType == AFilterTreeType)
            return r.Capt;
    RaiseExceptionPos(QStringLiteral("TDB.FilterTreeTypeToCapt: Тип узла фильтра не найден."));
}

QString TDB::CtrlTreeTypeToCapt(TCtrlType ACtrlType)
{
    if (ACtrlType == ctNone)
        return QStringLiteral("не указано");
    RegisterRefCodes();
    if (!CtrlTypeTableLoaded)
        CtrlTypeTableLoad();
    for (const auto &r : CtrlTypeTable)
        if (r.CtrlType == ACtrlType)
            return r.Capt;
    RaiseExceptionPos(QStringLiteral("TDB.CtrlTreeTypeToCapt: Тип контрола не найден."));
}

QString TDB::AccToName(TAcc AAcc)
{
    if (AAcc == aNone)
        return QString();
    RegisterRefCodes();
    if (!AccTableLoaded)
        AccTableLoad();
    for (const auto &r : AccTable)
        if (r.Acc == AAcc)
            return r.Name;
    RaiseExceptionPos(QStringLiteral("TDB.AccToName: Доступ не найден."));
}

QString TDB::FKRuleToSQL(TFKRule AFKRule)
{
    RegisterRefCodes();
    if (!FKRuleTableLoaded)
        FKRuleTableLoad();
    for (const auto &r : FKRuleTable)
        if (r.FKRule == AFKRule)
            return r.SQL;
    RaiseExceptionPos(QStringLiteral("TDB.FKRuleToSQL: Правило удаления не указано."));
}

// ---- values and text ------------------------------------------------------------

QString TDB::VarToStrByFldType(const Variant &AValue, TFldType AFldType)
{
    if (AValue.isNull())
        return QString();
    switch (AFldType) {
    case ftString:
    case ftInt:
        return AValue.toString();
    case ftNum182:
    case ftNum183:
    case ftNum184: {
        // Exact, rounded to the type's decimals, without trailing zeros. A
        // value the type cannot hold (it is refused when saved) is shown as
        // it is rather than wrapped.
        const QLocale loc = NumberLocale();
        Decimal d;
        if (AValue.type() == Variant::Type::Float && !Decimal::tryFromDouble(AValue.floatValue(), d))
            return FloatToStr(AValue.floatValue(), loc);
        try {
            d = AValue.toDecimal();
        } catch (const ENumberOverflow &) {
            return AValue.toString(loc);
        }
        Decimal r;
        if (d.tryRounded(DecimalsOf(AFldType), r))
            d = r;
        return d.toString(loc);
    }
    default:
        RaiseExceptionPosFmt(QStringLiteral("TDB.VarToStrByFldType: Для типа поля \"%s\" преобразование невозможно."),
                             {FldTypeToCapt(AFldType)});
    }
}

Variant TDB::StrToVarByFldType(const QString &AValue, TFldType AFldType)
{
    if (AValue.trimmed().isEmpty())
        return Variant::null();
    switch (AFldType) {
    case ftString:
        return Variant(AValue);
    case ftInt: {
        bool ok = false;
        const int v = AValue.toInt(&ok);
        if (ok)
            return Variant(v);
        // A whole number too big for the column gets its own message.
        Decimal d;
        bool tooBig = false;
        const bool num = Decimal::tryParse(AValue, d, NumberLocale(), &tooBig);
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
        if (!Decimal::tryParse(AValue, d, NumberLocale(), &tooBig)) {
            if (tooBig)
                RaiseExceptionPosFmt(QStringLiteral("Число %s слишком велико."), {AValue.trimmed()});
            RaiseExceptionPosFmt(QStringLiteral("\"%s\" не является числом."), {AValue});
        }
        Decimal r;
        return Variant(d.tryRounded(DecimalsOf(AFldType), r) ? r : d);
    }
    default:
        RaiseExceptionPosFmt(QStringLiteral("TDB.StrToVarByFldType: Для типа поля \"%s\" преобразование невозможно."),
                             {FldTypeToCapt(AFldType)});
    }
}
