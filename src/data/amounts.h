#pragma once

#include "db/variant.h"

#include <QString>

class QWidget;

// Exact amounts as whole units: quantities in ten-thousandths, money of
// numeric(18,2) in cents. Each refuses a null value and one beyond the
// range, naming WHAT (the field's caption); AT places the error.

// A quantity in ten-thousandths.
qint64 ToCurrency(const Variant &AValue, const QString &AWhat);
Variant CurrencyToVar(qint64 AUnits);

// An amount of money in cents.
qint64 ToCents(const Variant &AValue, const QString &AWhat, QWidget *AWidget = nullptr);
Variant CentsToVar(qint64 AUnits);
