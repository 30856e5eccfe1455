#include "catalogue/objlist.h"
#include "data/amounts.h"
#include "data/dealops.h"
#include "record/atr.h"
#include "support/failinject.h"
#include "support/sessionfixture.h"

#include <gtest/gtest.h>

#include <QDate>

#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A deal T-9 with two products: p1 owes 50 with 10 to ship and 4 shipped,
// p2 owes 100 with 20 to ship. New payments and shipments are records in
// memory, as a card holds them, without any window.
class DealOpsTest : public DemoSessionTest {
protected:
    void SetUp() override
    {
        DemoSessionTest::SetUp();
        LoadCatalogue();
        ActAs("admin");
        deal = AddTestDeal();
        p1 = addProduct(10, 5, 4);
        p2 = addProduct(20, 5, 0);
    }
    int addProduct(double cnt, double price, double shipped) { return AddDealProduct(deal, cnt, price, shipped); }
    TObjLink *link(const char *sid) { return db->ObjList->GetObjByTable("DEAL")->ChildList.GetBySId(sid); }
    // A new record of the deal's detail link SID, filled in as the user does.
    std::unique_ptr<TAtr> newDoc(const char *table, const char *sid, const QDate &date)
    {
        auto a = std::make_unique<TAtr>();
        a->SetObj(db->ObjList->GetObjByTable(table));
        a->SetDefaultValues(link(sid), deal);
        a->GetByField(QStringLiteral("%1_DATE").arg(table))->SetValue(date);
        return a;
    }
    std::unique_ptr<TAtr> newPayment(double sum)
    {
        auto a = newDoc("DEALPAYM", "DealPaym", QDate(2025, 2, 2));
        a->GetByField("DEALPAYM_SUM")->SetValue(sum);
        return a;
    }
    QString caption(const char *field) { return db->ObjList->GetObjByTable("DEALPROD")->GetFldByField(field)->Capt(); }
    // Everything a payment or a shipment may touch.
    QStringList dealState()
    {
        return Rows("select DEALPROD_ID, DEALPROD_PAID, DEALPROD_SHPD from DEALPROD order by DEALPROD_ID")
               + Rows("select * from DEALPAYM order by 1") + Rows("select * from PRODPAYM order by 1")
               + Rows("select * from DEALSHIP order by 1") + Rows("select * from PRODSHIP order by 1");
    }
    // What the products owe, split over a payment of SUM as the card does.
    TDealProdSumList shares(qint64 sumCents)
    {
        TDealProdSumList s;
        for (int p : {p1, p2})
            s.push_back(DealProdDue(p, Scalar("select DEALPROD_PAY from DEALPROD where DEALPROD_ID = :P", {p}),
                                    Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = :P", {p})));
        SplitDealPayment(s, sumCents);
        return s;
    }

    // A record that failed to save is new again, without a key, holding
    // what was typed.
    struct Snapshot {
        int recId;
        std::vector<Variant> values;
    };
    static Snapshot snapshot(const TAtr &a)
    {
        Snapshot s{a.RecId(), {}};
        for (const auto &i : a)
            s.values.push_back(i->Value());
        return s;
    }
    static void expectUnsaved(const TAtr &a, const Snapshot &s)
    {
        EXPECT_TRUE(a.New);
        EXPECT_TRUE(a.GetByFld(a.Obj()->PKFld)->Value().isEmptyOrNull()) << "kept the key of the rolled-back insert";
        EXPECT_EQ(a.RecId(), s.recId);
        for (int i = 0; i < a.Count(); ++i)
            EXPECT_EQ(a[i]->Value(), s.values[size_t(i)]) << a[i]->Fld->Field().toStdString();
    }

    int deal = 0, p1 = 0, p2 = 0;
};

TEST(Amounts, ExactUnitsAndRefusals)
{
    Decimal d;
    ASSERT_TRUE(Decimal::tryParse("66.67", d, QLocale::c()));
    EXPECT_EQ(ToCents(Variant(d), "Сумма"), 6667);
    EXPECT_EQ(ToCents(Variant(-99.99), "Сумма"), -9999);
    EXPECT_EQ(CentsToVar(6667), Variant(d));
    EXPECT_EQ(ToCurrency(Variant(6.0), "Количество"), 60000);
    EXPECT_EQ(ToCurrency(CurrencyToVar(12345), "Количество"), 12345);
    EXPECT_EQ(errorText([] { ToCents(Variant::null(), "Сумма"); }), "Не указано значение \"Сумма\".");
    EXPECT_EQ(errorText([] { ToCurrency(Variant::null(), "Количество"); }), "Не указано значение \"Количество\".");
    // A whole number too large for its ten-thousandths (or cents).
    const Variant huge(Decimal(qint64(1) << 60, 0));
    EXPECT_EQ(errorText([&] { ToCents(huge, "Сумма"); }), "Значение \"Сумма\" вне допустимого диапазона.");
    EXPECT_EQ(errorText([&] { ToCurrency(huge, "Количество"); }), "Значение \"Количество\" вне допустимого диапазона.");
}

TEST_F(DealOpsTest, WhatTheProductsOweAndStillShip)
{
    // Null is less than any value.
    EXPECT_TRUE(DealProdUnpaid(Variant(50), Variant::null()));
    EXPECT_TRUE(DealProdUnpaid(Variant(50), Variant(49.99)));
    EXPECT_FALSE(DealProdUnpaid(Variant(50), Variant(50)));
    EXPECT_FALSE(DealProdUnpaid(Variant(50), Variant(60)));
    EXPECT_FALSE(DealProdUnpaid(Variant::null(), Variant::null()));

    const TDealProdSum due = DealProdDue(p1, Variant(50), Variant(10.5));
    EXPECT_EQ(due.DealProdId, p1);
    EXPECT_EQ(due.DealProdPay, 3950);
    EXPECT_EQ(due.DealProdPaid, 0);
    EXPECT_EQ(DealProdDue(p1, Variant(50), Variant::null()).DealProdPay, 5000);    // nothing paid yet
    EXPECT_EQ(DealProdDue(p2, Variant(100), Variant(199.99)).DealProdPay, -9999);  // overpaid
    EXPECT_EQ(errorText([&] { DealProdDue(p1, Variant::null(), Variant(1)); }),
              QStringLiteral("Не указано значение \"%1\".").arg(caption("DEALPROD_PAY")));
    EXPECT_EQ(errorText([&] { DealProdDue(p1, Variant(1), Variant(Decimal(qint64(1) << 60, 0))); }),
              QStringLiteral("Значение \"%1\" вне допустимого диапазона.").arg(caption("DEALPROD_PAID")));
    EXPECT_NE(errorText([&] { DealProdDue(Variant::null(), Variant(1), Variant(1)); }), "<no error>");

    // 10 to ship, 4 shipped: 6 still to go.
    EXPECT_EQ(DealProdToShip(Variant(10.0), ToCurrency(Variant(4.0), "x")), Variant(6.0));
    EXPECT_EQ(DealProdToShip(Variant(20.0), 0), Variant(20.0));
    EXPECT_FALSE(DealShipsQty(Variant::null()));
    EXPECT_FALSE(DealShipsQty(Variant(0)));
    EXPECT_FALSE(DealShipsQty(Variant(0.0)));
    EXPECT_TRUE(DealShipsQty(Variant(6.0)));
    EXPECT_TRUE(DealShipsQty(Variant(-1)));
}

TEST_F(DealOpsTest, PaymentIsSplitByWhatEachProductOwes)
{
    TDealProdSumList s{{p1, 5000, 0}, {p2, 10000, 0}, {p2 + 1000, -9999, 0}};
    SplitDealPayment(s, 10000);
    EXPECT_EQ(s[0].DealProdPaid, 3333);
    EXPECT_EQ(s[1].DealProdPaid, 6667);
    EXPECT_EQ(s[2].DealProdPaid, 0);  // overpaid: no share

    // Refused: the shares stay as they were.
    TDealProdSumList none{{p1, 0, 0}, {p2, -100, 0}};
    EXPECT_EQ(errorText([&] { SplitDealPayment(none, 1000); }),
              "Отмеченным продуктам нечего оплачивать: распределить платёж не по чему.");
    EXPECT_EQ(none[0].DealProdPaid, 0);
    EXPECT_EQ(none[1].DealProdPaid, 0);
    TDealProdSumList owing{{p1, 5000, 0}};
    EXPECT_EQ(errorText([&] { SplitDealPayment(owing, 0); }), "Сумма платежа должна быть больше нуля.");
    EXPECT_EQ(owing[0].DealProdPaid, 0);
}

TEST_F(DealOpsTest, PaymentWithItsRowsIsSaved)
{
    // The second product is overpaid: it gets no share, hence no row.
    Exec({QStringLiteral("update DEALPROD set DEALPROD_PAID = DEALPROD_PAY + 99.99 where DEALPROD_ID = %1").arg(p2)});
    auto paym = newPayment(100);
    const TDealProdSumList s = shares(10000);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].DealProdPaid, 10000);
    EXPECT_EQ(s[1].DealProdPaid, 0);
    PostDealPayment(*paym, s);
    EXPECT_FALSE(db->ibtrc->InTransaction());
    ASSERT_GT(paym->RecId(), 0);
    EXPECT_EQ(paym->GetByFld(paym->Obj()->PKFld)->Value(), Variant(paym->RecId()));
    EXPECT_EQ(Rows("select DEAL_ID, DEALPAYM_SUM from DEALPAYM where DEALPAYM_ID = :P", {paym->RecId()}),
              QStringList{QStringLiteral("%1|100").arg(deal)});
    EXPECT_EQ(Rows("select DEALPROD_ID, PRODPAYM_SUM from PRODPAYM where DEALPAYM_ID = :P", {paym->RecId()}),
              QStringList{QStringLiteral("%1|100").arg(p1)});
    EXPECT_EQ(Scalar("select DEALPROD_PAID from DEALPROD where DEALPROD_ID = :P", {p1}), Variant(100));
}

