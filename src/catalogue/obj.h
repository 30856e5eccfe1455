#pragma once

#include "db/refcodes.h"
#include "fldlist.h"
#include "formula.h"
#include "sobj.h"

#include <functional>
#include <memory>
#include <vector>

class TIBSQL;
class TObj;
class TObjLink;
class TUOA;

// A field of a catalogue object (a row of FLD).
class TFld : public TSObj {
public:
    TFld();                    // empty, with the catalogue's columns of FLD
    explicit TFld(TIBSQL &q);  // from the current row of a statement
    ~TFld() override;

    using TSObj::AddAllFld;
    void AddAllFld(const TIBSQL &q) override;

    int Id() const { return GetInt(QStringLiteral("FLD_ID")); }
    void SetId(int v) { SetInt(QStringLiteral("FLD_ID"), v); }
    int ObjId() const { return GetInt(QStringLiteral("OBJ_ID")); }
    TObj *Obj() const { return m_obj; }
    void SetObj(TObj *o);
    QString Field() const { return GetStr(QStringLiteral("FLD_FIELD")); }
    void SetField(const QString &v) { SetStr(QStringLiteral("FLD_FIELD"), v); }
    int FldTypeId() const { return GetInt(QStringLiteral("FLDTYPE_ID")); }
    TFldType FldType() const;
    void SetFldType(TFldType t);
    int Size() const { return GetInt(QStringLiteral("FLD_SIZE")); }
    void SetSize(int v) { SetInt(QStringLiteral("FLD_SIZE"), v); }
    bool NotNull() const { return GetBool(QStringLiteral("FLD_NOTNULL")); }
    void SetNotNull(bool v) { SetBool(QStringLiteral("FLD_NOTNULL"), v); }
    QString Capt() const { return GetStr(QStringLiteral("FLD_CAPT")); }
    void SetCapt(const QString &v) { SetStr(QStringLiteral("FLD_CAPT"), v); }
    Variant DepIdAgr() const { return GetVar(QStringLiteral("DEP_ID_AGR")); }
    TObjLink *AgrObjLink() const { return m_agrObjLink; }
    void SetAgrObjLink(TObjLink *l);
    Variant FldIdAgr() const { return GetVar(QStringLiteral("FLD_ID_AGR")); }
    TFld *AgrFld() const { return m_agrFld; }
    void SetAgrFld(TFld *f);
    bool Virt() const { return GetBool(QStringLiteral("FLD_VIRT")); }
    void SetVirt(bool v) { SetBool(QStringLiteral("FLD_VIRT"), v); }
    bool Sys() const { return GetBool(QStringLiteral("FLD_SYS")); }
    void SetSys(bool v) { SetBool(QStringLiteral("FLD_SYS"), v); }
    Variant FKObjId() const { return GetVar(QStringLiteral("OBJ_ID_V")); }
    TObj *FKObj() const { return m_fkObj; }
    void SetFKObj(TObj *o);
    Variant FKRuleId() const { return GetVar(QStringLiteral("FKRULE_ID_V")); }
    TFKRule FKRule() const;
    void SetFKRule(TFKRule r);
    bool HasFormula() const { return GetBool(QStringLiteral("FLD_HASFRML")); }
    void SetHasFormula(bool v) { SetBool(QStringLiteral("FLD_HASFRML"), v); }
    bool Def0() const { return GetBool(QStringLiteral("FLD_DEF0")); }
    void SetDef0(bool v) { SetBool(QStringLiteral("FLD_DEF0"), v); }
    bool RoAddAcc() const { return GetBool(QStringLiteral("FLD_ROADDACC")); }
    bool RoEdtAcc() const { return GetBool(QStringLiteral("FLD_ROEDTACC")); }
    QString SId() const { return GetStr(QStringLiteral("FLD_SID")); }
    void SetSId(const QString &v) { SetStr(QStringLiteral("FLD_SID"), v); }
    bool Meta() const { return GetBool(QStringLiteral("FLD_META")); }
    bool Acc() const { return GetBool(QStringLiteral("FLD_ACC")); }

    TFormula Formula;

private:
    TObj *m_obj = nullptr;
    TObj *m_fkObj = nullptr;
    TObjLink *m_agrObjLink = nullptr;
    TFld *m_agrFld = nullptr;
};

// A link between objects (a row of DEP): the child field's foreign key to
// the parent object.
class TObjLink : public TSObj {
public:
    TObjLink();
    explicit TObjLink(TIBSQL &q);

    using TSObj::AddAllFld;
    void AddAllFld(const TIBSQL &q) override;

    int Id() const { return GetInt(QStringLiteral("DEP_ID")); }
    void SetId(int v) { SetInt(QStringLiteral("DEP_ID"), v); }
    QString SId() const { return GetStr(QStringLiteral("DEP_SID")); }
    void SetSId(const QString &v) { SetStr(QStringLiteral("DEP_SID"), v); }
    QString Capt() const { return GetStr(QStringLiteral("DEP_CAPT")); }
    void SetCapt(const QString &v) { SetStr(QStringLiteral("DEP_CAPT"), v); }
    TObj *ParentObj() const { return m_parentObj; }
    void SetParentObj(TObj *o);
    TFld *ChildFld() const { return m_childFld; }
    void SetChildFld(TFld *f);
    int FKRuleId() const { return GetInt(QStringLiteral("FKRULE_ID")); }
    TFKRule FKRule() const;
    void SetFKRule(TFKRule r);
    bool MainDep() const { return GetBool(QStringLiteral("DEP_MAIN")); }
    void SetMainDep(bool v) { SetBool(QStringLiteral("DEP_MAIN"), v); }
    bool Det() const { return GetBool(QStringLiteral("DEP_DET")); }
    void SetDet(bool v) { SetBool(QStringLiteral("DEP_DET"), v); }
    bool DelTr() const { return GetBool(QStringLiteral("DEP_DELTR")); }
    void SetDelTr(bool v) { SetBool(QStringLiteral("DEP_DELTR"), v); }
    bool Sys() const { return GetBool(QStringLiteral("DEP_SYS")); }
    void SetSys(bool v) { SetBool(QStringLiteral("DEP_SYS"), v); }

private:
    TObj *m_parentObj = nullptr;
    TFld *m_childFld = nullptr;
};

