/*
 * Holds one record of a catalogue object as a list of items, one for each field, and moves it to
 * and from the database. Each item normalises the values set on it, keeps the value as last read,
 * and tells its dependants when it changes. PrepareFormulas links formula items to the items they
 * read, and CalcAtrItem with AtrItemChanged recalculates them. SetDefaultValues or SetRecId must
 * come before Post, which inserts or updates after range, not-null, base-currency and optional
 * changed-since-read checks. TAtrUndo takes a snapshot of the record's state and flags and writes
 * it back later, without recalculating anything.
 */
#include "atr.h"

#include "catalogue/objlist.h"
#include "catalogue/uoa.h"
#include "currrate.h"
#include "db/dbguard.h"
#include "db/tdb.h"

#include <QDate>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The message gives a symmetric range of -max..max, formatted in the current locale.
QString RangeMsg(const TFld *AFld, const QString &AValue, const Decimal &AMax)
{
    const QLocale loc;
    return FormatStr(QStringLiteral("Значение поля \"%s\" (%s) вне допустимого диапазона: от -%s до %s."),
                     {AFld->Capt(), AValue, AMax.toString(loc), AMax.toString(loc)});
}

}  // namespace

// ---- TAtrItem -----------------------------------------------------------------

TAtrItem::TAtrItem() { PKFilter.RootFilterTree = std::make_unique<TFilterTree>(fttEqual); }

TAtrItem::~TAtrItem() = default;

// The value as the field holds it. Numbers: decimals rounded to the
// field's places (halves away from zero); a number beyond the column (a
// 64-bit integer scaled by the places, or the 32-bit integer of INTEG) is
// kept as it is with ARangeError set.
Variant TAtrItem::Normalise(const Variant &AValue, QString &ARangeError) const
{
    const TFldType t = Fld->FldType();
    const int digits = DecimalsOf(t);
    // A type for which DecimalsOf gives a negative count is passed through untouched, except
    // ftInt, which is range-checked below.
    if (digits < 0 && t != ftInt)
        return AValue;
    // NaN and infinities have no decimal form, so they are refused outright instead of being
    // flagged as out of range.
    if (AValue.type() == Variant::Type::Float && !std::isfinite(AValue.floatValue()))
        throw ECheckFldException::CreateFmtAtrItem(
            QStringLiteral("Недопустимое значение \"%s\" для поля \"%s\": ожидается конечное число."),
            {AValue.toString(), Fld->Capt()}, const_cast<TAtrItem *>(this));
    Decimal d;
    try {
        d = AValue.toDecimal();
    } catch (const ENumberOverflow &) {
        // Beyond any 64-bit number: shown as it is, never saved.
        ARangeError = RangeMsg(Fld, AValue.toString(),
                               t == ftInt ? Decimal::fromInt(std::numeric_limits<qint32>::max())
                                          : Decimal(std::numeric_limits<qint64>::max(), digits));
        return AValue;
    }
    // An integer field keeps the value as given. For example, 3000000000 is above 2147483647, so
    // it is kept with a range error set.
    if (t == ftInt) {
        const Decimal max = Decimal::fromInt(std::numeric_limits<qint32>::max());
        if (d > max || d < Decimal::fromInt(std::numeric_limits<qint32>::min()))
            ARangeError = RangeMsg(Fld, d.toString(QLocale()), max);
        return AValue;
    }
    Decimal r;
    // The most negative 64-bit count is left out: the range is symmetric.
    if (!d.tryRounded(digits, r) || r.units() == std::numeric_limits<qint64>::min()) {
        ARangeError = RangeMsg(Fld, d.toString(QLocale()), Decimal(std::numeric_limits<qint64>::max(), digits));
        // The unrounded decimal is returned, so the field still shows what was entered.
        return d;
    }
    return r;
}

void TAtrItem::SetValue(const Variant &AValue)
{
    Variant v;
    QString rangeError;
    // Empty or null input becomes null for every field type.
    if (AValue.isEmptyOrNull()) {
        v = Variant::null();
    } else {
        switch (Fld->FldType()) {
        case ftBoolean:
            // A boolean field accepts only 0, 1, false and true, and anything else raises.
            if (AValue == Variant(0) || AValue == Variant(false))
                v = false;
            else if (AValue == Variant(1) || AValue == Variant(true))
                v = true;
            else
                RaiseExceptionPosFmt(
                    QStringLiteral("TAtrItem.SetValue: Недопустимое значение \"%s\" для логического поля \"%s\"."),
                    {AValue.toString(), Fld->Capt()});
            break;
        default: v = Normalise(AValue, rangeError); break;
        }
    }
    m_value = v;
    // Each call replaces the range error, so a value that is in range clears any earlier one.
    m_rangeError = rangeError;
    if (!FldValueList.empty())
        LoadFldValues();
    // An Init change, made by InitValue, neither marks the item modified nor notifies its
    // dependants.
    if (ChangeType != TChangeType::Init) {
        Modified = true;
        // Virtual fields and aggregated fields never go into an insert.
        if (!Fld->Virt() && !Fld->AgrObjLink())
            ForInsert = true;
        if (OnChange)
            OnChange(this);
    }
    // The control callback fires unless the change came from the control itself.
    if (OnChangeForWinCtrlTree && ChangeType != TChangeType::WinCtrlTree)
        OnChangeForWinCtrlTree(this);
}

