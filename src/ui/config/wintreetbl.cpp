/*
 * Shows an object's fields as a tree with tick boxes and saves the ticked fields as the columns of
 * a table layout. Init builds the top-level items and SetTblId chooses the layout; reload loads
 * it, ticks the fields its columns name and expands the links along the way, and Save rebuilds the
 * column tree from the ticks. Link items are filled when first expanded, carry no box and turn
 * bold when anything below them is ticked. m_filling mutes itemChanged while the code changes
 * items itself, so markBranches runs only after a user tick.
 */
#include "wintreetbl.h"

#include "catalogue/obj.h"
#include "config/tbledit.h"
#include "layout/tbl.h"
#include "ui/widgets/winparts.h"

#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The item's field, whether it is a link field met before on its way, and
// whether its branch was filled.
constexpr int kFldRole = Qt::UserRole;
constexpr int kRepeatRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;

// A link item opens into the fields it reaches and has no box of its own.
bool isLinkItem(const QTreeWidgetItem *AItem)
{
    // A repeat link counts as well although it never opens, so it also gets no box.
    return AItem->data(0, kRepeatRole).toBool() || ReferredObj(TWinTreeTbl::ItemFld(AItem));
}

bool ticked(const QTreeWidgetItem *AItem)
{
    // An item without check-state data counts as unticked, as every item is while no layout is
    // loaded.
    return !isLinkItem(AItem) && AItem->data(0, Qt::CheckStateRole).isValid() && AItem->checkState(0) == Qt::Checked;
}

// Whether AItem or a field below it is ticked.
bool carriesTick(const QTreeWidgetItem *AItem)
{
    // Only filled branches have children, so ticks can only be found in branches that were opened.
    if (ticked(AItem))
        return true;
    for (int i = 0; i < AItem->childCount(); ++i)
        if (carriesTick(AItem->child(i)))
            return true;
    return false;
}

void forEachItem(QTreeWidget *ATree, const std::function<void(QTreeWidgetItem *)> &AFn)
{
    // Visits each item before its children, top level first, in tree order.
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *AItem) {
        AFn(AItem);
        for (int i = 0; i < AItem->childCount(); ++i)
            walk(AItem->child(i));
    };
    for (int i = 0; i < ATree->topLevelItemCount(); ++i)
        walk(ATree->topLevelItem(i));
}

}  // namespace

TWinTreeTbl::TWinTreeTbl(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtTblTree"), {QStringLiteral("Поле"), QStringLiteral("Имя в базе")})
{
    AddSaveButton(QStringLiteral("Записать отмеченные поля столбцами таблицы"), [this] { Save(); });
    QObject::connect(Tree, &QTreeWidget::itemExpanded, Tree, [this](QTreeWidgetItem *AItem) { fill(AItem); });
    // itemChanged fires for text, font and check changes alike; tickChanged ignores it while
    // m_filling is set.
    QObject::connect(Tree, &QTreeWidget::itemChanged, Tree, [this](QTreeWidgetItem *AItem) { tickChanged(AItem); });
}

TWinTreeTbl::~TWinTreeTbl() = default;

TFld *TWinTreeTbl::ItemFld(const QTreeWidgetItem *AItem)
{
    return AItem ? static_cast<TFld *>(AItem->data(0, kFldRole).value<void *>()) : nullptr;
}

void TWinTreeTbl::Init(TObj *AObj)
{
    // A new object drops the layout id; Init on the same object keeps it and reloads.
    if (AObj != m_obj)
        m_tblId = Variant::null();
    m_obj = AObj;
    // Creating and configuring items fires itemChanged, which m_filling mutes.
    m_filling = true;
    Tree->clear();
    if (AObj)
        addFields(nullptr, AObj);
    m_filling = false;
    reload();
}

void TWinTreeTbl::SetTblId(const Variant &AValue)
{
    m_tblId = AValue;
    reload();
}

void TWinTreeTbl::addFields(QTreeWidgetItem *AParent, const TObj *AObj)
{
    // The link fields on the way to AParent.
    std::vector<const TFld *> way;
    for (const QTreeWidgetItem *i = AParent; i; i = i->parent())
        way.push_back(ItemFld(i));
    for (TFld *f : AObj->FldList) {
        if (f->Virt() || f->Meta())
            continue;
        auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(Tree);
        item->setData(0, kFldRole, QVariant::fromValue(static_cast<void *>(f)));
        item->setText(1, f->Field());
        const bool link = ReferredObj(f) != nullptr;
        // A repeat is shown with " (break)" and gets no expand arrow.
        const bool repeat = link && std::find(way.begin(), way.end(), f) != way.end();
        item->setData(0, kRepeatRole, repeat);
        item->setText(0, repeat ? f->Capt() + QStringLiteral(" (break)") : f->Capt());
        if (link && !repeat)
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        // The box follows m_checks when the item is made, so a branch filled later matches whether
        // a layout is loaded.
        setCheckable(item);
    }
}

void TWinTreeTbl::fill(QTreeWidgetItem *AItem)
{
    if (AItem->data(0, kFilledRole).toBool() || AItem->data(0, kRepeatRole).toBool())
        return;
    // The old flag is restored, not cleared, so a fill reached from reload through Item leaves
    // reload's flag set.
    const bool filling = m_filling;
    m_filling = true;
    AItem->setData(0, kFilledRole, true);
    if (const TObj *o = ReferredObj(ItemFld(AItem)))
        addFields(AItem, o);
    AItem->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    m_filling = filling;
}

void TWinTreeTbl::setCheckable(QTreeWidgetItem *AItem)
{
    if (m_checks && !isLinkItem(AItem)) {
        AItem->setFlags(AItem->flags() | Qt::ItemIsUserCheckable);
        AItem->setCheckState(0, Qt::Unchecked);
    } else {
        AItem->setFlags(AItem->flags() & ~Qt::ItemIsUserCheckable);
        // Removing the check-state data entirely is what ticked reads as "no box".
        AItem->setData(0, Qt::CheckStateRole, QVariant());
    }
}

QTreeWidgetItem *TWinTreeTbl::Item(const QString &AField, QTreeWidgetItem *AParent)
{
    if (AParent)
        fill(AParent);
    // Returns null when no child carries AField, as for a virtual or metadata field.
    const int n = AParent ? AParent->childCount() : Tree->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *c = AParent ? AParent->child(i) : Tree->topLevelItem(i);
        if (TFld *f = ItemFld(c); f && f->Field() == AField)
            return c;
    }
    return nullptr;
}