// A list of links; owning or sharing is chosen at creation. Lookups return
// null when nothing matches.
class TObjLinkList {
public:
    explicit TObjLinkList(bool owns) : m_owns(owns) {}
    ~TObjLinkList() { Clear(); }
    TObjLinkList(const TObjLinkList &) = delete;
    TObjLinkList &operator=(const TObjLinkList &) = delete;

    int Count() const { return int(m_items.size()); }
    TObjLink *operator[](int i) const { return m_items[size_t(i)]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    void Add(TObjLink *l) { m_items.push_back(l); }
    int IndexOf(const TObjLink *l) const;
    bool Extract(const TObjLink *l);
    void Clear();

    TObjLink *GetById(int AId) const;
    TObjLink *GetBySId(const QString &ASId) const;
    TObjLink *GetByFld(const TFld *AFld) const;
    TObjLink *GetByFldId(int AFldId) const;
    TObjLink *GetByChiObjTable(const QString &AObjTable) const;
    // Removes the first link with that id (freeing it when owned); returns
    // the position it had, -1 when there is none.
    int RemoveById(int AId);

private:
    bool m_owns;
    std::vector<TObjLink *> m_items;
};

// A catalogue object: an entity stored in one table (a row of OBJ).
class TObj : public TSObj {
public:
    TObj();
    explicit TObj(TIBSQL &q);
    ~TObj() override;

    int Id() const { return GetInt(QStringLiteral("OBJ_ID")); }
    void SetId(int v) { SetInt(QStringLiteral("OBJ_ID"), v); }
    QString Table() const { return GetStr(QStringLiteral("OBJ_TABLE")); }
    void SetTable(const QString &v) { SetStr(QStringLiteral("OBJ_TABLE"), v); }
    QString Capt() const { return GetStr(QStringLiteral("OBJ_CAPT")); }
    void SetCapt(const QString &v) { SetStr(QStringLiteral("OBJ_CAPT"), v); }
    QString Capt2() const { return GetStr(QStringLiteral("OBJ_CAPT2")); }
    void SetCapt2(const QString &v) { SetStr(QStringLiteral("OBJ_CAPT2"), v); }
    bool Meta() const { return GetBool(QStringLiteral("OBJ_META")); }
    void SetMeta(bool v) { SetBool(QStringLiteral("OBJ_META"), v); }
    bool Ref() const { return GetBool(QStringLiteral("OBJ_REF")); }
    void SetRef(bool v) { SetBool(QStringLiteral("OBJ_REF"), v); }
    bool Sys() const { return GetBool(QStringLiteral("OBJ_SYS")); }
    void SetSys(bool v) { SetBool(QStringLiteral("OBJ_SYS"), v); }
    QString Templ() const { return GetStr(QStringLiteral("OBJ_TEMPL")); }
    void SetTempl(const QString &v) { SetStr(QStringLiteral("OBJ_TEMPL"), v); }
    bool HasTree() const { return GetBool(QStringLiteral("OBJ_HASTREE")); }
    void SetHasTree(bool v) { SetBool(QStringLiteral("OBJ_HASTREE"), v); }
    bool Tree() const { return GetBool(QStringLiteral("OBJ_TREE")); }
    void SetTree(bool v) { SetBool(QStringLiteral("OBJ_TREE"), v); }

    TIBSQL &IBSQLS() { return *m_ibsqls; }
    TIBSQL &IBSQLS2() { return *m_ibsqls2; }

    TFld *PKFld = nullptr;
    TFldList FldList{true};
    TObjLinkList ParentList{false};
    TObjLinkList ChildList{true};
    TTemplFldList TemplFldList;

    void LoadFields();
    void LoadDepAgr();
    void SetFldFKData();
    void LoadFormuls();
    void LoadTempl();

    TFld *GetFldByField(const QString &AField) const;
    TFld *GetFldById(int AId) const;
    TFld *GetFldBySId(const QString &ASId) const;
    int GetNewId() const;
    TObjLink *GetObjTreeLink() const;
    // One line of text for the row with key AId, built from the value
    // template; the empty text when there is no such row.
    QString GetValueById(int AId);

    // The current user's rights on this object, read by ReadAcc.
    std::unique_ptr<TUOA> Acc;
    void ReadAcc();
    TFld *GetAccFld() const;
    // The decision for one record: AOwn is its owner, AGrp / AUsr the level
    // codes of the owner's group and user rows (null when there are none).
    bool CanAcc(const Variant &AOwn, const Variant &AGrp, const Variant &AUsr, TAcc AAcc) const;

private:
    void createStatements();

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqls2;
};
