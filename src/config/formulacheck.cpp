/*
 * Validates a formula tree before it is stored with its field, and numbers its nodes. checkNode
 * walks the tree from the root and raises EFormulaCheck, through refuse, at the first node whose
 * function has the wrong operands. numberNode gives every node nested-set bounds in one pass.
 * FormulaCycle follows, depth-first, the fields of the same record that each formula reads, using
 * the candidate formula in place of the field's stored one. CheckFormulaCycle turns a found cycle
 * into an error that names every field on it. Only NumberFormulaTree changes the tree: it writes
 * each node's Lft and Rgt.
 */
#include "formulacheck.h"

#include "catalogue/formula.h"
#include "catalogue/obj.h"
#include "db/tdb.h"

#include <QStringList>

#include <functional>
#include <set>

namespace {

[[noreturn]] void refuse(const QString &AFmt, const VariantList &AArgs, const TFormulaTree *ANode)
{
    // FormatStr fills the %s places of AFmt from AArgs in order, and the node is carried in the
    // exception beside the message.
    throw EFormulaCheck(FormatStr(AFmt, AArgs), ANode);
}

// AIsRoot is true only for the call made by CheckFormulaTree, because the recursion passes false;
// this is what limits ffParId to the root.
void checkNode(const TFormulaTree &ANode, bool AIsRoot)
{
    const TFormulaFunc func = ANode.Func();
    const int args = int(ANode.FormulaTreeList.size());
    if (func == ffNone) {
        // A plain leaf must have at least one of three things: a resolved field, a field id, or a
        // literal value. A node with none of them has nothing to evaluate.
        if (!ANode.FldValue() && ANode.FldValueId().isEmptyOrNull() && ANode.Value().isEmptyOrNull())
            refuse(QStringLiteral("У элемента формулы не задано ни поле, ни значение."), {}, &ANode);
        // A summing field (one with AgrObjLink set) is refused as an operand even though it is a
        // real field of the record.
        if (ANode.FldValue() && ANode.FldValue()->AgrObjLink())
            refuse(QStringLiteral("Поле \"%s\" нельзя использовать в формуле - оно суммирующее."),
                   {ANode.FldValue()->Capt()}, &ANode);
    } else if (func == ffAdd || func == ffDed || func == ffMul || func == ffDiv) {
        // Example: ffAdd with one child is refused, while ffAdd with three children passes; ffRate
        // below has to have exactly two.
        if (args < 2)
            refuse(QStringLiteral("У функции \"%s\" должно быть 2 параметра или больше."),
                   {DB->FormulaFuncToCapt(func)}, &ANode);
    } else if (func == ffRate) {
        if (args != 2)
            refuse(QStringLiteral("У функции \"%s\" должно быть 2 параметра."), {DB->FormulaFuncToCapt(func)}, &ANode);
    } else if (func == ffParId && !AIsRoot) {
        refuse(QStringLiteral("Функция \"%s\" может быть только корневым элементом дерева формулы."),
               {DB->FormulaFuncToCapt(func)}, &ANode);
    } else if (func == ffMarked) {
        // Its one argument is a stored flag of the referenced object, not a
        // value of the record: it is checked here and not as a value.
        const TFormulaTree *arg = args == 1 ? ANode.FormulaTreeList[0].get() : nullptr;
        const TFld *flag = arg ? arg->FldValue() : nullptr;
        // All four conditions must hold: one child, which is a plain leaf, resolves to a field,
        // and that field is boolean and not virtual. When there is no single argument, the error
        // points at the function node itself.
        if (!flag || arg->Func() != ffNone || flag->FldType() != ftBoolean || flag->Virt())
            refuse(QStringLiteral("У функции \"%s\" должен быть 1 параметр - хранимое поле-флажок (например, "
                                  "\"Валюта>Базовая\")."),
                   {DB->FormulaFuncToCapt(func)}, arg ? arg : &ANode);
        // Returning here skips the generic recursion, so the flag argument is not checked a second
        // time under the ordinary leaf rules.
        return;
    }
    // Children are checked after their parent, so the fault reported is the one nearest the root.
    for (const auto &c : ANode.FormulaTreeList)
        checkNode(*c, false);
}

void numberNode(TFormulaTree &ANode, int &ACounter)
{
    // Example: a root with two leaves gives root Lft 1, first leaf 2 and 3, second leaf 4 and 5,
    // root Rgt 6, which is twice the three nodes.
    ANode.SetLft(++ACounter);
    for (const auto &c : ANode.FormulaTreeList)
        numberNode(*c, ACounter);
    // Rgt is assigned only after the whole subtree is numbered, so each node's bounds enclose the
    // bounds of all its descendants.
    ANode.SetRgt(++ACounter);
}

// The fields of the same record that ANode's subtree reads.
void reads(const TFormulaTree *ANode, std::vector<const TFld *> &AOut)
{
    if (!ANode)
        return;
    if (ANode->FldValue()) {
        // With a path, Path[0] is the first step taken from this record, so a field reached
        // through a link counts as a read of the link field, not of the other record's field.
        const TFld *f = ANode->HasPath() && ANode->Path.Count() > 0 ? ANode->Path[0] : ANode->FldValue();
        // Duplicates are dropped, so each field read appears once, in first-seen order.
        if (std::find(AOut.begin(), AOut.end(), f) == AOut.end())
            AOut.push_back(f);
    }
    // The flag "Marked" names is looked up, not read from the record.
    if (ANode->Func() == ffMarked)
        return;
    for (const auto &c : ANode->FormulaTreeList)
        reads(c.get(), AOut);
}

}  // namespace

