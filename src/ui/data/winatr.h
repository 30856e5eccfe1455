#pragma once

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TAtr;
class TCard;
class TCtrlTree;
class TFld;
class TObjLink;
class TWinCtrlTree;
class Variant;

// Binds a record's attribute set to the live controls of a card layout.
class TWinAtr {
public:
    TWinAtr(QWidget *AOwner, QWidget *AParent);
    virtual ~TWinAtr();
    TWinAtr(const TWinAtr &) = delete;
    TWinAtr &operator=(const TWinAtr &) = delete;

    void Init(TCard *ACard);
    TWinCtrlTree *CreateControls(TWinCtrlTree *AParentWinCtrlTree, TCtrlTree *ACtrlTree);
    // Frees a control with its label and the controls on it, unbinding
    // their items; the layout node is the caller's.
    void DeleteWinCtrlTree(TWinCtrlTree *AWinCtrlTree);
    int RecId() const;
    virtual void SetRecId(int AId);
    virtual void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId);
    virtual void Post();
    virtual TWinCtrlTree *CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree);
    bool Modified() const;
    void RefreshArgFields();
    void ApplyReadOnly();
    // True when nothing of the record may be changed here: forced, or a
    // loaded record without the right to edit it.
    bool ReadOnly() const;
    // Refuses text in a control that is no value, at that control.
    void CheckControlTexts() const;
    // A card with a column of labels beside a column of controls (as cards
    // are generated) gets a label column as wide as its longest label in
    // the labels' font: the controls from that column rightwards move
    // right together. The layout itself is left as stored.
    void FitLabelColumn();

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
    TWinCtrlTree *find(const std::function<bool(const TWinCtrlTree *)> &APred) const;
};
