#pragma once

#include "catalogue/objlist.h"
#include "ui/data/deal.h"
#include "uisessiontest.h"

#include <memory>
#include <vector>

// A deal T-9 with two products: p1 owes 50 with 10 to ship and 4 shipped,
// p2 owes 100 with 20 to ship. Cards of its detail links open from their
// tables, as from the deal card's tabs.
class DealTest : public UiSessionTest {
protected:
    void SetUp() override
    {
        UiSessionTest::SetUp();
        deal = AddTestDeal();
        p1 = addProduct(10, 5, 4);
        p2 = addProduct(20, 5, 0);
    }
    void FreeWindows() override { tables.clear(); }
    int addProduct(double cnt, double price, double shipped) { return AddDealProduct(deal, cnt, price, shipped); }
    TObjLink *link(const char *sid) { return db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId(sid); }
    // A new card of the deal's detail link SID, opened from its table.
    std::unique_ptr<TWinCard> newCard(const char *sid)
    {
        auto t = CreateWinTblByLink(host.get(), host.get(), link(sid));
        t->InitByUser(nullptr, link(sid), db->CurrentUserId, true);
        t->SetParentId(deal);
        auto card = t->CreateCard(true);
        card->InitDefaultValues(link(sid), deal);
        tables.push_back(std::move(t));
        return card;
    }

    std::vector<std::unique_ptr<TWinTbl>> tables;
    int deal = 0, p1 = 0, p2 = 0;
};
