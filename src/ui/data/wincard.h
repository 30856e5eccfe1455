#pragma once

#include "db/refcodes.h"
#include "db/variant.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDialog;
class QLabel;
class QLineEdit;
class QSplitter;
class QToolButton;
class QWidget;
class TAtr;
class TAtrItem;
class TCard;
class TCtrlTree;
class TFld;
class TObj;
class TObjLink;
class TWinBotBtns;
class TWinDetBook;
class TWinSelVal;

// The live control of one card layout node.
class TWinCtrlTree {
public:
    TWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);
    virtual ~TWinCtrlTree();
    TWinCtrlTree(const TWinCtrlTree &) = delete;
    TWinCtrlTree &operator=(const TWinCtrlTree &) = delete;

    Variant Value() const { return GetValue(); }
    void SetValueVar(const Variant &v) { SetValue(v); }
    QString Caption() const;
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool v);
    // Changed by the user, including text that is no value yet.
    bool Modified() const;
    void SetModified(bool v);
    void SetShowButton(bool v);
    void SetFocus();
    // The widget that takes the focus and the error boxes: the edit of an
    // edit, the date text (or its check) of a date, the check box itself.
    QWidget *FocusWidget() const;
    // Why the text of a number or date control is no value (a lone "-",
    // 31.02.2026); empty when it is one. The record keeps its last value
    // meanwhile, and saving refuses.
    QString TextError() const;

    // The bound item changed elsewhere: show its value.
    void AtrItemChange(TAtrItem *AAtrItem);
    // The user changed the control.
    void OnWinControlChange();

    virtual QString GetTblSId() const { return {}; }
    virtual Variant GetValue() const;
    virtual void SetValue(const Variant &v);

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
    // The control's value as shown, for telling whether SetValue changed it.
    QString shownState() const;
    void showValue(const Variant &v);
    void updateDateEnabled();
};

// The control of a link field: shows the referenced record's text and
// picks another record.
class TWinCtrlTreeObj : public TWinCtrlTree {
public:
    TWinCtrlTreeObj(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);

    Variant GetValue() const override;
    void SetValue(const Variant &v) override;
    virtual void SelectValue();
    virtual void PrepareFilter() {}

    Variant ObjRecId = Variant::null();
    TObj *Obj = nullptr;
    TWinSelVal *WinSelVal = nullptr;  // while the picker is open
};

// Binds a record's attribute set to the live controls of a card layout.
class TWinAtr {
public:
    TWinAtr(QWidget *AOwner, QWidget *AParent);
    virtual ~TWinAtr();
    TWinAtr(const TWinAtr &) = delete;
    TWinAtr &operator=(const TWinAtr &) = delete;

    void Init(TCard *ACard);
    TWinCtrlTree *CreateControls(TWinCtrlTree *AParentWinCtrlTree, TCtrlTree *ACtrlTree);
    int RecId() const;
    virtual void SetRecId(int AId);
    virtual void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId);
    virtual void Post();
    virtual TWinCtrlTree *CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);
    bool Modified() const;
    void RefreshArgFlieds();
    void ApplyReadOnly();
    // True when nothing of the record may be changed here: forced, or a
    // loaded record without the right to edit it.
    bool ReadOnly() const;
    // Refuses text in a control that is no value, at that control.
    void CheckControlTexts() const;

    TWinCtrlTree *GetWinCtrlTreeByCtrlTree(const TCtrlTree *ACtrlTree) const;
    TWinCtrlTree *GetWinCtrlTreeByCtrlTreeSId(const QString &ASId) const;
    TWinCtrlTree *GetWinCtrlTreeByFld(const TFld *AFld) const;
    TWinCtrlTree *GetWinCtrlTreeByField(const QString &AField) const;

    QWidget *Owner = nullptr;
    QWidget *Parent = nullptr;
    std::unique_ptr<TWinCtrlTree> RootWinCtrlTree;
    TCard *Card = nullptr;
    std::unique_ptr<TAtr> Atr;
    // Shows the record for reading only, whatever the rights.
    bool ForceReadOnly = false;

private:
    TWinCtrlTree *find(const std::function<bool(const TWinCtrlTree *)> &pred) const;
};

using TCardChange = std::function<void(int AId, bool ANew)>;

// The form of one record: controls from its card layout, detail tabs below,
// "ОК" / "Отмена" at the bottom; saving in one write transaction.
class TWinCard {
public:
    TWinCard(QWidget *AOwner, QWidget *AParentPosition, QWidget *AParent);
    virtual ~TWinCard();
    TWinCard(const TWinCard &) = delete;
    TWinCard &operator=(const TWinCard &) = delete;

    void InitById(int ACardId);
    void InitBySId(TObj *AObj, const QString &ACardSId);
    void InitByUser(TObj *AObj, int AUserId);
    int RecId() const;
    void SetRecId(int AId);
    virtual void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId);
    int ShowModalCard();
    void SetFormCapt(const QString &ACapt);
    // A card for reading only: its controls and its detail tabs change
    // nothing and "ОК" saves nothing (a card opened from a read-only tab).
    void SetReadOnly(bool v);
    // Nothing of the record may be changed here (forced, or no right to
    // edit it); its detail tabs are read-only too.
    bool ReadOnly() const;

    virtual void PostCard();
    virtual void CreateWinAtr();
    virtual void CreateWinDetBook();
    void CancelClick();

    QWidget *ParentPosition = nullptr;
    std::unique_ptr<TWinBotBtns> WinBotBtns;
    QSplitter *Sp = nullptr;
    QWidget *Owner = nullptr;
    QWidget *DetPanel = nullptr;
    Variant UserId;
    QDialog *Form = nullptr;
    QWidget *AtrPanel = nullptr;
    QWidget *Parent = nullptr;
    std::unique_ptr<TCard> Card;
    std::unique_ptr<TWinAtr> WinAtr;
    std::unique_ptr<TWinDetBook> WinDetBook;
    bool NoPost = false;
    TCardChange OnCardChange;

protected:
    // After a save: the record is no longer new, and the table is told.
    void CardPosted();

private:
    QPointer<QWidget> m_formAlive;
    void BuildForm();
    void NewDetail();
    void DetailChanged();
};

// Asks for one line of text through the stored card "EditStr"; true and the
// new text on OK, false and the text untouched otherwise.
bool InputStrByCard(const QString &ACapt, QString &AText, QWidget *AOwner, QWidget *AParentPosition);
