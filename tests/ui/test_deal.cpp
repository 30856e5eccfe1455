#include "catalogue/objlist.h"
#include "dealtest.h"
#include "record/atr.h"
#include "ui/data/deal.h"
#include "ui/data/winatr.h"
#include "ui/data/winctrltree.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

namespace {

TEST_F(DealTest, PaymentIsSpreadOverTheCheckedProducts)
{
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    TWinTblProd *t = pay->Products();
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(t->vt->Model()->CheckState(0), Qt::Checked);  // both still owe
    EXPECT_EQ(t->vt->Model()->CheckState(1), Qt::Checked);
    EXPECT_FALSE(t->WinToolBar->GetByBtnType(TBtnType::Add)->Visible());

    TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Не указана сумма платежа.");
    sum->SetValue(Variant(0));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Сумма платежа не может быть равна нулю.");
    sum->SetValue(Variant(100));
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));

    pay->PostCard();
    EXPECT_EQ(Scalar("select PRODPAYM_SUM from PRODPAYM where DEALPROD_ID = :P", {p1}), Variant(33.33));
    EXPECT_EQ(Scalar("select PRODPAYM_SUM from PRODPAYM where DEALPROD_ID = :P", {p2}), Variant(66.67));
    // The sums kept by the database follow.
    EXPECT_EQ(Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = :P", {p2}), Variant(66.67));
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(1));
}

// The card hands what the ticked products owe to the split and writes a row
// only for a product that gets a share.
TEST_F(DealTest, OverpaidProductTickedByHandGetsNoShare)
{
    // The second product is overpaid by 99.99: it owes -99.99.
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY + 99.99 where DEALPROD_ID = %1").arg(p2)});
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    TWinTblProd *t = pay->Products();
    ASSERT_EQ(t->Count(), 2);
    EXPECT_EQ(t->vt->Model()->CheckState(1), Qt::Unchecked);
    t->vt->Model()->SetCheckState(1, Qt::Checked);
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM");
    sum->SetValue(Variant(-5));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Сумма платежа должна быть больше нуля.");
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
    sum->SetValue(Variant(100));
    pay->PostCard();
    EXPECT_EQ(Scalar("select cast(PRODPAYM_SUM as varchar(30)) from PRODPAYM where DEALPROD_ID = :P", {p1}),
              Variant("100.00"));
    EXPECT_EQ(Scalar("select count(*) from PRODPAYM where DEALPROD_ID = :P", {p2}), Variant(0));
}

// Only overpaid products ticked: nothing to split by, nothing written.
TEST_F(DealTest, NothingOwedByTheTickedProducts)
{
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY + 1 where DEAL_ID = %1").arg(deal)});
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    TWinTblProd *t = pay->Products();
    t->vt->Model()->SetCheckState(0, Qt::Checked);
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM")->SetValue(Variant(10));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }),
              "Отмеченным продуктам нечего оплачивать: распределить платёж не по чему.");
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
}

TEST_F(DealTest, NothingCheckedWhenAllIsPaid)
{
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY where DEAL_ID = %1").arg(deal)});
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    EXPECT_TRUE(pay->Products()->GetFirstChecked().isNull());
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM")->SetValue(Variant(10));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Не отмечен ни один продукт.");
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
}

// A payment or shipment card set not to post (as a card shown inside
// another window is) writes nothing and refuses nothing on "ОК", as every
// other card.
TEST_F(DealTest, CardsSetNotToPostWriteNothing)
{
    for (const char *kind : {"DealPaym", "DealShip"}) {
        SCOPED_TRACE(kind);
        auto card = newCard(kind);
        card->NoPost = true;
        if (TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM"))
            sum->SetValue(Variant(100));
        const QStringList before = Rows("select * from DEALPAYM") + Rows("select * from PRODPAYM")
                                   + Rows("select * from DEALSHIP") + Rows("select * from PRODSHIP");
        EXPECT_EQ(errorText([&] { card->PostCard(); }), "<no error>");
        EXPECT_EQ(Rows("select * from DEALPAYM") + Rows("select * from PRODPAYM") + Rows("select * from DEALSHIP")
                      + Rows("select * from PRODSHIP"),
                  before);
    }
}

TEST_F(DealTest, ShipmentQuantities)
{
    auto card = newCard("DealShip");
    auto *ship = dynamic_cast<TWinCardShip *>(card.get());
    ASSERT_NE(ship, nullptr);
    TWinTblProd *t = ship->Products();
    ASSERT_EQ(t->Count(), 2);
    TFld *shpd = t->Field("DEALPROD_SHPD");
    auto cell = [&](int row) {
        Variant v;
        t->GetDataByIndexFld(row, shpd, v);
        return v;
    };
    EXPECT_EQ(cell(0), Variant(6.0));  // 10 to ship, 4 shipped
    EXPECT_EQ(cell(1), Variant(20.0));
    for (int i = 0; i < t->Count(); ++i)
        t->SetDataByIndexFld(i, shpd, Variant(0));
    card->WinAtr->GetWinCtrlTreeByField("DEALSHIP_DATE")->SetValue(Variant(QDate(2025, 2, 3)));
    EXPECT_EQ(errorText([&] { ship->PostCard(); }), "Укажите количество для отгрузки.");
    t->SetShip();
    EXPECT_EQ(cell(0), Variant(6.0));
    t->SetDataByIndexFld(1, shpd, Variant(0));  // only the first product goes
    ship->PostCard();
    EXPECT_EQ(Scalar("select count(*) from PRODSHIP where DEALPROD_ID in (:A, :B)", {p1, p2}), Variant(1));
    EXPECT_EQ(Scalar("select PRODSHIP_CNT from PRODSHIP where DEALPROD_ID = :A", {p1}), Variant(6.0));
    EXPECT_EQ(Scalar("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = :A", {p1}), Variant(10.0));
}

}  // namespace
