// The checks a formula passes before it is stored: its shape, node by
// node; the nested-set numbering; and that no field is computed from
// itself, through any number of other formulas. The field save refuses what
// the checks refuse, before any statement.

#include "confeditfixture.h"
#include "config/fldedit.h"
#include "config/formulacheck.h"
#include "db/tdb.h"

#include <gtest/gtest.h>

namespace {

using Node = std::unique_ptr<TFormulaTree>;

// Builds a function node whose children are the given nodes, in order; the vector is taken by
// value and its nodes are moved into the tree.
Node fn(TFormulaFunc f, std::vector<Node> args = {})
{
    auto n = std::make_unique<TFormulaTree>();
    n->SetFunc(f);
    for (auto &a : args)
        n->FormulaTreeList.push_back(std::move(a));
    return n;
}
// Builds a field node; path lists the link fields read through, in order, and HasPath is set only
// when it is non-empty, so fld(cnt) reads the record's own field while fld(currBase, {dealCurr})
// reads CURR_BASE of the record that the deal's CURR_ID points to.
Node fld(TFld *f, std::vector<TFld *> path = {})
{
    auto n = std::make_unique<TFormulaTree>();
    n->SetFldValue(f);
    for (TFld *p : path)
        n->Path.Add(p);
    n->SetHasPath(!path.empty());
    return n;
}
// Builds a leaf that holds a constant and no field.
Node konst(int v)
{
    auto n = std::make_unique<TFormulaTree>();
    n->SetValue(Variant(v));
    return n;
}
// Collects up to three children in order, skipping null ones, so nodes(a) yields one child and
// nodes(a, b) two.
std::vector<Node> nodes(Node a, Node b = nullptr, Node c = nullptr)
{
    std::vector<Node> r;
    for (Node *n : {&a, &b, &c})
        if (*n)
            r.push_back(std::move(*n));
    return r;
}
// Makes a formula with the given root; a TFormula built with no root is the empty formula.
TFormula formula(Node root)
{
    TFormula f;
    f.FormulaTreeRoot = std::move(root);
    return f;
}

class FormulaCheckTest : public ConfEditTest {
protected:
    // Looks up a DEALPROD field by its column name in the fixture's catalogue.
    TFld *dp(const char *column) { return obj("DEALPROD")->GetFldByField(column); }
    // Caption the database gives a function; the expected messages embed it, so they follow
    // whatever caption the catalogue holds.
    QString capt(TFormulaFunc f) { return db->FormulaFuncToCapt(f); }
};

// Each case builds a fresh tree and runs CheckFormulaTree on it. An empty Message means the tree
// must be accepted; otherwise an EFormulaCheck must carry that text and point at the node At
// picks. The last two cases fix the order: when a parent and its child are both wrong, the parent
// is reported, and the child's fault shows only once the parent is sound.
TEST_F(FormulaCheckTest, ShapesAreCheckedParentBeforeChildren)
{
    TFld *cnt = dp("DEALPROD_CNT");
    TFld *price = dp("DEALPROD_PRICE");
    TFld *dealSum = obj("DEAL")->GetFldByField("DEAL_SUM");
    struct Case {
        const char *Name;
        std::function<TFormula()> Make;
        QString Message;                                           // empty: accepted
        std::function<const TFormulaTree *(const TFormula &)> At;  // the node at fault
    };
    TFld *dealCurr = obj("DEAL")->GetFldByField("CURR_ID");
    TFld *currBase = obj("CURR")->GetFldByField("CURR_BASE");
    TFld *currName = obj("CURR")->GetFldByField("CURR_NAME");
    // The one message for Marked's argument is shared by three wrong shapes: no argument and two
    // flags are blamed on the root, a text field on the child.
    const QString markedArg = QString("У функции \"%1\" должен быть 1 параметр - хранимое поле-флажок (например, "
                                      "\"Валюта>Базовая\").")
                                  .arg(capt(ffMarked));
    // These pick the node at fault out of a built formula, so the expected node is found in the
    // very tree the check saw.
    auto root = [](const TFormula &f) { return f.FormulaTreeRoot.get(); };
    auto firstChild = [](const TFormula &f) { return f.FormulaTreeRoot->FormulaTreeList[0].get(); };
    const std::vector<Case> cases = {
        {"the record a link's flag marks",
         [&] { return formula(fn(ffMarked, nodes(fld(currBase, {dealCurr})))); },
         {},
         nullptr},
        {"marked without its flag", [] { return formula(fn(ffMarked)); }, markedArg, root},
        {"marked by a text", [&] { return formula(fn(ffMarked, nodes(fld(currName, {dealCurr})))); }, markedArg,
         firstChild},
        {"marked by two flags",
         [&] { return formula(fn(ffMarked, nodes(fld(currBase, {dealCurr}), fld(currBase, {dealCurr})))); }, markedArg,
         root},
        {"empty", [] { return TFormula(); }, {}, nullptr},
        {"product of two", [&] { return formula(fn(ffMul, nodes(fld(cnt), fld(price)))); }, {}, nullptr},
        {"sum of three", [&] { return formula(fn(ffAdd, nodes(fld(cnt), konst(1), fld(price)))); }, {}, nullptr},
        {"rate of two", [&] { return formula(fn(ffRate, nodes(fld(cnt), fld(price)))); }, {}, nullptr},
        {"parent id at the root", [] { return formula(fn(ffParId)); }, {}, nullptr},
        {"a constant alone", [] { return formula(konst(5)); }, {}, nullptr},
        {"sum of one", [&] { return formula(fn(ffAdd, nodes(fld(cnt)))); },
         QString("У функции \"%1\" должно быть 2 параметра или больше.").arg(capt(ffAdd)), root},
        {"difference of none", [] { return formula(fn(ffDed)); },
         QString("У функции \"%1\" должно быть 2 параметра или больше.").arg(capt(ffDed)), root},
        {"rate of one", [&] { return formula(fn(ffRate, nodes(fld(cnt)))); },
         QString("У функции \"%1\" должно быть 2 параметра.").arg(capt(ffRate)), root},
        {"rate of three", [&] { return formula(fn(ffRate, nodes(fld(cnt), fld(price), konst(1)))); },
         QString("У функции \"%1\" должно быть 2 параметра.").arg(capt(ffRate)), root},
        {"parent id inside", [&] { return formula(fn(ffAdd, nodes(fn(ffParId), fld(cnt)))); },
         QString("Функция \"%1\" может быть только корневым элементом дерева формулы.").arg(capt(ffParId)), firstChild},
        {"a value left empty", [&] { return formula(fn(ffMul, nodes(fld(cnt), std::make_unique<TFormulaTree>()))); },
         "У элемента формулы не задано ни поле, ни значение.",
         [](const TFormula &f) { return f.FormulaTreeRoot->FormulaTreeList[1].get(); }},
        {"a sum field", [&] { return formula(fn(ffMul, nodes(fld(dealSum), konst(2)))); },
         "Поле \"Сумма сделки\" нельзя использовать в формуле - оно суммирующее.", firstChild},
        {"the parent first", [&] { return formula(fn(ffDiv, nodes(fn(ffRate, nodes(fld(cnt)))))); },
         QString("У функции \"%1\" должно быть 2 параметра или больше.").arg(capt(ffDiv)), root},
        {"the child when the parent is sound",
         [&] { return formula(fn(ffDiv, nodes(fn(ffRate, nodes(fld(cnt))), konst(2)))); },
         QString("У функции \"%1\" должно быть 2 параметра.").arg(capt(ffRate)), firstChild},
    };
    // Make runs once per case and At is applied to that same f, so the pointer comparison is
    // between nodes of one tree.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const TFormula f = c.Make();
        try {
            CheckFormulaTree(f);
            EXPECT_TRUE(c.Message.isEmpty()) << "accepted";
        } catch (const EFormulaCheck &e) {
            EXPECT_EQ(e.Message(), c.Message);
            // A case with a message must also name a node; the assert stops the case before
            // calling an empty At.
            ASSERT_TRUE(c.At);
            EXPECT_EQ(e.Node, c.At(f));
        }
    }
}

