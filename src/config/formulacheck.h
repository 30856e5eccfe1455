#pragma once

// The checks a formula passes before it is stored with its field: its
// shape (operands of each function), and that no value of the record would
// be computed from itself.

#include "db/exceptionpos.h"

#include <vector>

class TFld;
class TFormula;
class TFormulaTree;
class TObj;

// A formula refused; Node is the node at fault (null for a cycle), for the
// editor to select.
class EFormulaCheck : public ExceptionPos {
public:
    EFormulaCheck(const QString &AMsg, const TFormulaTree *ANode) : ExceptionPos(AMsg), Node(ANode) {}
    const TFormulaTree *Node = nullptr;
};

// Checks every node, parent before children: a sum field is no operand;
// "+", "-", "*" and "/" take two operands or more, the rate exactly two;
// the parent's id only at the root. Raises EFormulaCheck at the first
// fault. An empty formula passes.
void CheckFormulaTree(const TFormula &AFormula);

// Numbers the nodes as a nested set, parent before children: the root gets
// left 1 and right twice the number of nodes.
void NumberFormulaTree(TFormula &AFormula);

// The fields of AFld's object around which a computation would go if AFld
// had the formula AFormula (the others keeping theirs): AFld first, each
// next one read by the one before, AFld again last. Empty when there is no
// such cycle. A field reached through a link is another record's: what
// the formula reads of this record is the link field.
std::vector<const TFld *> FormulaCycle(const TFld &AFld, const TFormula &AFormula);

// Raises EFormulaCheck naming the cycle when there is one.
void CheckFormulaCycle(const TFld &AFld, const TFormula &AFormula);
