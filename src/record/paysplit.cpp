#include "paysplit.h"

#include "db/exceptionpos.h"

#include <algorithm>
#include <numeric>

namespace {
// 128-bit intermediates: a product of two amounts, or a sum of many, does
// not fit in 64 bits.
__extension__ typedef __int128 TWide;
}  // namespace

std::vector<qint64> SplitPayment(const std::vector<qint64> &AOwed, qint64 APayment)
{
    if (APayment <= 0)
        RaiseExceptionPos(QStringLiteral("Сумма платежа должна быть больше нуля."));
    TWide total = 0;
    for (qint64 o : AOwed)
        if (o > 0)
            total += o;
    if (total == 0)
        RaiseExceptionPos(QStringLiteral("Отмеченным продуктам нечего оплачивать: распределить платёж не по чему."));

    std::vector<qint64> shares(AOwed.size(), 0);
    std::vector<TWide> remainder(AOwed.size(), -1);
    TWide given = 0;
    for (size_t i = 0; i < AOwed.size(); ++i) {
        if (AOwed[i] <= 0)
            continue;
        const TWide exact = TWide(AOwed[i]) * APayment;
        // Each whole part is at most the payment, so it fits in 64 bits.
        shares[i] = qint64(exact / total);
        remainder[i] = exact % total;
        given += shares[i];
    }
    // Fewer units are left than products with a fractional part, since the
    // fractional parts add up to exactly the units left.
    qint64 left = qint64(TWide(APayment) - given);
    std::vector<size_t> order;
    for (size_t i = 0; i < AOwed.size(); ++i)
        if (remainder[i] > 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (remainder[a] != remainder[b])
            return remainder[a] > remainder[b];
        return a > b;
    });
    for (size_t k = 0; k < order.size() && left > 0; ++k, --left)
        ++shares[order[k]];
    return shares;
}
