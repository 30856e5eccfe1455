#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/wintbl.h"

#include <functional>

class TObj;
class TObjLink;
class TWinCardChildDep;

// The configurator's table of the links in which one object is the parent
// (the parent id is that object). A link is added by choosing its child
// object: the link field, its column, the foreign key and, when asked, the
// delete trigger come with it; deleting a link drops its field.
class TWinTblDepChildObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    // The object whose child links are listed (from the parent id).
    TObj *ParentObj = nullptr;
    // The link of the focused row; null when none.
    TObjLink *CurrentObjLink = nullptr;
    // The card open for adding or editing; null otherwise.
    TWinCardChildDep *ActiveCard = nullptr;
    // Run before a change that frees catalogue items.
    std::function<void()> OnBeforeStructureChange;

    void SetParentId(const Variant &AValue) override;
    void FocusChanged() override;
    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
    bool ConfirmDelete() override;
    void DeleteRecord() override;
    void AfterDelete() override;
    bool DeleteChangesStructure() const override { return true; }
};

// The configurator's table of the links in which one object is the child:
// those whose link field is one of its fields. The parent id is that
// object, not a field.
class TWinTblDepParentObj : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    void AfterInit() override;
};

// The link card's controls: the child object is picked among the objects;
// a saved link keeps its child, column, rule and field values.
class TWinAtrDep : public TWinAtr {
public:
    TWinAtrDep(QWidget *AOwner, QWidget *AParent);

    void SetRecId(int AId) override;
    TWinCtrlTree *CreateWinCtrlTree(QWidget *AOwner, QWidget *AParent, TCtrlTree *ACtrlTree) override;

private:
    std::vector<TWinCtrlTree *> m_fixedWhenSaved;
};

// Saving a link card: the link and, for a new one, its field and schema in
// one transaction, then the catalogue in memory.
class TWinCardChildDep : public TWinCard {
public:
    using TWinCard::TWinCard;
    ~TWinCardChildDep() override;

    void PostCard() override;
    void CreateWinAtr() override;
    void CreateWinDetBook() override {}

    std::function<void()> OnClosed;
    TObjLink *SavedLink = nullptr;
};