void TWinTreeTbl::tickChanged(QTreeWidgetItem *)
{
    if (!m_filling)
        markBranches();
}

void TWinTreeTbl::markBranches()
{
    // A link that brings ticked fields is shown in bold, so that a ticked
    // field in a closed branch is not lost from sight.
    const bool filling = m_filling;
    m_filling = true;
    forEachItem(Tree, [](QTreeWidgetItem *AItem) {
        if (!isLinkItem(AItem))
            return;
        QFont f = AItem->font(0);
        // The font is set only when boldness must flip; setFont fires itemChanged, which m_filling
        // mutes here.
        if (f.bold() != carriesTick(AItem)) {
            f.setBold(!f.bold());
            AItem->setFont(0, f);
        }
    });
    m_filling = filling;
}

void TWinTreeTbl::reload()
{
    m_filling = true;
    Tbl.reset();
    // The items are kept; only the layout is dropped and the branches are collapsed.
    Tree->collapseAll();
    if (m_obj && !m_tblId.isEmptyOrNull()) {
        auto tbl = std::make_unique<TTbl>();
        // The layout is taken only if it loads, belongs to m_obj and has a root column; otherwise
        // no item gets a box and Save is disabled.
        if (tbl->LoadById(VarToIntNotNull(m_tblId), false) && tbl->GetObj() == m_obj && tbl->TblTree)
            Tbl = std::move(tbl);
    }
    m_checks = Tbl != nullptr;
    // Every existing item gets its box reset to unticked, or loses it.
    forEachItem(Tree, [this](QTreeWidgetItem *AItem) { setCheckable(AItem); });
    if (Tbl) {
        // A column whose field has no item (virtual and metadata fields are
        // not offered) is left out with the columns under it.
        std::function<void(QTreeWidgetItem *, const TTblTree &)> tick = [&](QTreeWidgetItem *AParent,
                                                                            const TTblTree &ANode) {
            for (const auto &c : ANode.TblTreeList) {
                if (!c->Fld())
                    continue;
                // Item fills the branch, so the columns under a link reach the fields inside it.
                QTreeWidgetItem *item = Item(c->Fld()->Field(), AParent);
                // The name must also lead back to the same field; otherwise the column is skipped.
                if (!item || ItemFld(item) != c->Fld())
                    continue;
                if (isLinkItem(item)) {
                    // Example: a column for link X with a child column Name fills X, ticks Name
                    // under it and expands X; a link column with no columns under it, or at a
                    // repeat, ticks nothing.
                    if (c->TblTreeList.empty() || item->data(0, kRepeatRole).toBool())
                        continue;
                    tick(item, *c);
                    item->setExpanded(true);
                } else {
                    item->setCheckState(0, Qt::Checked);
                }
            }
        };
        tick(nullptr, *Tbl->TblTree);
        if (Tree->topLevelItemCount() > 0)
            Tree->scrollToItem(Tree->topLevelItem(0));
    }
    m_filling = false;
    // Run after the flag is cleared so the bold marks match the ticks just set.
    markBranches();
    // Save stays disabled while no layout is loaded.
    btSave->SetEnabled(Tbl != nullptr);
}

void TWinTreeTbl::Save()
{
    if (!Tbl)
        return;
    // The columns in the order of the tree: a ticked field, or a link whose
    // branch holds one, with the columns of that branch under it.
    std::function<void(QTreeWidgetItem *, TTblTree &)> collect = [&](QTreeWidgetItem *AItem, TTblTree &AColumn) {
        auto c = std::make_unique<TTblTree>();
        c->SetFld(ItemFld(AItem));
        // A link column is kept only when its branch keeps one; example: link X with Name ticked
        // under it gives column X holding column Name, while X with nothing ticked gives nothing.
        if (isLinkItem(AItem)) {
            for (int i = 0; i < AItem->childCount(); ++i)
                collect(AItem->child(i), *c);
            if (c->TblTreeList.empty())
                return;
        } else if (!ticked(AItem)) {
            return;
        }
        AColumn.AddChild(std::move(c));
    };
    auto root = std::make_unique<TTblTree>();
    for (int i = 0; i < Tree->topLevelItemCount(); ++i)
        collect(Tree->topLevelItem(i), *root);
    // The loaded layout and the new column tree, whole, go to SaveTree.
    SaveTree(*Tbl, std::move(root));
}
