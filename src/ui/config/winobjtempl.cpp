/*
 * Implements a modal editor for an ordered list of template fields and the card control that opens
 * it. The editor keeps TemplFldList and its flat tree in step by index: row i shows entry i, and
 * add, delete and move change both the same way. updateButtons enables Delete, Up and Down for the
 * current row. TWinCtrlTreeObjTempl copies the attribute item's list into the editor, runs it, and
 * copies the list back only on OK.
 */
#include "winobjtempl.h"

#include "catalogue/obj.h"
#include "catalogue/objlist.h"
#include "config/atrobj.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/winparts.h"
#include "winselfld.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Insert and Delete in the list add and delete fields.
class ListKeys : public QObject {
public:
    ListKeys(TWinObjTempl *AEditor, QObject *AParent) : QObject(AParent), m_editor(AEditor) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress)
            return false;
        const auto *k = static_cast<QKeyEvent *>(e);
        // Any modifier other than the keypad one lets the key pass on, so only plain or keypad
        // Insert and Delete act here.
        if (k->modifiers() != Qt::NoModifier && k->modifiers() != Qt::KeypadModifier)
            return false;
        if (k->key() == Qt::Key_Insert) {
            GuardCall([this] { m_editor->AddFld(); });
            return true;
        }
        if (k->key() == Qt::Key_Delete) {
            GuardCall([this] { m_editor->DelFld(); });
            return true;
        }
        return false;
    }

private:
    TWinObjTempl *m_editor;
};

QString typeCapt(TCtrlType t) { return DB->CtrlTreeTypeToCapt(t); }

}  // namespace

// ---- TWinObjTempl ----------------------------------------------------------------

TWinObjTempl::TWinObjTempl(QWidget *AOwner, QWidget *AParentPosition, const QString &ACapt)
    : m_parentPosition(AParentPosition)
{
    Form = new QDialog(AOwner);
    m_formAlive = Form;
    Form->setObjectName(QStringLiteral("WinObjTempl"));
    Form->setWindowTitle(ACapt);
    Form->resize(300, 300);
    auto *lay = new QVBoxLayout(Form);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    vt = new QTreeWidget(Form);
    vt->setObjectName(QStringLiteral("vtObjTempl"));
    vt->setHeaderHidden(true);
    vt->setColumnCount(1);
    vt->setRootIsDecorated(false);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lay->addWidget(vt);
    WinToolBar = std::make_unique<TWinToolBar>(Form, Form);
    WinToolBar->AddBtn(TBtnType::Add, QStringLiteral("Добавить"), [this] { AddFld(); });
    m_del = WinToolBar->AddBtn(TBtnType::Del, QStringLiteral("Удалить"), [this] { DelFld(); });
    m_up = WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Выше"), [this] { MoveFld(-1); });
    m_down = WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Ниже"), [this] { MoveFld(1); });
    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    // OK and Cancel get no handlers of their own; Execute reports which one closed the dialog.
    WinBotBtns->AddOkCancelBtns(nullptr, nullptr);
    vt->installEventFilter(new ListKeys(this, vt));
    // Every change of the current row, including after a move or a deletion, updates the buttons.
    QObject::connect(vt, &QTreeWidget::currentItemChanged, Form, [this] { updateButtons(); });
}

TWinObjTempl::~TWinObjTempl()
{
    WinBotBtns.reset();
    WinToolBar.reset();
    delete m_formAlive.data();
}

// Appends each path field's caption followed by '>', then the field's own caption: a path of A
// then B ending at field C gives "A>B>C", and a value without a field ends with '>'.
QString TWinObjTempl::NodeText(const TObjValue &AValue)
{
    QString r;
    for (const TFld *step : AValue.Path)
        r += step->Capt() + QLatin1Char('>');
    if (AValue.Fld())
        r += AValue.Fld()->Capt();
    return r;
}

void TWinObjTempl::fill()
{
    vt->clear();
    for (int i = 0; i < TemplFldList.Count(); ++i)
        new QTreeWidgetItem(vt, QStringList{NodeText(*TemplFldList[i])});
    if (vt->topLevelItemCount() > 0)
        vt->setCurrentItem(vt->topLevelItem(0));
    updateButtons();
}

void TWinObjTempl::updateButtons()
{
    // i is -1 with no current row, and then nothing is enabled. With 3 rows and row 0 current,
    // Delete and Down are on and Up is off; with row 2 current, Up and Delete are on and Down is
    // off.
    const int i = vt->currentItem() ? vt->indexOfTopLevelItem(vt->currentItem()) : -1;
    m_del->SetEnabled(i >= 0);
    m_up->SetEnabled(i > 0);
    m_down->SetEnabled(i >= 0 && i < vt->topLevelItemCount() - 1);
}

