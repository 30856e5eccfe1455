/*
 * Implements the modal formula editor and the card control that opens it. The editor mirrors
 * Formula's node tree in a QTreeWidget whose items each carry a raw pointer to their node, and
 * FocusedFormulaTree, following the current item, is where every add and delete acts. BuildMenu
 * decides from the focused node whether Add and Delete apply. The three add methods pick a
 * function, field or constant, and addNode attaches the new node under the focused one or as the
 * root. OK checks the tree and numbers it, Cancel asks before discarding changes, and
 * TWinCtrlTreeFormula copies the formula back only after OK.
 */
#include "winformula.h"

#include "catalogue/objlist.h"
#include "config/formulacheck.h"
#include "db/exceptionpos.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "record/atr.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/windata.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/guard.h"
#include "ui/widgets/winparts.h"
#include "winselfld.h"

#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

constexpr int kNodeRole = Qt::UserRole;

TFormulaTree *nodeOf(const QTreeWidgetItem *AItem)
{
    return AItem ? static_cast<TFormulaTree *>(AItem->data(0, kNodeRole).value<void *>()) : nullptr;
}

// The caption of a column of the formula node object, for the menu.
QString frmlCapt(const char *AField)
{
    return DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE"))->GetFldByField(QLatin1String(AField))->Capt()
           + QStringLiteral("...");
}

// These four take any number of arguments, so BuildMenu offers Add under them however many
// children they already have.
bool takesAnyNumber(TFormulaFunc f) { return f == ffAdd || f == ffDed || f == ffMul || f == ffDiv; }

// Insert and Delete, and the menu key, on the tree.
class Keys : public QObject {
public:
    Keys(TWinFormula *AEditor, QObject *AParent) : QObject(AParent), m_editor(AEditor) {}
    // Only Delete and Insert are consumed; other keys and events reach the tree. Insert opens the
    // same menu as a right click, below the current row, or near the viewport's top-left corner
    // when no item is current, since the corner of an empty rectangle is used then.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Delete) {
            GuardCall([this] {
                if (m_editor->FocusedFormulaTree)
                    m_editor->DeleteFocused();
            });
            return true;
        }
        if (key == Qt::Key_Insert) {
            GuardCall([this] {
                QTreeWidget *vt = m_editor->vt;
                const QRect r = vt->currentItem() ? vt->visualItemRect(vt->currentItem()) : QRect();
                QMenu *m = m_editor->BuildMenu();
                if (!m->isEmpty())
                    m->popup(vt->viewport()->mapToGlobal(r.bottomLeft()));
            });
            return true;
        }
        return false;
    }

private:
    TWinFormula *m_editor;
};

}  // namespace

TWinFormula::TWinFormula(QWidget *AOwner, const QString &ACapt, QWidget *AParentPosition)
    : m_parentPosition(AParentPosition)
{
    Form = new QDialog(AOwner);
    // The dialog belongs to AOwner and may be destroyed with it first; the guarded pointer lets
    // the destructor delete it only if it still exists.
    m_formAlive = Form;
    Form->setObjectName(QStringLiteral("WinFormula"));
    Form->setWindowTitle(ACapt);
    Form->resize(300, 300);
    auto *lay = new QVBoxLayout(Form);
    lay->setContentsMargins(0, 0, 0, 0);
    vt = new QTreeWidget(Form);
    vt->setObjectName(QStringLiteral("vtFormula"));
    vt->setHeaderHidden(true);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vt->setContextMenuPolicy(Qt::CustomContextMenu);
    vt->installEventFilter(new Keys(this, vt));
    lay->addWidget(vt);
    PM = new QMenu(Form);
    PM->setObjectName(QStringLiteral("PM"));

    QObject::connect(vt, &QTreeWidget::currentItemChanged, vt,
                     [this](QTreeWidgetItem *ACurrent) { FocusedFormulaTree = nodeOf(ACurrent); });
    QObject::connect(vt, &QTreeWidget::itemExpanded, vt, [this](QTreeWidgetItem *AItem) { showText(AItem); });
    QObject::connect(vt, &QTreeWidget::itemCollapsed, vt, [this](QTreeWidgetItem *AItem) { showText(AItem); });
    // A right click focuses the node under the mouse (or none) first.
    QObject::connect(vt, &QWidget::customContextMenuRequested, vt, [this](const QPoint &APos) {
        GuardCall([this, APos] {
            QTreeWidgetItem *item = vt->itemAt(APos);
            vt->setCurrentItem(item);
            if (!item)
                FocusedFormulaTree = nullptr;
            QMenu *m = BuildMenu();
            if (!m->isEmpty())
                m->popup(vt->viewport()->mapToGlobal(APos));
        });
    });

    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancelBtns([this] { okClick(); }, [this] { cancelClick(); });
}

