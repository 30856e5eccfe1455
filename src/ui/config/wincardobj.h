#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"

#include <functional>

class TObj;
class TWinCtrlTreeObjTempl;

// The card of a catalogue object: its record with the table name and the
// hierarchy rule.
class TWinAtrObj : public TWinAtr {
public:
    TWinAtrObj(QWidget *AOwner, QWidget *AParent);

    void SetRecId(int AId) override;
    void InitDefaultValues(TObjLink *AObjLink, const Variant &AParentId) override;
    TWinCtrlTree *CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree) override;

    // Only a reference book can be hierarchical, and not the user table;
    // a saved object keeps its table name. The template control learns
    // the object it edits; a new object gets its template text on its
    // first save, so that text is typed only from the second.
    void ApplyRules();

    TWinCtrlTree *WCTRef = nullptr;
    TWinCtrlTree *WCTHasTree = nullptr;
    TWinCtrlTree *WCTTable = nullptr;
    TWinCtrlTreeObjTempl *WCTTempl = nullptr;
};

// Saving an object card: the object's rows and schema in one transaction,
// then the catalogue in memory, then the root of a new hierarchy.
class TWinCardObj : public TWinCard {
public:
    using TWinCard::TWinCard;
    ~TWinCardObj() override;

    void PostCard() override;
    void CreateWinAtr() override;
    // The object's fields, links and layouts are edited in the
    // configurator's own panes, never as detail tabs of this card.
    void CreateWinDetBook() override {}

    // Run when the card goes.
    std::function<void()> OnClosed;
    // Run before a save that frees catalogue objects or fields (a
    // hierarchy switched off).
    std::function<void()> OnBeforeStructureChange;

    // After a save the object is this one.
    TObj *SavedObj = nullptr;
};