void TAtrItem::SetOverflow(const QString &AMsg)
{
    SetValue(Variant::null());
    // SetValue clears the range error, so the message must be set afterwards.
    m_rangeError = AMsg;
}

void TAtrItem::InitValue(const Variant &AValue, bool AForInsert)
{
    // The Init change type keeps SetValue from touching Modified and ForInsert or firing OnChange.
    // It is reset to None even when SetValue throws.
    ChangeType = TChangeType::Init;
    ForInsert = AForInsert;
    try {
        SetValue(AValue);
    } catch (...) {
        ChangeType = TChangeType::None;
        throw;
    }
    ChangeType = TChangeType::None;
    // The old value and the read value become the baseline for later comparisons.
    m_oldValue = m_value;
    m_readValue = m_value;
}

// Turns a database value into what SetValue would store, ignoring any range error. Booleans stored
// as 0 or 1 and unrounded numbers then compare equal to the value that was read.
Variant TAtrItem::asStored(const Variant &ADbValue) const
{
    if (ADbValue.isEmptyOrNull())
        return Variant::null();
    if (Fld->FldType() == ftBoolean)
        return Variant(ADbValue == Variant(1) || ADbValue == Variant(true));
    QString range;
    return Normalise(ADbValue, range);
}

bool TAtrItem::SameAsRead(const Variant &ADbValue) const
{
    const Variant v = asStored(ADbValue);
    // Two empty values count as equal, and an empty value never equals a filled one.
    if (v.isEmptyOrNull() || m_readValue.isEmptyOrNull())
        return v.isEmptyOrNull() == m_readValue.isEmptyOrNull();
    return v == m_readValue;
}

bool TAtrItem::ForSelect() const { return (ForCard || ForFormula) && !Fld->Virt(); }

bool TAtrItem::ForUpdate() const { return Modified && !Fld->Virt() && !Fld->AgrObjLink(); }

// The first node read through this reference sets up a query on the referenced object, filtered by
// its key. Path[0] must be a reference field.
void TAtrItem::AddFormulaTree(TFormulaTree *AFormulaTree)
{
    if (!SQL.Obj()) {
        TObj *ref = AFormulaTree->Path[0]->FKObj();
        if (!ref)
            RaiseExceptionPosFmt(QStringLiteral("TAtrItem.AddFormulaTree: Поле \"%s\" не ссылается на объект."),
                                 {AFormulaTree->Path[0]->Capt()});
        SQL.SetObj(ref);
        PKFilter.RootFilterTree->SetFld(ref->PKFld);
        SQL.AddFilter(&PKFilter);
    }
    const Variant j = SQL.AddFldPath(AFormulaTree->FldValue(), AFormulaTree->Path, true, true)->Index;
    // Each pair of field and join gets one entry, and nodes that read the same pair share that
    // entry without duplicates.
    for (auto &fv : FldValueList) {
        if (fv->Fld == AFormulaTree->FldValue() && fv->JoinIndex == j) {
            if (std::find(fv->FormulaTreeList.begin(), fv->FormulaTreeList.end(), AFormulaTree)
                == fv->FormulaTreeList.end())
                fv->FormulaTreeList.push_back(AFormulaTree);
            return;
        }
    }
    auto fv = std::make_unique<TFldValue>();
    fv->Fld = AFormulaTree->FldValue();
    fv->JoinIndex = j;
    fv->FormulaTreeList.push_back(AFormulaTree);
    FldValueList.push_back(std::move(fv));
}

void TAtrItem::LoadFldValues()
{
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    // The filter takes the reference's current value, which is the key of the referenced row.
    PKFilter.RootFilterTree->SetValue(m_value);
    q->SetText(SQL.GetSelectSQL());
    DebugMsgFmt(QStringLiteral("Запрос получения значений поля-ссылки \"%s\"\r\r%s"), {Fld->Capt(), q->Text()});
    TCursorGuard open(*q);
    SQL.SetParams(*q);
    q->ExecQuery();
    for (auto &fv : FldValueList) {
        // With no row, for example when the reference is empty, every read value becomes null.
        if (q->Eof()) {
            fv->Value = Variant::null();
            continue;
        }
        const TJoin *join = nullptr;
        // If several joins have the same index, the last one wins.
        for (const auto &jn : SQL.JoinList)
            if (Variant(jn->Index) == fv->JoinIndex)
                join = jn.get();
        const int col = SQL.IndexOfSQLFld(fv->Fld, join);
        fv->Value = col >= 0 ? q->Fields(col).Value() : Variant::null();
    }
}

