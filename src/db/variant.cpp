/*
 * Converts Variant values between integer, floating, decimal, boolean, date and string kinds,
 * compares them, does the arithmetic of formulas, and formats and parses numbers and dates as
 * text. Each conversion first rejects null and unassigned values, then switches on the stored
 * kind; a value that cannot convert throws EVariantError naming the value, its kind caption and
 * the target. VarAdd, VarSub and VarMul share arith, which passes null through and, by the
 * operands' kinds, picks date, exact decimal, overflow-checked integer or double math. As floating
 * numbers, dates count days from kDateEpochJd, so toFloat and toDate undo each other through that
 * epoch.
 */
#include "variant.h"

#include <cmath>

namespace {

// Captions for error texts; the empty string after the switch is reached only by a value outside
// the enumeration.
QString typeCaption(Variant::Type t)
{
    switch (t) {
    case Variant::Type::Unassigned: return QStringLiteral("Unassigned");
    case Variant::Type::Null: return QStringLiteral("Null");
    case Variant::Type::Int: return QStringLiteral("Integer");
    case Variant::Type::Float: return QStringLiteral("Double");
    case Variant::Type::String: return QStringLiteral("String");
    case Variant::Type::Date: return QStringLiteral("Date");
    case Variant::Type::Bool: return QStringLiteral("Boolean");
    case Variant::Type::Decimal: return QStringLiteral("Decimal");
    }
    return {};
}

// Builds its text with toString, which handles every kind including null, so it cannot throw while
// reporting.
[[noreturn]] void castError(const Variant &v, const char *target)
{
    throw EVariantError(QStringLiteral("Не удалось преобразовать значение \"%1\" (%2) в %3.")
                            .arg(v.toString(), typeCaption(v.type()), QString::fromUtf8(target)));
}

// Conversions call this before dispatching; toString and operator== do not, so they accept null
// and unassigned values.
void checkAssigned(const Variant &v)
{
    if (v.isUnassigned())
        throw EVariantError(QStringLiteral("Variant is unassigned"));
    if (v.isNull())
        throw EVariantError(QStringLiteral("Variant is null"));
}

}  // namespace

QString Variant::typeName() const { return typeCaption(type()); }

qint64 Variant::toInt() const
{
    checkAssigned(*this);
    switch (type()) {
    case Type::Int: return intValue();
    case Type::Float: {
        // nearbyint uses the current rounding mode, by default to nearest even: 2.5 gives 2 and
        // 3.5 gives 4.
        const double r = std::nearbyint(floatValue());
        // The 9.2e18 bound stays just inside the qint64 range (about 9.22e18), so the cast below
        // cannot overflow.
        if (!std::isfinite(r) || std::fabs(r) > 9.2e18)
            castError(*this, "целое число");
        return qint64(r);
    }
    case Type::Bool: return boolValue() ? -1 : 0;  // as the desktop variant does
    case Type::Decimal: return decimalValue().toInt();
    // Whole days from the epoch, floored: noon of the day before the epoch is -0.5 and gives -1.
    case Type::Date: return qint64(std::floor(toFloat()));
    // Integer text first; otherwise floating text, where a comma also counts as the decimal point,
    // rounded: "2,5" gives 2.
    case Type::String: {
        bool ok = false;
        const QString s = stringValue().trimmed();
        const qint64 r = s.toLongLong(&ok);
        if (ok)
            return r;
        double d;
        if (TryStrToFloat(s, d) && std::fabs(d) < 9.2e18)
            return qint64(std::nearbyint(d));
        castError(*this, "целое число");
    }
    default: break;
    }
    castError(*this, "целое число");
}

// Dates as floating numbers count days from 30.12.1899, the epoch users'
// spreadsheets and the desktop tools share.
static const qint64 kDateEpochJd = QDate(1899, 12, 30).toJulianDay();

double Variant::toFloat() const
{
    checkAssigned(*this);
    switch (type()) {
    case Type::Int: return double(intValue());
    case Type::Float: return floatValue();
    case Type::Decimal: return decimalValue().toDouble();
    case Type::Bool: return boolValue() ? -1.0 : 0.0;
    // Milliseconds past the epoch day divided by a day's length: 31.12.1899 12:00 gives 1.5.
    case Type::Date: return double(dateValue().ms - kDateEpochJd * DateTimeValue::MsPerDay) / DateTimeValue::MsPerDay;
    case Type::String: {
        double d;
        if (TryStrToFloat(stringValue().trimmed(), d))
            return d;
        break;
    }
    default: break;
    }
    castError(*this, "число");
}

