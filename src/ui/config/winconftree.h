#pragma once

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QTreeWidget;
class QWidget;
class TWinToolBar;
class TWinToolBtn;

// A read-only tree of the configurator (a layout's columns, a card's
// controls, a detail book's links) on a panel of its own.
class TWinConfTree {
public:
    TWinConfTree(QWidget *AParent, const QString &AName, const QStringList &AHeaders);
    virtual ~TWinConfTree();
    TWinConfTree(const TWinConfTree &) = delete;
    TWinConfTree &operator=(const TWinConfTree &) = delete;

    QWidget *Panel = nullptr;
    QTreeWidget *Tree = nullptr;
    // The editors' tool bar with "Сохранить" (also Ctrl+S in the tree).
    std::unique_ptr<TWinToolBar> WinToolBar;
    TWinToolBtn *btSave = nullptr;

protected:
    // Puts "Сохранить" over the tree, running ASave, with ATip (which names
    // what is written) as its tool tip; disabled until the editor says.
    void AddSaveButton(const QString &ATip, std::function<void()> ASave);

private:
    QPointer<QWidget> m_panelAlive;
};