// Raises for a node that AddFormulaTree never registered.
Variant TAtrItem::GetFldValue(const TFormulaTree *AFormulaTree) const
{
    for (const auto &fv : FldValueList)
        if (std::find(fv->FormulaTreeList.begin(), fv->FormulaTreeList.end(), AFormulaTree)
            != fv->FormulaTreeList.end())
            return fv->Value;
    RaiseExceptionPos(QStringLiteral("Ошибка при получении значения поля-ссылки - не найден элемент формулы."));
}

// ---- TAtr ---------------------------------------------------------------------

TAtr::TAtr()
    : SQL(std::make_unique<TSQL>()), CurrRateTable(std::make_unique<TCurrRateTable>()),
      PKFilter(std::make_unique<TFilter>()), IBSQLS(DB->CreateIBSQLS()), IBSQLC(DB->CreateIBSQLC())
{
    PKFilter->RootFilterTree = std::make_unique<TFilterTree>(fttEqual);
}

TAtr::~TAtr()
{
    // Items may still notify each other while they go: detach first.
    for (auto &i : m_items) {
        i->OnChange = nullptr;
        i->OnChangeForWinCtrlTree = nullptr;
    }
}

void TAtr::SetObj(TObj *AObj)
{
    // Rebuilds the items in FldList order. A null object leaves the record with no items and no
    // object.
    m_items.clear();
    m_obj = nullptr;
    if (!AObj)
        return;
    for (TFld *f : AObj->FldList) {
        std::unique_ptr<TAtrItem> item(CreateAtrItem(f));
        item->Fld = f;
        item->Formula.Assign(f->Formula);
        // Each item reports its changes to this record, which recalculates the item's dependants.
        item->OnChange = [this](TAtrItem *i) { AtrItemChanged(i); };
        m_items.push_back(std::move(item));
    }
    PKFilter->RootFilterTree->SetFld(AObj->PKFld);
    m_obj = AObj;
}

// The base version creates a plain item, and the field is assigned by SetObj.
TAtrItem *TAtr::CreateAtrItem(TFld *) { return new TAtrItem; }

TAtrItem *TAtr::GetByFld(const TFld *AFld) const
{
    for (const auto &i : m_items)
        if (i->Fld == AFld)
            return i.get();
    return nullptr;
}

// Needs the object to be set.
TAtrItem *TAtr::GetByField(const QString &AField) const { return GetByFld(m_obj->GetFldByField(AField)); }

bool TAtr::Modified() const
{
    return std::any_of(m_items.begin(), m_items.end(), [](const auto &i) { return i->Modified; });
}

void TAtr::SetModifiedFalse()
{
    // Clears every Modified flag and calls MarkRead on each item.
    for (auto &i : m_items) {
        i->Modified = false;
        i->MarkRead();
    }
}

void TAtr::AcceptChanges(const std::vector<TChangedField> &AFields, bool AKeepMine)
{
    for (const TChangedField &c : AFields) {
        TAtrItem *i = c.Item;
        // With AKeepMine, the user's values stay but the other user's value becomes the read
        // value, so the next save does not stop again on the same change. Without it, the other
        // user's value is taken and recalculated.
        if (!AKeepMine) {
            // Their value, shown and followed by the formulas, no change
            // of this user's any more.
            i->SetValue(c.Now);
            i->Modified = false;
        }
        i->SetReadValue(c.Now);
    }
}

// The fields this save would write, read again under a lock (another user's
// save waits for ours or fails at once), against what was read.
void TAtr::checkChangedSinceRead()
{
    TSQL sel;
    sel.NoAcc = true;
    sel.SetObj(m_obj);
    std::vector<TAtrItem *> items;
    // Items are added in the same order as the select columns, so row[k] belongs to items[k].
    for (auto &i : m_items)
        if (i->ForUpdate()) {
            sel.AddFld(i->Fld);
            items.push_back(i.get());
        }
    // When no field is to be written, nothing is checked.
    if (items.empty())
        return;
    sel.AddFilter(PKFilter.get());
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLC());
    q->SetText(sel.GetSelectSQL() + QStringLiteral("with lock"));
    sel.SetParams(*q);
    ++m_postStatements;
    TCursorGuard open(*q);
    q->ExecQuery();
    // No row means the record was deleted after it was read.
    if (q->Eof())
        throw EChangedSinceRead(
            FormatStr(QStringLiteral("Запись объекта \"%s\" удалена другим пользователем, пока была открыта у вас."),
                      {m_obj->Capt()}),
            {});
    const VariantList row = q->Row();
    std::vector<TChangedField> changed;
    for (size_t k = 0; k < items.size(); ++k)
        if (!items[k]->SameAsRead(row[qsizetype(k)]))
            changed.push_back({items[k], row[qsizetype(k)]});
    if (changed.empty())
        return;
    QStringList lines;
    // Formats a value for the message: empty, yes or no for booleans, and quoted text otherwise.
    auto text = [](const TAtrItem *AItem, const Variant &AValue) {
        if (AValue.isEmptyOrNull())
            return QStringLiteral("пусто");
        if (AItem->Fld->FldType() == ftBoolean)
            return (AValue == Variant(1) || AValue == Variant(true)) ? QStringLiteral("да") : QStringLiteral("нет");
        return QStringLiteral("«%1»").arg(AValue.toString());
    };
    for (const TChangedField &c : changed)
        lines << QStringLiteral("\"%1\": сейчас %2, у вас %3")
                     .arg(c.Item->Fld->Capt(), text(c.Item, c.Now), text(c.Item, c.Item->Value()));
    throw EChangedSinceRead(QStringLiteral("Пока запись была открыта у вас, другой пользователь изменил и сохранил "
                                           "поля:\n")
                                + lines.join(QLatin1Char('\n')),
                            std::move(changed));
}

