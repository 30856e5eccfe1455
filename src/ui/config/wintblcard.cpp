/*
 * Builds the card-layout list's cards: CreateCard opens the object's "Card" layout as a
 * TWinCardCard, whose attribute panel is a TWinAtrCard editing a TAtrCard record.
 */
#include "wintblcard.h"

#include "config/cardedit.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "ui/widgets/treegrid.h"

std::unique_ptr<TWinCard> TWinTblCard::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardCard>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("Card"));
    return card;
}

TWinAtrCard::TWinAtrCard(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrCard>();
}

void TWinCardCard::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrCard>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}
