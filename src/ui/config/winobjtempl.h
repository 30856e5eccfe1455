#pragma once

// The value template of an object in its card: the text with its "%s"
// places, and the editor of the fields that fill them.

#include "catalogue/formula.h"
#include "ui/data/winctrltreeobj.h"

#include <QPointer>
#include <QString>

#include <memory>

class QDialog;
class QTreeWidget;
class QWidget;
class TObj;
class TWinBotBtns;
class TWinToolBar;
class TWinToolBtn;

// The modal editor of a template's fields: one node per field, in the
// order in which they fill the "%s" places. It edits its own copy of the
// list; the caller takes it back after OK.
class TWinObjTempl {
public:
    TWinObjTempl(QWidget *AOwner, QWidget *AParentPosition, const QString &ACapt);
    ~TWinObjTempl();
    TWinObjTempl(const TWinObjTempl &) = delete;
    TWinObjTempl &operator=(const TWinObjTempl &) = delete;

    // Shows the list and runs the dialog; true on OK.
    bool Execute();

    // "Добавить": a field of Obj, or of an object reached through its
    // links, chosen in the field picker, appended as the last node.
    void AddFld();
    // "Удалить": the focused node's field, after the question.
    void DelFld();
    // "Выше" / "Ниже": the focused field one place up (-1) or down (+1).
    void MoveFld(int ADelta);

    // The node text: each link field of the path, then the field, joined
    // with ">".
    static QString NodeText(const TObjValue &AValue);

    // The object whose fields the template shows.
    TObj *Obj = nullptr;
    TTemplFldList TemplFldList;

    QDialog *Form = nullptr;
    std::unique_ptr<TWinToolBar> WinToolBar;
    QTreeWidget *vt = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;

private:
    void fill();
    void updateButtons();

    QWidget *m_parentPosition = nullptr;
    TWinToolBtn *m_del = nullptr;
    TWinToolBtn *m_up = nullptr;
    TWinToolBtn *m_down = nullptr;
    QPointer<QDialog> m_formAlive;
};

// The template text of an object card, typed in, with the button that
// opens the editor of its fields. Obj is the object the card edits: null
// while it is new, when there are no fields to choose from yet.
class TWinCtrlTreeObjTempl : public TWinCtrlTreeObj {
public:
    TWinCtrlTreeObjTempl(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);

    Variant GetValue() const override;
    void SetValue(const Variant &AValue) override;
    // Opens the field editor on the record's field list; OK puts the list
    // back and marks it for writing, changed or not.
    void SelectValue() override;
};