void TAtr::PrepareFormulas(TObjLink *AObjLink)
{
    // Visits each node before its children.
    std::function<void(TFormulaTree *, const std::function<void(TFormulaTree *)> &)> walk =
        [&](TFormulaTree *n, const std::function<void(TFormulaTree *)> &fn) {
            fn(n);
            // The argument of "Marked" names a flag of the referenced
            // object: nothing of this record is read through it.
            if (n->Func() == ffMarked)
                return;
            for (auto &c : n->FormulaTreeList)
                walk(c.get(), fn);
        };
    // A node read through a path is served by the reference item at Path[0]; any other node is
    // served by the item of its own field.
    auto argItem = [this](TFormulaTree *n) -> TAtrItem * {
        return n->HasPath() && n->Path.Count() > 0 ? GetByFld(n->Path[0]) : GetByFld(n->FldValue());
    };

    // 1. Items with formulas and the items they read are read with the record.
    for (TFld *f : m_obj->FldList) {
        if (!f->Formula.FormulaTreeRoot)
            continue;
        // An item with a formula, and every item its formula reads, is read together with the
        // record.
        if (TAtrItem *own = GetByFld(f))
            own->ForFormula = true;
        walk(f->Formula.FormulaTreeRoot.get(), [&](TFormulaTree *n) {
            if (n->FldValue())
                if (TAtrItem *a = argItem(n))
                    a->ForFormula = true;
        });
    }

    // 2. "ParId": the key of a record above the parent.
    for (auto &item : m_items) {
        TFormulaTree *root = item->Formula.FormulaTreeRoot.get();
        // A ParId formula is turned into a path read: through the link field it takes the parent
        // record's field that refers to the master object this item refers to. With no such main
        // detail link, the formula is dropped. Once rewritten, the formula is no longer ParId, so
        // later calls leave it alone.
        if (!root || root->Func() != ffParId)
            continue;
        TObjLink *found = nullptr;
        if (AObjLink && AObjLink->ParentObj())
            for (TObjLink *l : AObjLink->ParentObj()->ParentList)
                if (l->ParentObj() == item->Fld->FKObj() && l->Det() && l->MainDep()) {
                    found = l;
                    break;
                }
        if (!found) {
            item->Formula.Clear();
            continue;
        }
        root->SetFunc(ffNone);
        root->SetFldValue(found->ChildFld());
        root->SetHasPath(true);
        root->Path.Add(AObjLink->ChildFld());
    }

    // 3. Dependants.
    for (auto &item : m_items) {
        if (!item->Formula.FormulaTreeRoot)
            continue;
        TAtrItem *dep = item.get();
        walk(item->Formula.FormulaTreeRoot.get(), [&](TFormulaTree *n) {
            if (!n->FldValue())
                return;
            TAtrItem *a = argItem(n);
            if (!a)
                RaiseExceptionPosFmt(
                    QStringLiteral(
                        "TAtr.PrepareFormulas: Формула поля \"%s\" читает поле \"%s\", которого нет у объекта \"%s\"."),
                    {dep->Fld->Capt(), n->HasPath() && n->Path.Count() ? n->Path[0]->Capt() : n->FldValue()->Capt(),
                     m_obj->Capt()});
            // Each item keeps its dependants without duplicates, so a change recalculates each of
            // them once.
            if (std::find(a->FormulaAtrItemList.begin(), a->FormulaAtrItemList.end(), dep)
                == a->FormulaAtrItemList.end())
                a->FormulaAtrItemList.push_back(dep);
            if (n->HasPath())
                a->AddFormulaTree(n);
        });
    }
}

