#pragma once

#include "catalogue/fldlist.h"

#include <QPointer>

#include <memory>

class QDialog;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFld;
class TObj;
class TWinBotBtns;

// The fields of an object as a tree: a link field opens into the fields of
// the object it refers to. A link field already met on the way to a node is
// shown with "*" and does not open again. Branches are filled when they
// are first opened, so a catalogue with many links costs only what is
// looked at.
class TWinTreeObj {
public:
    TWinTreeObj(QWidget *AOwner, QWidget *AParent);
    ~TWinTreeObj();
    TWinTreeObj(const TWinTreeObj &) = delete;
    TWinTreeObj &operator=(const TWinTreeObj &) = delete;

    // Shows the fields of AObj (none for null).
    void Init(TObj *AObj);

    QTreeWidget *vt = nullptr;
    // The focused node's field, null when none; the link fields leading to
    // its object from the root object, root first.
    TFld *Fld = nullptr;
    TFldList Path{false};

    // The node of the field with column AField: of the root object, or of
    // the object reached through the node AParent (its branch filled).
    QTreeWidgetItem *Item(const QString &AField, QTreeWidgetItem *AParent = nullptr);

private:
    void addFields(QTreeWidgetItem *AParent, const TObj *AObj);
    void fill(QTreeWidgetItem *AItem);
    void focusChanged(QTreeWidgetItem *AItem);

    QPointer<QTreeWidget> m_alive;
};

// The modal field picker: the field tree of an object in a small dialog;
// OK needs a focused field. Double-click or Enter on a field chooses it.
class TWinSelFld {
public:
    TWinSelFld(QWidget *AOwner, QWidget *AParentPosition);
    ~TWinSelFld();
    TWinSelFld(const TWinSelFld &) = delete;
    TWinSelFld &operator=(const TWinSelFld &) = delete;

    void Init(TObj *AObj);
    // True on OK; Fld and Path then hold the choice. Path is the tree's own
    // list: copy it before the picker goes.
    bool Execute();

    QDialog *Form = nullptr;
    std::unique_ptr<TWinTreeObj> WinTreeObj;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    TFld *Fld = nullptr;
    const TFldList *Path = nullptr;

private:
    QWidget *m_parentPosition = nullptr;
    QPointer<QDialog> m_formAlive;
};
