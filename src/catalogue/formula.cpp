/*
 * Holds a calculated field's formula as a tree of TFormulaTree nodes, renders it as text, and
 * deep-copies formulas and value templates. The tree is built from nested-set rows, where each
 * node's left and right bounds enclose those of its descendants. AddFormulaTreeNode must be fed
 * nodes by ascending left bound, with the root placed first. A node reads a field when it has a
 * value field, is a constant when its function is ffNone, and otherwise applies its function to
 * its children. TObjValue and TTemplFldList hold the elements of an object's value template, each
 * with its own field path.
 */
#include "formula.h"

#include "db/tdb.h"
#include "obj.h"
#include "objlist.h"

// ---- TFormulaTree -----------------------------------------------------------

TFormulaTree::TFormulaTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE"))); }

TFormulaTree::~TFormulaTree() = default;

TFormulaFunc TFormulaTree::Func() const { return DB->CodeToFormulaFunc(FuncId()); }

void TFormulaTree::SetFunc(TFormulaFunc AFunc) { SetVar(QStringLiteral("FRMLFUNC_ID"), DB->FormulaFuncToCode(AFunc)); }

// Keeps the pointer and the stored FLD_ID_VALUE reference in step: Text and the catalogue's
// formula checks read the pointer, while the row keeps the id.
void TFormulaTree::SetFldValue(TFld *AFld)
{
    m_fldValue = AFld;
    SetRefId(QStringLiteral("FLD_ID_VALUE"), AFld);
}

QString TFormulaTree::Text(bool AFull) const
{
    // A field reference renders as its path captions, each followed by '>', then the field's
    // caption; e.g. path fields "Client", "Country" and field "Name" give "Client>Country>Name".
    if (m_fldValue) {
        QString s;
        for (TFld *p : Path)
            s += p->Capt() + QLatin1Char('>');
        return s + m_fldValue->Capt();
    }
    const TFormulaFunc func = Func();
    if (func == ffNone)
        return Value().toString();
    // A short text, or a function with no operands, shows just the function's caption.
    if (!AFull || FormulaTreeList.empty())
        return DB->FormulaFuncToCapt(func);

    // Under * and /, a child that is a sum or a difference is bracketed, so a*(b+c) keeps its
    // meaning; children of + and - are never bracketed.
    auto childText = [](const TFormulaTree &c, bool parenthesiseSums) {
        const QString t = c.Text(true);
        if (parenthesiseSums) {
            const TFormulaFunc cf = c.Func();
            if (cf == ffAdd || cf == ffDed)
                return QStringLiteral("(%1)").arg(t);
        }
        return t;
    };
    auto join = [&](const QString &sep, bool parens) {
        QStringList parts;
        for (const auto &c : FormulaTreeList)
            parts << childText(*c, parens);
        return parts.join(sep);
    };
    switch (func) {
    case ffAdd: return join(QStringLiteral(" + "), false);
    case ffDed: return join(QStringLiteral(" - "), false);
    case ffMul: return join(QStringLiteral(" * "), true);
    case ffDiv: return join(QStringLiteral(" / "), true);
    case ffRate:
    case ffMarked:
        // ffRate and ffMarked render like a call: the caption, then the operands separated by ';'
        // in brackets.
        return DB->FormulaFuncToCapt(func) + QLatin1Char('(') + join(QStringLiteral(";"), false) + QLatin1Char(')');
    default: break;
    }
    // Any other function that has children raises here; the raise does not return.
    RaiseExceptionPosFmt(QStringLiteral("TFormulaTree.Text: Неизвестная функция \"%s\"."),
                         {DB->FormulaFuncToCapt(func)});
}

