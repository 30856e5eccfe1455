#include "formula.h"

#include "db/tdb.h"
#include "obj.h"
#include "objlist.h"

// ---- TFormulaTree -----------------------------------------------------------

TFormulaTree::TFormulaTree() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE"))); }

TFormulaTree::~TFormulaTree() = default;

TFormulaFunc TFormulaTree::Func() const { return DB->CodeToFormulaFunc(FuncId()); }

void TFormulaTree::SetFunc(TFormulaFunc f) { SetVar(QStringLiteral("FRMLFUNC_ID"), DB->FormulaFuncToCode(f)); }

void TFormulaTree::SetFldValue(TFld *f)
{
    m_fldValue = f;
    SetRefId(QStringLiteral("FLD_ID_VALUE"), f);
}

QString TFormulaTree::Text(bool AFull) const
{
    if (m_fldValue) {
        QString s;
        for (TFld *p : Path)
            s += p->Capt() + QLatin1Char('>');
        return s + m_fldValue->Capt();
    }
    const TFormulaFunc func = Func();
    if (func == ffNone)
        return Value().toString();
    if (!AFull || FormulaTreeList.empty())
        return DB->FormulaFuncToCapt(func);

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
    case ffRate: return DB->FormulaFuncToCapt(func) + QLatin1Char('(') + join(QStringLiteral(";"), false) + QLatin1Char(')');
    default: break;
    }
    RaiseExceptionPosFmt(QStringLiteral("TFormulaTree.Text: Неизвестная функция \"%s\"."), {DB->FormulaFuncToCapt(func)});
}

bool AddFormulaTreeNode(TFormulaTree *P, std::unique_ptr<TFormulaTree> &N)
{
    // Only inside P's bounds, and after the children it already has: an
    // overlapping row is a broken tree, not a child.
    if (!(P->Lft() < N->Lft() && N->Lft() < N->Rgt() && N->Rgt() < P->Rgt()))
        return false;
    if (!P->FormulaTreeList.empty() && N->Lft() <= P->FormulaTreeList.back()->Rgt()) {
        for (auto &c : P->FormulaTreeList)
            if (AddFormulaTreeNode(c.get(), N))
                return true;
        return false;
    }
    if (P->Lft() + 1 == N->Lft() || P->Rgt() == N->Rgt() + 1) {
        P->FormulaTreeList.push_back(std::move(N));
        return true;
    }
    for (size_t i = 0; i < P->FormulaTreeList.size(); ++i) {
        TFormulaTree *C = P->FormulaTreeList[i].get();
        if (C->Rgt() + 1 == N->Lft()) {
            P->FormulaTreeList.push_back(std::move(N));
            return true;
        }
        if (AddFormulaTreeNode(C, N))
            return true;
    }
    return false;
}

// ---- TFormula ---------------------------------------------------------------

namespace {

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

} // namespace

void TFormula::Assign(const TFormula &AFormula)
{
    if (&AFormula == this)
        return;
    Clear();
    if (AFormula.FormulaTreeRoot)
        FormulaTreeRoot = copyNode(*AFormula.FormulaTreeRoot);
}

QString TFormula::Text() const { return FormulaTreeRoot ? FormulaTreeRoot->Text(true) : QString(); }

// ---- TObjValue / TTemplFldList ----------------------------------------------

TObjValue::TObjValue() { AddAllFld(DB->ObjList->GetObjByTable(QStringLiteral("OBJVALUE"))); }

void TObjValue::SetObj(TObj *o)
{
    m_obj = o;
    SetRefId(QStringLiteral("OBJ_ID"), o);
}

void TObjValue::SetFld(TFld *f)
{
    m_fld = f;
    SetRefId(QStringLiteral("FLD_ID"), f);
}

void TTemplFldList::Assign(const TTemplFldList &ATemplFldList)
{
    if (&ATemplFldList == this)
        return;
    Clear();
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
