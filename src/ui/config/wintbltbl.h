#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/wintbl.h"

// The configurator's list of the table layouts of one object or of one
// link. A layout is added and changed through its card; a new one gets its
// root column, and its columns are then ticked in the column editor.
class TWinTblTbl : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
};

// Binds the layout card to a TAtrTbl.
class TWinAtrTbl : public TWinAtr {
public:
    TWinAtrTbl(QWidget *AOwner, QWidget *AParent);
};

// The card of one layout row: its caption, identifier and flags.
class TWinCardTbl : public TWinCard {
public:
    using TWinCard::TWinCard;

    void CreateWinAtr() override;
    // The columns are edited in the column editor, not under the card.
    void CreateWinDetBook() override {}
};
