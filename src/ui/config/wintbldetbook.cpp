/*
 * Builds the detail-book list's cards: CreateCard opens the object's "DetBook" layout as a
 * TWinCardDetBook, whose attribute panel is a TWinAtrDetBook editing a TAtrDetBook record.
 */
#include "wintbldetbook.h"

#include "config/detbookedit.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "ui/widgets/treegrid.h"

std::unique_ptr<TWinCard> TWinTblDetBook::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardDetBook>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("DetBook"));
    return card;
}

TWinAtrDetBook::TWinAtrDetBook(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrDetBook>();
}

void TWinCardDetBook::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrDetBook>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}
