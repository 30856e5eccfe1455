/*
 * Turns variant amounts into whole scaled integers and back: quantities at four decimals, money at
 * two. Each conversion rounds to its scale and refuses a null or out-of-range value, naming the
 * field.
 */
#include "amounts.h"

#include "db/decimal.h"
#include "db/exceptionpos.h"

namespace {

qint64 toUnits(const Variant &v, int decimals, const QString &what, QWidget *at)
{
    if (v.isEmptyOrNull())
        RaiseExceptionPosFmt(QStringLiteral("Не указано значение \"%s\"."), {what}, at);
    Decimal r;
    if (!v.toDecimal().tryRounded(decimals, r))
        RaiseExceptionPosFmt(QStringLiteral("Значение \"%s\" вне допустимого диапазона."), {what}, at);
    return r.units();
}

}  // namespace

// Example: 1.5 becomes 15000 units, and CurrencyToVar(15000) gives back 1.5.
qint64 ToCurrency(const Variant &AValue, const QString &AWhat) { return toUnits(AValue, 4, AWhat, nullptr); }

Variant CurrencyToVar(qint64 AUnits) { return Variant(Decimal(AUnits, 4)); }

qint64 ToCents(const Variant &AValue, const QString &AWhat, QWidget *AWidget)
{
    return toUnits(AValue, 2, AWhat, AWidget);
}

Variant CentsToVar(qint64 AUnits) { return Variant(Decimal(AUnits, 2)); }
