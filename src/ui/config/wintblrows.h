#pragma once

// The configurator's lists of an object's table layouts, card layouts and
// detail books. A row is added and changed through its card (its caption,
// identifier and flags), bound to the record class that saves it: a new
// layout gets its root in the same transaction. What a row holds (columns,
// controls, links) is edited beside the list, not under the card.

#include "config/cardedit.h"
#include "config/detbookedit.h"
#include "config/tbledit.h"
#include "layout/tbl.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/treegrid.h"

// Binds a row's card to a record of class AtrT.
template <class AtrT> class TWinAtrOf : public TWinAtr {
public:
    TWinAtrOf(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent) { Atr = std::make_unique<AtrT>(); }
};

// The card of one row, without detail tabs.
template <class AtrT> class TWinCardOf : public TWinCard {
public:
    using TWinCard::TWinCard;

    void CreateWinAtr() override
    {
        WinAtr = std::make_unique<TWinAtrOf<AtrT>>(Form, AtrPanel);
        WinAtr->Init(Card.get());
    }
    void CreateWinDetBook() override {}
};

// The list; its rows open the card layout ACardSId of its object.
template <class AtrT> class TWinTblOf : public TWinTbl {
public:
    TWinTblOf(QWidget *AOwner, QWidget *AParent, const QString &ACardSId)
        : TWinTbl(AOwner, AParent), m_cardSId(ACardSId)
    {}

    std::unique_ptr<TWinCard> CreateCard(bool) override
    {
        auto card = std::make_unique<TWinCardOf<AtrT>>(Owner, vt, nullptr);
        card->InitBySId(Tbl->GetObj(), m_cardSId);
        return card;
    }

private:
    QString m_cardSId;
};

using TWinTblTbl = TWinTblOf<TAtrTbl>;
using TWinCardTbl = TWinCardOf<TAtrTbl>;
using TWinAtrTbl = TWinAtrOf<TAtrTbl>;
using TWinTblCard = TWinTblOf<TAtrCard>;
using TWinCardCard = TWinCardOf<TAtrCard>;
using TWinAtrCard = TWinAtrOf<TAtrCard>;
using TWinTblDetBook = TWinTblOf<TAtrDetBook>;
using TWinCardDetBook = TWinCardOf<TAtrDetBook>;
using TWinAtrDetBook = TWinAtrOf<TAtrDetBook>;
