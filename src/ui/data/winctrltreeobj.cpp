#include "winctrltreeobj.h"

#include "catalogue/obj.h"
#include "db/tdb.h"
#include "layout/card.h"
#include "windata.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

namespace {

// F2 in a link edit opens the picker, as its button does.
class F2Picks : public QObject {
public:
    F2Picks(TWinCtrlTreeObj *ctrl, QObject *parent) : QObject(parent), m_ctrl(ctrl) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent *>(e)->key() != Qt::Key_F2)
            return false;
        GuardCall([this] { m_ctrl->SelectValue(); });
        return true;
    }

private:
    TWinCtrlTreeObj *m_ctrl;
};

QString typeCapt(TCtrlType t) { return DB->CtrlTreeTypeToCapt(t); }

}  // namespace

TWinCtrlTreeObj::TWinCtrlTreeObj(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree)
    : TWinCtrlTree(AOwner, AParent, ACtrlTree)
{
    if (TFld *f = ACtrlTree->Fld(); f && !f->Virt())
        Obj = f->FKObj();
    if (Button)
        QObject::connect(Button, &QToolButton::clicked, Button, [this] { GuardCall([this] { SelectValue(); }); });
    if (Edit)
        Edit->installEventFilter(new F2Picks(this, Edit));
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
    if (Edit->text() == text)
        OnWinControlChange();
    Edit->setText(text);
}

void TWinCtrlTreeObj::SelectValue()
{
    if (FReadOnly || !Obj)
        return;
    TWinSelVal picker(Edit->window(), Edit);
    WinSelVal = &picker;
    try {
        picker.Init(Obj, GetTblSId(), Caption());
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