TWinFormula::~TWinFormula()
{
    WinBotBtns.reset();
    delete m_formAlive.data();
}

bool TWinFormula::Execute()
{
    // The tree is rebuilt from Formula on every run, depth first, so each item's children appear
    // in the order of the node's list; with no root it stays empty and nothing is focused.
    vt->clear();
    FocusedFormulaTree = nullptr;
    if (Formula.FormulaTreeRoot) {
        std::function<void(QTreeWidgetItem *, TFormulaTree *)> fill = [&](QTreeWidgetItem *AParent,
                                                                          TFormulaTree *ANode) {
            QTreeWidgetItem *item = addItem(AParent, ANode);
            for (const auto &c : ANode->FormulaTreeList)
                fill(item, c.get());
        };
        fill(nullptr, Formula.FormulaTreeRoot.get());
    }
    vt->expandAll();
    vt->setCurrentItem(vt->topLevelItem(0));
    SetFormPosByControl(m_parentPosition, Form);
    vt->setFocus();
    return ExecModal(*Form) == QDialog::Accepted;
}

QTreeWidgetItem *TWinFormula::addItem(QTreeWidgetItem *AParent, TFormulaTree *ANode)
{
    auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(vt);
    item->setData(0, kNodeRole, QVariant::fromValue(static_cast<void *>(ANode)));
    showText(item);
    return item;
}

// Walks up to the top because each ancestor's collapsed text includes this subtree's expression; a
// leaf has no children and so always gets the full form.
void TWinFormula::showText(QTreeWidgetItem *AItem)
{
    // Expanded, a function shows its own caption; collapsed, the whole
    // expression under it.
    for (QTreeWidgetItem *i = AItem; i; i = i->parent())
        if (TFormulaTree *n = nodeOf(i))
            i->setText(0, n->Text(!i->isExpanded() || i->childCount() == 0));
}

QTreeWidgetItem *TWinFormula::itemOf(const TFormulaTree *ANode) const
{
    for (QTreeWidgetItemIterator it(vt); *it; ++it)
        if (nodeOf(*it) == ANode)
            return *it;
    return nullptr;
}

QMenu *TWinFormula::BuildMenu()
{
    // The one PM menu is reused; clearing it drops the actions of the previous call.
    PM->clear();
    const TFormulaTree *f = FocusedFormulaTree;
    auto addMenu = [this] {
        QMenu *add = PM->addMenu(QStringLiteral("Добавить"));
        add->setObjectName(QStringLiteral("miAdd"));
        auto item = [&](const char *AField, void (TWinFormula::*AMethod)()) {
            QAction *a = add->addAction(frmlCapt(AField));
            GuardConnect(a, &QAction::triggered, Form, [this, AMethod] { (this->*AMethod)(); });
        };
        item("FRMLFUNC_ID", &TWinFormula::AddFunc);
        item("FLD_ID_VALUE", &TWinFormula::AddFld);
        item("FRMLTREE_VALUE", &TWinFormula::AddValue);
    };
    auto deleteItem = [this] {
        QAction *a = PM->addAction(QStringLiteral("Удалить"));
        a->setObjectName(QStringLiteral("miDelete"));
        GuardConnect(a, &QAction::triggered, Form, [this] { DeleteFocused(); });
    };
    // A node without a field value is handled by its function: Add appears only while it can take
    // another argument (any count for the four above, ffRate below two children, ffMarked with
    // none), and Delete appears in every case. A field node gets Delete alone.
    if (f && !f->FldValue()) {
        const TFormulaFunc func = f->Func();
        if (takesAnyNumber(func) || (func == ffRate && f->FormulaTreeList.size() < 2)
            || (func == ffMarked && f->FormulaTreeList.empty()))
            addMenu();
        deleteItem();
    } else if (f) {
        deleteItem();
    } else if (!Formula.FormulaTreeRoot) {
        addMenu();
    }
    return PM;
}

