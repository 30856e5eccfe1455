#pragma once

#include <QPointer>
#include <QStringList>

class QTreeWidget;
class QWidget;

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

private:
    QPointer<QWidget> m_panelAlive;
};