Variant TAtr::NodeValue(TAtrItem *AAtrItem, TFormulaTree *ANode)
{
    const TFormulaFunc func = ANode->Func();
    if (func != ffNone) {
        const auto &args = ANode->FormulaTreeList;
        // Raises when the function has fewer than n arguments.
        auto needArgs = [&](size_t n) {
            if (args.size() < n)
                RaiseExceptionPosFmt(
                    QStringLiteral("TAtr.CalcAtrItem: У функции \"%s\" в формуле поля \"%s\" не хватает аргументов."),
                    {DB->FormulaFuncToCapt(func), AAtrItem->Fld->Capt()});
        };
        switch (func) {
        case ffAdd:
        case ffDed:
        case ffMul:
        case ffDiv: {
            needArgs(1);
            Variant r = NodeValue(AAtrItem, args[0].get());
            // The arguments fold from left to right: Ded of 10, 3 and 2 gives (10-3)-2 = 5. A
            // single argument is returned as it is.
            for (size_t i = 1; i < args.size(); ++i) {
                const Variant a = NodeValue(AAtrItem, args[i].get());
                r = func == ffAdd ? r + a : func == ffDed ? r - a : func == ffMul ? r * a : r / a;
            }
            return r;
        }
        case ffRate: {
            needArgs(2);
            // The second argument is the date and the first is the currency.
            const Variant d = NodeValue(AAtrItem, args[1].get());
            const Variant c = NodeValue(AAtrItem, args[0].get());
            return CurrRateTable->GetRate(c, d);
        }
        case ffCurD: return Variant(QDate::currentDate());
        case ffCurU: return Variant(DB->CurrentUserId);
        case ffMarked: {
            needArgs(1);
            return MarkedKey(AAtrItem, args[0].get());
        }
        default:
            RaiseExceptionPosFmt(QStringLiteral("TAtr.CalcAtrItem: Функция \"%s\" неизвестна системе."),
                                 {DB->FormulaFuncToCapt(func)});
        }
    }
    if (ANode->FldValue()) {
        const bool path = ANode->HasPath() && ANode->Path.Count() > 0;
        TAtrItem *I = path ? GetByFld(ANode->Path[0]) : GetByFld(ANode->FldValue());
        if (!I)
            RaiseExceptionPosFmt(QStringLiteral("TAtr.CalcAtrItem: Поле \"%s\" формулы не найдено у объекта \"%s\"."),
                                 {ANode->FldValue()->Capt(), m_obj->Capt()});
        // An item that is still stale is calculated before it is read, so values are worked out in
        // dependency order.
        if (I->NeedCalc)
            CalcAtrItem(I);
        return path ? I->GetFldValue(ANode) : I->Value();
    }
    // A node with no function and no field is a constant.
    return ANode->Value();
}

Variant TAtr::MarkedKey(const TAtrItem *AAtrItem, const TFormulaTree *AArg) const
{
    const TFld *flag = AArg->FldValue();
    const TObj *o = flag ? flag->Obj() : nullptr;
    // The argument must be a stored boolean field of an object that has a key.
    if (!o || !o->PKFld || flag->FldType() != ftBoolean || flag->Virt())
        RaiseExceptionPosFmt(
            QStringLiteral("TAtr.CalcAtrItem: Аргументом функции \"%s\" в формуле поля \"%s\" должно быть "
                           "хранимое поле-флажок."),
            {DB->FormulaFuncToCapt(ffMarked), AAtrItem->Fld->Capt()});
    std::unique_ptr<TIBSQL> q(DB->CreateIBSQLS());
    // Gives the smallest key among the rows whose flag is 1, or null when there are none.
    q->SetText(QStringLiteral("select first 1 T.%1 from %2 T where T.%3 = :FLAG order by T.%1")
                   .arg(o->PKFld->Field(), DB->DataTable(o->Table()), flag->Field()));
    DebugMsgFmt(QStringLiteral("Запрос отмеченной записи объекта \"%s\"\r\r%s"), {o->Capt(), q->Text()});
    TCursorGuard open(*q);
    q->SetParam(QStringLiteral("FLAG"), Variant(1));
    q->ExecQuery();
    return q->Eof() ? Variant::null() : q->Fields(0).Value();
}

void TAtr::CalcAtrItem(TAtrItem *AAtrItem)
{
    // The Calculating flag catches cycles: if A reads B and B reads A, the second entry into A
    // raises.
    if (AAtrItem->Calculating)
        RaiseExceptionPosFmt(QStringLiteral("Формула поля \"%s\" объекта \"%s\" зависит сама от себя: вычисление "
                                            "прервано."),
                             {AAtrItem->Fld->Capt(), m_obj->Capt()});
    // Cleared before calculating, so a NodeValue that comes back to this item does not start it
    // again.
    AAtrItem->NeedCalc = false;
    if (!AAtrItem->Formula.FormulaTreeRoot)
        return;
    AAtrItem->Calculating = true;
    try {
        Variant v;
        try {
            v = NodeValue(AAtrItem, AAtrItem->Formula.FormulaTreeRoot.get());
        } catch (const ENumberOverflow &e) {
            // Shown empty and refused when saved, like any value too big.
            AAtrItem->SetOverflow(FormatStr(QStringLiteral("Результат формулы поля \"%s\" слишком велик: %s"),
                                            {AAtrItem->Fld->Capt(), e.message()}));
            AAtrItem->Calculating = false;
            return;
        } catch (const EVariantError &) {
            RaiseExceptionPosFmt(QStringLiteral("Ошибка вычисления формулы поля \"%s\"."), {AAtrItem->Fld->Capt()});
        }
        // SetValue fires OnChange, which recalculates this item's own dependants in turn.
        AAtrItem->SetValue(v);
    } catch (...) {
        AAtrItem->Calculating = false;
        throw;
    }
    AAtrItem->Calculating = false;
}