TEST_F(DealOpsTest, FailedRowLeavesNoPayment)
{
    auto paym = newPayment(100);
    const Snapshot typed = snapshot(*paym);
    const QStringList before = dealState();
    // The second row names a product that does not exist: the engine
    // refuses it after the payment and the first row went in.
    TDealProdSumList s{{p1, 5000, 4000}, {p2 + 1000, 5000, 6000}};
    EXPECT_NE(errorText([&] { PostDealPayment(*paym, s); }), "<no error>");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(dealState(), before);
    expectUnsaved(*paym, typed);

    // The record's own check refuses before anything is written.
    auto undated = newPayment(100);
    undated->GetByField("DEALPAYM_DATE")->SetValue(Variant::null());
    EXPECT_NE(errorText([&] { PostDealPayment(*undated, shares(10000)); }), "<no error>");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(dealState(), before);
    EXPECT_TRUE(undated->New);

    // The caller's own post of the record runs in the transaction, and what
    // it refuses is refused as well.
    EXPECT_EQ(
        errorText([&] { PostDealPayment(*paym, shares(10000), [] { RaiseExceptionPos("Проверка карточки."); }); }),
        "Проверка карточки.");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(dealState(), before);
    expectUnsaved(*paym, typed);
}

TEST_F(DealOpsTest, PaymentThroughAFailureAtEachStatement)
{
    auto paym = newPayment(100);
    const TDealProdSumList s = shares(10000);
    const Snapshot typed = snapshot(*paym);
    const QStringList before = dealState();
    int posts = 0;
    const int statements = FailEachStatement(
        *db->ibtrc,
        [&] {
            PostDealPayment(*paym, s, [&] {
                ++posts;
                paym->Post();
            });
        },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(dealState(), before);
            expectUnsaved(*paym, typed);
        });
    // What each product has paid read again, the payment and one row per
    // product; the payment is posted in the last three tries and the plain run.
    EXPECT_EQ(statements, 5);
    EXPECT_EQ(posts, 4);
    ASSERT_GT(paym->RecId(), 0);
    EXPECT_EQ(paym->GetByFld(paym->Obj()->PKFld)->Value(), Variant(paym->RecId()));
    EXPECT_EQ(Rows("select DEALPROD_ID, PRODPAYM_SUM from PRODPAYM where DEALPAYM_ID = :P order by 1", {paym->RecId()}),
              (QStringList{QStringLiteral("%1|33.33").arg(p1), QStringLiteral("%1|66.67").arg(p2)}));
    EXPECT_EQ(Rows("select count(*) from DEALPAYM where DEAL_ID = :D", {deal}), QStringList{"1"});
    EXPECT_EQ(Rows("select DEALPROD_PAID from DEALPROD where DEAL_ID = :D order by DEALPROD_ID", {deal}),
              (QStringList{"33.33", "66.67"}));
}

