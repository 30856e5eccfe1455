#pragma once

#include "db/refcodes.h"
#include "fldlist.h"
#include "formula.h"
#include "loadproblem.h"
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
    TFld();                         // empty, with the catalogue's columns of FLD
    explicit TFld(TIBSQL &AQuery);  // from the current row of a statement
    ~TFld() override;

    using TSObj::AddAllFld;
    void AddAllFld(const TIBSQL &AQuery) override;

    int Id() const { return GetInt(QStringLiteral("FLD_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("FLD_ID"), AValue); }
    int ObjId() const { return GetInt(QStringLiteral("OBJ_ID")); }
    TObj *Obj() const { return m_obj; }
    void SetObj(TObj *AObj);
    QString Field() const { return GetStr(QStringLiteral("FLD_FIELD")); }
    void SetField(const QString &AValue) { SetStr(QStringLiteral("FLD_FIELD"), AValue); }
    int FldTypeId() const { return GetInt(QStringLiteral("FLDTYPE_ID")); }
    TFldType FldType() const;
    void SetFldType(TFldType AType);
    int Size() const { return GetInt(QStringLiteral("FLD_SIZE")); }
    void SetSize(int AValue) { SetInt(QStringLiteral("FLD_SIZE"), AValue); }
    bool NotNull() const { return GetBool(QStringLiteral("FLD_NOTNULL")); }
    void SetNotNull(bool AValue) { SetBool(QStringLiteral("FLD_NOTNULL"), AValue); }
    QString Capt() const { return GetStr(QStringLiteral("FLD_CAPT")); }
    void SetCapt(const QString &AValue) { SetStr(QStringLiteral("FLD_CAPT"), AValue); }
    Variant DepIdAgr() const { return GetVar(QStringLiteral("DEP_ID_AGR")); }
    TObjLink *AgrObjLink() const { return m_agrObjLink; }
    void SetAgrObjLink(TObjLink *ALink);
    Variant FldIdAgr() const { return GetVar(QStringLiteral("FLD_ID_AGR")); }
    TFld *AgrFld() const { return m_agrFld; }
    void SetAgrFld(TFld *AFld);
    bool Virt() const { return GetBool(QStringLiteral("FLD_VIRT")); }
    void SetVirt(bool AValue) { SetBool(QStringLiteral("FLD_VIRT"), AValue); }
    bool Sys() const { return GetBool(QStringLiteral("FLD_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("FLD_SYS"), AValue); }
    Variant FKObjId() const { return GetVar(QStringLiteral("OBJ_ID_V")); }
    TObj *FKObj() const { return m_fkObj; }
    void SetFKObj(TObj *AObj);
    Variant FKRuleId() const { return GetVar(QStringLiteral("FKRULE_ID_V")); }
    TFKRule FKRule() const;
    void SetFKRule(TFKRule ARule);
    bool HasFormula() const { return GetBool(QStringLiteral("FLD_HASFRML")); }
    void SetHasFormula(bool AValue) { SetBool(QStringLiteral("FLD_HASFRML"), AValue); }
    bool Def0() const { return GetBool(QStringLiteral("FLD_DEF0")); }
    void SetDef0(bool AValue) { SetBool(QStringLiteral("FLD_DEF0"), AValue); }
    bool RoAddAcc() const { return GetBool(QStringLiteral("FLD_ROADDACC")); }
    bool RoEdtAcc() const { return GetBool(QStringLiteral("FLD_ROEDTACC")); }
    QString SId() const { return GetStr(QStringLiteral("FLD_SID")); }
    void SetSId(const QString &AValue) { SetStr(QStringLiteral("FLD_SID"), AValue); }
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
    explicit TObjLink(TIBSQL &AQuery);

    using TSObj::AddAllFld;
    void AddAllFld(const TIBSQL &AQuery) override;

    int Id() const { return GetInt(QStringLiteral("DEP_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("DEP_ID"), AValue); }
    QString SId() const { return GetStr(QStringLiteral("DEP_SID")); }
    void SetSId(const QString &AValue) { SetStr(QStringLiteral("DEP_SID"), AValue); }
    QString Capt() const { return GetStr(QStringLiteral("DEP_CAPT")); }
    void SetCapt(const QString &AValue) { SetStr(QStringLiteral("DEP_CAPT"), AValue); }
    TObj *ParentObj() const { return m_parentObj; }
    void SetParentObj(TObj *AObj);
    TFld *ChildFld() const { return m_childFld; }
    void SetChildFld(TFld *AFld);
    int FKRuleId() const { return GetInt(QStringLiteral("FKRULE_ID")); }
    TFKRule FKRule() const;
    void SetFKRule(TFKRule ARule);
    bool MainDep() const { return GetBool(QStringLiteral("DEP_MAIN")); }
    void SetMainDep(bool AValue) { SetBool(QStringLiteral("DEP_MAIN"), AValue); }
    bool Det() const { return GetBool(QStringLiteral("DEP_DET")); }
    void SetDet(bool AValue) { SetBool(QStringLiteral("DEP_DET"), AValue); }
    bool DelTr() const { return GetBool(QStringLiteral("DEP_DELTR")); }
    void SetDelTr(bool AValue) { SetBool(QStringLiteral("DEP_DELTR"), AValue); }
    bool Sys() const { return GetBool(QStringLiteral("DEP_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("DEP_SYS"), AValue); }

private:
    TObj *m_parentObj = nullptr;
    TFld *m_childFld = nullptr;
};

// A list of links; owning or sharing is chosen at creation. Lookups return
// null when nothing matches.
class TObjLinkList {
public:
    explicit TObjLinkList(bool AOwns) : m_owns(AOwns) {}
    ~TObjLinkList() { Clear(); }
    TObjLinkList(const TObjLinkList &) = delete;
    TObjLinkList &operator=(const TObjLinkList &) = delete;

    int Count() const { return int(m_items.size()); }
    TObjLink *operator[](int AIndex) const { return m_items[size_t(AIndex)]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    void Add(TObjLink *ALink) { m_items.push_back(ALink); }
    int IndexOf(const TObjLink *ALink) const;
    bool Extract(const TObjLink *ALink);
    void Clear();

    TObjLink *GetById(int AId) const;
    TObjLink *GetBySId(const QString &ASId) const;
    TObjLink *GetByFld(const TFld *AFld) const;
    TObjLink *GetByFldId(int AFldId) const;
    TObjLink *GetByChiObjTable(const QString &AObjTable) const;
    // Puts the links in the order of AOrder, which holds the same links.
    void Reorder(const std::vector<TObjLink *> &AOrder);
    // Removes the first link with that id (freeing it when owned); returns
    // the position it had, -1 when there is none.
    int RemoveById(int AId);

private:
    bool m_owns;
    std::vector<TObjLink *> m_items;
};

// While the catalogue loads, a row that cannot be used is handed here and
// skipped instead of stopping the load. Without one the loads throw.
using TRowProblemReport = std::function<void(TLoadProblem)>;

// A catalogue object: an entity stored in one table (a row of OBJ).
class TObj : public TSObj {
public:
    TObj();
    explicit TObj(TIBSQL &AQuery);
    ~TObj() override;

    int Id() const { return GetInt(QStringLiteral("OBJ_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("OBJ_ID"), AValue); }
    QString Table() const { return GetStr(QStringLiteral("OBJ_TABLE")); }
    void SetTable(const QString &AValue) { SetStr(QStringLiteral("OBJ_TABLE"), AValue); }
    QString Capt() const { return GetStr(QStringLiteral("OBJ_CAPT")); }
    void SetCapt(const QString &AValue) { SetStr(QStringLiteral("OBJ_CAPT"), AValue); }
    QString Capt2() const { return GetStr(QStringLiteral("OBJ_CAPT2")); }
    void SetCapt2(const QString &AValue) { SetStr(QStringLiteral("OBJ_CAPT2"), AValue); }
    bool Meta() const { return GetBool(QStringLiteral("OBJ_META")); }
    void SetMeta(bool AValue) { SetBool(QStringLiteral("OBJ_META"), AValue); }
    bool Ref() const { return GetBool(QStringLiteral("OBJ_REF")); }
    void SetRef(bool AValue) { SetBool(QStringLiteral("OBJ_REF"), AValue); }
    bool Sys() const { return GetBool(QStringLiteral("OBJ_SYS")); }
    void SetSys(bool AValue) { SetBool(QStringLiteral("OBJ_SYS"), AValue); }
    QString Templ() const { return GetStr(QStringLiteral("OBJ_TEMPL")); }
    void SetTempl(const QString &AValue) { SetStr(QStringLiteral("OBJ_TEMPL"), AValue); }
    bool HasTree() const { return GetBool(QStringLiteral("OBJ_HASTREE")); }
    void SetHasTree(bool AValue) { SetBool(QStringLiteral("OBJ_HASTREE"), AValue); }
    bool Tree() const { return GetBool(QStringLiteral("OBJ_TREE")); }
    void SetTree(bool AValue) { SetBool(QStringLiteral("OBJ_TREE"), AValue); }

    TIBSQL &IBSQLS() { return *m_ibsqls; }
    TIBSQL &IBSQLS2() { return *m_ibsqls2; }
    // Frees the statements the loads below read with; the next load makes
    // them anew. The catalogue calls it when a load is over, so that a
    // loaded object holds no statement until it is asked for its text.
    void ReleaseLoadStatements();

    TFld *PKFld = nullptr;
    TFldList FldList{true};
    TObjLinkList ParentList{false};
    TObjLinkList ChildList{true};
    TTemplFldList TemplFldList;

    // Reads the fields from the database. Fields already loaded are updated
    // in place; those that are gone leave the catalogue (TObjList::Forget).
    void LoadFields();
    // Reads the links of which this object is the parent, in place like
    // LoadFields, and resolves the sums over them. With AReport a link whose
    // field is not in the catalogue is skipped, and a sum that cannot be
    // resolved is reported for its field (which the catalogue leaves out).
    void LoadDepAgr(const TRowProblemReport &AReport = {});
    // Gives every link field its parent object; with AReport a link field
    // that has no link is reported instead.
    void SetFldFKData(const TRowProblemReport &AReport = {});
    // Reads the formulas; with AReport a formula that cannot be read (a
    // broken tree, an unknown function, a field not in the catalogue) is
    // reported for its field and left empty.
    void LoadFormuls(const TRowProblemReport &AReport = {});
    // Reads the value template; with AReport an element that cannot be
    // read is reported and left out of the template.
    void LoadTempl(const TRowProblemReport &AReport = {});

    TFld *GetFldByField(const QString &AField) const;
    TFld *GetFldById(int AId) const;
    TFld *GetFldBySId(const QString &ASId) const;
    int GetNewId() const;
    TObjLink *GetObjTreeLink() const;
    // Takes AFld out of the object and frees it; everything that points at
    // it lets go first (TObjList::Forget).
    void RemoveFld(TFld *AFld);
    // Takes ALink (this object is its parent) out of the catalogue and frees
    // it, as RemoveFld does.
    void RemoveChildLink(TObjLink *ALink);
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
    // The loads' statements, made when a load first needs them.
    TLazyIBSQL m_ibsqls;
    TLazyIBSQL m_ibsqls2;
    // GetValueById's statement and the text it was prepared with: kept
    // prepared while the text the value template gives stays the same.
    TLazyIBSQL m_valueSql;
    QString m_valueSqlText;
};
