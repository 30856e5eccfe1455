// The configurator's editors of formulas and value templates, and the
// field tree and field picker they choose fields with, driven as the
// administrator drives them.

#include "catalogue/objlist.h"
#include "config/atrfld.h"
#include "config/catcompare.h"
#include "config/fldtypes.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/config/wincardfld.h"
#include "ui/config/winformula.h"
#include "ui/config/winselfld.h"
#include "ui/data/tblgrid.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>
#include <functional>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Modal dialogs answered in turn: each one that opens, nested or not, is
// handed to the next step.
class Steps {
public:
    using Step = std::function<int(QDialog &)>;
    Steps()
    {
        SetModalHook([this](QDialog &dlg) {
            if (m_steps.empty()) {
                ADD_FAILURE() << "unexpected dialog " << dlg.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            Step s = std::move(m_steps.front());
            m_steps.pop_front();
            return s(dlg);
        });
    }
    ~Steps()
    {
        EXPECT_TRUE(m_steps.empty()) << m_steps.size() << " dialogs did not open";
        SetModalHook(nullptr);
    }
    void Then(Step AStep) { m_steps.push_back(std::move(AStep)); }

private:
    std::deque<Step> m_steps;
};

int pressOk(QDialog &dlg)
{
    for (auto *b : dlg.findChildren<TWinBotBtn *>())
        if (b->ButtonType == TButtonType::Ok)
            b->Press();
    return dlg.result();
}

// In a picker of records: the row showing TEXT focused, then OK.
int pickRow(QDialog &dlg, const QString &text)
{
    auto *grid = dlg.findChild<TTblGrid *>(QStringLiteral("vt"));
    EXPECT_NE(grid, nullptr);
    if (!grid)
        return int(QDialog::Rejected);
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < int(grid->Model()->Columns().size()); ++c)
            if (grid->Model()->Text(r, c) == text) {
                grid->SetFocusedRow(r);
                return pressOk(dlg);
            }
    ADD_FAILURE() << "no row " << text.toStdString();
    return int(QDialog::Rejected);
}

// In the field picker: the field at the end of COLUMNS (link columns
// first), then OK.
int pickField(QDialog &dlg, const QStringList &columns)
{
    auto *vt = dlg.findChild<QTreeWidget *>(QStringLiteral("vtObjTree"));
    EXPECT_NE(vt, nullptr);
    if (!vt)
        return int(QDialog::Rejected);
    QTreeWidgetItem *item = nullptr;
    for (const QString &c : columns) {
        if (item)
            vt->expandItem(item);
        QTreeWidgetItem *next = nullptr;
        const int n = item ? item->childCount() : vt->topLevelItemCount();
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem *ch = item ? item->child(i) : vt->topLevelItem(i);
            if (static_cast<TFld *>(ch->data(0, Qt::UserRole).value<void *>())->Field() == c)
                next = ch;
        }
        EXPECT_NE(next, nullptr) << c.toStdString();
        if (!next)
            return int(QDialog::Rejected);
        item = next;
    }
    vt->setCurrentItem(item);
    return pressOk(dlg);
}

// The texts of a menu's actions, submenus by their titles.
QStringList menuTexts(QMenu *m)
{
    QStringList r;
    for (QAction *a : m->actions())
        r << a->text();
    return r;
}
QAction *menuAction(QMenu *m, const QString &text)
{
    for (QAction *a : m->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction *s = menuAction(a->menu(), text))
                return s;
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
    return nullptr;
}

class ConfEditorsTest : public UiSessionTest {
protected:
    TObj *obj(const char *table) const { return db->ObjList->GetObjByTable(table); }
    static QStringList texts(QTreeWidget *vt, QTreeWidgetItem *parent = nullptr)
    {
        QStringList r;
        const int n = parent ? parent->childCount() : vt->topLevelItemCount();
        for (int i = 0; i < n; ++i)
            r << (parent ? parent->child(i) : vt->topLevelItem(i))->text(0);
        return r;
    }
    static QStringList captsOf(const TObj *o)
    {
        QStringList r;
        for (TFld *f : o->FldList)
            if (!f->Virt())
                r << f->Capt();
        return r;
    }
};