void TWinFormula::AddFunc()
{
    TWinSelVal picker(Form, vt);
    picker.Init(DB->ObjList->GetObjByTable(QStringLiteral("FRMLFUNC")), QString(), QString());
    if (!picker.Execute() || picker.Value.isEmptyOrNull())
        return;
    auto n = std::make_unique<TFormulaTree>();
    n->SetFunc(DB->CodeToFormulaFunc(picker.Value));
    addNode(std::move(n));
}

void TWinFormula::AddFld()
{
    TWinSelFld picker(Form, vt);
    picker.Init(Obj);
    if (!picker.Execute())
        return;
    auto n = std::make_unique<TFormulaTree>();
    n->SetFldValue(picker.Fld);
    // The node keeps its own copy of the picker's path, and HasPath records whether that path has
    // any steps.
    n->Path.Assign(*picker.Path);
    n->SetHasPath(picker.Path->Count() > 0);
    addNode(std::move(n));
}

void TWinFormula::AddValue()
{
    TWinCard card(Form, vt, nullptr);
    // A card over the FRMLTREE object serves as the entry form; after OK the constant is read from
    // its FRMLTREE_VALUE attribute.
    card.InitBySId(DB->ObjList->GetObjByTable(QStringLiteral("FRMLTREE")), QStringLiteral("Value"));
    card.NoPost = true;
    card.InitDefaultValues(nullptr, Variant::null());
    if (card.ShowModalCard() != QDialog::Accepted)
        return;
    const Variant value = card.WinAtr->Atr->GetByField(QStringLiteral("FRMLTREE_VALUE"))->Value();
    if (value.isEmptyOrNull())
        RaiseExceptionPos(QStringLiteral("Значение не введено: в формулу ничего не добавлено."), vt);
    auto n = std::make_unique<TFormulaTree>();
    n->SetValue(value);
    addNode(std::move(n));
}

void TWinFormula::addNode(std::unique_ptr<TFormulaTree> ANode)
{
    // The raw pointer is taken before ownership moves, for the widget item made afterwards.
    // Without a focused node, an existing root makes this raise before anything changes, and ANode
    // is destroyed with the exception, so the formula and the tree stay in step.
    TFormulaTree *node = ANode.get();
    QTreeWidgetItem *parent = FocusedFormulaTree ? itemOf(FocusedFormulaTree) : nullptr;
    if (FocusedFormulaTree) {
        FocusedFormulaTree->FormulaTreeList.push_back(std::move(ANode));
    } else {
        if (Formula.FormulaTreeRoot)
            RaiseExceptionPos(QStringLiteral("У формулы уже есть корневой элемент: выделите, куда добавить."), Form);
        Formula.FormulaTreeRoot = std::move(ANode);
    }
    QTreeWidgetItem *item = addItem(parent, node);
    if (parent && parent->childCount() == 1)
        parent->setExpanded(true);
    // The parent and its ancestors are refreshed, since their collapsed texts include the new
    // argument.
    if (parent)
        showText(parent);
    // A new root is where the next node goes.
    if (!parent)
        vt->setCurrentItem(item);
    Modified = true;
}

