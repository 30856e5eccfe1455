#include "catalogue/objlist.h"
#include "dealtest.h"
#include "record/atr.h"
#include "support/failinject.h"
#include "ui/data/deal.h"
#include "ui/data/winatr.h"
#include "ui/data/wincard.h"
#include "ui/data/winctrltree.h"
#include "ui/widgets/treegrid.h"

#include <gtest/gtest.h>

#include <QDate>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Saves of cards, payments and shipments with each statement failing in
// turn: the database stays as it was, the card's memory follows it, and the
// retry writes once.

namespace {

class CardSaveFailTest : public DealTest {
protected:
    std::unique_ptr<TWinCard> dealCard()
    {
        auto c = std::make_unique<TWinCard>(host.get(), host.get(), nullptr);
        c->InitByUser(db->ObjList->GetObjByTable("DEAL"), db->CurrentUserId);
        return c;
    }
    // A value entered in the field's control, as the user does.
    static void set(TWinCard &card, const char *field, const Variant &v)
    {
        TWinCtrlTree *c = card.WinAtr->GetWinCtrlTreeByField(field);
        ASSERT_NE(c, nullptr) << field;
        c->SetValue(v);
        ASSERT_FALSE(card.WinAtr->Atr->GetByField(field)->Value().isEmptyOrNull()) << field;
    }
    // Everything the saves below may touch.
    QStringList dealState()
    {
        return Rows("select DEAL_ID, DEAL_NUM, DEAL_SUM from DEAL order by DEAL_ID")
               + Rows("select DEALPROD_ID, DEALPROD_PAID, DEALPROD_SHPD from DEALPROD order by DEALPROD_ID")
               + Rows("select * from DEALPAYM order by 1") + Rows("select * from PRODPAYM order by 1")
               + Rows("select * from DEALSHIP order by 1") + Rows("select * from PRODSHIP order by 1");
    }
    Variant generator(const QString &name) { return Scalar("select gen_id(" + name + ", 0) from RDB$DATABASE"); }