void TAtr::AtrItemChanged(TAtrItem *AAtrItem)
{
    // Works on a copy of the list. All dependants are marked stale first, so one dependant that
    // reads another recalculates it before using it, not its old value.
    const std::vector<TAtrItem *> deps = AAtrItem->FormulaAtrItemList;
    for (TAtrItem *d : deps)
        d->NeedCalc = true;
    for (TAtrItem *d : deps)
        CalcAtrItem(d);
}

void TAtr::SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId)
{
    PrepareFormulas(AObjLink);
    for (auto &i : m_items)
        if (i->Formula.FormulaTreeRoot)
            i->NeedCalc = true;
    // InitValue fires no OnChange, so these starting values set off no recalculation.
    for (auto &i : m_items)
        i->InitValue(i->Fld->Def0() ? Variant(0) : Variant::null(), false);
    // Items that were already calculated on demand have NeedCalc cleared and are skipped here.
    for (auto &i : m_items)
        if (i->Formula.FormulaTreeRoot && i->NeedCalc)
            CalcAtrItem(i.get());
    if (AObjLink) {
        TAtrItem *link = GetByFld(AObjLink->ChildFld());
        if (!link)
            RaiseExceptionPosFmt(QStringLiteral("TAtr.SetDefaultValues: У объекта \"%s\" нет поля связи \"%s\"."),
                                 {m_obj->Capt(), AObjLink->ChildFld()->Capt()});
        // The link field is set as a real change, so formulas that depend on it recalculate and it
        // is marked for insert.
        link->SetValue(AParentId);
    }
    // After this nothing counts as a user change, but each ForInsert flag stays set.
    SetModifiedFalse();
    New = true;
}

void TAtr::SetRecId(int AId)
{
    PrepareFormulas(nullptr);
    PKFilter->RootFilterTree->SetValue(AId);
    SQL->SetObj(m_obj);
    SQL->AddFilter(PKFilter.get());
    // Only items for the card or for formulas, and not virtual, are selected. With none, nothing
    // is read, but the record still counts as loaded.
    for (auto &i : m_items)
        if (i->ForSelect())
            SQL->AddFld(i->Fld);
    if (!SQL->SQLFldList.empty()) {
        TIBSQL &q = *IBSQLS;
        TCursorGuard open(q);
        q.SetText(SQL->GetSelectSQL());
        DebugMsgFmt(QStringLiteral("Запрос получения карточки объекта \"%s\"\r\r%s"), {m_obj->Capt(), q.Text()});
        SQL->SetParams(q);
        q.ExecQuery();
        if (q.Eof())
            RaiseExceptionPosFmt(QStringLiteral("TAtr.SetRecId: Запись объекта \"%s\" с кодом \"%d\" не найдена."),
                                 {m_obj->Capt(), AId});
        m_lastRow = q.Row();
        // The access check comes after reading, because CanAcc takes the owner and access columns
        // from this row. Meta objects skip it.
        if (!m_obj->Meta() && !CanAcc(aReadCard))
            RaiseExceptionPos(QStringLiteral("У вас нет доступа видеть эту карточку."));
        for (auto &i : m_items)
            if (i->ForSelect())
                i->InitValue(q.FieldByName(i->Fld->Field()).Value(), false);
    }
    New = false;
    m_recId = AId;
}

bool TAtr::CanAcc(TAcc AAcc) const
{
    // An index outside the last row read gives null.
    auto col = [this](int idx) { return idx >= 0 && idx < m_lastRow.size() ? m_lastRow[idx] : Variant::null(); };
    if (!m_obj->Acc)
        m_obj->ReadAcc();
    return m_obj->CanAcc(col(SQL->OwnSQLFldIndex), col(SQL->GrpAccSQLFldIndex), col(SQL->UsrAccSQLFldIndex), AAcc);
}

void TAtr::RefreshArgFields()
{
    SQL->SetObj(m_obj);
    SQL->AddFilter(PKFilter.get());
    std::vector<TAtrItem *> items;
    for (auto &i : m_items)
        if (i->ForSelect() && i->Fld->AgrObjLink()) {
            SQL->AddFld(i->Fld);
            items.push_back(i.get());
        }
    if (items.empty())
        return;
    TIBSQL &q = *IBSQLS;
    TCursorGuard open(q);
    q.SetText(SQL->GetSelectSQL());
    DebugMsgFmt(QStringLiteral("Запрос получения суммирующих полей карточки объекта \"%s\"\r\r%s"),
                {m_obj->Capt(), q.Text()});
    SQL->SetParams(q);
    q.ExecQuery();
    if (!q.Eof())
        for (TAtrItem *i : items)
            i->InitValue(q.FieldByName(i->Fld->Field()).Value(), false);
}

