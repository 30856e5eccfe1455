// The sum triggers keep DEALPROD_PAID, DEALPROD_SHPD and DEAL_SUM equal to
// the sums of their child rows through inserts, updates, moves and deletes.

#include "dbtestutil.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>

namespace {

// Each test gets its own copy of the template database and a session on it, so writes in one test
// never reach another.
class AggregateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = CopyTemplateDatabase();
        db = OpenSession(path);
    }
    void TearDown() override
    {
        // Ends the session before its file is removed.
        db.reset();
        QFile::remove(path);
    }

    // Product rows whose kept sum differs from the sum of their child rows.
    int Mismatches()
    {
        // Adds up two counts. The first counts product rows whose paid or shipped value differs
        // from the sum of their payment shares or shipment rows; coalesce makes a row with no
        // children compare against 0. The second counts deals whose DEAL_SUM differs from the sum
        // of their products' DEALPROD_PAY. A result of 0 means all three kept sums agree across
        // the whole database.
        return int(Scalar(*db, "select count(*) from DEALPROD P where "
                               "P.DEALPROD_PAID <> coalesce((select sum(X.PRODPAYM_SUM) from PRODPAYM X "
                               "where X.DEALPROD_ID = P.DEALPROD_ID), 0) or "
                               "P.DEALPROD_SHPD <> coalesce((select sum(X.PRODSHIP_CNT) from PRODSHIP X "
                               "where X.DEALPROD_ID = P.DEALPROD_ID), 0)")
                       .toInt())
               + int(Scalar(*db, "select count(*) from DEAL D where D.DEAL_SUM <> coalesce((select "
                                 "sum(P.DEALPROD_PAY) from DEALPROD P where P.DEAL_ID = D.DEAL_ID), 0)")
                         .toInt());
    }
    // The column name is pasted into the SQL text, so col must be a real column of DEALPROD; only
    // the key is bound as a parameter.
    double Value(const QString &col, int dealProd)
    {
        return Scalar(*db, QString("select %1 from DEALPROD where DEALPROD_ID = :ID").arg(col), {{"ID", dealProd}})
            .toFloat();
    }

    QString path;
    std::unique_ptr<TDB> db;
};

TEST_F(AggregateTest, DemoDataIsConsistentAndNotTrivial)
{
    EXPECT_EQ(Mismatches(), 0);
    // The demo data must exercise the triggers: more than ten paid and more than ten shipped
    // products, and at least one product paid less than its full amount.
    EXPECT_GT(Scalar(*db, "select count(*) from DEALPROD where DEALPROD_PAID > 0").toInt(), 10);
    EXPECT_GT(Scalar(*db, "select count(*) from DEALPROD where DEALPROD_SHPD > 0").toInt(), 10);
    EXPECT_GT(Scalar(*db, "select count(*) from DEALPROD where DEALPROD_PAID < DEALPROD_PAY").toInt(), 0);
    // Every payment equals the sum spread over its products.
    EXPECT_EQ(Scalar(*db, "select count(*) from DEALPAYM M where M.DEALPAYM_SUM <> (select sum(X.PRODPAYM_SUM) "
                          "from PRODPAYM X where X.DEALPAYM_ID = M.DEALPAYM_ID)")
                  .toInt(),
              0);
}

// The new deal starts with no shares or shipments, so the loop compares these four numbers
// directly with the column values after each step.
struct TStep {
    const char *What;
    QStringList Sql;                    // :A and :B stand for two product rows of one deal
    double PaidA, PaidB, ShpdA, ShpdB;  // expected increase over the start
};

