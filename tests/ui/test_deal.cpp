/*
 * These tests drive the deal screens through their cards and tables, then check the database. They
 * cover how a payment is split over the ticked products, shipment quantities, and the question
 * asked when another session shipped meanwhile. They also cover the defaults of new records, a
 * price brought in by a chosen product, the deal sum shown at once, and the messages "Отмена"
 * gives after tabs saved something. Helpers find a card's detail tab, read a loaded cell, find a
 * record's row and press a card's bottom button. ModalSteps answers modal dialogs in the order
 * they open, so it must be built before the action that opens them.
 */
#include "catalogue/objlist.h"
#include "dealtest.h"
#include "layout/tbl.h"
#include "record/atr.h"
#include "ui/data/deal.h"
#include "ui/data/winatr.h"
#include "ui/data/winctrltree.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/treegrid.h"
#include "ui/widgets/winparts.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

#include <functional>

namespace {

// The table of the card's detail tab for the deal's link SID.
TWinTbl *detailTab(TWinCard &ACard, const QString &ASId)
{
    // WinDetBook is tested on every pass, so a card without a detail book finds no tab and falls
    // through to the failure below.
    for (int i = 0; ACard.WinDetBook && i < ACard.WinDetBook->Count(); ++i) {
        // Each page of the book is taken as a detail table, and its ObjLink SID identifies the
        // link it shows.
        auto *d = static_cast<TWinDetTbl *>((*ACard.WinDetBook)[i]);
        if (d->ObjLink->SId() == ASId)
            return d->WinTbl.get();
    }
    // A missing tab is a non-fatal failure that names the SID, and the caller gets nullptr.
    ADD_FAILURE() << "no tab " << ASId.toStdString();
    return nullptr;
}

// Reads field AField of loaded row ARow, resolving the name to a field through the table's object.
Variant cell(const TWinTbl &ATbl, int ARow, const char *AField)
{
    Variant v;
    ATbl.GetDataByIndexFld(ARow, ATbl.Tbl->GetObj()->GetFldByField(AField), v);
    return v;
}

// The loaded row of the record AKey, -1 when none.
int rowOf(const TWinTbl &ATbl, const Variant &AKey)
{
    // The key column is the object's primary key field, so rowOf works on any table whose object
    // has PKFld set.
    const QString pk = ATbl.Tbl->GetObj()->PKFld->Field();
    // Only rows already loaded are scanned, so a record that is not loaded also gives -1.
    for (int i = 0; i < ATbl.Count(); ++i)
        if (cell(ATbl, i, pk.toLatin1().constData()) == AKey)
            return i;
    return -1;
}

// Modal dialogs answered in the order they open; a step may open the next
// one (a card from a card's tab) before it returns.
class ModalSteps {
public:
    using Step = std::function<int(QDialog &)>;
    // The hook is global, so every dialog that opens while this object lives takes the next step
    // in order.
    explicit ModalSteps(std::vector<Step> ASteps) : m_steps(std::move(ASteps))
    {
        SetModalHook([this](QDialog &d) {
            // A dialog beyond the listed steps fails the test and is rejected, so it cannot block
            // the run.
            if (m_next >= m_steps.size()) {
                ADD_FAILURE() << "unexpected dialog " << d.windowTitle().toStdString();
                return int(QDialog::Rejected);
            }
            // m_next advances before the step runs, so a dialog the step itself opens (a line card
            // from a deal card's tab) takes the following step. In
            // TheDealsTableShowsTheNewSumAtOnce, step 0 presses the tab's Add and step 1 answers
            // the line card before step 0 returns.
            return m_steps[m_next++](d);
        });
    }
    // Clearing the hook on destruction stops later dialogs from reaching steps whose captured
    // locals may be gone.
    ~ModalSteps() { SetModalHook(nullptr); }
    // How many steps have run; tests compare it with the number of dialogs they expect.
    size_t Done() const { return m_next; }

private:
    std::vector<Step> m_steps;
    size_t m_next = 0;
};

// Presses one of the bottom buttons of the card that owns the dialog.
int press(QDialog &ADlg, TButtonType AButton)
{
    TWinCard *c = TWinCard::OfForm(&ADlg);
    EXPECT_NE(c, nullptr);
    if (c)
        c->WinBotBtns->GetButton(AButton)->Press();
    // If the dialog is still visible, the card refused to close (an error, or a question answered
    // to stay), so Rejected is reported; otherwise the dialog's own result is returned.
    return ADlg.isVisible() ? int(QDialog::Rejected) : ADlg.result();
}

// Worked numbers: the two products owe 50 and 100 and nothing is paid. A payment of 100 splits by
// what each owes: 100 × 50/150 = 33.33 and 100 × 100/150 = 66.67.
TEST_F(DealTest, PaymentIsSpreadOverTheCheckedProducts)
{
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    TWinTblProd *t = pay->Products();
    ASSERT_EQ(t->Count(), 2);
    // Both start ticked because both owe something.
    EXPECT_EQ(t->vt->Model()->CheckState(0), Qt::Checked);  // both still owe
    EXPECT_EQ(t->vt->Model()->CheckState(1), Qt::Checked);
    // The payment card's product list offers no Add, so a payment cannot add products to the deal.
    EXPECT_FALSE(t->WinToolBar->GetByBtnType(TBtnType::Add)->Visible());

    TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM");
    ASSERT_NE(sum, nullptr);
    // The sum is checked before anything is written: a missing sum and a zero sum give different
    // messages.
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Не указана сумма платежа.");
    sum->SetValue(Variant(0));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Сумма платежа не может быть равна нулю.");
    sum->SetValue(Variant(100));
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    // The refused posts wrote no payment header.
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));

    pay->PostCard();
    EXPECT_EQ(Scalar("select PRODPAYM_SUM from PRODPAYM where DEALPROD_ID = :P", {p1}), Variant(33.33));
    EXPECT_EQ(Scalar("select PRODPAYM_SUM from PRODPAYM where DEALPROD_ID = :P", {p2}), Variant(66.67));
    // The sums kept by the database follow.
    EXPECT_EQ(Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = :P", {p2}), Variant(66.67));
    // A single DEALPAYM row carries the payment; the per-product split lives in PRODPAYM.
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
    // A product that owes a negative amount starts unticked; it is ticked by hand here to show it
    // still gets nothing.
    EXPECT_EQ(t->vt->Model()->CheckState(1), Qt::Unchecked);
    t->vt->Model()->SetCheckState(1, Qt::Checked);
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM");
    // A negative sum has its own message, separate from the zero sum one.
    sum->SetValue(Variant(-5));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Сумма платежа должна быть больше нуля.");
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
    sum->SetValue(Variant(100));
    pay->PostCard();
    // The first product takes the whole 100 because it is the only ticked product that owes a
    // positive amount. Casting to text compares the stored decimal exactly.
    EXPECT_EQ(Scalar("select cast(PRODPAYM_SUM as varchar(30)) from PRODPAYM where DEALPROD_ID = :P", {p1}),
              Variant("100.00"));
    // No row at all is written for the overpaid product, not even one with a zero share.
    EXPECT_EQ(Scalar("select count(*) from PRODPAYM where DEALPROD_ID = :P", {p2}), Variant(0));
}