bool Variant::toBool() const
{
    checkAssigned(*this);
    // A date has no case here and falls to the cast error.
    switch (type()) {
    case Type::Bool: return boolValue();
    case Type::Int: return intValue() != 0;
    case Type::Float: return floatValue() != 0.0;
    case Type::Decimal: return !decimalValue().isZero();
    case Type::String: {
        // "true" and "false" in any letter case; otherwise a numeric text is true when non-zero,
        // so "0,0" is false.
        const QString s = stringValue().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (TryStrToFloat(s, d))
            return d != 0.0;
        break;
    }
    default: break;
    }
    castError(*this, "логическое значение");
}

DateTimeValue Variant::toDate() const
{
    checkAssigned(*this);
    switch (type()) {
    case Type::Date: return dateValue();
    case Type::Int:
    case Type::Float:
    case Type::Decimal: {
        // Days are converted to milliseconds and rounded: 1.5 gives 31.12.1899 12:00.
        const double days = toFloat();
        return {kDateEpochJd * DateTimeValue::MsPerDay + qint64(std::llround(days * DateTimeValue::MsPerDay))};
    }
    case Type::String: {
        const QString s = stringValue().trimmed();
        QLocale loc;
        // The default locale's short format is tried before the fixed ones. QDate::fromString must
        // match the whole text, so a text with a time fails every format here and reaches the
        // date-time loop.
        for (const QString &fmt : {loc.dateFormat(QLocale::ShortFormat), QStringLiteral("dd.MM.yyyy"),
                                   QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
            const QDate d = QDate::fromString(s, fmt);
            if (d.isValid())
                return DateTimeValue::fromDate(d);
        }
        for (const QString &fmt : {QStringLiteral("dd.MM.yyyy HH:mm:ss"), QStringLiteral("dd.MM.yyyy H:mm:ss"),
                                   QStringLiteral("yyyy-MM-dd HH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm:ss")}) {
            const QDateTime dt = QDateTime::fromString(s, fmt);
            if (dt.isValid())
                return DateTimeValue::fromDateTime(dt);
        }
        break;
    }
    default: break;
    }
    castError(*this, "дату");
}

Decimal Variant::toDecimal() const
{
    checkAssigned(*this);
    switch (type()) {
    case Type::Int: return Decimal::fromInt(intValue());
    case Type::Decimal: return decimalValue();
    case Type::Float: return Decimal::fromDouble(floatValue());
    case Type::Bool: return Decimal::fromInt(boolValue() ? -1 : 0);
    case Type::String: {
        Decimal d;
        bool tooBig = false;
        // Parsed with the default locale; a number too large for Decimal raises ENumberOverflow
        // instead of the cast error.
        if (Decimal::tryParse(stringValue(), d, QLocale(), &tooBig))
            return d;
        if (tooBig)
            throw ENumberOverflow(QStringLiteral("Число %1 слишком велико.").arg(stringValue().trimmed()));
        break;
    }
    default: break;
    }
    castError(*this, "число");
}

QString Variant::toString(const QLocale &ALocale) const
{
    switch (type()) {
    case Type::Unassigned:
    // Null and unassigned give an empty string rather than an error.
    case Type::Null: return {};
    case Type::Int: return QString::number(intValue());
    case Type::Float: return FloatToStr(floatValue(), ALocale);
    case Type::String: return stringValue();
    case Type::Date: return DateToStr(dateValue(), ALocale);
    case Type::Bool: return boolValue() ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Decimal: return decimalValue().toString(ALocale);
    }
    return {};
}

bool Variant::operator==(const Variant &AOther) const
{
    // Numbers compare across kinds: two integers exactly, any floating operand as doubles,
    // anything else as decimals. Decimal 2 equals Int 2. Other pairs compare their stored values
    // as m_v does.
    if (isNumeric() && AOther.isNumeric()) {
        if (type() == Type::Int && AOther.type() == Type::Int)
            return intValue() == AOther.intValue();
        if (type() == Type::Float || AOther.type() == Type::Float)
            return toFloat() == AOther.toFloat();
        return toDecimal() == AOther.toDecimal();
    }
    return m_v == AOther.m_v;
}

// ---- arithmetic ---------------------------------------------------------

namespace {

bool nullish(const Variant &v) { return v.isNull() || v.isUnassigned(); }

enum class Op { Add, Sub, Mul };

[[noreturn]] void opError(const Variant &a, const Variant &b, const char *op)
{
    throw EVariantError(QStringLiteral("Недопустимая операция \"%1\" над значениями \"%2\" (%3) и \"%4\" (%5).")
                            .arg(QString::fromUtf8(op), a.toString(), a.typeName(), b.toString(), b.typeName()));
}

// Operand as a number: Bool and numeric strings convert as the desktop
// variant does; anything else is an error of the operation. A decimal is
// neither integer nor floating: its exact value is in DEC.
bool asNumber(const Variant &v, bool &isInt, qint64 &i, double &d, bool *isDec = nullptr, Decimal *dec = nullptr)
{
    // Reset first so that callers asking about decimals get false for every other kind.
    if (isDec)
        *isDec = false;
    switch (v.type()) {
    case Variant::Type::Int:
        isInt = true;
        i = v.intValue();
        d = double(i);
        return true;
    case Variant::Type::Float:
        isInt = false;
        d = v.floatValue();
        return true;
    case Variant::Type::Decimal:
        // A decimal reports isInt false so that only the exact decimal path, never the integer
        // path, takes it as exact.
        isInt = false;
        d = v.decimalValue().toDouble();
        if (isDec) {
            *isDec = true;
            *dec = v.decimalValue();
        }
        return true;
    case Variant::Type::Bool:
        isInt = true;
        i = v.boolValue() ? -1 : 0;
        d = double(i);
        return true;
    case Variant::Type::String: {
        bool ok = false;
        // Integer text is tried first, so "12" takes the integer path and "1,5" takes the floating
        // one.
        i = v.stringValue().trimmed().toLongLong(&ok);
        if (ok) {
            isInt = true;
            d = double(i);
            return true;
        }
        isInt = false;
        return TryStrToFloat(v.stringValue().trimmed(), d);
    }
    default: return false;
    }
}

Variant arith(const Variant &a, const Variant &b, Op op, const char *sym)
{
    // Null or unassigned on either side makes the whole result null.
    if (nullish(a) || nullish(b))
        return Variant::null();
    const bool ad = a.type() == Variant::Type::Date, bd = b.type() == Variant::Type::Date;
    if (ad || bd) {
        // Date minus date gives days as a double; date plus number, number plus date and date
        // minus number give a date. Adding 1.5 adds 129600000 ms. Any other operation with a date
        // is an error.
        if (op == Op::Sub && ad && bd)
            return double(a.dateValue().ms - b.dateValue().ms) / DateTimeValue::MsPerDay;
        bool isInt;
        qint64 i;
        double d;
        if (op == Op::Add && ad && !bd && asNumber(b, isInt, i, d))
            return DateTimeValue{a.dateValue().ms + qint64(std::llround(d * DateTimeValue::MsPerDay))};
        if (op == Op::Add && bd && !ad && asNumber(a, isInt, i, d))
            return DateTimeValue{b.dateValue().ms + qint64(std::llround(d * DateTimeValue::MsPerDay))};
        if (op == Op::Sub && ad && !bd && asNumber(b, isInt, i, d))
            return DateTimeValue{a.dateValue().ms - qint64(std::llround(d * DateTimeValue::MsPerDay))};
        opError(a, b, sym);
    }
    // Two strings are joined before any numeric reading, so "1" + "2" is "12", while "1" + 2 is 3.
    if (op == Op::Add && a.type() == Variant::Type::String && b.type() == Variant::Type::String)
        return a.stringValue() + b.stringValue();
    bool ai, bi, adec, bdec;
    qint64 av = 0, bv = 0;
    double af = 0, bf = 0;
    Decimal ax, bx;
    if (!asNumber(a, ai, av, af, &adec, &ax) || !asNumber(b, bi, bv, bf, &bdec, &bx))
        opError(a, b, sym);
    // Exact when a decimal meets a decimal or an integer-like value (integer, boolean, integer
    // text): Decimal 0.1 + Int 2 gives exactly 2.1. A decimal with a floating value goes to double
    // math.
    if ((adec || bdec) && (adec || ai) && (bdec || bi)) {
        // Exact: decimals with decimals or integers.
        const Decimal x = adec ? ax : Decimal::fromInt(av), y = bdec ? bx : Decimal::fromInt(bv);
        switch (op) {
        case Op::Add: return x + y;
        case Op::Sub: return x - y;
        case Op::Mul: return x * y;
        }
    }
    if (ai && bi) {
        qint64 r;
        bool overflow = false;
        switch (op) {
        // On overflow the result is computed again in doubles below: the largest qint64 plus 1
        // gives about 9.223372036854776e18.
        case Op::Add: overflow = __builtin_add_overflow(av, bv, &r); break;
        case Op::Sub: overflow = __builtin_sub_overflow(av, bv, &r); break;
        case Op::Mul: overflow = __builtin_mul_overflow(av, bv, &r); break;
        }
        if (!overflow)
            return r;
    }
    switch (op) {
    case Op::Add: return af + bf;
    case Op::Sub: return af - bf;
    case Op::Mul: return af * bf;
    }
    // Reached only by an Op value outside the enumeration.
    return Variant::null();
}

}  // namespace

Variant VarAdd(const Variant &ALeft, const Variant &ARight) { return arith(ALeft, ARight, Op::Add, "+"); }
Variant VarSub(const Variant &ALeft, const Variant &ARight) { return arith(ALeft, ARight, Op::Sub, "-"); }
Variant VarMul(const Variant &ALeft, const Variant &ARight) { return arith(ALeft, ARight, Op::Mul, "*"); }

Variant VarDiv(const Variant &ALeft, const Variant &ARight)
{
    if (nullish(ALeft) || nullish(ARight))
        return Variant::null();
    bool ai, bi, adec, bdec;
    qint64 av = 0, bv = 0;
    double af, bf;
    Decimal ad, bd;
    // Dates cannot be divided, nor can they divide.
    if (ALeft.type() == Variant::Type::Date || ARight.type() == Variant::Type::Date
        || !asNumber(ALeft, ai, av, af, &adec, &ad) || !asNumber(ARight, bi, bv, bf, &bdec, &bd))
        opError(ALeft, ARight, "/");
    if ((adec || bdec) && (adec || ai) && (bdec || bi))
        return (adec ? ad : Decimal::fromInt(av)) / (bdec ? bd : Decimal::fromInt(bv));
    // Outside the decimal path the quotient is always a double, even for two integers: 7 / 2 gives
    // 3.5.
    if (bf == 0.0)
        throw EVariantError(QStringLiteral("Деление на ноль."));
    return af / bf;
}

Variant VarNeg(const Variant &AValue)
{
    if (nullish(AValue))
        return Variant::null();
    // The smallest qint64 has no integer negation; it falls to the double path and gives about
    // 9.22e18.
    if (AValue.type() == Variant::Type::Int && AValue.intValue() != std::numeric_limits<qint64>::min())
        return -AValue.intValue();
    if (AValue.type() == Variant::Type::Decimal)
        return -AValue.decimalValue();
    bool ai;
    qint64 av;
    double af;
    // Booleans and strings are negated as doubles: true gives 1.0, "5" gives -5.0.
    if (AValue.type() == Variant::Type::Date || !asNumber(AValue, ai, av, af))
        opError(AValue, Variant(), "-");
    return -af;
}

// ---- text ----------------------------------------------------------------

QString FloatToStr(double AValue, const QLocale &ALocale)
{
    if (std::isnan(AValue))
        return QStringLiteral("NAN");
    if (std::isinf(AValue))
        return AValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // 15 significant digits, shortest form; exponent only for very large or
    // very small magnitudes.
    QString s = QString::number(AValue, 'g', 15);
    // The 'g' form uses an exponent for magnitudes below 1e-4 or from 1e15 up. Only those from
    // 1e-5 to 1e-4 are redone in fixed notation.
    if (s.contains(QLatin1Char('e'))) {
        const double a = std::fabs(AValue);
        if (a >= 1e-5 && a < 1e15) {
            // Fifteen significant digits: for 1.5e-5, floor(log10) is -5 and there are 19
            // decimals; trimming the zeros leaves 0.000015.
            s = QString::number(AValue, 'f', 15 - int(std::floor(std::log10(a))) - 1);
            if (s.contains(QLatin1Char('.'))) {
                while (s.endsWith(QLatin1Char('0')))
                    s.chop(1);
                if (s.endsWith(QLatin1Char('.')))
                    s.chop(1);
            }
        } else {
            // The rest keep the exponent in capitals: 1e20 gives "1E+20".
            s = s.toUpper();
        }
    }
    const QString dec = ALocale.decimalPoint();
    // The point is swapped for the locale's own only after the digits are final.
    if (dec != QLatin1String("."))
        s.replace(QLatin1Char('.'), dec);
    return s;
}

bool TryStrToFloat(const QString &AText, double &AResult, const QLocale &ALocale)
{
    if (AText.isEmpty())
        return false;
    QString t = AText;
    const QString dec = ALocale.decimalPoint();
    // Both the locale's decimal point and a comma are read as a point, then parsed in the C
    // locale, so "1,5" is 1.5 in any locale.
    if (dec != QLatin1String("."))
        t.replace(dec, QLatin1String("."));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    AResult = QLocale::c().toDouble(t, &ok);
    // Infinite and NaN results count as failures, and so does an empty text.
    return ok && std::isfinite(AResult);
}

QString DateToStr(DateTimeValue AValue, const QLocale &ALocale)
{
    QString fmt = ALocale.dateFormat(QLocale::ShortFormat);
    // Always show four-digit years; two-digit ones are ambiguous in records.
    if (!fmt.contains(QLatin1String("yyyy")))
        fmt.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    QString s = AValue.date().toString(fmt);
    // A time is appended in 24-hour form only when the value carries one.
    if (AValue.hasTime())
        s += QLatin1Char(' ') + AValue.time().toString(QStringLiteral("HH:mm:ss"));
    return s;
}
