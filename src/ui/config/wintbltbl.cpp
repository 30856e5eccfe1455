/*
 * Builds the table-layout list's cards: CreateCard opens the object's "Tbl" layout as a
 * TWinCardTbl, whose attribute panel is a TWinAtrTbl editing a TAtrTbl record.
 */
#include "wintbltbl.h"

#include "config/tbledit.h"
#include "layout/card.h"
#include "layout/tbl.h"
#include "ui/widgets/treegrid.h"

std::unique_ptr<TWinCard> TWinTblTbl::CreateCard(bool)
{
    auto card = std::make_unique<TWinCardTbl>(Owner, vt, nullptr);
    card->InitBySId(Tbl->GetObj(), QStringLiteral("Tbl"));
    return card;
}

TWinAtrTbl::TWinAtrTbl(QWidget *AOwner, QWidget *AParent) : TWinAtr(AOwner, AParent)
{
    Atr = std::make_unique<TAtrTbl>();
}

void TWinCardTbl::CreateWinAtr()
{
    WinAtr = std::make_unique<TWinAtrTbl>(Form, AtrPanel);
    WinAtr->Init(Card.get());
}
