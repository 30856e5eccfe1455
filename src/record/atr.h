#pragma once

#include "catalogue/formula.h"
#include "db/exceptionpos.h"
#include "db/refcodes.h"
#include "sql/filter.h"
#include "sql/tsql.h"

#include <functional>
#include <memory>
#include <vector>

class TAtr;
class TAtrItem;
class TCurrRateTable;
class TFld;
class TIBSQL;
class TObj;
class TObjLink;

// Where a change being applied comes from.
enum class TChangeType { None, Init, WinCtrlTree };

using TAtrItemNotify = std::function<void(TAtrItem *)>;

// A value of the referenced record, fetched through a link item for the
// formula nodes that read it.
struct TFldValue {
    TFld *Fld = nullptr;
    Variant Value = Variant::null();
    Variant JoinIndex;
    std::vector<TFormulaTree *> FormulaTreeList;
};

// A check of one field's value failed; names the item so that the card can
// focus its control.
class ECheckFldException : public ExceptionPos {
public:
    ECheckFldException(const QString &AMsg, TAtrItem *AItem, std::exception_ptr AInner = nullptr)
        : ExceptionPos(AMsg, nullptr, std::move(AInner)), AtrItem(AItem)
    {}
    static ECheckFldException CreateFmtAtrItem(const QString &AFmt, const VariantList &AArgs, TAtrItem *AItem)
    {
        return ECheckFldException(FormatStr(AFmt, AArgs), AItem);
    }

    TAtrItem *AtrItem = nullptr;
};

// One field value of a record under edit.
class TAtrItem {
public:
    TAtrItem();
    virtual ~TAtrItem();
    TAtrItem(const TAtrItem &) = delete;
    TAtrItem &operator=(const TAtrItem &) = delete;

    const Variant &Value() const { return m_value; }
    const Variant &OldValue() const { return m_oldValue; }
    // Normalises AValue to the field's type, stores it and notifies. NaN
    // and infinity for a number field are refused (ECheckFldException, the
    // item unchanged); a number the field's column cannot hold is stored as
    // it is and marked out of range, and the record refuses to save it.
    void SetValue(const Variant &AValue);
    // A value that is no user change: loaded, or a default.
    void InitValue(const Variant &AValue, bool AForInsert);

    QString AsString() const { return m_value.toString(); }
    int AsInteger() const { return VarToIntNotNull(m_value); }
    bool AsBoolean() const { return VarToBoolNotNull(m_value); }

    // Why the value cannot be saved (a number beyond the column); empty
    // when it can.
    const QString &RangeError() const { return m_rangeError; }
    // A formula whose result is too big for any number: the value becomes
    // null, marked out of range with MSG.
    void SetOverflow(const QString &AMsg);

    bool ForSelect() const;
    bool ForUpdate() const;

    void AddFormulaTree(TFormulaTree *AFormulaTree);
    Variant GetFldValue(const TFormulaTree *AFormulaTree) const;

    std::vector<std::unique_ptr<TFldValue>> FldValueList;
    TSQL SQL;
    TFilter PKFilter;
    TFld *Fld = nullptr;
    TAtrItemNotify OnChange;
    TAtrItemNotify OnChangeForWinCtrlTree;
    std::vector<TAtrItem *> FormulaAtrItemList;
    bool Modified = false;
    TChangeType ChangeType = TChangeType::None;
    bool ForInsert = false;
    bool NeedCalc = false;
    TFormula Formula;
    bool ForCard = false;
    bool ForFormula = false;
    // Set while the item's formula is being calculated (cycle guard).
    bool Calculating = false;

private:
    friend class TAtrUndo;
    void LoadFldValues();

    Variant Normalise(const Variant &AValue, QString &ARangeError) const;

    Variant m_value = Variant::null();
    Variant m_oldValue = Variant::null();
    QString m_rangeError;
};

// The first AChars characters of AText, a character outside the basic plane
// (a surrogate pair) counting as one and never split.
QString CutToChars(const QString &AText, int AChars);

// One record of one object in memory.
class TAtr {
public:
    TAtr();
    virtual ~TAtr();
    TAtr(const TAtr &) = delete;
    TAtr &operator=(const TAtr &) = delete;

    int Count() const { return int(m_items.size()); }
    TAtrItem *operator[](int AIndex) const { return m_items[size_t(AIndex)].get(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    TObj *Obj() const { return m_obj; }
    void SetObj(TObj *AObj);
    int RecId() const { return m_recId; }
    virtual void SetRecId(int AId);

    std::unique_ptr<TSQL> SQL;
    std::unique_ptr<TCurrRateTable> CurrRateTable;
    std::unique_ptr<TFilter> PKFilter;
    std::unique_ptr<TIBSQL> IBSQLS;
    std::unique_ptr<TIBSQL> IBSQLC;
    bool New = false;

    virtual void AssignNewId();
    virtual void AtrItemChanged(TAtrItem *AAtrItem);
    virtual void CheckInsert();
    virtual void CheckUpdate();
    virtual TAtrItem *CreateAtrItem(TFld *AFld);
    virtual void Post();
    virtual void SetDefaultValues(TObjLink *AObjLink, const Variant &AParentId);
    void SetDefaultValues() { SetDefaultValues(nullptr, Variant::null()); }
    virtual bool Modified() const;
    void SetModifiedFalse();

    bool CanAcc(TAcc AAcc) const;
    TAtrItem *GetByFld(const TFld *AFld) const;
    TAtrItem *GetByField(const QString &AField) const;
    void RefreshArgFields();
    void CopyDataFrom(const TSObj &ASObj);
    void CopyDataTo(TSObj &ASObj, bool AAllFields) const;
    [[noreturn]] void RaiseCheckInsertAtrItem(TAtrItem *AAtrItem) const;
    // Refuses, naming the field, a value to be written that its column
    // cannot hold. Post runs it before any statement.
    void CheckRange() const;

    // Statements run so far by Post (inserts and updates); for checks.
    int PostStatements() const { return m_postStatements; }

protected:
    void PrepareFormulas(TObjLink *AObjLink);
    void CalcAtrItem(TAtrItem *AAtrItem);
    Variant NodeValue(TAtrItem *AAtrItem, TFormulaTree *ANode);
    // "Marked": the key of the first record, by key, of the object that owns
    // the flag AArg names, among those whose flag is set; null when none.
    Variant MarkedKey(const TAtrItem *AAtrItem, const TFormulaTree *AArg) const;
    void SetParam(TAtrItem *AAtrItem);
    void CheckOneBaseCurrency();

private:
    friend class TAtrUndo;
    std::vector<std::unique_ptr<TAtrItem>> m_items;
    TObj *m_obj = nullptr;
    int m_recId = 0;
    VariantList m_lastRow;
    int m_postStatements = 0;
};

// What a save changes in a record's memory before its commit (the key that
// Post gives a new record, the record's id), taken before the save starts.
// After a rollback Restore puts it all back exactly, so that a retry
// inserts or updates as the first attempt would, with a fresh key.
class TAtrUndo {
public:
    explicit TAtrUndo(TAtr &AAtr);
    void Restore();

private:
    struct TItemState {
        TAtrItem *Item;
        Variant Value, OldValue;
        bool Modified, ForInsert;
    };
    TAtr &m_atr;
    bool m_new;
    int m_recId;
    Variant m_pkValue;
    std::vector<TItemState> m_items;
};