bool TWinObjTempl::Execute()
{
    fill();
    SetFormPosByControl(m_parentPosition, Form);
    vt->setFocus();
    return ExecModal(*Form) == QDialog::Accepted;
}

void TWinObjTempl::AddFld()
{
    TWinSelFld picker(Form, vt);
    picker.Init(Obj);
    if (!picker.Execute())
        return;
    auto v = std::make_unique<TObjValue>();
    v->SetFld(picker.Fld);
    v->SetObj(Obj);
    // The value keeps its own copy of the path when the picker gave one, and HasPath records
    // whether that path has any steps.
    v->SetHasPath(picker.Path && picker.Path->Count() > 0);
    if (picker.Path)
        v->Path.Assign(*picker.Path);
    // The row is appended and the entry is added at the end, so both get the same index.
    auto *node = new QTreeWidgetItem(vt, QStringList{NodeText(*v)});
    TemplFldList.Add(std::move(v));
    vt->setCurrentItem(node);
    updateButtons();
}

void TWinObjTempl::DelFld()
{
    QTreeWidgetItem *node = vt->currentItem();
    if (!node)
        return;
    if (ShowMsgDlg(QStringLiteral("Удалить поле?"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, vt)
        != QMessageBox::Yes)
        return;
    const int i = vt->indexOfTopLevelItem(node);
    const TObjValue *v = TemplFldList[i];
    TemplFldList.RemoveIf([v](const TObjValue *e) { return e == v; });
    delete node;
    updateButtons();
}

void TWinObjTempl::MoveFld(int ADelta)
{
    QTreeWidgetItem *node = vt->currentItem();
    if (!node)
        return;
    const int from = vt->indexOfTopLevelItem(node);
    // Moving past either end does nothing: from row 0 with -1, to is -1 and the move is refused.
    const int to = from + ADelta;
    if (to < 0 || to >= vt->topLevelItemCount())
        return;
    // The entry and the row move to the same index, and the row is made current again after being
    // taken out and put back.
    TemplFldList.Move(from, to);
    vt->takeTopLevelItem(from);
    vt->insertTopLevelItem(to, node);
    vt->setCurrentItem(node);
    updateButtons();
}

// ---- TWinCtrlTreeObjTempl --------------------------------------------------------

TWinCtrlTreeObjTempl::TWinCtrlTreeObjTempl(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
    : TWinCtrlTreeObj(AOwner, AParent, ACtrlTree)
{
    // The link control would take the field's object; here the card says
    // which object it edits.
    Obj = nullptr;
    if (Button)
        Button->setToolTip(QStringLiteral("Поля шаблона"));
}

Variant TWinCtrlTreeObjTempl::GetValue() const
{
    if (m_type != ctObjTempl)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObjTempl.GetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    return TWinCtrlTree::GetValue();
}

void TWinCtrlTreeObjTempl::SetValue(const Variant &AValue)
{
    if (m_type != ctObjTempl)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObjTempl.SetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    TWinCtrlTree::SetValue(AValue);
}

void TWinCtrlTreeObjTempl::SelectValue()
{
    if (FReadOnly || !AtrItem)
        return;
    // Without an object there are no fields to pick, so the user is told instead.
    if (!Obj) {
        ShowMsgDlg(QStringLiteral("Поля шаблона выбираются после сохранения объекта."), QMessageBox::Information,
                   QMessageBox::Ok, Edit);
        return;
    }
    // The attribute item must be a template item; any other kind raises.
    auto *item = dynamic_cast<TAtrItemObjTempl *>(AtrItem);
    if (!item)
        RaiseExceptionPos(
            QStringLiteral("TWinCtrlTreeObjTempl.SelectValue: Ошибка программиста - поле не шаблон значения."));
    // The dialog is titled with the caption of the OBJVALUE object and placed by WinControl.
    TWinObjTempl editor(Edit->window(), WinControl, DB->ObjList->GetObjByTable(QStringLiteral("OBJVALUE"))->Capt());
    editor.Obj = Obj;
    editor.TemplFldList.Assign(item->TemplFldList);
    // Cancel leaves the item's list untouched, since the editor worked on a copy.
    if (!editor.Execute())
        return;
    item->TemplFldList.Assign(editor.TemplFldList);
    // Even an unchanged list is written again: OK in the editor asks for it.
    item->TemplFldList.Modified = true;
}
