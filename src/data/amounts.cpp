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

} // namespace

qint64 ToCurrency(const Variant &v, const QString &what) { return toUnits(v, 4, what, nullptr); }

Variant CurrencyToVar(qint64 c) { return Variant(Decimal(c, 4)); }

qint64 ToCents(const Variant &v, const QString &what, QWidget *at) { return toUnits(v, 2, what, at); }

Variant CentsToVar(qint64 c) { return Variant(Decimal(c, 2)); }