void CheckFormulaTree(const TFormula &AFormula)
{
    if (AFormula.FormulaTreeRoot)
        checkNode(*AFormula.FormulaTreeRoot, true);
}

void NumberFormulaTree(TFormula &AFormula)
{
    int counter = 0;
    if (AFormula.FormulaTreeRoot)
        numberNode(*AFormula.FormulaTreeRoot, counter);
}

std::vector<const TFld *> FormulaCycle(const TFld &AFld, const TFormula &AFormula)
{
    auto readsOf = [&](const TFld *f) {
        std::vector<const TFld *> r;
        // The field being checked is read through the formula being saved; every other field is
        // read through its stored formula.
        reads(f == &AFld ? AFormula.FormulaTreeRoot.get() : f->Formula.FormulaTreeRoot.get(), r);
        return r;
    };
    // A depth-first walk from AFld along what each formula reads; the path
    // back to AFld, when one is found, is the cycle.
    std::vector<const TFld *> path{&AFld};
    // done holds fields whose reads were fully explored without getting back to AFld. Skipping
    // them keeps the walk to one expansion per field.
    std::set<const TFld *> done;
    std::function<bool(const TFld *)> walk = [&](const TFld *f) {
        for (const TFld *next : readsOf(f)) {
            // Example: A reads B and B reads A. walk(A) pushes B, then walk(B) meets A, so the
            // path is A, B, A.
            if (next == &AFld) {
                path.push_back(next);
                return true;
            }
            // A field already on the path closes a loop that does not pass through AFld. Only
            // cycles back to AFld are reported, so such a field is skipped.
            if (done.count(next) || std::find(path.begin(), path.end(), next) != path.end())
                continue;
            path.push_back(next);
            if (walk(next))
                return true;
            // Backtracking: the dead end leaves the path and is recorded as done.
            path.pop_back();
            done.insert(next);
        }
        return false;
    };
    if (walk(&AFld))
        return path;
    // No cycle through AFld gives an empty result, which CheckFormulaCycle takes as a pass.
    return {};
}

void CheckFormulaCycle(const TFld &AFld, const TFormula &AFormula)
{
    const std::vector<const TFld *> cycle = FormulaCycle(AFld, AFormula);
    if (cycle.empty())
        return;
    QStringList names;
    // Each caption is quoted and the names are joined with arrows, so the message lists the cycle
    // in the order the formulas read it.
    for (const TFld *f : cycle)
        names << QStringLiteral("\"%1\"").arg(f->Capt());
    // The node is null because a cycle spans several fields' formulas and is not one node of this
    // tree.
    refuse(QStringLiteral("Формула поля \"%s\" зависит сама от себя: %s. Значение не могло бы быть вычислено."),
           {AFld.Capt(), names.join(QStringLiteral(" → "))}, nullptr);
}