// Nested-set numbering gives each node Lft when the depth-first walk enters it and Rgt when it
// leaves, counting from 1. For cnt * price: root enters at 1, cnt takes 2 and 3, price 4 and 5,
// and the root closes at 6.
TEST_F(FormulaCheckTest, NodesAreNumberedAsANestedSet)
{
    TFormula f = formula(fn(ffMul, nodes(fld(dp("DEALPROD_CNT")), fld(dp("DEALPROD_PRICE")))));
    NumberFormulaTree(f);
    const TFormulaTree *r = f.FormulaTreeRoot.get();
    EXPECT_EQ(std::make_pair(r->Lft(), r->Rgt()), std::make_pair(1, 6));
    EXPECT_EQ(std::make_pair(r->FormulaTreeList[0]->Lft(), r->FormulaTreeList[0]->Rgt()), std::make_pair(2, 3));
    EXPECT_EQ(std::make_pair(r->FormulaTreeList[1]->Lft(), r->FormulaTreeList[1]->Rgt()), std::make_pair(4, 5));

    // Deeper: (a + (b * c)) has 5 nodes.
    TFormula g =
        formula(fn(ffAdd, nodes(konst(1), fn(ffMul, nodes(fld(dp("DEALPROD_CNT")), fld(dp("DEALPROD_PRICE")))))));
    // Tracing 1 + (cnt * price): root 1, the constant 2 and 3, mul enters at 4, cnt 5 and 6, price
    // 7 and 8, mul closes at 9, and the root at 10 (twice the five nodes).
    NumberFormulaTree(g);
    const TFormulaTree *mul = g.FormulaTreeRoot->FormulaTreeList[1].get();
    EXPECT_EQ(g.FormulaTreeRoot->Rgt(), 10);
    EXPECT_EQ(std::make_pair(mul->Lft(), mul->Rgt()), std::make_pair(4, 9));
    EXPECT_EQ(std::make_pair(mul->FormulaTreeList[1]->Lft(), mul->FormulaTreeList[1]->Rgt()), std::make_pair(7, 8));
    // Numbering an empty formula must leave it without a root.
    TFormula empty;
    NumberFormulaTree(empty);
    EXPECT_EQ(empty.FormulaTreeRoot, nullptr);
}