TEST_F(AggregateTest, ChildRowsMovingThroughTheirLife)
{
    // A fresh deal with two products and no payments or shipments yet.
    ExecWrite(*db, {"insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID) "
                    "values (gen_id(DEAL_ID, 1), 'Т-1', '2025-01-10', 1, 1)"});
    // The deal is found again by its number, so the test relies on 'Т-1' being unused in the demo
    // data.
    const Variant deal = Scalar(*db, "select DEAL_ID from DEAL where DEAL_NUM = 'Т-1'");
    for (int i = 0; i < 2; ++i)
        ExecWrite(*db, {QString("insert into DEALPROD (DEALPROD_ID, DEAL_ID, PROD_ID, DEALPROD_CNT, DEALPROD_PRICE, "
                                "DEALPROD_PAY, DEALPROD_SHIP) values (gen_id(DEALPROD_ID, 1), %1, %2, 10, 5, 50, 10)")
                            .arg(deal.toInt())
                            .arg(i + 1)});
    // Ordered by key, a is the first product inserted (PROD_ID 1) and b the second.
    const QList<VariantList> ids =
        Rows(*db, "select DEALPROD_ID from DEALPROD where DEAL_ID = :D order by 1", {{"D", deal}});
    ASSERT_EQ(ids.size(), 2);
    const int a = int(ids[0][0].toInt()), b = int(ids[1][0].toInt());
    // Each product has DEALPROD_PAY 50, so the deal's sum is 50 + 50 = 100.
    EXPECT_DOUBLE_EQ(Scalar(*db, "select DEAL_SUM from DEAL where DEAL_ID = :D", {{"D", deal}}).toFloat(), 100.0);
    // The payment with sum 0 and the shipment, both with key 900001, are the parents that every
    // share and shipment row in the steps refers to.
    ExecWrite(*db,
              {QString("insert into DEALPAYM (DEALPAYM_ID, DEAL_ID, DEALPAYM_DATE, DEALPAYM_SUM) "
                       "values (900001, %1, '2025-01-11', 0)")
                   .arg(deal.toInt()),
               QString("insert into DEALSHIP (DEALSHIP_ID, DEAL_ID, DEALSHIP_DATE) values (900001, %1, '2025-01-12')")
                   .arg(deal.toInt())});

    // Worked trace: shares 20 and 5.5 on A give 25.5, and changing 5.5 to 7 gives 27. Moving share
    // 900001 (20) to B leaves 7 on A and 20 on B. Moving it back as 3 gives 10 on A and 0 on B,
    // and deleting 900002 (7) leaves 3. Shipments 4 on A and 6 on B, then 1.5 on B, then moving
    // 900001 to B gives 0 and 5.5, and deleting 900002 leaves 4. Deleting each parent brings its
    // columns back to 0.
    const std::vector<TStep> steps = {
        {"insert a payment share", {"insert into PRODPAYM values (900001, 900001, :A, 20)"}, 20, 0, 0, 0},
        {"insert a second share", {"insert into PRODPAYM values (900002, 900001, :A, 5.5)"}, 25.5, 0, 0, 0},
        {"change a share", {"update PRODPAYM set PRODPAYM_SUM = 7 where PRODPAYM_ID = 900002"}, 27, 0, 0, 0},
        {"zero share inserted", {"insert into PRODPAYM values (900003, 900001, :B, 0)"}, 27, 0, 0, 0},
        {"move a share to the other product",
         {"update PRODPAYM set DEALPROD_ID = :B where PRODPAYM_ID = 900001"},
         7,
         20,
         0,
         0},
        {"move and change at once",
         {"update PRODPAYM set DEALPROD_ID = :A, PRODPAYM_SUM = 3 where PRODPAYM_ID = 900001"},
         10,
         0,
         0,
         0},
        {"delete a share", {"delete from PRODPAYM where PRODPAYM_ID = 900002"}, 3, 0, 0, 0},
        {"ship",
         {"insert into PRODSHIP values (900001, 900001, :A, 4)", "insert into PRODSHIP values (900002, 900001, :B, 6)"},
         3,
         0,
         4,
         6},
        {"change a shipped quantity",
         {"update PRODSHIP set PRODSHIP_CNT = 1.5 where PRODSHIP_ID = 900002"},
         3,
         0,
         4,
         1.5},
        {"move a shipment row", {"update PRODSHIP set DEALPROD_ID = :B where PRODSHIP_ID = 900001"}, 3, 0, 0, 5.5},
        {"delete a shipment row", {"delete from PRODSHIP where PRODSHIP_ID = 900002"}, 3, 0, 0, 4},
        {"delete the payment with its shares", {"delete from DEALPAYM where DEALPAYM_ID = 900001"}, 0, 0, 0, 4},
        {"delete the shipment with its rows", {"delete from DEALSHIP where DEALSHIP_ID = 900001"}, 0, 0, 0, 0},
    };
    for (const TStep &s : steps) {
        SCOPED_TRACE(s.What);
        QStringList sql;
        // q is a copy, so the replacements leave s.Sql as it is; the ids are put into the text as
        // plain numbers.
        for (QString q : s.Sql)
            sql << q.replace(":A", QString::number(a)).replace(":B", QString::number(b));
        ExecWrite(*db, sql);
        EXPECT_DOUBLE_EQ(Value("DEALPROD_PAID", a), s.PaidA);
        EXPECT_DOUBLE_EQ(Value("DEALPROD_PAID", b), s.PaidB);
        EXPECT_DOUBLE_EQ(Value("DEALPROD_SHPD", a), s.ShpdA);
        EXPECT_DOUBLE_EQ(Value("DEALPROD_SHPD", b), s.ShpdB);
        // After every step the whole database is checked again, including DEAL_SUM and the demo
        // rows the step does not touch.
        EXPECT_EQ(Mismatches(), 0);
    }
}

TEST_F(AggregateTest, DealSumFollowsItsProducts)
{
    // Takes the deal with the smallest key and, below, its product with the smallest key.
    const Variant deal = Scalar(*db, "select min(DEAL_ID) from DEAL");
    const double before = Scalar(*db, "select DEAL_SUM from DEAL where DEAL_ID = :D", {{"D", deal}}).toFloat();
    const Variant prod = Scalar(*db, "select min(DEALPROD_ID) from DEALPROD where DEAL_ID = :D", {{"D", deal}});
    const double pay = Value("DEALPROD_PAY", int(prod.toInt()));
    ExecWrite(
        *db,
        {QString("update DEALPROD set DEALPROD_PAY = DEALPROD_PAY + 100 where DEALPROD_ID = %1").arg(prod.toInt())});
    // Raising one product's DEALPROD_PAY by 100 must raise the deal's sum by exactly that.
    EXPECT_NEAR(Scalar(*db, "select DEAL_SUM from DEAL where DEAL_ID = :D", {{"D", deal}}).toFloat(), before + 100,
                1e-9);
    ExecWrite(*db, {QString("delete from DEALPROD where DEALPROD_ID = %1").arg(prod.toInt())});
    // Deleting the product takes its raised pay out of the sum, leaving before − pay. The pay
    // value was read before the raise, so the 100 added above goes out with it.
    EXPECT_NEAR(Scalar(*db, "select DEAL_SUM from DEAL where DEAL_ID = :D", {{"D", deal}}).toFloat(), before - pay,
                1e-6);
    EXPECT_EQ(Mismatches(), 0);
}

}  // namespace