// Only overpaid products ticked: nothing to split by, nothing written.
TEST_F(DealTest, NothingOwedByTheTickedProducts)
{
    // Every product of the deal is overpaid by 1, so no product owes anything.
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY + 1 where DEAL_ID = %1").arg(deal)});
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    TWinTblProd *t = pay->Products();
    // Only the first product is ticked, by hand.
    t->vt->Model()->SetCheckState(0, Qt::Checked);
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_DATE")->SetValue(Variant(QDate(2025, 2, 2)));
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM")->SetValue(Variant(10));
    EXPECT_EQ(errorText([&] { pay->PostCard(); }),
              "Отмеченным продуктам нечего оплачивать: распределить платёж не по чему.");
    // The refusal comes before any write, so no payment header is left.
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
}

TEST_F(DealTest, NothingCheckedWhenAllIsPaid)
{
    // Paid equals due on every product, so nothing owes and the card starts with no product
    // ticked.
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY where DEAL_ID = %1").arg(deal)});
    auto card = newCard("DealPaym");
    auto *pay = dynamic_cast<TWinCardPay *>(card.get());
    ASSERT_NE(pay, nullptr);
    EXPECT_TRUE(pay->Products()->GetFirstChecked().isNull());
    card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM")->SetValue(Variant(10));
    // With nothing ticked, posting fails on that check before the split is reached.
    EXPECT_EQ(errorText([&] { pay->PostCard(); }), "Не отмечен ни один продукт.");
    EXPECT_EQ(Scalar("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), Variant(0));
}

// A payment or shipment card set not to post (as a card shown inside
// another window is) writes nothing and refuses nothing on "ОК", as every
// other card.
TEST_F(DealTest, CardsSetNotToPostWriteNothing)
{
    // The sum control exists only on the payment card, so the shipment card skips the SetValue
    // below.
    for (const char *kind : {"DealPaym", "DealShip"}) {
        SCOPED_TRACE(kind);
        auto card = newCard(kind);
        // NoPost is set before posting.
        card->NoPost = true;
        if (TWinCtrlTree *sum = card->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM"))
            sum->SetValue(Variant(100));
        // A snapshot of all four payment and shipment tables, taken before posting, for comparison
        // afterwards.
        const QStringList before = Rows("select * from DEALPAYM") + Rows("select * from PRODPAYM")
                                   + Rows("select * from DEALSHIP") + Rows("select * from PRODSHIP");
        // errorText yields "<no error>" when the call raises nothing.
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
    // In the card, DEALPROD_SHPD holds the quantity to ship now, not the shipped total.
    TFld *shpd = t->Field("DEALPROD_SHPD");
    // This local lambda shadows the namespace cell and reads by TFld instead of by name.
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
    // SetShip refills each row with what is left to ship, so row 0 is back at 6.
    t->SetShip();
    EXPECT_EQ(cell(0), Variant(6.0));
    t->SetDataByIndexFld(1, shpd, Variant(0));  // only the first product goes
    ship->PostCard();
    // One PRODSHIP row, because a product with quantity 0 writes none.
    EXPECT_EQ(Scalar("select count(*) from PRODSHIP where DEALPROD_ID in (:A, :B)", {p1, p2}), Variant(1));
    EXPECT_EQ(Scalar("select PRODSHIP_CNT from PRODSHIP where DEALPROD_ID = :A", {p1}), Variant(6.0));
    // The shipped total becomes 4 + 6 = 10.
    EXPECT_EQ(Scalar("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = :A", {p1}), Variant(10.0));
}

// Another user ships from the same products while the shipment card is
// open. The card names the product; "Записать мои" ships what the user
// typed, "Взять их" shows what is left now and keeps the card open,
// "Отмена" leaves everything as it was.
TEST_F(DealTest, ShipmentOverAnotherUsersShipmentAsks)
{
    struct Case {
        QMessageBox::StandardButton answer;
        double shippedAfter;  // of the first product
        double shownAfter;    // its quantity in the card afterwards
        bool saved;
    };
    // Worked numbers: the card opens with 4 shipped and 6 to ship, then the other session raises
    // shipped to 9. "Yes" writes the user's 6 on top, giving 15. "No" saves nothing and reloads 10
    // − 9 = 1 left to ship. "Cancel" saves nothing and keeps 6 in the card.
    const Case cases[] = {{QMessageBox::Yes, 4 + 5 + 6, 6, true},
                          {QMessageBox::No, 4 + 5, 1, false},
                          {QMessageBox::Cancel, 4 + 5, 6, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // Reset on each pass, since the "Yes" case leaves 15.
        Exec({QStringLiteral("update DEALPROD set DEALPROD_SHPD = 4 where DEALPROD_ID = %1").arg(p1)});
        auto card = newCard("DealShip");
        auto *ship = dynamic_cast<TWinCardShip *>(card.get());
        ASSERT_NE(ship, nullptr);
        TWinTblProd *t = ship->Products();
        TFld *shpd = t->Field("DEALPROD_SHPD");
        t->SetDataByIndexFld(1, shpd, Variant(0));  // only the first product goes
        card->WinAtr->GetWinCtrlTreeByField("DEALSHIP_DATE")->SetValue(Variant(QDate(2025, 2, 3)));
        {
            // The other session lives in its own scope, so it has finished before the card posts.
            OtherDesk other(dbPath);
            other.Run(QStringLiteral("update DEALPROD set DEALPROD_SHPD = 9 where DEALPROD_ID = %1").arg(p1));
        }
        // The shipment count before posting; a save adds exactly one.
        const Variant ships = Scalar("select count(*) from DEALSHIP where DEAL_ID = :D", {deal});
        QStringList asked;
        // Records every message text and answers with this case's button.
        SetMsgDlgHook([&](QMessageBox &box) {
            asked << box.text();
            return c.answer;
        });
        const QString error = errorText([&] { ship->PostCard(); });
        // The hook is cleared right after the post, so later boxes in the loop are not answered by
        // this case.
        SetMsgDlgHook(nullptr);
        ASSERT_EQ(asked.size(), 1);
        // The question names the product by its first cell and gives both shipped totals: 9 now, 4
        // when the card opened.
        EXPECT_EQ(asked[0], QStringLiteral("Пока карточка была открыта у вас, другой пользователь изменил отгрузку "
                                           "продуктов этой сделки:\n«%1»: отгружено сейчас 9, у вас было 4\n\n"
                                           "Записать как у вас или показать продукты, как они есть сейчас?")
                                .arg(t->CellText(0, 0)));
        EXPECT_FALSE(t->CellText(0, 0).isEmpty());
        // Both "No" and "Cancel" end the post with "Operation aborted".
        EXPECT_EQ(error, c.saved ? "<no error>" : "Operation aborted");
        EXPECT_EQ(Scalar("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = :A", {p1}), Variant(c.shippedAfter));
        EXPECT_EQ(Scalar("select count(*) from DEALSHIP where DEAL_ID = :D", {deal}).toInt(),
                  ships.toInt() + (c.saved ? 1 : 0));
        // The shown quantity is checked only when nothing was saved; it distinguishes "No"
        // (reloaded) from "Cancel" (kept).
        if (!c.saved) {
            Variant shown;
            t->GetDataByIndexFld(0, shpd, shown);
            EXPECT_EQ(shown, Variant(c.shownAfter));
        }
    }
}

// New records start as the catalogue's formulas say: a deal today, with
// the user who adds it as its manager (and so its owner) and the base
// currency, whoever the user and whichever currency is the base one.
TEST_F(DealTest, NewDealStartsTodayWithTheUserAndTheBaseCurrency)
{
    const struct {
        const char *login;
        const char *base;  // the currency made the base one first
    } cases[] = {{"admin", "RUB"}, {"ivanov", "RUB"}, {"petrova", "USD"}};
    const Variant client = Scalar("select min(CLIENT_ID) from CLIENT");
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(k.login);
        // iif marks exactly the case's currency as base and clears every other.
        Exec({QStringLiteral("update CURR set CURR_BASE = iif(CURR_CODE = '%1', 1, 0)").arg(k.base)});
        ActAs(k.login);
        const Variant user = Variant(db->CurrentUserId);
        const Variant base = Scalar("select CURR_ID from CURR where CURR_CODE = :C", {QString::fromLatin1(k.base)});
        TWinTbl deals(host.get(), host.get());
        deals.InitByUser(db->ObjList->GetObjByTable("DEAL"), nullptr, db->CurrentUserId, true);
        deals.Open();
        // A distinct number per case (НОВ-1, НОВ-2, …), so lookups by number find this case's
        // deal.
        const QString num = QStringLiteral("НОВ-%1").arg(++n);
        // The single step checks the defaults, fills the two fields the deal needs, and presses
        // OK.
        ModalSteps steps({[&](QDialog &dlg) {
            TWinCard *c = TWinCard::OfForm(&dlg);
            EXPECT_EQ(ctrl(*c, "DEAL_DATE")->GetValue(), Variant(QDate::currentDate()));
            EXPECT_EQ(ctrl(*c, "USR_ID")->AtrItem->Value(), user);
            EXPECT_EQ(ctrl(*c, "USR_ID")->Edit->text(), db->CurrentUserName);
            EXPECT_EQ(ctrl(*c, "CURR_ID")->AtrItem->Value(), base);
            EXPECT_EQ(ctrl(*c, "CURR_ID")->Edit->text(), QString::fromLatin1(k.base));
            // Values set as defaults do not count as a user change.
            EXPECT_FALSE(c->WinAtr->Modified());  // defaults are no user change
            ctrl(*c, "DEAL_NUM")->Edit->setText(num);
            ctrl(*c, "CLIENT_ID")->SetValue(client);
            return press(dlg, TButtonType::Ok);
        }});
        // Add opens the card modally, and the step runs inside this call.
        deals.BtnAddClick();
        EXPECT_EQ(steps.Done(), 1u);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
        EXPECT_EQ(Scalar("select DEAL_DATE from DEAL where DEAL_NUM = :N", {num}).toDate().date(),
                  QDate::currentDate());
        EXPECT_EQ(Scalar("select USR_ID from DEAL where DEAL_NUM = :N", {num}), user);
        EXPECT_EQ(Scalar("select CURR_ID from DEAL where DEAL_NUM = :N", {num}), base);
        // The user owns it: his table shows it, and he may change it.
        const Variant id = Scalar("select DEAL_ID from DEAL where DEAL_NUM = :N", {num});
        // The new deal is focused in the user's own table.
        EXPECT_EQ(deals.FocusedRecId(), id);
        auto again = card("DEAL");
        again->SetRecId(int(id.toInt()));
        // The adding user may edit it.
        EXPECT_FALSE(again->ReadOnly());
    }
}

// Payments and shipments start today, for whoever may add them.
TEST_F(DealTest, NewPaymentsAndShipmentsStartToday)
{
    const struct {
        const char *link, *login, *table;
    } cases[] = {
        {"DealPaym", "admin", "DEALPAYM"},
        {"DealPaym", "ivanov", "DEALPAYM"},
        {"DealShip", "admin", "DEALSHIP"},
        {"DealShip", "sidorov", "DEALSHIP"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.link) + " " + k.login);
        ActAs(k.login);
        // Each shipment starts from the same quantities left to ship.
        Exec({QStringLiteral("delete from DEALSHIP where DEAL_ID = %1").arg(deal)});
        const QString table = QString::fromLatin1(k.table);
        // The highest key before posting; a changed maximum proves a new row was written.
        const Variant before = Scalar(QStringLiteral("select max(%1_ID) from %1").arg(table));
        auto c = newCard(k.link);
        TWinCtrlTree *date = ctrl(*c, (table + "_DATE").toLatin1().constData());
        EXPECT_EQ(date->GetValue(), Variant(QDate::currentDate()));
        // Only the payment card has a sum; 10 is enough to pass its checks.
        if (TWinCtrlTree *sum = c->WinAtr->GetWinCtrlTreeByField("DEALPAYM_SUM"))
            sum->SetValue(Variant(10));
        c->PostCard();  // the date left as it came
        const Variant id = Scalar(QStringLiteral("select max(%1_ID) from %1").arg(table));
        EXPECT_NE(id, before);
        EXPECT_EQ(Scalar(QStringLiteral("select %1_DATE from %1 where %1_ID = :I").arg(table), {id}).toDate().date(),
                  QDate::currentDate());
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
}

// A product chosen on a deal line brings its price; a price typed over it
// stays, and choosing another product brings that one's.
TEST_F(DealTest, AProductChosenOnADealLineBringsItsPrice)
{
    // The lowest and highest priced products, asserted to differ so the switch between them is
    // visible.
    const Variant a = Scalar("select min(PROD_ID) from PROD where PROD_PRICE is not null");
    const Variant b = Scalar("select max(PROD_ID) from PROD where PROD_PRICE is not null");
    const Variant priceA = Scalar("select PROD_PRICE from PROD where PROD_ID = :P", {a});
    const Variant priceB = Scalar("select PROD_PRICE from PROD where PROD_ID = :P", {b});
    ASSERT_NE(priceA, priceB);
    // A third product has its price cleared, to show that choosing it empties the line's price.
    const Variant noPrice = Scalar("select min(PROD_ID) from PROD where PROD_ID <> :A and PROD_ID <> :B", {a, b});
    Exec({QStringLiteral("update PROD set PROD_PRICE = null where PROD_ID = %1").arg(noPrice.toInt())});
    for (const char *login : {"admin", "ivanov"}) {
        SCOPED_TRACE(login);
        ActAs(login);
        auto c = newCard("DealProd");
        TWinCtrlTree *prod = ctrl(*c, "PROD_ID");
        TWinCtrlTree *price = ctrl(*c, "DEALPROD_PRICE");
        EXPECT_TRUE(price->AtrItem->Value().isNull());
        prod->SetValue(a);  // as the picker does
        EXPECT_EQ(price->AtrItem->Value(), priceA);
        // The edit shows the price formatted as an ftNum182 field.
        EXPECT_EQ(price->Edit->text(), db->VarToStrByFldType(priceA, ftNum182));
        prod->SetValue(noPrice);
        EXPECT_TRUE(price->AtrItem->Value().isNull());
        prod->SetValue(b);
        EXPECT_EQ(price->AtrItem->Value(), priceB);
        ctrl(*c, "DEALPROD_CNT")->Edit->setText("2");
        // The line's sum follows price × count: priceB × 2.
        EXPECT_DOUBLE_EQ(ctrl(*c, "DEALPROD_PAY")->AtrItem->Value().toFloat(), priceB.toFloat() * 2);
        price->Edit->setText("7");  // typed over
        // After a price is typed, a count change keeps 7, and the sum becomes 7 × 3 = 21 as
        // checked after posting.
        ctrl(*c, "DEALPROD_CNT")->Edit->setText("3");
        EXPECT_DOUBLE_EQ(price->AtrItem->Value().toFloat(), 7.0);
        c->PostCard();
        const Variant line = Variant(c->RecId());
        EXPECT_EQ(Scalar("select PROD_ID from DEALPROD where DEALPROD_ID = :I", {line}), b);
        EXPECT_DOUBLE_EQ(Scalar("select DEALPROD_PRICE from DEALPROD where DEALPROD_ID = :I", {line}).toFloat(), 7.0);
        EXPECT_DOUBLE_EQ(Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :I", {line}).toFloat(), 21.0);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
}

// The deals' table shows a deal's new sum as soon as its products change
// on the card (a product deleted on an open deal; the first product of a
// new one), whether the card is then cancelled or saved, without F5.
TEST_F(DealTest, TheDealsTableShowsTheNewSumAtOnce)
{
    TWinTbl deals(host.get(), host.get());
    deals.InitByUser(db->ObjList->GetObjByTable("DEAL"), nullptr, db->CurrentUserId, true);
    // The search leaves one row, the fixture's deal.
    deals.SetSearchText("T-9");
    deals.Open();
    ASSERT_EQ(deals.Count(), 1);
    // Row 0 is focused so that Edit opens that deal.
    deals.vt->SetFocusedRow(0);
    const QString sumSql = "select DEAL_SUM from DEAL where DEAL_ID = :D";
    EXPECT_EQ(cell(deals, 0, "DEAL_SUM"), Scalar(sumSql, {deal}));
    QStringList told;
    // Answers Yes to the delete question and Ok to any other message, recording every text.
    SetMsgDlgHook([&](QMessageBox &box) {
        told << box.text();
        return box.text() == "Удалить запись?" ? QMessageBox::Yes : QMessageBox::Ok;
    });

    // An open deal loses its first product (50), then is cancelled.
    {
        ModalSteps steps({[&](QDialog &dlg) {
            TWinCard *c = TWinCard::OfForm(&dlg);
            TWinTbl *products = detailTab(*c, "DealProd");
            // The first product's row is focused before the delete.
            products->vt->SetFocusedRow(rowOf(*products, p1));
            products->BtnDelClick();
            // Shown while the card is still open.
            EXPECT_DOUBLE_EQ(cell(deals, 0, "DEAL_SUM").toFloat(), 100.0);
            EXPECT_DOUBLE_EQ(ctrl(*c, "DEAL_SUM")->AtrItem->Value().toFloat(), 100.0);
            return press(dlg, TButtonType::Cancel);
        }});
        deals.BtnEditClick();
        EXPECT_EQ(steps.Done(), 1u);
    }
    // After Cancel the sum stays 100, because the delete was already saved.
    EXPECT_DOUBLE_EQ(Scalar(sumSql, {deal}).toFloat(), 100.0);
    EXPECT_EQ(cell(deals, 0, "DEAL_SUM"), Scalar(sumSql, {deal}));
    // First the delete question, then the note that Cancel will not undo the saved details.
    EXPECT_EQ(told, (QStringList{"Удалить запись?", "Детали записи уже сохранены: «Отмена» их не отменит."}));

    // A new deal gets a product of 3 × 4 through its tab, then "ОК".
    told.clear();
    // The search is cleared so that the new deal can appear in the table.
    deals.SetSearchText("");
    const Variant prod = Scalar("select min(PROD_ID) from PROD");
    Variant newDeal;
    {
        ModalSteps steps({[&](QDialog &dlg) {
                              TWinCard *c = TWinCard::OfForm(&dlg);
                              ctrl(*c, "DEAL_NUM")->Edit->setText("T-10");
                              ctrl(*c, "CLIENT_ID")->SetValue(Scalar("select min(CLIENT_ID) from CLIENT"));
                              // The tab's Add opens the line card (the second step) and returns
                              // only after it closes. By then the new deal has been saved and has
                              // a RecId.
                              detailTab(*c, "DealProd")->BtnAddClick();
                              newDeal = Variant(c->RecId());
                              EXPECT_EQ(deals.FocusedRecId(), newDeal);
                              // 3 × 4 = 12, shown in the table before the deal's card is
                              // confirmed.
                              EXPECT_DOUBLE_EQ(cell(deals, deals.FocusedIndex(), "DEAL_SUM").toFloat(), 12.0);
                              return press(dlg, TButtonType::Ok);
                          },
                          [&](QDialog &dlg) {
                              TWinCard *line = TWinCard::OfForm(&dlg);
                              ctrl(*line, "PROD_ID")->SetValue(prod);
                              ctrl(*line, "DEALPROD_CNT")->Edit->setText("3");
                              ctrl(*line, "DEALPROD_PRICE")->Edit->setText("4");
                              return press(dlg, TButtonType::Ok);
                          }});
        deals.BtnAddClick();
        EXPECT_EQ(steps.Done(), 2u);
    }
    // Neither card raised a message.
    EXPECT_TRUE(told.isEmpty()) << told.join("\n").toStdString();
    EXPECT_DOUBLE_EQ(Scalar(sumSql, {newDeal}).toFloat(), 12.0);
    EXPECT_EQ(deals.FocusedRecId(), newDeal);
    EXPECT_EQ(cell(deals, deals.FocusedIndex(), "DEAL_SUM"), Scalar(sumSql, {newDeal}));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A payment or a shipment recorded on the deal's card shows at once on its
// products tab as "Оплачено" and "Отгружено", the focus kept.
TEST_F(DealTest, TheProductsTabShowsWhatIsPaidAndShipped)
{
    // The deal's card is opened directly rather than modally, so its tabs can be driven from the
    // test.
    auto c = card("DEAL");
    c->SetRecId(deal);
    TWinTbl *products = detailTab(*c, "DealProd");
    ASSERT_NE(products, nullptr);
    ASSERT_EQ(products->Count(), 2);
    // p2 is focused so the test can check that the refreshes keep the focus.
    products->vt->SetFocusedRow(rowOf(*products, p2));
    // The row is looked up by key on each call, since a refresh may reorder rows.
    auto value = [&](int prod, const char *field) { return cell(*products, rowOf(*products, prod), field); };
    EXPECT_DOUBLE_EQ(value(p1, "DEALPROD_PAID").toFloat(), 0.0);

    // 100 through the payments tab splits into 33.33 and 66.67, as in the first test.
    ModalSteps pay({[&](QDialog &dlg) {
        ctrl(*TWinCard::OfForm(&dlg), "DEALPAYM_SUM")->SetValue(Variant(100));
        return press(dlg, TButtonType::Ok);
    }});
    detailTab(*c, "DealPaym")->BtnAddClick();
    EXPECT_EQ(pay.Done(), 1u);
    EXPECT_EQ(value(p1, "DEALPROD_PAID"), Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = :P", {p1}));
    EXPECT_DOUBLE_EQ(value(p1, "DEALPROD_PAID").toFloat(), 33.33);
    EXPECT_DOUBLE_EQ(value(p2, "DEALPROD_PAID").toFloat(), 66.67);
    EXPECT_EQ(products->FocusedRecId(), Variant(p2));

    // OK with the card's defaults ships everything left: 6 of the first product and 20 of the
    // second.
    ModalSteps ship({[&](QDialog &dlg) { return press(dlg, TButtonType::Ok); }});  // what is left to ship
    detailTab(*c, "DealShip")->BtnAddClick();
    EXPECT_EQ(ship.Done(), 1u);
    EXPECT_DOUBLE_EQ(value(p1, "DEALPROD_SHPD").toFloat(), 10.0);  // 4 before, 6 now
    EXPECT_DOUBLE_EQ(value(p2, "DEALPROD_SHPD").toFloat(), 20.0);
    EXPECT_EQ(value(p1, "DEALPROD_SHPD"), Scalar("select DEALPROD_SHPD from DEALPROD where DEALPROD_ID = :P", {p1}));
    EXPECT_EQ(products->FocusedRecId(), Variant(p2));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// "Отмена" after the tabs saved something says what stays saved; it asks
// only about the fields changed since, and never as if it undid the rest.
TEST_F(DealTest, CancelSaysWhatTheTabsHaveSaved)
{
    const Variant prod = Scalar("select min(PROD_ID) from PROD");
    const Variant client = Scalar("select min(CLIENT_ID) from CLIENT");
    const struct {
        const char *name;
        bool newDeal;
        bool addLine;      // the product's card saved, else cancelled
        const char *note;  // typed after the tab saved; nullptr: nothing
        QMessageBox::StandardButton answer;
        const char *told;
        bool closed;
    } cases[] = {
        {"a new deal with a product", true, true, nullptr, QMessageBox::Ok,
         "Запись и её детали уже сохранены: «Отмена» их не отменит.", true},
        {"a new deal whose product was cancelled", true, false, nullptr, QMessageBox::Ok,
         "Запись уже сохранена (при добавлении детали): «Отмена» её не отменит.", true},
        {"a deal's product, then a note kept", false, true, "примечание", QMessageBox::No,
         "Детали записи уже сохранены: «Отмена» их не отменит. Отменить несохранённые изменения полей карточки?",
         false},
        {"a deal's product, then a note dropped", false, true, "примечание", QMessageBox::Yes,
         "Детали записи уже сохранены: «Отмена» их не отменит. Отменить несохранённые изменения полей карточки?", true},
        {"nothing saved by the tabs", false, false, "примечание", QMessageBox::Yes, "Отменить изменения?", true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        auto c = card("DEAL");
        if (k.newDeal) {
            // A new deal: defaults first, then the two fields it needs.
            c->InitDefaultValues(nullptr, Variant::null());
            ctrl(*c, "DEAL_NUM")->Edit->setText("T-11");
            ctrl(*c, "CLIENT_ID")->SetValue(client);
        } else {
            c->SetRecId(deal);
        }
        // The line count before, so a saved line shows as exactly one more.
        const qint64 linesBefore = Scalar("select count(*) from DEALPROD").toInt();
        QStringList told;
        SetMsgDlgHook([&](QMessageBox &box) {
            told << box.text();
            return k.answer;
        });
        bool closed = false;
        // The first step runs in the deal card. It may add a line (which opens the second step),
        // may type a note, then presses Cancel and records whether the card closed. It returns
        // Rejected because closing is read from visibility.
        std::vector<ModalSteps::Step> order = {[&](QDialog &dlg) {
            if (k.addLine || k.newDeal)
                detailTab(*c, "DealProd")->BtnAddClick();
            if (k.note)
                ctrl(*c, "DEAL_NOTE")->Edit->setText(QString::fromUtf8(k.note));
            c->WinBotBtns->GetButton(TButtonType::Cancel)->Press();
            closed = !dlg.isVisible();
            return int(QDialog::Rejected);
        }};
        // The second step is needed only when the tab's Add is pressed.
        if (k.addLine || k.newDeal)
            order.push_back([&](QDialog &dlg) {
                if (!k.addLine)
                    return press(dlg, TButtonType::Cancel);  // nothing typed: closes unasked
                TWinCard *line = TWinCard::OfForm(&dlg);
                ctrl(*line, "PROD_ID")->SetValue(prod);
                ctrl(*line, "DEALPROD_CNT")->Edit->setText("1");
                return press(dlg, TButtonType::Ok);
            });
        {
            // The steps are scoped around the modal show, so the hook is gone before the checks.
            ModalSteps steps(std::move(order));
            c->ShowModalCard();
        }
        // Each case shows exactly one message.
        EXPECT_EQ(told, QStringList{QString::fromUtf8(k.told)});
        EXPECT_EQ(closed, k.closed);
        EXPECT_EQ(Scalar("select count(*) from DEALPROD").toInt(), linesBefore + (k.addLine ? 1 : 0));
        if (k.newDeal) {
            // A new deal stays saved even though its card was cancelled.
            EXPECT_EQ(Scalar("select count(*) from DEAL where DEAL_ID = :D", {c->RecId()}).toInt(), 1);
        }
        // The note never reaches the database, whether it was dropped or the card stayed open.
        EXPECT_TRUE(Scalar("select DEAL_NOTE from DEAL where DEAL_ID = :D", {c->RecId()}).isNull());
        // Removes the added lines and the T-11 deal, so every case starts from the fixture's two
        // products.
        Exec({QStringLiteral("delete from DEALPROD where DEAL_ID = %1 and DEALPROD_ID not in (%2, %3)")
                  .arg(deal)
                  .arg(p1)
                  .arg(p2),
              "delete from DEAL where DEAL_NUM = 'T-11'"});
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