TEST_F(DealOpsTest, ShipmentWithoutQuantitiesIsRefused)
{
    auto ship = newDoc("DEALSHIP", "DealShip", QDate(2025, 2, 3));
    const QStringList before = dealState();
    EXPECT_EQ(errorText([&] { PostDealShipment(*ship, {}); }), "Укажите количество для отгрузки.");
    EXPECT_FALSE(db->ibtrc->InTransaction());
    EXPECT_EQ(dealState(), before);
    EXPECT_TRUE(ship->New);
}

TEST_F(DealOpsTest, ShipmentThroughAFailureAtEachStatement)
{
    auto ship = newDoc("DEALSHIP", "DealShip", QDate(2025, 2, 3));
    const TDealShipRowList r{{p1, DealProdToShip(Variant(10.0), ToCurrency(Variant(4.0), "x"))}, {p2, Variant(20.0)}};
    const Snapshot typed = snapshot(*ship);
    const QStringList before = dealState();
    const int statements = FailEachStatement(
        *db->ibtrc, [&] { PostDealShipment(*ship, r); },
        [&](int n) {
            SCOPED_TRACE(testing::Message() << "statement " << n << " failed");
            EXPECT_EQ(dealState(), before);
            expectUnsaved(*ship, typed);
        });
    EXPECT_EQ(statements, 3);  // the shipment and one row per product
    ASSERT_GT(ship->RecId(), 0);
    EXPECT_EQ(ship->GetByFld(ship->Obj()->PKFld)->Value(), Variant(ship->RecId()));
    EXPECT_EQ(Rows("select DEALPROD_ID, PRODSHIP_CNT from PRODSHIP where DEALSHIP_ID = :S order by 1", {ship->RecId()}),
              (QStringList{QStringLiteral("%1|6").arg(p1), QStringLiteral("%1|20").arg(p2)}));
    EXPECT_EQ(Rows("select DEALPROD_SHPD from DEALPROD where DEAL_ID = :D order by DEALPROD_ID", {deal}),
              (QStringList{"10", "20"}));
}