void TWinFormula::DeleteFocused()
{
    QTreeWidgetItem *item = itemOf(FocusedFormulaTree);
    if (!item)
        return;
    QTreeWidgetItem *parentItem = item->parent();
    // gone owns the removed node, and with it the whole subtree, until the function ends, so the
    // node still exists while its item is deleted. Deleting the root leaves the formula empty.
    std::unique_ptr<TFormulaTree> gone;
    if (!parentItem) {
        gone = std::move(Formula.FormulaTreeRoot);
    } else {
        auto &list = nodeOf(parentItem)->FormulaTreeList;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->get() == FocusedFormulaTree) {
                gone = std::move(*it);
                list.erase(it);
                break;
            }
    }
    // The item goes first: its signals still name the node.
    delete item;
    // Deleting the item may make another item current; focus follows whatever is current now,
    // possibly nothing.
    FocusedFormulaTree = nodeOf(vt->currentItem());
    if (parentItem)
        showText(parentItem);
    Modified = true;
}

void TWinFormula::okClick()
{
    if (!Formula.FormulaTreeRoot)
        return;
    QString refusal;
    const TFormulaTree *atFault = nullptr;
    try {
        // The cycle check runs only with a saved field. On failure the node the check names is
        // made current, if it is shown, and the message is raised at the dialog; numbering runs
        // only on a formula that passed.
        CheckFormulaTree(Formula);
        if (Fld)
            CheckFormulaCycle(*Fld, Formula);
    } catch (const EFormulaCheck &e) {
        refusal = e.Message();
        atFault = e.Node;
    }
    if (!refusal.isEmpty()) {
        if (QTreeWidgetItem *item = itemOf(atFault)) {
            vt->setCurrentItem(item);
            item->setSelected(true);
        }
        vt->setFocus();
        // Raised outside the handler: the check's own exception is the same
        // text, not a detail.
        throw ExceptionPos(refusal, Form);
    }
    NumberFormulaTree(Formula);
}

void TWinFormula::cancelClick()
{
    // An unchanged formula cancels without asking; after changes, any answer but Yes ends in
    // Abort().
    if (Modified
        && ShowMsgDlg(QStringLiteral("Отменить изменения?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                      Form)
               != QMessageBox::Yes)
        Abort();
}

// ---- TWinCtrlTreeFormula -----------------------------------------------------------

TWinCtrlTreeFormula::TWinCtrlTreeFormula(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
    : TWinCtrlTreeObj(AOwner, AParent, ACtrlTree)
{
    // Obj starts null whatever the base constructor set; SelectValue hands it to the editor as the
    // object whose fields may be used.
    Obj = nullptr;
}

Variant TWinCtrlTreeFormula::GetValue() const
{
    if (m_type != ctFormula)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeFormula.GetValue: Неизвестный тип контрола \"%s\"."),
                             {DB->CtrlTreeTypeToCapt(m_type)});
    return DB->StrToVarByFldType(Edit->text(), ftString);
}

void TWinCtrlTreeFormula::SetValue(const Variant &AValue)
{
    if (m_type != ctFormula)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeFormula.SetValue: Неизвестный тип контрола \"%s\"."),
                             {DB->CtrlTreeTypeToCapt(m_type)});
    const QString text = AValue.isEmptyOrNull() ? QString() : DB->VarToStrByFldType(AValue, ftString);
    // An equal text raises no change of its own.
    if (Edit->text() == text)
        OnWinControlChange();
    Edit->setText(text);
}

void TWinCtrlTreeFormula::SelectValue()
{
    // Nothing opens on a read-only control or on one without an attribute item.
    if (FReadOnly || !AtrItem)
        return;
    TWinFormula editor(Edit->window(), Caption(), Edit);
    // WinFormula points at the editor on the stack only while it runs, and is reset both on return
    // and on any exception.
    WinFormula = &editor;
    try {
        editor.Obj = Obj;
        editor.Fld = Fld;
        editor.Formula.Assign(AtrItem->Formula);
        if (editor.Execute()) {
            AtrItem->Formula.Assign(editor.Formula);
            SetValue(Variant(AtrItem->Formula.Text()));
            // The tree is written again even when its text did not change.
            AtrItem->Modified = true;
        }
    } catch (...) {
        WinFormula = nullptr;
        throw;
    }
    WinFormula = nullptr;
}