bool AddFormulaTreeNode(TFormulaTree *AParent, std::unique_ptr<TFormulaTree> &ANode)
{
    // Only inside AParent's bounds, and after the children it already has: an
    // overlapping row is a broken tree, not a child.
    if (!(AParent->Lft() < ANode->Lft() && ANode->Lft() < ANode->Rgt() && ANode->Rgt() < AParent->Rgt()))
        return false;
    // A left bound not past the last child's right bound means the node sits inside one of the
    // existing children.
    if (!AParent->FormulaTreeList.empty() && ANode->Lft() <= AParent->FormulaTreeList.back()->Rgt()) {
        for (auto &c : AParent->FormulaTreeList)
            if (AddFormulaTreeNode(c.get(), ANode))
                return true;
        return false;
    }
    // A first child starts right after the parent's left bound; a last child ends right before its
    // right bound.
    if (AParent->Lft() + 1 == ANode->Lft() || AParent->Rgt() == ANode->Rgt() + 1) {
        AParent->FormulaTreeList.push_back(std::move(ANode));
        return true;
    }
    // Otherwise the node is a middle child, which must start right after some child ends.
    for (size_t i = 0; i < AParent->FormulaTreeList.size(); ++i) {
        TFormulaTree *C = AParent->FormulaTreeList[i].get();
        if (C->Rgt() + 1 == ANode->Lft()) {
            AParent->FormulaTreeList.push_back(std::move(ANode));
            return true;
        }
        if (AddFormulaTreeNode(C, ANode))
            return true;
    }
    return false;
}

// ---- TFormula ---------------------------------------------------------------

namespace {

// The copy takes the row data, the value field and the path, and recursively every child; the
// value and path fields point at the same catalogue fields as the source's.
std::unique_ptr<TFormulaTree> copyNode(const TFormulaTree &S)
{
    auto n = std::make_unique<TFormulaTree>();
    n->CopyDataFrom(S);
    if (S.FldValue())
        n->SetFldValue(S.FldValue());
    n->Path.Assign(S.Path);
    for (const auto &c : S.FormulaTreeList)
        n->FormulaTreeList.push_back(copyNode(*c));
    return n;
}

}  // namespace

void TFormula::Assign(const TFormula &AFormula)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&AFormula == this)
        return;
    Clear();
    if (AFormula.FormulaTreeRoot)
        FormulaTreeRoot = copyNode(*AFormula.FormulaTreeRoot);
}

QString TFormula::Text() const { return FormulaTreeRoot ? FormulaTreeRoot->Text(true) : QString(); }

// ---- TObjValue / TTemplFldList ----------------------------------------------

TObjValue::TObjValue() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("OBJVALUE"))); }

void TObjValue::SetObj(TObj *AObj)
{
    m_obj = AObj;
    SetRefId(QStringLiteral("OBJ_ID"), AObj);
}

void TObjValue::SetFld(TFld *AFld)
{
    m_fld = AFld;
    SetRefId(QStringLiteral("FLD_ID"), AFld);
}

void TTemplFldList::Move(int AFrom, int ATo)
{
    if (AFrom < 0 || AFrom >= Count() || ATo < 0 || ATo >= Count())
        RaiseExceptionPosFmt(QStringLiteral("TTemplFldList.Move: Нет элемента шаблона с номером %d или %d."),
                             {AFrom, ATo});
    // ATo indexes the list after the removal: [a,b,c] with Move(0,2) gives [b,c,a], and Move(2,0)
    // gives [c,a,b].
    auto v = std::move(m_items[size_t(AFrom)]);
    m_items.erase(m_items.begin() + AFrom);
    m_items.insert(m_items.begin() + ATo, std::move(v));
}

void TTemplFldList::Assign(const TTemplFldList &ATemplFldList)
{
    if (&ATemplFldList == this)
        return;
    Clear();
    // Each element is a new TObjValue with copied row data; its object, field and path point at
    // the same catalogue items as the source's.
    for (int i = 0; i < ATemplFldList.Count(); ++i) {
        const TObjValue *s = ATemplFldList[i];
        auto v = std::make_unique<TObjValue>();
        v->CopyDataFrom(*s);
        v->SetObj(s->Obj());
        v->SetFld(s->Fld());
        v->Path.Assign(s->Path);
        Add(std::move(v));
    }
}
