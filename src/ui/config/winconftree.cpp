/*
 * Builds a panel holding a read-only tree on a parent window and, on request, a tool bar whose
 * save button Ctrl+S in the tree also triggers. The panel belongs to the parent window and may be
 * destroyed with it before this object, so the destructor deletes it through a guarded pointer
 * only if it still exists.
 */
#include "winconftree.h"

#include "ui/widgets/keys.h"
#include "ui/widgets/winparts.h"

#include <QHeaderView>
#include <QKeyEvent>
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

void TWinConfTree::AddSaveButton(const QString &ATip, std::function<void()> ASave)
{
    WinToolBar = std::make_unique<TWinToolBar>(Panel, Panel);
    btSave = WinToolBar->AddBtn(TBtnType::Other, QStringLiteral("Сохранить"), ASave);
    btSave->Btn->setObjectName(QStringLiteral("btSave"));
    btSave->Btn->setToolTip(ATip + QStringLiteral(" (Ctrl+S)"));
    btSave->SetEnabled(false);
    // The key handler keeps its own copy of ASave, consumes only the Save key sequence and lets
    // every other key through.
    OnKeyPress(Tree, [ASave](QKeyEvent *AKey) {
        if (!AKey->matches(QKeySequence::Save))
            return false;
        ASave();
        return true;
    });
}

TWinConfTree::~TWinConfTree()
{
    WinToolBar.reset();
    // The panel may have gone with its parent window already.
    delete m_panelAlive.data();
    Tree = nullptr;
    Panel = nullptr;
}
