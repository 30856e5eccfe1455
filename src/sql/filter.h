#pragma once

#include "catalogue/fldlist.h"
#include "catalogue/sobj.h"
#include "db/refcodes.h"

#include <memory>
#include <vector>

class TFld;
class TIBSQL;
class TObjLink;
class TTbl;

// One condition node of a filter (a row of FLTRTREE, or built by code).
class TFilterTree : public TSObj {
public:
    TFilterTree();
    explicit TFilterTree(TFilterTreeType AFilterTreeType);
    TFilterTree(const Variant &AJoinIndex, TFld *AFld, bool ANo, TFilterTreeType AFilterTreeType);
    ~TFilterTree() override;

    int Id() const { return GetInt(QStringLiteral("FLTRTREE_ID")); }
    int Lft() const { return GetInt(QStringLiteral("FLTRTREE_LFT")); }
    int Rgt() const { return GetInt(QStringLiteral("FLTRTREE_RGT")); }
    int FilterTreeTypeId() const { return GetInt(QStringLiteral("FLTRTRTP_ID")); }
    TFilterTreeType FilterTreeType() const;
    void SetFilterTreeType(TFilterTreeType AType);
    bool No() const { return GetBool(QStringLiteral("FLTRTREE_NOT")); }
    void SetNo(bool AValue) { SetBool(QStringLiteral("FLTRTREE_NOT"), AValue); }
    Variant Value() const { return GetVar(QStringLiteral("FLTRTREE_VALUE")); }
    void SetValue(const Variant &AValue) { SetVar(QStringLiteral("FLTRTREE_VALUE"), AValue); }
    QString SId() const { return GetStr(QStringLiteral("FLTRTREE_SID")); }
    void SetSId(const QString &AValue) { SetStr(QStringLiteral("FLTRTREE_SID"), AValue); }
    Variant FldId() const { return GetVar(QStringLiteral("FLD_ID")); }
    TFld *Fld() const { return m_fld; }
    void SetFld(TFld *AFld);
    Variant ObjLinkId() const { return GetVar(QStringLiteral("DEP_ID")); }
    TObjLink *ObjLink() const { return m_objLink; }
    void SetObjLink(TObjLink *ALink);
    bool HasPath() const { return GetBool(QStringLiteral("FLTRTREE_HASPATH")); }
    void SetHasPath(bool AValue) { SetBool(QStringLiteral("FLTRTREE_HASPATH"), AValue); }

    TFilterTree *AddTypeFilterTree(TFilterTreeType AFilterTreeType);
    TFilterTree *AddSomeFilterTree(const Variant &AJoinIndex, TFld *AFld, bool ANo, TFilterTreeType AFilterTreeType);

    TFldList Path{false};
    Variant ParamIndex;  // parameter number given by the statement builder
    Variant JoinIndex;   // alias number of the join that holds the field
    std::vector<std::unique_ptr<TFilterTree>> FilterTreeList;

private:
    TObjLink *m_objLink = nullptr;
    TFld *m_fld = nullptr;
};

// A saved filter (a row of FLTR) with its condition tree.
class TFilter : public TSObj {
public:
    TFilter();
    ~TFilter() override;

    int Id() const { return GetInt(QStringLiteral("FLTR_ID")); }
    QString Capt() const { return GetStr(QStringLiteral("FLTR_CAPT")); }
    QString SId() const { return GetStr(QStringLiteral("FLTR_SID")); }

    std::unique_ptr<TFilterTree> RootFilterTree;
    bool RaiseLoad = true;

    bool LoadById(int AId);
    TFilterTree *GetFilterTreeBySId(const QString &ASId) const;
    void Clear() { RootFilterTree.reset(); }

private:
    void loadTree();
    void makeStatements();

    std::unique_ptr<TIBSQL> m_ibsqls;
    std::unique_ptr<TIBSQL> m_ibsqls2;
};

// Places ANode (read in left-bound order) under the subtree AParent; takes ownership
// only when it returns true.
bool AttachFilterTreeNode(TFilterTree *AParent, std::unique_ptr<TFilterTree> &ANode);

// The filters that always apply to a table layout.
class TFilterList {
public:
    explicit TFilterList(bool AOwnsObjects);
    ~TFilterList();
    TFilterList(const TFilterList &) = delete;
    TFilterList &operator=(const TFilterList &) = delete;

    int Count() const { return int(m_items.size()); }
    TFilter *operator[](int AIndex) const { return m_items[size_t(AIndex)]; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }
    void Add(TFilter *AFilter) { m_items.push_back(AFilter); }
    void Clear();

    // Filters flagged as always applying and attached to the layout, to its
    // link or to its object. A filter without conditions restricts nothing
    // and is left out.
    void Load(TTbl *ATbl);
    TFilter *GetBySId(const QString &ASId) const;

private:
    bool m_owns;
    std::vector<TFilter *> m_items;
    std::vector<std::unique_ptr<TFilter>> m_loaded;
    std::unique_ptr<TIBSQL> m_ibsqls;
};
