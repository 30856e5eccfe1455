#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"

#include "ui/data/winctrltreeobj.h"
#include <functional>

class TFld;
class TObj;

// Picks the link a sum field sums over: a child link of the field's object.
class TWinCtrlTreeDepChild : public TWinCtrlTreeObj {
public:
    using TWinCtrlTreeObj::TWinCtrlTreeObj;
    QString GetTblSId() const override { return QStringLiteral("AgrLink"); }
    void PrepareFilter() override;

    Variant ObjId = Variant::null();  // the field's object
};

// Picks the field a sum field sums: a field of the link's child object of
// the same type.
class TWinCtrlTreeSumFld : public TWinCtrlTreeObj {
public:
    using TWinCtrlTreeObj::TWinCtrlTreeObj;
    QString GetTblSId() const override { return QStringLiteral("AgrFld"); }
    void PrepareFilter() override;

    Variant ObjId = Variant::null();      // the link's child object
    Variant FldTypeId = Variant::null();  // the edited field's type
};

// The card of a catalogue field: its controls follow the type, the link
// and the sum chosen.
class TWinAtrFld : public TWinAtr {
public:
    TWinAtrFld(QWidget *AOwner, QWidget *AParent);

    void SetRecId(int AId) override;
    void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    TWinCtrlTree *CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree) override;

    // Every control's read-only state from the values now in the record.
    void ApplyRules();

    TWinCtrlTreeObj *WinCtrlTreeObj = nullptr;  // OBJ_ID_V
    TWinCtrlTree *WinCtrlTreeFldType = nullptr;
    TWinCtrlTreeObj *WinCtrlTreeFKRule = nullptr;
    TWinCtrlTree *WinCtrlTreeFldSize = nullptr;
    TWinCtrlTreeDepChild *WinCtrlTreeAgrLink = nullptr;
    TWinCtrlTreeSumFld *WinCtrlTreeAgrField = nullptr;
    TWinCtrlTree *WinCtrlTreeFormula = nullptr;
    TObj *FCurrentObj = nullptr;

private:
    void setCurrentObj(TObj *AObj);
    // Controls a saved field keeps as they are.
    std::vector<TWinCtrlTree *> m_fixedWhenSaved;
    TWinCtrlTree *m_acc = nullptr;
};

// Saving a field card: the field's rows and schema in one transaction,
// then the catalogue in memory, then the sums of a sum field.
class TWinCardFld : public TWinCard {
public:
    using TWinCard::TWinCard;
    ~TWinCardFld() override;

    void PostCard() override;
    void CreateWinAtr() override;
    void CreateWinDetBook() override {}

    // Run when the card goes.
    std::function<void()> OnClosed;

    TFld *SavedFld = nullptr;
};