// Virtual fields are left out at every level; a link field opens into the
// fields of the object it refers to; a link field met again on the way is
// marked and does not open.
TEST_F(ConfEditorsTest, TheFieldTreeOpensLinksOnceAndLeavesOutVirtualFields)
{
    QWidget panel;
    new QVBoxLayout(&panel);
    TWinTreeObj tree(&panel, &panel);
    TObj *fld = obj("FLD");
    ASSERT_TRUE(fld->GetFldByField("FLD_FRML_V")->Virt());
    tree.Init(fld);
    const QStringList top = texts(tree.vt);
    EXPECT_EQ(top, captsOf(fld));
    EXPECT_FALSE(top.contains(fld->GetFldByField("FLD_FRML_V")->Capt()));

    // FLD_ID_AGR refers to FLD itself: opened once, then marked.
    QTreeWidgetItem *agr = tree.Item("FLD_ID_AGR");
    ASSERT_NE(agr, nullptr);
    EXPECT_EQ(agr->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    tree.vt->expandItem(agr);
    QStringList inner = captsOf(fld);
    inner.replace(inner.indexOf(fld->GetFldByField("FLD_ID_AGR")->Capt()),
                  fld->GetFldByField("FLD_ID_AGR")->Capt() + "*");
    EXPECT_EQ(texts(tree.vt, agr), inner);
    QTreeWidgetItem *again = tree.Item("FLD_ID_AGR", agr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(0), fld->GetFldByField("FLD_ID_AGR")->Capt() + "*");
    tree.vt->expandItem(again);
    EXPECT_EQ(again->childCount(), 0);
    // Another link under it still opens: the object of the field's object.
    QTreeWidgetItem *owner = tree.Item("OBJ_ID", agr);
    ASSERT_NE(owner, nullptr);
    tree.vt->expandItem(owner);
    EXPECT_EQ(texts(tree.vt, owner), captsOf(obj("OBJ")));

    // Focus: the field and the link fields leading to it, root first.
    QTreeWidgetItem *table = tree.Item("OBJ_TABLE", owner);
    tree.vt->setCurrentItem(table);
    EXPECT_EQ(tree.Fld, obj("OBJ")->GetFldByField("OBJ_TABLE"));
    ASSERT_EQ(tree.Path.Count(), 2);
    EXPECT_EQ(tree.Path[0], fld->GetFldByField("FLD_ID_AGR"));
    EXPECT_EQ(tree.Path[1], fld->GetFldByField("OBJ_ID"));
    tree.vt->setCurrentItem(tree.Item("FLD_CAPT"));
    EXPECT_EQ(tree.Path.Count(), 0);

    tree.Init(nullptr);
    EXPECT_EQ(tree.vt->topLevelItemCount(), 0);
    EXPECT_EQ(tree.Fld, nullptr);
}

// The picker: OK without a field is refused and the dialog stays; a field
// two links deep comes back with both link fields, root first; the
// keyboard alone chooses too; Cancel chooses nothing.
TEST_F(ConfEditorsTest, TheFieldPickerReturnsTheFieldWithItsPath)
{
    TObj *dp = obj("DEALPROD");
    TFld *dealLink = dp->GetFldByField("DEAL_ID");
    TFld *clientLink = obj("DEAL")->GetFldByField("CLIENT_ID");
    TFld *city = obj("CLIENT")->GetFldByField("CLIENT_CITY");
    {
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        bool stayedOpen = false;
        SetModalHook([&](QDialog &dlg) {
            EXPECT_EQ(dlg.windowTitle(), "Выбор поля");
            picker.WinTreeObj->vt->setCurrentItem(nullptr);
            EXPECT_FALSE(picker.WinBotBtns->GetButton(TButtonType::Ok)->Press());
            stayedOpen = dlg.isVisible() && dlg.result() == 0;
            TWinTreeObj &t = *picker.WinTreeObj;
            QTreeWidgetItem *deal = t.Item("DEAL_ID");
            QTreeWidgetItem *client = t.Item("CLIENT_ID", deal);
            t.vt->setCurrentItem(t.Item("CLIENT_CITY", client));
            picker.WinBotBtns->GetButton(TButtonType::Ok)->Press();
            return dlg.result();
        });
        ASSERT_TRUE(picker.Execute());
        EXPECT_EQ(errors, QStringList{"Нужно выделить поле."});
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(picker.Fld, city);
        ASSERT_NE(picker.Path, nullptr);
        ASSERT_EQ(picker.Path->Count(), 2);
        EXPECT_EQ((*picker.Path)[0], dealLink);
        EXPECT_EQ((*picker.Path)[1], clientLink);
    }
    {
        // Keyboard: down to "Сделка", open it, into it, Enter.
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        SetModalHook([&](QDialog &dlg) {
            QTreeWidget *vt = picker.WinTreeObj->vt;
            vt->setFocus();
            vt->setCurrentItem(vt->topLevelItem(0));
            while (vt->currentItem() && vt->currentItem() != picker.WinTreeObj->Item("DEAL_ID"))
                QTest::keyClick(vt, Qt::Key_Down);
            QTest::keyClick(vt, Qt::Key_Right);  // opens
            QTest::keyClick(vt, Qt::Key_Down);   // first field of the deal
            QTest::keyClick(vt, Qt::Key_Return);
            return dlg.result();
        });
        ASSERT_TRUE(picker.Execute());
        EXPECT_EQ(picker.Fld, obj("DEAL")->FldList[0]);
        ASSERT_EQ(picker.Path->Count(), 1);
        EXPECT_EQ((*picker.Path)[0], dealLink);
    }
    {
        TWinSelFld picker(host.get(), host.get());
        picker.Init(dp);
        SetModalHook([&](QDialog &dlg) {
            picker.WinTreeObj->vt->setCurrentItem(picker.WinTreeObj->Item("DEALPROD_CNT"));
            picker.WinBotBtns->GetButton(TButtonType::Cancel)->Press();
            return dlg.result();
        });
        EXPECT_FALSE(picker.Execute());
        EXPECT_EQ(picker.Fld, nullptr);
    }
}

// The formula of the demo's "Сумма в базовой валюте" built again from the
// editor's menu: a function, a field, a second function, fields through a
// link. The menu follows the focused node; OK numbers the tree.
TEST_F(ConfEditorsTest, TheFormulaEditorBuildsAFormulaFromItsMenu)
{
    TObj *dp = obj("DEALPROD");
    const QString wanted = dp->GetFldByField("DEALPROD_SUMBASE")->Formula.Text();
    ASSERT_FALSE(wanted.isEmpty());
    const QString mul = db->FormulaFuncToCapt(ffMul);
    const QString rate = db->FormulaFuncToCapt(ffRate);
    TWinFormula editor(host.get(), "Формула", host.get());
    editor.Obj = dp;
    Steps steps;
    auto add = [&](const char *item) {
        if (QAction *a = menuAction(editor.BuildMenu(), item))
            a->trigger();
    };
    steps.Then([&](QDialog &dlg) {
        EXPECT_EQ(dlg.windowTitle(), "Формула");
        QMenu *m = editor.BuildMenu();
        EXPECT_EQ(menuTexts(m), QStringList{"Добавить"});
        EXPECT_EQ(menuTexts(m->actions()[0]->menu()), (QStringList{"Функция...", "Значение поля...", "Значение..."}));
        add("Функция...");  // the root, focused
        EXPECT_EQ(menuTexts(editor.BuildMenu()), (QStringList{"Добавить", "Удалить"}));
        add("Значение поля...");
        add("Функция...");
        QTreeWidgetItem *root = editor.vt->topLevelItem(0);
        EXPECT_EQ(root->text(0), mul);
        editor.vt->setCurrentItem(root->child(1));
        add("Значение поля...");
        EXPECT_EQ(menuTexts(editor.BuildMenu()), (QStringList{"Добавить", "Удалить"}));
        add("Значение поля...");
        // The rate has its two arguments: only "Удалить" is left.
        EXPECT_EQ(menuTexts(editor.BuildMenu()), QStringList{"Удалить"});
        editor.vt->setCurrentItem(root->child(1)->child(0));
        EXPECT_EQ(menuTexts(editor.BuildMenu()), QStringList{"Удалить"});
        // Collapsed, a function shows the whole expression under it.
        root->setExpanded(false);
        EXPECT_EQ(root->text(0), wanted);
        root->setExpanded(true);
        EXPECT_EQ(root->text(0), mul);
        EXPECT_TRUE(editor.Modified);
        return pressOk(dlg);
    });
    steps.Then([&](QDialog &dlg) { return pickRow(dlg, mul); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEALPROD_PAY"}); });
    steps.Then([&](QDialog &dlg) { return pickRow(dlg, rate); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEAL_ID", "CURR_ID"}); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEAL_ID", "DEAL_DATE"}); });
    ASSERT_TRUE(editor.Execute());
    EXPECT_EQ(errors, QStringList{});
    EXPECT_EQ(editor.Formula.Text(), wanted);
    const TFormulaTree *r = editor.Formula.FormulaTreeRoot.get();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::make_pair(r->Lft(), r->Rgt()), std::make_pair(1, 10));
    const TFormulaTree *rt = r->FormulaTreeList[1].get();
    EXPECT_EQ(std::make_pair(rt->Lft(), rt->Rgt()), std::make_pair(4, 9));
    ASSERT_EQ(rt->FormulaTreeList[0]->Path.Count(), 1);
    EXPECT_EQ(rt->FormulaTreeList[0]->Path[0], dp->GetFldByField("DEAL_ID"));
    EXPECT_TRUE(rt->FormulaTreeList[0]->HasPath());
}

