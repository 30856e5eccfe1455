/*
 * Builds the field tree and the modal field picker around it. TWinTreeObj lists an object's
 * non-virtual fields as top-level items, each carrying its TFld pointer in an item role. Expanding
 * a link item fills it, once, with the fields of the object it refers to, and each focus change
 * recomputes Fld and Path from the focused item and its ancestors. TWinSelFld puts that tree in a
 * dialog whose OK handler raises when no field is focused. Init must run before Execute, or the
 * tree is empty; after OK, Execute reads Fld and Path from the tree.
 */
#include "winselfld.h"

#include "catalogue/obj.h"
#include "db/exceptionpos.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/winparts.h"

#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The item's field, whether it is a link field met before on its way, and
// whether its branch was filled.
constexpr int kFldRole = Qt::UserRole;
// A repeat item is never filled. Example: field X of A links to B and field Y of B links back to
// A; under Y the fields of A appear again, X among them, and since X is already on the way it
// shows as "X*" and does not open.
constexpr int kRepeatRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

TFld *itemFld(const QTreeWidgetItem *AItem)
{
    // addFields stores the field as a void pointer; a null item gives null, which focusChanged
    // gets when the focus leaves every item.
    return AItem ? static_cast<TFld *>(AItem->data(0, kFldRole).value<void *>()) : nullptr;
}

// The object a link field refers to, null when its link is not loaded.
const TObj *referredObj(const TFld *AFld)
{
    // Only a foreign-key field that has an owning object can refer to anything; its link is looked
    // up by field in that object's ParentList.
    if (AFld->FldType() != ftFK || !AFld->Obj())
        return nullptr;
    const TObjLink *l = AFld->Obj()->ParentList.GetByFld(AFld);
    return l ? l->ParentObj() : nullptr;
}

}  // namespace

TWinTreeObj::TWinTreeObj(QWidget *, QWidget *AParent)
{
    vt = new QTreeWidget(AParent);
    // The tree is a child of AParent, so Qt may delete it first; m_alive becomes null then, and
    // the destructor deletes only a tree that still exists.
    m_alive = vt;
    vt->setObjectName(QStringLiteral("vtObjTree"));
    vt->setHeaderHidden(true);
    vt->setColumnCount(1);
    vt->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(vt);
    // Branches are filled only when the user or Item expands them.
    QObject::connect(vt, &QTreeWidget::itemExpanded, vt, [this](QTreeWidgetItem *AItem) { fill(AItem); });
    QObject::connect(vt, &QTreeWidget::currentItemChanged, vt,
                     [this](QTreeWidgetItem *ACurrent) { focusChanged(ACurrent); });
}

TWinTreeObj::~TWinTreeObj() { delete m_alive.data(); }

void TWinTreeObj::Init(TObj *AObj)
{
    // The old items and the fields they point to are gone, so Fld and Path are reset too; a null
    // AObj leaves the tree empty.
    vt->clear();
    Fld = nullptr;
    Path.Clear();
    if (AObj)
        addFields(nullptr, AObj);
}

