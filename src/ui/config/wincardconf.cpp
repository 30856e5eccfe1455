#include "wincardconf.h"

#include "catalogue/obj.h"
#include "db/tdb.h"
#include "layout/card.h"

#include <QTreeWidget>

#include <functional>

TWinCardConf::TWinCardConf(QWidget *, QWidget *AParent)
    : TWinConfTree(AParent, QStringLiteral("vtCtrlTree"),
                   {QStringLiteral("Контрол"), QStringLiteral("Тип"), QStringLiteral("Поле")})
{}

TWinCardConf::~TWinCardConf() = default;

void TWinCardConf::SetCardId(const Variant &AValue)
{
    m_cardId = AValue;
    reload();
}

void TWinCardConf::reload()
{
    Tree->clear();
    Card.reset();
    if (m_cardId.isEmptyOrNull())
        return;
    auto card = std::make_unique<TCard>();
    card->RaiseLoad = false;
    if (!card->LoadById(VarToIntNotNull(m_cardId)) || !card->RootCtrlTree)
        return;
    // A control without a caption of its own shows its field's.
    std::function<void(QTreeWidgetItem *, const TCtrlTree *)> add = [&](QTreeWidgetItem *AParent,
                                                                        const TCtrlTree *ANode) {
        auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(Tree);
        const TFld *f = ANode->Fld();
        item->setText(0, !ANode->Capt().isEmpty() ? ANode->Capt() : f ? f->Capt() : QString());
        item->setText(1, DB->CtrlTreeTypeToCapt(ANode->CtrlTreeType()));
        item->setText(2, f ? f->Field() : QString());
        for (const auto &c : ANode->CtrlTreeList)
            add(item, c.get());
    };
    for (const auto &c : card->RootCtrlTree->CtrlTreeList)
        add(nullptr, c.get());
    Tree->expandAll();
    Card = std::move(card);
}