// OK refuses a wrong shape with the node at fault selected and the dialog
// open; a constant from its card mends it. Cancel after changes asks, and
// the field's own formula is never touched by the editor.
TEST_F(ConfEditorsTest, TheFormulaEditorRefusesBadShapesAndCancelKeepsTheFormula)
{
    TObj *dp = obj("DEALPROD");
    TFld *pay = dp->GetFldByField("DEALPROD_PAY");
    const QString before = pay->Formula.Text();
    TWinFormula editor(host.get(), "Формула", host.get());
    editor.Obj = dp;
    editor.Fld = pay;
    editor.Formula.Assign(pay->Formula);
    Steps steps;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList asked;
    SetMsgDlgHook([&](QMessageBox &box) {
        asked << box.text();
        return answer;
    });
    steps.Then([&](QDialog &dlg) {
        QTreeWidgetItem *root = editor.vt->topLevelItem(0);
        // One operand of two deleted with the Delete key.
        editor.vt->setCurrentItem(root->child(1));
        QTest::keyClick(editor.vt, Qt::Key_Delete);
        EXPECT_EQ(root->childCount(), 1);
        EXPECT_EQ(pressOk(dlg), 0);
        EXPECT_EQ(
            errors,
            QStringList{
                QString("У функции \"%1\" должно быть 2 параметра или больше.").arg(db->FormulaFuncToCapt(ffMul))});
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(editor.vt->currentItem(), root);
        // The field itself as an operand: computed from itself.
        errors.clear();
        if (QAction *a = menuAction(editor.BuildMenu(), "Значение поля..."))
            a->trigger();
        EXPECT_EQ(pressOk(dlg), 0);
        EXPECT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.value(0).startsWith("Формула поля \"Сумма к оплате\" зависит сама от себя"))
            << errors.value(0).toStdString();
        editor.vt->setCurrentItem(root->child(1));
        QTest::keyClick(editor.vt, Qt::Key_Delete);
        // A constant left empty adds nothing.
        errors.clear();
        editor.vt->setCurrentItem(root);
        if (QAction *a = menuAction(editor.BuildMenu(), "Значение..."))
            a->trigger();
        EXPECT_EQ(root->childCount(), 1);
        EXPECT_EQ(errors, QStringList{"Значение не введено: в формулу ничего не добавлено."});
        errors.clear();
        // A constant instead, from its card.
        editor.vt->setCurrentItem(root);
        if (QAction *a = menuAction(editor.BuildMenu(), "Значение..."))
            a->trigger();
        EXPECT_EQ(root->child(1)->text(0), "2");
        // Cancel asks; No keeps the dialog, Yes closes it.
        TWinBotBtn *cancel = editor.WinBotBtns->GetButton(TButtonType::Cancel);
        EXPECT_FALSE(cancel->Press());
        EXPECT_EQ(asked, QStringList{"Отменить изменения?"});
        answer = QMessageBox::Yes;
        EXPECT_TRUE(cancel->Press());
        return dlg.result();
    });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEALPROD_PAY"}); });
    steps.Then([&](QDialog &dlg) { return pressOk(dlg); });
    steps.Then([&](QDialog &dlg) {
        auto *value = dlg.findChild<QLineEdit *>();
        EXPECT_NE(value, nullptr);
        if (value)
            QTest::keyClicks(value, "2");
        return pressOk(dlg);
    });
    EXPECT_FALSE(editor.Execute());
    EXPECT_EQ(pay->Formula.Text(), before);
    SetMsgDlgHook(nullptr);
}