void TAtr::RaiseCheckInsertAtrItem(TAtrItem *AAtrItem) const
{
    throw ECheckFldException::CreateFmtAtrItem(
        QStringLiteral("Невозможно добавить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
        {m_obj->Capt(), AAtrItem->Fld->Capt()}, AAtrItem);
}

void TAtr::CheckRange() const
{
    for (const auto &i : m_items)
        if (!i->RangeError().isEmpty() && (New ? i->ForInsert : i->ForUpdate()))
            throw ECheckFldException(i->RangeError(), i.get());
}

void TAtr::CheckInsert()
{
    for (TFld *f : m_obj->FldList) {
        if (!f->NotNull())
            continue;
        TAtrItem *i = GetByFld(f);
        if (i && i->Value().isEmptyOrNull())
            RaiseCheckInsertAtrItem(i);
        // A not-null field without an item is allowed only when its default is 0.
        if (!i && !f->Def0())
            RaiseExceptionPosFmt(
                QStringLiteral(
                    "Невозможно добавить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
                {m_obj->Capt(), f->Capt()});
    }
}

void TAtr::CheckUpdate()
{
    // Only modified items are checked, so a field that was already empty and left untouched does
    // not block the update.
    for (auto &i : m_items)
        if (i->Modified && i->Fld->NotNull() && i->Value().isEmptyOrNull())
            throw ECheckFldException::CreateFmtAtrItem(
                QStringLiteral(
                    "Невозможно изменить запись для объекта \"%s\", т.к. для поля \"%s\" не указано значение."),
                {m_obj->Capt(), i->Fld->Capt()}, i.get());
}

void TAtr::AssignNewId()
{
    TAtrItem *key = GetByFld(m_obj->PKFld);
    // A key that is already filled is kept. ForInsert is set so the key is inserted even though it
    // is not marked modified.
    if (key && key->Value().isEmptyOrNull())
        key->InitValue(m_obj->GetNewId(), true);
}

void TAtr::SetParam(TAtrItem *AAtrItem)
{
    const QString name = AAtrItem->Fld->Field();
    const Variant &v = AAtrItem->Value();
    if (v.isEmptyOrNull()) {
        IBSQLC->SetParam(name, Variant::null());
        return;
    }
    switch (AAtrItem->Fld->FldType()) {
    case ftString:
    case ftObjTempl: {
        QString s = v.toString();
        // An empty string is stored as null.
        if (s.isEmpty()) {
            IBSQLC->SetParam(name, Variant::null());
            return;
        }
        // Without a FLD_SIZE value there is no limit.
        const int size = AAtrItem->Fld->GetVar(QStringLiteral("FLD_SIZE")).isEmptyOrNull() ? 0 : AAtrItem->Fld->Size();
        if (size > 0)
            s = CutToChars(s, size);
        IBSQLC->SetParam(name, s);
        return;
    }
    // Only the date part is stored.
    case ftDate: IBSQLC->SetParam(name, Variant(v.toDate().date())); return;
    default: IBSQLC->SetParam(name, v);
    }
}

QString CutToChars(const QString &AText, int AChars)
{
    // Counts a surrogate pair as one character. For example, a, a pair and b cut to 2 gives a and
    // the pair, 3 code units. A negative count returns the text unchanged, and 0 gives an empty
    // string.
    if (AChars < 0)
        return AText;
    qsizetype pos = 0;
    for (int n = 0; n < AChars && pos < AText.size(); ++n)
        pos += (AText[pos].isHighSurrogate() && pos + 1 < AText.size() && AText[pos + 1].isLowSurrogate()) ? 2 : 1;
    return pos < AText.size() ? AText.left(pos) : AText;
}

void TAtr::CheckOneBaseCurrency()
{
    // Rates are expressed in the one base currency; a second one would make
    // them ambiguous. Marking another currency base means unmarking the old
    // one first.
    if (m_obj->Table() != QLatin1String("CURR"))
        return;
    TAtrItem *base = GetByField(QStringLiteral("CURR_BASE"));
    // Checked only when the record is new or its flag was changed, and the flag is now set.
    if (!base || (!New && !base->Modified) || base->Value().isEmptyOrNull() || !base->Value().toBool())
        return;
    TAtrItem *key = GetByFld(m_obj->PKFld);
    const Variant id = key ? key->Value() : Variant::null();
    TIBSQL &q = *IBSQLC;
    // The record's own row is left out, and it is compared by key.
    q.SetText(
        QStringLiteral("select first 1 CURR_CODE from CURR where CURR_BASE = 1 and CURR_ID is distinct from :ID"));
    bool found = false;
    Variant other;
    {
        TCursorGuard open(q);
        q.SetParam(QStringLiteral("ID"), id);
        q.ExecQuery();
        found = !q.Eof();
        if (found)
            other = q.Fields(0).Value();
    }
    if (!found)
        return;
    throw ECheckFldException::CreateFmtAtrItem(
        QStringLiteral("Базовой может быть только одна валюта, а базовая уже \"%s\". Сначала снимите отметку \"%s\" "
                       "у неё."),
        {other, base->Fld->Capt()}, base);
}

void TAtr::Post()
{
    // Insert order: access, range, a new key, not-null checks, then the base currency. The range
    // check runs before a key is assigned.
    if (New) {
        if (!m_obj->Acc)
            m_obj->ReadAcc();
        if (!m_obj->Meta() && !m_obj->Acc->AddNew())
            RaiseExceptionPos(QStringLiteral("У вас нет доступа добавлять здесь записи."));
        CheckRange();
        AssignNewId();
        CheckInsert();
        CheckOneBaseCurrency();
        SQL->NoAcc = true;
        SQL->SetObj(m_obj);
        for (auto &i : m_items)
            if (i->ForInsert)
                SQL->AddFld(i->Fld);
        IBSQLC->SetText(SQL->GetInsertSQL());
        DebugMsgFmt(QStringLiteral("Запрос добавления для объекта \"%s\"\r\r%s"), {m_obj->Capt(), IBSQLC->Text()});
        for (auto &i : m_items)
            if (i->ForInsert)
                SetParam(i.get());
        ++m_postStatements;
        IBSQLC->ExecQuery();
        // The record id and key filter are set from the key, so later loads and updates find this
        // row.
        m_recId = VarToIntNotNull(GetByFld(m_obj->PKFld)->Value());
        PKFilter->RootFilterTree->SetValue(m_recId);
        return;
    }
    CheckUpdate();
    CheckRange();
    CheckOneBaseCurrency();
    // The checks run before anything is written. The changed-since-read check locks the row when
    // it finds no conflict.
    if (CheckChangedSinceRead)
        checkChangedSinceRead();
    SQL->NoAcc = true;
    SQL->SetObj(m_obj);
    SQL->AddFilter(PKFilter.get());
    for (auto &i : m_items)
        if (i->ForUpdate())
            SQL->AddFld(i->Fld);
    IBSQLC->SetText(SQL->GetUpdateSQL());
    DebugMsgFmt(QStringLiteral("Запрос обновления карточки объекта \"%s\"\r\r%s"), {m_obj->Capt(), IBSQLC->Text()});
    // With nothing modified, no update is run, although the query text is already set.
    if (SQL->SQLFldList.empty())
        return;
    for (auto &i : m_items)
        if (i->ForUpdate())
            SetParam(i.get());
    SQL->SetParams(*IBSQLC);
    // Counts each write statement that is executed.
    ++m_postStatements;
    IBSQLC->ExecQuery();
}

void TAtr::CopyDataFrom(const TSObj &ASObj)
{
    // Every source field must have an item here, or this raises. Values go through SetValue, so
    // they count as changes.
    for (int k = 0; k < ASObj.Count(); ++k) {
        TAtrItem *i = GetByField(ASObj.Item(k).Field);
        if (!i)
            RaiseExceptionPosFmt(QStringLiteral("TAtr.CopyDataFrom: Поле \"%s\" у объекта \"%s\" не найдено."),
                                 {ASObj.Item(k).Field, m_obj->Capt()});
        i->SetValue(ASObj.Item(k).Value);
    }
}

void TAtr::CopyDataTo(TSObj &ASObj, bool AAllFields) const
{
    // Without AAllFields, only modified items are copied. The target must have each field written.
    for (const auto &i : m_items)
        if (i->Modified || AAllFields)
            ASObj.FldByField(i->Fld->Field()).Value = i->Value();
}

// ---- TAtrUndo -----------------------------------------------------------------

TAtrUndo::TAtrUndo(TAtr &AAtr)
    : m_atr(AAtr), m_new(AAtr.New), m_recId(AAtr.m_recId), m_pkValue(AAtr.PKFilter->RootFilterTree->Value())
{
    // Keeps the record's New flag, id and key filter value, plus each item's values and flags.
    for (const auto &i : AAtr.m_items)
        m_items.push_back({i.get(), i->m_value, i->m_oldValue, i->m_readValue, i->Modified, i->ForInsert});
}

void TAtrUndo::Restore()
{
    m_atr.New = m_new;
    m_atr.m_recId = m_recId;
    m_atr.PKFilter->RootFilterTree->SetValue(m_pkValue);
    // Values are written back directly, not through SetValue, so no formulas run and no flags are
    // recalculated.
    for (const TItemState &s : m_items) {
        TAtrItem *i = s.Item;
        const bool changed = !(i->m_value == s.Value);
        i->m_value = s.Value;
        i->m_oldValue = s.OldValue;
        i->m_readValue = s.ReadValue;
        i->Modified = s.Modified;
        i->ForInsert = s.ForInsert;
        // A control showing the item shows the old value again; nothing
        // is recalculated, the value is the one it had before the save.
        if (changed && i->OnChangeForWinCtrlTree) {
            // Init marks the callback's change as one the control should only show, and the change
            // type is reset even when the callback throws.
            i->ChangeType = TChangeType::Init;
            try {
                i->OnChangeForWinCtrlTree(i);
            } catch (...) {
                i->ChangeType = TChangeType::None;
                throw;
            }
            i->ChangeType = TChangeType::None;
        }
    }
}
