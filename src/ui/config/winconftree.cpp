#include "winconftree.h"

#include <QHeaderView>
#include <QLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

TWinConfTree::TWinConfTree(QWidget *AParent, const QString &AName, const QStringList &AHeaders)
{
    Panel = new QWidget(AParent);
    m_panelAlive = Panel;
    auto *lay = new QVBoxLayout(Panel);
    lay->setContentsMargins(0, 0, 0, 0);
    if (AParent && AParent->layout())
        AParent->layout()->addWidget(Panel);
    Tree = new QTreeWidget(Panel);
    Tree->setObjectName(AName);
    Tree->setHeaderLabels(AHeaders);
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->header()->setDefaultSectionSize(180);
    lay->addWidget(Tree);
}

TWinConfTree::~TWinConfTree()
{
    // The panel may have gone with its parent window already.
    delete m_panelAlive.data();
    Tree = nullptr;
    Panel = nullptr;
}