// In the demo, "Сумма к оплате" = Количество * Цена and "Сумма в базовой
// валюте" = "Сумма к оплате" * Курс(Сделка>Валюта; Сделка>Дата).
TEST_F(FormulaCheckTest, AFieldComputedFromItselfIsACycle)
{
    // Each case names the field whose formula would be replaced and the new formula. A cycle's
    // message lists the chain from that field back to itself; with cnt = base + 1 it runs
    // Количество, then the base-currency sum, then the sum payable, which is computed from
    // Количество again.
    TFld *cnt = dp("DEALPROD_CNT");
    TFld *price = dp("DEALPROD_PRICE");
    TFld *base = dp("DEALPROD_SUMBASE");
    TFld *deal = dp("DEAL_ID");
    TFld *dealDate = obj("DEAL")->GetFldByField("DEAL_DATE");
    struct Case {
        const char *Name;
        TFld *Field;
        std::function<TFormula()> Make;
        QString Message;  // empty: no cycle
    };
    const std::vector<Case> cases = {
        {"through two formulas", cnt, [&] { return formula(fn(ffAdd, nodes(fld(base), konst(1)))); },
         "Формула поля \"Количество\" зависит сама от себя: \"Количество\" → \"Сумма в базовой валюте\" → "
         "\"Сумма к оплате\" → \"Количество\". Значение не могло бы быть вычислено."},
        {"itself", price, [&] { return formula(fn(ffMul, nodes(fld(price), konst(2)))); },
         "Формула поля \"Цена\" зависит сама от себя: \"Цена\" → \"Цена\". Значение не могло бы быть вычислено."},
        {"a field without formula", cnt, [&] { return formula(fn(ffAdd, nodes(fld(price), konst(1)))); }, {}},
        // The deal's date is another record's value: what this record reads
        // is its link field, which has no formula...
        {"through a link", cnt, [&] { return formula(fld(dealDate, {deal})); }, {}},
        // ...unless the link field itself is the one computed.
        {"a link field through itself", deal, [&] { return formula(fld(dealDate, {deal})); },
         "Формула поля \"Сделка\" зависит сама от себя: \"Сделка\" → \"Сделка\". Значение не могло бы быть "
         "вычислено."},
        {"the same formula again",
         base,
         [&] {
             // Copies base's stored formula, so the check sees the unchanged formula being saved
             // again; that is not a cycle.
             TFormula f;
             f.Assign(base->Formula);
             return f;
         },
         {}},
        {"no formula", cnt, [] { return TFormula(); }, {}},
        // The flag "Marked" names is looked up, not read through the link.
        {"a link marked by its object's flag",
         obj("DEAL")->GetFldByField("CURR_ID"),
         [&] {
             // Marked's flag path goes through CURR_ID, yet computing CURR_ID from it must not
             // count as CURR_ID depending on itself.
             return formula(fn(ffMarked, nodes(fld(obj("CURR")->GetFldByField("CURR_BASE"),
                                                   {obj("DEAL")->GetFldByField("CURR_ID")}))));
         },
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const TFormula f = c.Make();
        // Both entry points are compared per case: FormulaCycle must return an empty chain exactly
        // when CheckFormulaCycle raises nothing.
        EXPECT_EQ(FormulaCycle(*c.Field, f).empty(), c.Message.isEmpty());
        try {
            CheckFormulaCycle(*c.Field, f);
            EXPECT_TRUE(c.Message.isEmpty()) << "accepted";
        } catch (const EFormulaCheck &e) {
            EXPECT_EQ(e.Message(), c.Message);
        }
    }
}

// The field save refuses a cycle or a wrong shape at the formula's control
// before any statement; the record keeps what was typed.
TEST_F(FormulaCheckTest, TheFieldSaveRefusesWhatTheChecksRefuse)
{
    // Database and memory snapshots are taken once, before both cases, and compared after the
    // loop, so neither refused save may leave a trace in either.
    const QStringList before = dbState();
    const QStringList memory = memoryState();
    TFld *cnt = dp("DEALPROD_CNT");
    struct Case {
        const char *Name;
        std::function<std::unique_ptr<TAtrFld>()> Make;
        TFormula Formula;
        const char *Starts;
    };
    std::vector<Case> cases;
    // The new formula for Количество reads DEALPROD_PAY, which the demo computes from Количество,
    // so the save must find a cycle.
    cases.push_back({"cycle", [&] { return savedFld(cnt); },
                     formula(fn(ffAdd, nodes(fld(dp("DEALPROD_PAY")), konst(1)))),
                     "Формула поля \"Количество\" зависит сама от себя"});
    // A field not yet in the database fails on shape alone, with Add given a single argument.
    cases.push_back({"shape of a new field", [&] { return newFld(obj("DEALPROD"), ftNum182, "Новая", "DEALPROD_NEW"); },
                     formula(fn(ffAdd, nodes(fld(cnt)))), "У функции"});
    for (Case &c : cases) {
        SCOPED_TRACE(c.Name);
        auto a = c.Make();
        // The formula is put on the FLD_FRML_V item both as a tree and as its text, as the editor
        // holds it; the refusal must name this same item.
        TAtrItem *frml = a->Item("FLD_FRML_V");
        frml->Formula.Assign(c.Formula);
        frml->SetValue(frml->Formula.Text());
        try {
            PostFld(*a);
            ADD_FAILURE() << "saved";
        } catch (const ECheckFldException &e) {
            EXPECT_TRUE(e.Message().startsWith(c.Starts)) << e.Message().toStdString();
            EXPECT_EQ(e.AtrItem, frml);
            // No statement at all may have run, so both checks come before the save touches the
            // database.
            EXPECT_EQ(db->ibtrc->StatementsRun(), 0);
        }
        // After the refusal the item still holds the formula as typed.
        EXPECT_EQ(frml->Formula.Text(), c.Formula.Text());
    }
    EXPECT_EQ(dbState(), before);
    EXPECT_EQ(memoryState(), memory);
}

}  // namespace
