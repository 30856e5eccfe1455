#pragma once

#include "db/refcodes.h"
#include "db/variant.h"

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;
class TAtrItem;
class TCtrlTree;

// The live control of one card layout node.
class TWinCtrlTree {
public:
    TWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);
    virtual ~TWinCtrlTree();
    TWinCtrlTree(const TWinCtrlTree &) = delete;
    TWinCtrlTree &operator=(const TWinCtrlTree &) = delete;

    Variant Value() const { return GetValue(); }
    void SetValueVar(const Variant &AValue) { SetValue(AValue); }
    QString Caption() const;
    // A new caption of a control without a field: the layout's and what
    // shows it (the label, tab, check box or button).
    void SetCaption(const QString &AValue);
    // Puts the control and its label where the layout now says.
    void Place();
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue);
    // Changed by the user, including text that is no value yet.
    bool Modified() const;
    void SetModified(bool AValue);
    void SetShowButton(bool AValue);
    void SetFocus();
    // The widget that takes the focus and the error boxes: the edit of an
    // edit, the date text (or its check) of a date, the check box itself.
    QWidget *FocusWidget() const;
    // Why the text of a number or date control is no value (a lone "-",
    // 31.02.2026); empty when it is one. The record keeps its last value
    // meanwhile, and saving refuses.
    QString TextError() const;
    // The value as the control shows it, for printing ("да"/"нет" for a
    // check box); null for controls without a value (labels, buttons, tabs).
    QString PrintText() const;
    bool HasValue() const;

    // The bound item changed elsewhere: show its value.
    void AtrItemChange(TAtrItem *AAtrItem);
    // The user changed the control.
    void OnWinControlChange();

    virtual QString GetTblSId() const { return {}; }
    virtual Variant GetValue() const;
    virtual void SetValue(const Variant &AValue);

    bool FReadOnly = false;
    bool FModified = false;
    TCtrlTree *CtrlTree = nullptr;
    QWidget *WinControl = nullptr;
    QLabel *LabelControl = nullptr;
    QLineEdit *Edit = nullptr;        // the edit of edit-type controls
    QToolButton *Button = nullptr;    // the button of edits with a button
    QCheckBox *DateCheck = nullptr;   // date controls: set or not set
    QLineEdit *DateText = nullptr;    // date controls: the date as dd.mm.yyyy
    QToolButton *DatePick = nullptr;  // date controls: the calendar
    TWinCtrlTree *ParentWinCtrlTree = nullptr;
    std::function<void(TWinCtrlTree *)> OnChange;
    TAtrItem *AtrItem = nullptr;
    std::vector<std::unique_ptr<TWinCtrlTree>> Children;

protected:
    TCtrlType m_type = ctNone;
    // Set while the control shows a value given to it: its own change
    // events then do not write back into the item.
    bool m_settingValue = false;

private:
    // Makes and wires the widgets of each control type (in the .cpp).
    struct TFactory;

    // The control's value as shown, for telling whether SetValue changed it.
    QString shownState() const;
    void showValue(const Variant &AValue);
    void updateDateEnabled();
};
