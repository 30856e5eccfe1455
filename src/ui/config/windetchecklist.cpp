/*
 * Lists an object's detail links in a flat two-column tree and, when the chosen detail book
 * belongs to that object, gives each row a check box that is ticked when the book's link ids
 * contain the link. SetObj and SetDetBookId both rebuild the list through reload, which rereads
 * the book. Save gathers the checked rows in list order and hands their links to SaveDetDeps with
 * the book's id. Each row keeps its link pointer in a user role, read back by ItemLink.
 */
#include "windetchecklist.h"

#include "catalogue/obj.h"
#include "config/detbookedit.h"
#include "ui/widgets/winparts.h"

#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace {
constexpr int kLinkRole = Qt::UserRole;
}  // namespace

TWinDetCheckList::TWinDetCheckList(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtDetCheck"), {QStringLiteral("Деталь"), QStringLiteral("Объект")})
{
    Tree->setRootIsDecorated(false);
    AddSaveButton(QStringLiteral("Записать отмеченные связи деталями набора"), [this] { Save(); });
}

TWinDetCheckList::~TWinDetCheckList() = default;

TObjLink *TWinDetCheckList::ItemLink(const QTreeWidgetItem *AItem)
{
    return AItem ? static_cast<TObjLink *>(AItem->data(0, kLinkRole).value<void *>()) : nullptr;
}

void TWinDetCheckList::SetObj(TObj *AObj)
{
    // Another object drops the book, whose links belong to the old one; the same object again
    // keeps the book and only rereads it.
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
    m_held = false;
    btSave->SetEnabled(false);
    if (!m_obj)
        return;
    std::optional<TDetBookRow> book;
    if (!m_detBookId.isEmptyOrNull())
        book = ReadDetBook(VarToIntNotNull(m_detBookId));
    // A book is held only if it was found and belongs to this object; otherwise no row gets a box
    // and Save does nothing.
    m_held = book && book->ObjId == m_obj->Id();
    for (TObjLink *l : m_obj->ChildList) {
        if (!l->Det())
            continue;
        TObj *child = l->ChildFld() ? l->ChildFld()->Obj() : nullptr;
        auto *item = new QTreeWidgetItem(Tree);
        item->setText(0, !l->Capt().isEmpty() ? l->Capt() : child ? child->Capt2() : QString());
        item->setText(1, child ? child->Capt2() : QString());
        item->setData(0, kLinkRole, QVariant::fromValue(static_cast<void *>(l)));
        if (m_held) {
            const bool in = std::find(book->LinkIds.begin(), book->LinkIds.end(), l->Id()) != book->LinkIds.end();
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, in ? Qt::Checked : Qt::Unchecked);
        } else {
            item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        }
    }
    if (Tree->topLevelItemCount() > 0)
        Tree->setCurrentItem(Tree->topLevelItem(0));
    btSave->SetEnabled(m_held);
}

void TWinDetCheckList::Save()
{
    if (!m_held)
        return;
    std::vector<TObjLink *> links;
    for (int i = 0; i < Tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = Tree->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            links.push_back(ItemLink(item));
    }
    SaveDetDeps(VarToIntNotNull(m_detBookId), links);
}
