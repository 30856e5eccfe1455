#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/wintbl.h"

// The configurator's list of the card layouts of one object. A layout is
// added and changed through its card; a new one gets its root control, and
// its controls are then placed in the designer below.
class TWinTblCard : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
};

// Binds the layout card to a TAtrCard.
class TWinAtrCard : public TWinAtr {
public:
    TWinAtrCard(QWidget *AOwner, QWidget *AParent);
};

// The card of one layout row: its caption, identifier and flags.
class TWinCardCard : public TWinCard {
public:
    using TWinCard::TWinCard;

    void CreateWinAtr() override;
    // The controls are placed in the designer, not under the card.
    void CreateWinDetBook() override {}
};
