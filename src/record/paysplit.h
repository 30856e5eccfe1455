#pragma once

#include <QtGlobal>

#include <vector>

// Spreads a payment over the products it pays for, in whole smallest units
// of the money (cents of a numeric(18,2) amount).
//
// AOwed holds what each product still has to be paid; APayment is the sum
// paid, above zero. Products that owe nothing, or owe a negative amount
// (already overpaid), get no share and take no part in the proportion. The
// others share the payment in proportion to what they owe: each gets the
// whole part of its exact share, and the units left over go one each to the
// largest fractional parts (on a tie, to the later product). So the shares
// are never negative, add up to the payment exactly, and no share exceeds
// what its product owes unless the payment exceeds the total owed.
//
// Raises ExceptionPos when the payment is not above zero or when no product
// owes anything.
std::vector<qint64> SplitPayment(const std::vector<qint64> &AOwed, qint64 APayment);
