#pragma once

#include "catalogue/formula.h"
#include "ui/data/winctrltreeobj.h"

#include <QPointer>

#include <memory>

class QDialog;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TFld;
class TObj;
class TWinBotBtns;

// The modal editor of a calculated field's formula: the tree of functions,
// fields and constants, built from a popup menu ("Добавить", "Удалить";
// also Insert, Delete and the menu key). OK checks the shape and that the
// field is not computed from itself, then numbers the nodes. The editor
// works on its own copy.
class TWinFormula {
public:
    TWinFormula(QWidget *AOwner, const QString &ACapt, QWidget *AParentPosition);
    ~TWinFormula();
    TWinFormula(const TWinFormula &) = delete;
    TWinFormula &operator=(const TWinFormula &) = delete;

    // Fills the tree from Formula and shows the dialog; true on OK.
    bool Execute();

    // The popup menu for the focused node, as it would open now.
    QMenu *BuildMenu();
    // The three ways of adding under the focused node (or as the root).
    void AddFunc();
    void AddFld();
    void AddValue();
    void DeleteFocused();

    QDialog *Form = nullptr;
    QTreeWidget *vt = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    QMenu *PM = nullptr;
    TFormulaTree *FocusedFormulaTree = nullptr;
    bool Modified = false;
    // The object whose fields may be used; the field the formula is for
    // (null for a field not saved yet: nothing can read it yet).
    TObj *Obj = nullptr;
    const TFld *Fld = nullptr;
    TFormula Formula;

private:
    QTreeWidgetItem *addItem(QTreeWidgetItem *AParent, TFormulaTree *ANode);
    void addNode(std::unique_ptr<TFormulaTree> ANode);
    void showText(QTreeWidgetItem *AItem);
    void okClick();
    void cancelClick();
    QTreeWidgetItem *itemOf(const TFormulaTree *ANode) const;

    QWidget *m_parentPosition = nullptr;
    QPointer<QDialog> m_formAlive;
};

// The formula of a field in its card: the formula's text, read-only, and
// the button (or F2) that opens the editor.
class TWinCtrlTreeFormula : public TWinCtrlTreeObj {
public:
    TWinCtrlTreeFormula(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);

    Variant GetValue() const override;
    void SetValue(const Variant &AValue) override;
    void SelectValue() override;

    // The saved field the formula is for, null for a new one.
    const TFld *Fld = nullptr;
    TWinFormula *WinFormula = nullptr;  // while the editor is open
};
