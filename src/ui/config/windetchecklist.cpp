#include "windetchecklist.h"

#include "layout/detbook.h"

#include <QTreeWidget>

TWinDetCheckList::TWinDetCheckList(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtDetCheck"), {QStringLiteral("Деталь"), QStringLiteral("Объект")})
{
    Tree->setRootIsDecorated(false);
}

TWinDetCheckList::~TWinDetCheckList() = default;

void TWinDetCheckList::SetObj(TObj *AObj)
{
    if (AObj != m_obj)
        m_detBookId = Variant::null();
    m_obj = AObj;
    reload();
}

void TWinDetCheckList::SetDetBookId(const Variant &AValue)
{
    m_detBookId = AValue;
    reload();
}

void TWinDetCheckList::reload()
{
    Tree->clear();
    if (!m_obj)
        return;
    TDetBook book;
    book.RaiseLoad = false;
    const bool held =
        !m_detBookId.isEmptyOrNull() && book.LoadById(VarToIntNotNull(m_detBookId)) && book.ObjId() == m_obj->Id();
    for (TObjLink *l : m_obj->ChildList) {
        if (!l->Det())
            continue;
        TObj *child = l->ChildFld() ? l->ChildFld()->Obj() : nullptr;
        auto *item = new QTreeWidgetItem(Tree);
        item->setText(0, !l->Capt().isEmpty() ? l->Capt() : child ? child->Capt2() : QString());
        item->setText(1, child ? child->Capt2() : QString());
        item->setCheckState(0, held && book.ObjLinkList.IndexOf(l) >= 0 ? Qt::Checked : Qt::Unchecked);
        // Shown, not changed by a click yet.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
}
