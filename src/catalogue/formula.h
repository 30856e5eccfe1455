#pragma once

#include "db/refcodes.h"
#include "fldlist.h"
#include "sobj.h"

#include <memory>
#include <vector>

class TFld;
class TObj;

// One node of a calculated field's formula tree.
class TFormulaTree : public TSObj {
public:
    TFormulaTree();
    ~TFormulaTree() override;

    int Id() const { return GetInt(QStringLiteral("FRMLTREE_ID")); }
    void SetId(int AValue) { SetInt(QStringLiteral("FRMLTREE_ID"), AValue); }
    int Lft() const { return GetInt(QStringLiteral("FRMLTREE_LFT")); }
    void SetLft(int AValue) { SetInt(QStringLiteral("FRMLTREE_LFT"), AValue); }
    int Rgt() const { return GetInt(QStringLiteral("FRMLTREE_RGT")); }
    void SetRgt(int AValue) { SetInt(QStringLiteral("FRMLTREE_RGT"), AValue); }
    Variant FuncId() const { return GetVar(QStringLiteral("FRMLFUNC_ID")); }
    TFormulaFunc Func() const;
    void SetFunc(TFormulaFunc AFunc);
    Variant Value() const { return GetVar(QStringLiteral("FRMLTREE_VALUE")); }
    void SetValue(const Variant &AValue) { SetVar(QStringLiteral("FRMLTREE_VALUE"), AValue); }
    Variant FldValueId() const { return GetVar(QStringLiteral("FLD_ID_VALUE")); }
    TFld *FldValue() const { return m_fldValue; }
    void SetFldValue(TFld *AFld);
    bool HasPath() const { return GetBool(QStringLiteral("FRMLTREE_HASPATH")); }
    void SetHasPath(bool AValue) { SetBool(QStringLiteral("FRMLTREE_HASPATH"), AValue); }

    QString Text(bool AFull) const;

    TFldList Path{false};
    std::vector<std::unique_ptr<TFormulaTree>> FormulaTreeList;

private:
    TFld *m_fldValue = nullptr;
};

// Places ANode (nodes arrive by ascending left bound) under the subtree AParent.
// Takes ownership of ANode only when it returns true.
bool AddFormulaTreeNode(TFormulaTree *AParent, std::unique_ptr<TFormulaTree> &ANode);

// The formula of a calculated field.
class TFormula {
public:
    std::unique_ptr<TFormulaTree> FormulaTreeRoot;

    void Clear() { FormulaTreeRoot.reset(); }
    void Assign(const TFormula &AFormula);
    QString Text() const;
};

// One element of an object's value template.
class TObjValue : public TSObj {
public:
    TObjValue();

    int Id() const { return GetInt(QStringLiteral("OBJVALUE_ID")); }
    int ObjId() const { return GetInt(QStringLiteral("OBJ_ID")); }
    TObj *Obj() const { return m_obj; }
    void SetObj(TObj *AObj);
    int FldId() const { return GetInt(QStringLiteral("FLD_ID")); }
    TFld *Fld() const { return m_fld; }
    void SetFld(TFld *AFld);
    bool HasPath() const { return GetBool(QStringLiteral("OBJVALUE_HASPATH")); }
    void SetHasPath(bool AValue) { SetBool(QStringLiteral("OBJVALUE_HASPATH"), AValue); }

    TFldList Path{false};

private:
    TObj *m_obj = nullptr;
    TFld *m_fld = nullptr;
};

// The elements of an object's value template, owned.
class TTemplFldList {
public:
    bool Modified = false;

    int Count() const { return int(m_items.size()); }
    TObjValue *operator[](int AIndex) const { return m_items[size_t(AIndex)].get(); }
    void Add(std::unique_ptr<TObjValue> AValue) { m_items.push_back(std::move(AValue)); }
    void Clear() { m_items.clear(); }
    void Assign(const TTemplFldList &ATemplFldList);
    // Moves the element at AFrom to the place ATo, the others keeping
    // their order.
    void Move(int AFrom, int ATo);
    // Frees the elements for which APred holds; returns how many.
    template <class P> int RemoveIf(P APred)
    {
        const auto n = m_items.size();
        std::erase_if(m_items, [&](const std::unique_ptr<TObjValue> &v) { return APred(v.get()); });
        return int(n - m_items.size());
    }

private:
    std::vector<std::unique_ptr<TObjValue>> m_items;
};