void TWinTreeObj::addFields(QTreeWidgetItem *AParent, const TObj *AObj)
{
    // The link fields on the way to AParent.
    std::vector<const TFld *> way;
    // Walks from AParent up to the top, taking each ancestor's field; for top-level items the list
    // stays empty.
    for (const QTreeWidgetItem *i = AParent; i; i = i->parent())
        way.push_back(itemFld(i));
    for (TFld *f : AObj->FldList) {
        if (f->Virt())
            continue;
        auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(vt);
        item->setData(0, kFldRole, QVariant::fromValue(static_cast<void *>(f)));
        const bool repeat = std::find(way.begin(), way.end(), f) != way.end();
        item->setData(0, kRepeatRole, repeat);
        item->setText(0, repeat ? f->Capt() + QLatin1Char('*') : f->Capt());
        // An unfilled link gets the expand arrow although it has no children yet; plain fields,
        // repeats and links whose target is not loaded get none.
        if (!repeat && referredObj(f))
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

void TWinTreeObj::fill(QTreeWidgetItem *AItem)
{
    // Each branch is filled at most once.
    if (AItem->data(0, kFilledRole).toBool() || AItem->data(0, kRepeatRole).toBool())
        return;
    AItem->setData(0, kFilledRole, true);
    if (const TObj *o = referredObj(itemFld(AItem)))
        addFields(AItem, o);
    // Once filled, the arrow follows the real children, so a link whose object gives no fields
    // loses it.
    AItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TWinTreeObj::focusChanged(QTreeWidgetItem *AItem)
{
    // For item C under B under A, Path becomes [A's field, B's field], each ancestor inserted at
    // the front; C's own field goes to Fld, not to Path.
    Fld = itemFld(AItem);
    Path.Clear();
    if (!AItem)
        return;
    for (const QTreeWidgetItem *i = AItem->parent(); i; i = i->parent())
        Path.Insert(0, itemFld(i));
}

QTreeWidgetItem *TWinTreeObj::Item(const QString &AField, QTreeWidgetItem *AParent)
{
    if (AParent) {
        // The parent's branch is filled before the search so its children exist; the top level is
        // searched without filling.
        fill(AParent);
        for (int i = 0; i < AParent->childCount(); ++i)
            if (itemFld(AParent->child(i))->Field() == AField)
                return AParent->child(i);
        return nullptr;
    }
    for (int i = 0; i < vt->topLevelItemCount(); ++i)
        if (itemFld(vt->topLevelItem(i))->Field() == AField)
            return vt->topLevelItem(i);
    return nullptr;
}

// ---- TWinSelFld -----------------------------------------------------------------

TWinSelFld::TWinSelFld(QWidget *AOwner, QWidget *AParentPosition) : m_parentPosition(AParentPosition)
{
    Form = new QDialog(AOwner);
    // As in the tree, the QPointer lets the destructor delete the form only if its owner has not
    // done so already.
    m_formAlive = Form;
    Form->setObjectName(QStringLiteral("WinSelFld"));
    Form->setWindowTitle(QStringLiteral("Выбор поля"));
    Form->resize(300, 300);
    auto *lay = new QVBoxLayout(Form);
    lay->setContentsMargins(0, 0, 0, 0);
    WinTreeObj = std::make_unique<TWinTreeObj>(Form, Form);
    WinBotBtns = std::make_unique<TWinBotBtns>(Form, Form);
    WinBotBtns->SetShowLine(true);
    WinBotBtns->AddOkCancelBtns(
        [this] {
            // The check raises its message positioned at the form whenever no node is focused.
            if (!WinTreeObj->Fld)
                RaiseExceptionPos(QStringLiteral("Нужно выделить поле."), Form);
        },
        nullptr);
    // A double-click on a field that opens no branch chooses it.
    QObject::connect(WinTreeObj->vt, &QTreeWidget::itemDoubleClicked, Form, [this](QTreeWidgetItem *AItem) {
        // Press runs its handler guarded.
        if (AItem->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator && AItem->childCount() == 0)
            WinBotBtns->GetButton(TButtonType::Ok)->Press();
    });
}

TWinSelFld::~TWinSelFld()
{
    // The tree and buttons are released before the form is deleted; the tree's own QPointer covers
    // a tree that went with the form.
    WinBotBtns.reset();
    WinTreeObj.reset();
    delete m_formAlive.data();
}

void TWinSelFld::Init(TObj *AObj) { WinTreeObj->Init(AObj); }

bool TWinSelFld::Execute()
{
    SetFormPosByControl(m_parentPosition, Form);
    WinTreeObj->vt->setFocus();
    // The dialog is placed by the control given at construction, with the focus in the tree.
    if (ExecModal(*Form) != QDialog::Accepted)
        return false;
    Fld = WinTreeObj->Fld;
    // Path points into WinTreeObj, so it is valid only while this picker lives and the tree's
    // focus stays where it was.
    Path = &WinTreeObj->Path;
    return true;
}