    // Saves the new record of CARD through a failure at each of its
    // statements. After each failure the database is as before and the card
    // is still new, without a key, holding the values typed. The plain run
    // then inserts the record once, under a key drawn after the failures.
    void postNewThroughFailures(TWinCard &card, int expectedStatements)
    {
        TAtr &atr = *card.WinAtr->Atr;
        TAtrItem *key = atr.GetByFld(atr.Obj()->PKFld);
        const QString gen = atr.Obj()->PKFld->Field();
        ASSERT_TRUE(atr.New);
        ASSERT_TRUE(key->Value().isEmptyOrNull());
        const QStringList before = dealState();
        std::vector<Variant> typed;
        for (const auto &i : atr)
            typed.push_back(i->Value());
        const int recIdBefore = atr.RecId();
        Variant lastDrawn;
        const int statements = FailEachStatement(
            *db->ibtrc, [&] { card.PostCard(); },
            [&](int n) {
                SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
                EXPECT_EQ(dealState(), before);
                EXPECT_TRUE(atr.New);
                EXPECT_TRUE(key->Value().isEmptyOrNull()) << "kept the key of the rolled-back insert";
                EXPECT_EQ(atr.RecId(), recIdBefore);
                for (int i = 0; i < atr.Count(); ++i)
                    EXPECT_EQ(atr[i]->Value(), typed[size_t(i)]) << atr[i]->Fld->Field().toStdString();
                lastDrawn = generator(gen);
            });
        EXPECT_EQ(statements, expectedStatements);
        EXPECT_FALSE(atr.New);
        EXPECT_FALSE(atr.Modified());
        EXPECT_EQ(key->Value(), Variant(atr.RecId()));
        EXPECT_GT(atr.RecId(), lastDrawn.toInt());
        EXPECT_EQ(
            Scalar(QStringLiteral("select count(*) from %1 where %2 = :I").arg(atr.Obj()->Table(), gen), {atr.RecId()}),
            Variant(1));
        EXPECT_TRUE(errors.isEmpty());
    }
};

TEST_F(CardSaveFailTest, NewDeal)
{
    auto card = dealCard();
    card->InitDefaultValues(nullptr, Variant::null());
    set(*card, "DEAL_NUM", "T-10");
    set(*card, "DEAL_DATE", QDate(2025, 3, 1));
    set(*card, "CLIENT_ID", Scalar("select min(CLIENT_ID) from CLIENT"));
    set(*card, "CURR_ID", Scalar("select min(CURR_ID) from CURR"));
    postNewThroughFailures(*card, 1);
    EXPECT_EQ(Scalar("select DEAL_NUM from DEAL where DEAL_ID = :I", {card->RecId()}), Variant("T-10"));
}

// A failed save ends its transaction before it puts the card's memory back:
// when putting it back fails (a control refusing the old value), no
// transaction stays open and the database holds nothing of the save.
TEST_F(CardSaveFailTest, RollbackComesBeforeRestoringTheCard)
{
    auto card = dealCard();
    card->InitDefaultValues(nullptr, Variant::null());
    set(*card, "DEAL_NUM", "T-12");
    set(*card, "DEAL_DATE", QDate(2025, 3, 1));
    set(*card, "CLIENT_ID", Scalar("select min(CLIENT_ID) from CLIENT"));
    set(*card, "CURR_ID", Scalar("select min(CURR_ID) from CURR"));
    const QStringList before = dealState();
    TAtr &atr = *card->WinAtr->Atr;
    // Shown the key going back to none, the control refuses.
    atr.GetByFld(atr.Obj()->PKFld)->OnChangeForWinCtrlTree = [](TAtrItem *i) {
        if (i->Value().isEmptyOrNull())
            RaiseExceptionPos("Элемент не принял значение.");
    };
    db->ibtrc->SetFailAtStatement(1);
    const QString error = errorText([&] { card->PostCard(); });
    const bool fired = db->ibtrc->FailFired();
    db->ibtrc->SetFailAtStatement(0);
    ASSERT_TRUE(fired);
    EXPECT_TRUE(error.startsWith("Элемент не принял значение.")) << error.toStdString();
    EXPECT_FALSE(db->ibtrc->InTransaction()) << "restoring the card left the transaction open";
    EXPECT_EQ(dealState(), before);
}

TEST_F(CardSaveFailTest, ChangedDeal)
{
    auto card = dealCard();
    card->SetRecId(deal);
    set(*card, "DEAL_NUM", "T-11");
    const QStringList before = dealState();
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { card->PostCard(); },
        [&](int) {
            EXPECT_EQ(dealState(), before);
            EXPECT_FALSE(card->WinAtr->Atr->New);
            EXPECT_EQ(card->RecId(), deal);
            EXPECT_TRUE(card->WinAtr->Atr->GetByField("DEAL_NUM")->Modified);
            EXPECT_EQ(card->WinAtr->Atr->GetByField("DEAL_NUM")->Value(), Variant("T-11"));
        });
    EXPECT_EQ(statements, 1);
    EXPECT_FALSE(card->WinAtr->Atr->Modified());
    EXPECT_EQ(Scalar("select DEAL_NUM from DEAL where DEAL_ID = :I", {deal}), Variant("T-11"));
}

TEST_F(CardSaveFailTest, Payment)
{
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    set(*card, "DEALPAYM_SUM", 100);
    set(*card, "DEALPAYM_DATE", QDate(2025, 2, 2));
    postNewThroughFailures(*card, 5);  // what each product has paid read again, the payment and a row each
    // The products stay checked for the retry, and the sums follow the rows.
    EXPECT_EQ(pay->Products()->vt->Model()->CheckState(0), Qt::Checked);
    EXPECT_EQ(Rows("select DEALPROD_ID, PRODPAYM_SUM from PRODPAYM where DEALPAYM_ID = :P order by 1", {card->RecId()}),
              (QStringList{QStringLiteral("%1|33.33").arg(p1), QStringLiteral("%1|66.67").arg(p2)}));
    EXPECT_EQ(Rows("select DEALPROD_PAID from DEALPROD where DEAL_ID = :D order by DEALPROD_ID", {deal}),
              (QStringList{"33.33", "66.67"}));
}

TEST_F(CardSaveFailTest, Shipment)
{
    auto card = newCard("DealShip");
    ASSERT_NE(dynamic_cast<TWinCardShip *>(card.get()), nullptr);
    set(*card, "DEALSHIP_DATE", QDate(2025, 2, 3));
    postNewThroughFailures(*card, 5);  // what each product has shipped read again, the shipment and a row each
    EXPECT_EQ(Rows("select DEALPROD_ID, PRODSHIP_CNT from PRODSHIP where DEALSHIP_ID = :S order by 1", {card->RecId()}),
              (QStringList{QStringLiteral("%1|6").arg(p1), QStringLiteral("%1|20").arg(p2)}));
    EXPECT_EQ(Rows("select DEALPROD_SHPD from DEALPROD where DEAL_ID = :D order by DEALPROD_ID", {deal}),
              (QStringList{"10", "20"}));
}

}  // namespace
