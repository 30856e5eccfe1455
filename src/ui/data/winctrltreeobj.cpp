/*
 * Implements the link-field control: the linked record's id is kept in ObjRecId, and the edit
 * shows that record's text, which is looked up through the referenced object. The button and F2
 * both open a modal picker through SelectValue, and a confirmed choice goes through SetValue.
 * Delete and Backspace go through ClearValue, which also ends in SetValue, with null. GetValue and
 * SetValue accept only the edit-object control type and raise for any other.
 */
#include "winctrltreeobj.h"

#include "catalogue/obj.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "ui/widgets/keys.h"
#include "windata.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QToolTip>

namespace {

QString typeCapt(TCtrlType t) { return DB->CtrlTreeTypeToCapt(t); }

// True when no modifier other than the keypad one is held, so Ctrl+Backspace or Shift+Delete are
// not taken as a clear.
bool plainKey(const QKeyEvent *AKey) { return (AKey->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier; }

}  // namespace

TWinCtrlTreeObj::TWinCtrlTreeObj(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
    : TWinCtrlTree(AOwner, AParent, ACtrlTree)
{
    // A virtual field gets no referenced object, so Obj stays null: SelectValue then does nothing
    // and SetValue always shows empty text.
    if (TFld *f = ACtrlTree->Fld(); f && !f->Virt())
        Obj = f->FKObj();
    if (Button)
        QObject::connect(Button, &QToolButton::clicked, Button, [this] { GuardCall([this] { SelectValue(); }); });
    if (Edit)
        OnKeyPress(Edit, [this](QKeyEvent *AKey) { return KeyPress(AKey); });
}

bool TWinCtrlTreeObj::KeyPress(QKeyEvent *AKey)
{
    switch (AKey->key()) {
    case Qt::Key_F2:
        // As the button does.
        SelectValue();
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (!plainKey(AKey))
            return false;
        ClearValue();
        return true;
    default: return false;
    }
}

bool TWinCtrlTreeObj::ClearValue()
{
    // There is nothing to clear when no link is set yet.
    if (FReadOnly || m_type != ctEditObj || ObjRecId.isEmptyOrNull())
        return false;
    if (TFld *f = CtrlTree->Fld(); f && f->NotNull()) {
        QToolTip::showText(
            Edit->mapToGlobal(QPoint(0, Edit->height())),
            FormatStr(QStringLiteral("Поле \"%s\" обязательное: его можно заменить, но не очистить."), {f->Capt()}),
            Edit);
        return false;
    }
    // As a picker confirmed without a row: the record holds no link, as
    // one never set.
    SetValue(Variant::null());
    return true;
}

Variant TWinCtrlTreeObj::GetValue() const
{
    if (m_type != ctEditObj)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObj.GetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    return ObjRecId;
}

void TWinCtrlTreeObj::SetValue(const Variant &AValue)
{
    if (m_type != ctEditObj)
        RaiseExceptionPosFmt(QStringLiteral("TWinCtrlTreeObj.SetValue: Неизвестный тип контрола \"%s\"."),
                             {typeCapt(m_type)});
    const QString text = AValue.isEmptyOrNull() || !Obj ? QString() : Obj->GetValueById(VarToIntNotNull(AValue));
    ObjRecId = AValue;
    // When the text does not change, the change is reported here directly, so a new id with the
    // same text still reaches OnWinControlChange.
    if (Edit->text() == text)
        OnWinControlChange();
    Edit->setText(text);
}

void TWinCtrlTreeObj::SelectValue()
{
    if (FReadOnly || !Obj)
        return;
    TWinSelVal picker(Edit->window(), Edit);
    // WinSelVal points at this stack picker only while it is open; the catch sets it back to null
    // before rethrowing.
    WinSelVal = &picker;
    try {
        picker.Init(Obj, GetTblSId(), Caption());
        // PrepareFilter runs after Init has built the picker's table and before the current value
        // is handed over for focusing.
        PrepareFilter();
        picker.Value = GetValue();
        if (picker.Execute())
            SetValue(picker.Value);
    } catch (...) {
        WinSelVal = nullptr;
        throw;
    }
    WinSelVal = nullptr;
}
