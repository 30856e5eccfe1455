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

// A field of a record that another user changed since this record was
// read: its value in the database now.
struct TChangedField {
    TAtrItem *Item = nullptr;
    Variant Now;
};

// A save refused because fields it would write were changed by someone else
// since the record was read (their values are in Fields); or, with Fields
// empty, because the record is gone.
class EChangedSinceRead : public ExceptionPos {
public:
    EChangedSinceRead(const QString &AMsg, std::vector<TChangedField> AFields)
        : ExceptionPos(AMsg), Fields(std::move(AFields))
    {}
    std::vector<TChangedField> Fields;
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
    // What the database held when the record was read or last saved here.
    const Variant &ReadValue() const { return m_readValue; }
    // Whether ADbValue, a value read from the database, is ReadValue.
    bool SameAsRead(const Variant &ADbValue) const;
    // The database holds ADbValue (read now), or the value here (saved).
    void SetReadValue(const Variant &ADbValue) { m_readValue = asStored(ADbValue); }
    void MarkRead() { m_readValue = m_value; }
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
    // A database value as the item keeps it.
    Variant asStored(const Variant &ADbValue) const;

    Variant m_value = Variant::null();
    Variant m_oldValue = Variant::null();
    Variant m_readValue = Variant::null();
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
    // After a load or a committed save: nothing changed, the values are
    // the database's.
    void SetModifiedFalse();

    // When set, saving a stored record first reads (and locks) the fields it
    // would write and refuses with EChangedSinceRead if another user changed
    // any of them since the record was read; fields not changed here are
    // never written, whatever others did to them.
    bool CheckChangedSinceRead = false;
    // After EChangedSinceRead: AKeepMine, the next save writes the values
    // typed here over the other user's; otherwise the fields take the
    // other user's values and are no longer changed here.
    void AcceptChanges(const std::vector<TChangedField> &AFields, bool AKeepMine);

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
    void checkChangedSinceRead();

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
        Variant Value, OldValue, ReadValue;
        bool Modified, ForInsert;
    };
    TAtr &m_atr;
    bool m_new;
    int m_recId;
    Variant m_pkValue;
    std::vector<TItemState> m_items;
};
