// The split of a payment over a deal's products, in whole cents.

#include "db/exceptionpos.h"
#include "record/paysplit.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// One row of the table: the owed amounts per product, the payment, and the shares expected back,
// all in cents; What labels the failure trace.
struct TSplitCase {
    const char *What;
    std::vector<qint64> Owed;    // cents
    qint64 Paid;                 // cents
    std::vector<qint64> Shares;  // cents
};

std::vector<qint64> repeat(qint64 v, size_t n) { return std::vector<qint64>(n, v); }

// Gives N zeros with the last ONES set to 1, the shape of a split whose equal fractions tie so the
// spare cents go to the later products; ONES must not exceed N.
std::vector<qint64> lastGetOne(size_t n, size_t ones)
{
    std::vector<qint64> r(n, 0);
    for (size_t i = n - ones; i < n; ++i)
        r[i] = 1;
    return r;
}

TEST(PaySplit, SharesAreExactAndNeverNegative)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // For {1, 1, 3} paid 3 the exact shares are 0.6, 0.6 and 1.8; the floors 0, 0, 1 leave two
    // cents, which go to the largest fraction 0.8 and then, of the tied 0.6, to the later product,
    // giving {0, 1, 2}.
    const std::vector<TSplitCase> cases = {
        {"proportional, rounding up one share", {5000, 10000}, 10000, {3333, 6667}},
        {"three equal, the remainder to the last", {1000, 1000, 1000}, 1000, {333, 333, 334}},
        {"one product takes the whole payment", {500}, 100000, {100000}},
        {"one product, part payment", {12345}, 100, {100}},
        {"more than owed: the same proportions", {2000, 6000}, 20000, {5000, 15000}},
        {"overpayment with an uneven proportion", {100, 200}, 1000, {333, 667}},
        {"four owing 1.00, paid 0.02", repeat(100, 4), 2, {0, 0, 1, 1}},
        {"200 owing 1.00, paid 1.00", repeat(100, 200), 100, lastGetOne(200, 100)},
        {"an overpaid product gets nothing", {10000, -9999}, 10000, {10000, 0}},
        {"a paid-up product gets nothing", {0, 300, 0}, 150, {0, 150, 0}},
        {"exactly the total", {1, 2, 3}, 6, {1, 2, 3}},
        {"the largest fractions get the cents", {1, 1, 3}, 3, {0, 1, 2}},
        {"huge amounts do not overflow", {kMax / 2, kMax / 2}, kMax - 1, {kMax / 2, kMax / 2}},
        {"huge owed, small payment", {kMax, 1}, 7, {7, 0}},
    };
    for (const TSplitCase &c : cases) {
        SCOPED_TRACE(c.What);
        const std::vector<qint64> got = SplitPayment(c.Owed, c.Paid);
        EXPECT_EQ(got, c.Shares);
        ASSERT_EQ(got.size(), c.Owed.size());
        qint64 total = 0, owedTotal = 0;
        // The cases reach the top of qint64: the total saturates there,
        // which still compares rightly with any payment.
        for (qint64 o : c.Owed)
            if (o > 0 && __builtin_add_overflow(owedTotal, o, &owedTotal))
                owedTotal = kMax;
        for (size_t i = 0; i < got.size(); ++i) {
            total += got[i];
            EXPECT_GE(got[i], 0) << i;
            if (c.Owed[i] <= 0) {
                EXPECT_EQ(got[i], 0) << i;
            }
            // Only when the payment fits within the total owed is each share capped by what its
            // product owes; an overpayment is spread beyond that, as {100, 200} paid 1000 gives
            // {333, 667}.
            if (c.Paid <= owedTotal) {
                EXPECT_LE(got[i], std::max<qint64>(c.Owed[i], 0)) << i;
            }
        }
        // The shares must add up to the whole payment, with no cent lost or added by rounding.
        EXPECT_EQ(total, c.Paid);
    }
}

TEST(PaySplit, NothingToSplitBy)
{
    const std::vector<std::pair<std::vector<qint64>, qint64>> bad = {
        {{0, 0}, 100},   // nothing owed
        {{-5, 0}, 100},  // only overpaid
        {{}, 100},       // no products
        {{100}, 0},      // nothing paid
        {{100}, -100},   // a negative payment
    };
    for (const auto &[owed, paid] : bad) {
        SCOPED_TRACE(paid);
        // Each input with nothing positive owed, no products, or a payment not above zero must
        // throw ExceptionPos instead of returning shares.
        EXPECT_THROW(SplitPayment(owed, paid), ExceptionPos);
    }
    try {
        SplitPayment({0, -1}, 100);
        ADD_FAILURE() << "nothing owed was split";
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), "Отмеченным продуктам нечего оплачивать: распределить платёж не по чему.");
    }
}

}  // namespace