// Another user paid or shipped some of the products after the card worked
// out its shares or quantities: the save stops naming those products before
// anything is written, and goes through once the user has seen what is
// there now. A product held by an unfinished save of someone else stops it
// at once.
TEST_F(DealOpsTest, PaymentAndShipmentOverAnotherUsersStopAndName)
{
    struct Case {
        const char *name;
        const char *otherSql;  // %1: p1, %2: p2
        bool payment;
        const char *message;  // %1, %2: the products' captions
        int changedRow;
    };
    const Case cases[] = {
        {"paid meanwhile", "update DEALPROD set DEALPROD_PAID = 10 where DEALPROD_ID = %1", true,
         "Пока карточка была открыта у вас, другой пользователь изменил оплату продуктов этой сделки:\n"
         "«%1»: оплачено сейчас 10, у вас было 0",
         0},
        {"shipped meanwhile", "update DEALPROD set DEALPROD_SHPD = 5 where DEALPROD_ID = %2", false,
         "Пока карточка была открыта у вас, другой пользователь изменил отгрузку продуктов этой сделки:\n"
         "«%2»: отгружено сейчас 5, у вас было 0",
         1},
        {"a shipment taken back", "update DEALPROD set DEALPROD_SHPD = 0 where DEALPROD_ID = %1", false,
         "Пока карточка была открыта у вас, другой пользователь изменил отгрузку продуктов этой сделки:\n"
         "«%1»: отгружено сейчас 0, у вас было 4",
         0},
        {"product removed", "delete from DEALPROD where DEALPROD_ID = %2", false,
         "Пока карточка была открыта у вас, другой пользователь изменил отгрузку продуктов этой сделки:\n"
         "«%2»: удалён из сделки",
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        deal = AddTestDeal();
        p1 = addProduct(10, 5, 4);
        p2 = addProduct(20, 5, 0);
        const QString capt1 = QStringLiteral("Стол %1").arg(p1), capt2 = QStringLiteral("Стул %1").arg(p2);
        auto doc = c.payment ? newPayment(100) : newDoc("DEALSHIP", "DealShip", QDate(2025, 2, 3));
        TDealProdSumList s = shares(10000);
        s[0].Capt = capt1;
        s[1].Capt = capt2;
        TDealShipRowList r{{p1, Variant(6.0), CurrencyToVar(40000), capt1},
                           {p2, Variant(20.0), Variant::null(), capt2}};
        auto save = [&] {
            if (c.payment)
                PostDealPayment(*doc, s);
            else
                PostDealShipment(*doc, r);
        };
        OtherDesk other(dbPath);
        auto fill = [&](const char *text, const QString &a, const QString &b) {
            return QString::fromUtf8(text).replace("%1", a).replace("%2", b);
        };
        other.Run(fill(c.otherSql, QString::number(p1), QString::number(p2)));
        const Snapshot typed = snapshot(*doc);
        const QStringList before = dealState();
        std::vector<TDealProdChange> changes;
        try {
            save();
            ADD_FAILURE() << "saved over the other user's change";
        } catch (const EDealProdChanged &e) {
            EXPECT_EQ(e.Message(), fill(c.message, capt1, capt2));
            changes = e.Changes;
        }
        EXPECT_FALSE(db->ibtrc->InTransaction());
        EXPECT_EQ(dealState(), before);
        expectUnsaved(*doc, typed);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].Row, c.changedRow);
        if (QByteArray(c.name) == "product removed") {
            // Nothing to write it to: the save still fails, and says so.
            EXPECT_TRUE(changes[0].Now.isNull());
            continue;
        }
        // Seen: written as the user has it.
        for (const TDealProdChange &ch : changes) {
            s[size_t(ch.Row)].PaidRead = ch.Now;
            r[size_t(ch.Row)].ShippedRead = ch.Now;
        }
        save();
        ASSERT_GT(doc->RecId(), 0);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from %1 where %2 = :D")
                             .arg(c.payment ? "PRODPAYM" : "PRODSHIP", c.payment ? "DEALPAYM_ID" : "DEALSHIP_ID"),
                         {doc->RecId()}),
                  Variant(2));
    }

    // A product another user is saving right now: refused at once, nothing
    // written, and the next try (after his commit) tells what he did.
    auto ship = newDoc("DEALSHIP", "DealShip", QDate(2025, 2, 3));
    const TDealShipRowList r{{p1, Variant(1.0), CurrencyToVar(40000), "Стол"}};
    OtherDesk other(dbPath);
    other.Run(QStringLiteral("update DEALPROD set DEALPROD_SHPD = 7 where DEALPROD_ID = %1").arg(p1), false);
    const QStringList before = dealState();
    EXPECT_NE(errorText([&] { PostDealShipment(*ship, r); }), "<no error>");
    EXPECT_EQ(dealState(), before);
    EXPECT_TRUE(ship->New);
    other.Run("select 1 from RDB$DATABASE");  // commits
    EXPECT_EQ(errorText([&] { PostDealShipment(*ship, r); }),
              "Пока карточка была открыта у вас, другой пользователь изменил отгрузку продуктов этой сделки:\n"
              "«Стол»: отгружено сейчас 7, у вас было 4");
}