// The whole way through the field card: a new field of "Продукт сделки"
// gets its formula from the editor, the card's OK stores it, records
// opened afterwards compute it, and a fresh load reads the same formula.
TEST_F(ConfEditorsTest, AFormulaBuiltInTheFieldCardIsStoredAndComputed)
{
    TObj *dp = obj("DEALPROD");
    const QString wanted = dp->GetFldByField("DEALPROD_SUMBASE")->Formula.Text();
    TWinCardFld card(host.get(), host.get(), nullptr);
    card.InitBySId(obj("FLD"), "Fld");
    card.InitDefaultValues(obj("OBJ")->ChildList.GetByChiObjTable("FLD"), dp->Id());
    auto *atr = static_cast<TWinAtrFld *>(card.WinAtr.get());
    Steps steps;
    steps.Then([&](QDialog &dlg) {
        atr->WinCtrlTreeFldType->SetValue(db->FldTypeToCode(ftNum182));
        card.WinAtr->GetWinCtrlTreeByField("FLD_CAPT")->SetValue(Variant("Сумма в базе, копия"));
        card.WinAtr->GetWinCtrlTreeByField("FLD_FIELD")->SetValue(Variant("DEALPROD_BASE2"));
        auto *formula = dynamic_cast<TWinCtrlTreeFormula *>(atr->WinCtrlTreeFormula);
        EXPECT_NE(formula, nullptr);
        if (!formula)
            return int(QDialog::Rejected);
        EXPECT_FALSE(formula->ReadOnly());
        EXPECT_EQ(formula->Obj, dp);
        // F2 in the formula's edit opens the editor, as its button does.
        QTest::keyClick(formula->Edit, Qt::Key_F2);
        EXPECT_EQ(formula->Edit->text(), wanted);
        EXPECT_TRUE(card.WinAtr->Atr->GetByField("FLD_HASFRML")->AsBoolean());
        return pressOk(dlg);
    });
    steps.Then([&](QDialog &dlg) {
        auto *editor = dlg.findChild<QTreeWidget *>("vtFormula");
        EXPECT_NE(editor, nullptr);
        // Build a * b.
        auto *w = dynamic_cast<TWinCtrlTreeFormula *>(atr->WinCtrlTreeFormula)->WinFormula;
        if (QAction *a = menuAction(w->BuildMenu(), "Функция..."))
            a->trigger();
        if (QAction *a = menuAction(w->BuildMenu(), "Значение поля..."))
            a->trigger();
        if (QAction *a = menuAction(w->BuildMenu(), "Функция..."))
            a->trigger();
        w->vt->setCurrentItem(w->vt->topLevelItem(0)->child(1));
        if (QAction *a = menuAction(w->BuildMenu(), "Значение поля..."))
            a->trigger();
        if (QAction *a = menuAction(w->BuildMenu(), "Значение поля..."))
            a->trigger();
        return pressOk(dlg);
    });
    steps.Then([&](QDialog &dlg) { return pickRow(dlg, db->FormulaFuncToCapt(ffMul)); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEALPROD_PAY"}); });
    steps.Then([&](QDialog &dlg) { return pickRow(dlg, db->FormulaFuncToCapt(ffRate)); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEAL_ID", "CURR_ID"}); });
    steps.Then([&](QDialog &dlg) { return pickField(dlg, {"DEAL_ID", "DEAL_DATE"}); });
    ASSERT_EQ(card.ShowModalCard(), int(QDialog::Accepted)) << errors.join("; ").toStdString();
    EXPECT_EQ(errors, QStringList{});
    TFld *f = dp->GetFldByField("DEALPROD_BASE2");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Formula.Text(), wanted);
    EXPECT_EQ(Scalar("select count(*) from FRMLTREE where FLD_ID = :F", {f->Id()}), Variant(5));

    // A deal product entered now computes the new field as the old one.
    TAtr row;
    row.SetObj(dp);
    row.SetDefaultValues(obj("DEAL")->ChildList.GetByChiObjTable("DEALPROD"),
                         Scalar("select min(DEAL_ID) from DEAL where CURR_ID <> (select min(CURR_ID) from CURR)"));
    row.GetByField("DEALPROD_CNT")->SetValue(Variant(Decimal(3, 0)));
    row.GetByField("DEALPROD_PRICE")->SetValue(Variant(Decimal(12345, 2)));
    const Variant base = row.GetByField("DEALPROD_SUMBASE")->Value();
    EXPECT_FALSE(base.isEmptyOrNull());
    EXPECT_EQ(row.GetByField("DEALPROD_BASE2")->Value(), base);

    // After a restart the formula loads the same.
    TObjList fresh;
    fresh.Load();
    EXPECT_EQ(CatalogueDifferences(*db->ObjList, fresh), QStringList{});
    EXPECT_EQ(fresh.GetObjByTable("DEALPROD")->GetFldByField("DEALPROD_BASE2")->Formula.Text(), wanted);
}

}  // namespace
