#pragma once

#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/wintbl.h"

// The configurator's list of the detail books of one object. A book is
// added and changed through its card; its links are ticked in the check
// list beside it.
class TWinTblDetBook : public TWinTbl {
public:
    using TWinTbl::TWinTbl;

    std::unique_ptr<TWinCard> CreateCard(bool ANew) override;
};

// Binds the book card to a TAtrDetBook.
class TWinAtrDetBook : public TWinAtr {
public:
    TWinAtrDetBook(QWidget *AOwner, QWidget *AParent);
};

// The card of one book row: its caption, identifier and flags.
class TWinCardDetBook : public TWinCard {
public:
    using TWinCard::TWinCard;

    void CreateWinAtr() override;
    // The links are ticked in the check list, not under the card.
    void CreateWinDetBook() override {}
};