// The rollback comes before the memory is put back: when putting it back
// fails (a control showing the key refuses), no transaction stays open and
// the database holds nothing of the save.
TEST_F(DealOpsTest, RollbackComesBeforeRestoringTheRecord)
{
    auto paym = newPayment(100);
    const TDealProdSumList s = shares(10000);
    const QStringList before = dealState();
    TAtrItem *key = paym->GetByFld(paym->Obj()->PKFld);
    // Shown a key going back to none, the control refuses.
    key->OnChangeForWinCtrlTree = [](TAtrItem *i) {
        if (i->Value().isEmptyOrNull())
            RaiseExceptionPos("Элемент не принял значение.");
    };
    // The first row after the payment (the products' paid sums are read first).
    db->ibtrc->SetFailAtStatement(4);
    const QString error = errorText([&] { PostDealPayment(*paym, s); });
    const bool fired = db->ibtrc->FailFired();
    db->ibtrc->SetFailAtStatement(0);
    ASSERT_TRUE(fired);
    EXPECT_TRUE(error.startsWith("Элемент не принял значение.")) << error.toStdString();
    EXPECT_FALSE(db->ibtrc->InTransaction()) << "restoring the record left the transaction open";
    EXPECT_EQ(dealState(), before);

    // Nothing is left half-done: the next save goes through.
    key->OnChangeForWinCtrlTree = nullptr;
    PostDealPayment(*paym, s);
    EXPECT_EQ(Rows("select count(*) from PRODPAYM where DEALPAYM_ID = :P", {paym->RecId()}), QStringList{"2"});
}

}  // namespace
