/*
 * Implements Decimal by widening every operand to a 128-bit Wide, computing the exact result
 * there, and passing it to reduce. reduce keeps the most decimals (up to 18) whose rounded value
 * still fits a signed 64-bit count. Parsing text and reading doubles also end in reduce, so one
 * rounding rule, half away from zero through divRound, applies throughout. Operators raise
 * ENumberOverflow through opOverflow when even the whole part cannot fit. Bad scales, NaN,
 * infinity and division by zero raise EVariantError.
 */
#include "decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// 128 bits hold any product of two qint64 values and any qint64 scaled up by 10^18, so the
// intermediate results below cannot wrap.
__extension__ typedef __int128 Wide;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// Builds 10^n by repeated multiplication; an n of zero or less gives 1. Wide holds powers only up
// to 10^38, which bounds every caller.
Wide pow10w(int n)
{
    Wide r = 1;
    while (n-- > 0)
        r *= 10;
    return r;
}

bool fits(Wide v) { return v >= kMin && v <= kMax; }

Wide absw(Wide v) { return v < 0 ? -v : v; }

// N / D rounded half away from zero (D != 0).
Wide divRound(Wide n, Wide d)
{
    // Division truncates toward zero and the remainder takes the sign of n. So twice the
    // remainder's magnitude, set against |d|, decides whether a half or more was dropped, and the
    // step goes away from zero. 15/10 gives q 1, r 5, and 10 >= 10, so 2; -15/10 gives -2; 14/10
    // stays 1.
    Wide q = n / d;
    const Wide r = n % d;
    if (2 * absw(r) >= absw(d))
        q += ((n < 0) != (d < 0)) ? -1 : 1;
    return q;
}

// The value V * 10^-VSCALE with as many of its decimals as fit (at most
// 18), rounded once from the exact value. False when not even the whole
// part fits.
bool reduce(Wide v, int vScale, Decimal &out)
{
    // Tries scales from the smaller of VSCALE and 18 downward, and divides the exact v afresh for
    // each candidate. Example: v 123456789 at vScale 20 starts at s 18 with divRound(v, 100).
    for (int s = std::min(vScale, Decimal::MaxScale); s >= 0; --s) {
        const Wide u = s == vScale ? v : divRound(v, pow10w(vScale - s));
        if (fits(u)) {
            out = Decimal(qint64(u), s);
            return true;
        }
    }
    return false;
}

[[noreturn]] void opOverflow(const char *op, const Decimal &a, const Decimal &b)
{
    throw ENumberOverflow(QStringLiteral("Результат операции \"%1\" над числами %2 и %3 слишком велик.")
                              .arg(QString::fromLatin1(op), a.toString(QLocale()), b.toString(QLocale())));
}

}  // namespace

Decimal::Decimal(qint64 AUnits, int AScale) : m_units(AUnits), m_scale(AScale)
{
    if (AScale < 0 || AScale > MaxScale)
        throw EVariantError(QStringLiteral("Decimal: недопустимое число десятичных знаков %1.").arg(AScale));
}

bool Decimal::tryFromDouble(double AValue, Decimal &AResult)
{
    if (!std::isfinite(AValue))
        return false;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, AValue);
    const char *p = buf, *end = res.ptr;
    bool neg = false;
    if (p < end && *p == '-') {
        neg = true;
        ++p;
    }
    Wide m = 0;
    int digits = 0, exp = 0;
    bool dot = false;
    // Each digit after the point lowers the power by one, so "12.34" leaves m 1234 and exp -2.
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.') {
            dot = true;
            continue;
        }
        m = m * 10 + (*p - '0');
        ++digits;
        if (dot)
            --exp;
    }
    if (p < end && *p == 'e') {
        int e = 0;
        // from_chars reads a minus sign itself but not a plus, so a '+' after 'e' is stepped over;
        // "1e+20" adds 20.
        std::from_chars(p + 1 + (p[1] == '+'), end, e);
        exp += e;
    }
    if (neg)
        m = -m;
    if (exp >= 0) {
        if (exp > 19)  // beyond 64 bits (a zero is written without exponent)
            return false;
        const Wide u = m * pow10w(exp);
        if (!fits(u))
            return false;
        AResult = Decimal(qint64(u), 0);
        return true;
    }
    if (-exp > 38) {  // far below the smallest unit
        AResult = Decimal();
        return true;
    }
    // A negative power is a count of decimals: 0.1 arrives as m 1, exp -1 and becomes Decimal(1,
    // 1), while 1e-20 rounds to zero at scale 18.
    return reduce(m, -exp, AResult);
}

Decimal Decimal::fromDouble(double AValue)
{
    Decimal d;
    if (!tryFromDouble(AValue, d)) {
        if (std::isnan(AValue))
            throw EVariantError(QStringLiteral("Значение не является числом (NaN)."));
        if (std::isinf(AValue))
            throw EVariantError(QStringLiteral("Бесконечность не является допустимым числом."));
        throw ENumberOverflow(QStringLiteral("Число %1 слишком велико.").arg(QString::number(AValue, 'g', 17)));
    }
    return d;
}

// Collects the sign, the whole digits and the decimal digits as text, then builds one exact Wide
// from them and lets reduce choose the scale. AOutOfRange is reset first and set only for too many
// whole digits or a value reduce cannot fit.
bool Decimal::tryParse(const QString &AText, Decimal &AResult, const QLocale &ALocale, bool *AOutOfRange)
{
    if (AOutOfRange)
        *AOutOfRange = false;
    const QString s = AText.trimmed();
    const QString dec = ALocale.decimalPoint();
    qsizetype i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
        neg = s[i] == QLatin1Char('-');
        ++i;
    }
    QString whole, frac;
    bool sep = false;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (sep ? frac : whole) += c;
        } else if (!sep && (c == QLatin1Char('.') || c == QLatin1Char(',') || QString(c) == dec)) {
            sep = true;
        } else {
            return false;
        }
    }
    // A lone sign or separator fails, while "5." and ".5" pass, since either part may be empty.
    if (whole.isEmpty() && frac.isEmpty())
        return false;
    // Leading zeros are dropped so that the length check counts significant digits; a single "0"
    // is kept.
    while (whole.size() > 1 && whole[0] == QLatin1Char('0'))
        whole.remove(0, 1);
    // Twenty whole digits always exceed qint64. Nineteen may or may not, and reduce decides those.
    if (whole.size() > 19) {
        if (AOutOfRange)
            *AOutOfRange = true;
        return false;
    }
    // One digit past the 18th decides the rounding of what is dropped.
    if (frac.size() > MaxScale + 1)
        frac.truncate(MaxScale + 1);
    Wide v = 0;
    for (const QChar c : whole + frac)
        v = v * 10 + (c.unicode() - '0');
    if (neg)
        v = -v;
    if (!reduce(v, int(frac.size()), AResult)) {
        if (AOutOfRange)
            *AOutOfRange = true;
        return false;
    }
    return true;
}

// Adding decimals multiplies and can overflow; removing them divides with divRound and cannot.
// Example: 1.25 (125, 2) at one digit gives divRound(125, 10) = 13, so 1.3; -1.25 gives -1.3.
bool Decimal::tryRounded(int ADigits, Decimal &AResult) const
{
    if (ADigits < 0 || ADigits > MaxScale)
        return false;
    if (ADigits >= m_scale) {
        const Wide u = Wide(m_units) * pow10w(ADigits - m_scale);
        if (!fits(u))
            return false;
        AResult = Decimal(qint64(u), ADigits);
        return true;
    }
    // A rounded quotient never exceeds the original count in magnitude, so the cast is exact.
    AResult = Decimal(qint64(divRound(m_units, pow10w(m_scale - ADigits))), ADigits);
    return true;
}

// Any failure of tryRounded, including an ADigits outside 0..18, is raised as ENumberOverflow.
Decimal Decimal::rounded(int ADigits) const
{
    Decimal r;
    if (!tryRounded(ADigits, r))
        throw ENumberOverflow(
            QStringLiteral("Число %1 не помещается в %2 знаков после запятой.").arg(toString(QLocale())).arg(ADigits));
    return r;
}

// Divides out trailing zeros one at a time: (1500, 3) becomes (15, 1), and zero at any scale
// becomes (0, 0).
Decimal Decimal::normalized() const
{
    Decimal r = *this;
    while (r.m_scale > 0 && r.m_units % 10 == 0) {
        r.m_units /= 10;
        --r.m_scale;
    }
    return r;
}

double Decimal::toDouble() const
{
    static const double kPow10[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    return double(m_units) / kPow10[m_scale];
}

qint64 Decimal::toInt() const { return rounded(0).m_units; }

QString Decimal::toString(const QLocale &ALocale) const
{
    const Wide a = absw(m_units);
    QString digits = QString::number(quint64(a));
    // Left-pads to at least scale + 1 digits so the whole part keeps one digit: (5, 3) gives
    // "0005", whole "0", decimals "005", text "0.005".
    if (digits.size() <= m_scale)
        digits = QString(m_scale + 1 - digits.size(), QLatin1Char('0')) + digits;
    QString whole = digits.left(digits.size() - m_scale);
    QString frac = digits.right(m_scale);
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    QString s = m_units < 0 ? QStringLiteral("-") + whole : whole;
    if (!frac.isEmpty())
        s += ALocale.decimalPoint() + frac;
    return s;
}

QString Decimal::toDisplayString(int ADigits, const QLocale &ALocale) const
{
    ADigits = std::clamp(ADigits, 0, MaxScale);
    // Fewer decimals always fit; more are only zeros written after.
    const Decimal v = m_scale > ADigits ? rounded(ADigits) : *this;
    QString digits = QString::number(quint64(absw(v.m_units)));
    if (digits.size() <= v.m_scale)
        digits = QString(v.m_scale + 1 - digits.size(), QLatin1Char('0')) + digits;
    const QString whole = digits.left(digits.size() - v.m_scale);
    const QString frac = digits.right(v.m_scale) + QString(ADigits - v.m_scale, QLatin1Char('0'));
    const QString group = ALocale.groupSeparator();
    QString s;
    // A separator goes before each digit that starts a group of three, counted from the right:
    // "1234567" gets one before index 1 and one before index 4, giving "1 234 567" when the
    // separator is a space.
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            s += group;
        s += whole[i];
    }
    // The sign is added after grouping and only for a nonzero rounded count, so -0.004 at two
    // digits is shown without a sign.
    if (v.m_units < 0)
        s.prepend(ALocale.negativeSign());
    if (ADigits > 0)
        s += ALocale.decimalPoint() + frac;
    return s;
}

Decimal operator+(const Decimal &ALeft, const Decimal &ARight)
{
    // Both operands are brought to the larger scale before adding: 1.5 (15, 1) plus 0.25 (25, 2)
    // is 150 + 25 at scale 2, so 1.75. A sum too large for that scale loses decimals in reduce
    // before it overflows.
    const int s = std::max(ALeft.m_scale, ARight.m_scale);
    const Wide v = Wide(ALeft.m_units) * pow10w(s - ALeft.m_scale) + Wide(ARight.m_units) * pow10w(s - ARight.m_scale);
    Decimal r;
    if (!reduce(v, s, r))
        opOverflow("+", ALeft, ARight);
    return r;
}

Decimal operator-(const Decimal &ALeft, const Decimal &ARight)
{
    const int s = std::max(ALeft.m_scale, ARight.m_scale);
    const Wide v = Wide(ALeft.m_units) * pow10w(s - ALeft.m_scale) - Wide(ARight.m_units) * pow10w(s - ARight.m_scale);
    Decimal r;
    if (!reduce(v, s, r))
        opOverflow("-", ALeft, ARight);
    return r;
}

Decimal operator*(const Decimal &ALeft, const Decimal &ARight)
{
    Decimal r;
    // The scales add, up to 36, and reduce cuts them back to at most 18: 1.5 × 0.25 is 375 at
    // scale 3.
    if (!reduce(Wide(ALeft.m_units) * Wide(ARight.m_units), ALeft.m_scale + ARight.m_scale, r))
        opOverflow("*", ALeft, ARight);
    return r;
}

Decimal operator/(const Decimal &ALeft, const Decimal &ARight)
{
    if (ARight.m_units == 0)
        throw EVariantError(QStringLiteral("Деление на ноль."));
    // The most decimals (at most 18) at which the rounded quotient fits.
    for (int t = Decimal::MaxScale; t >= 0; --t) {
        // The quotient at t decimals is ALeft.units·10^(ARight.scale − ALeft.scale + t) /
        // ARight.units, and a negative power moves to the divisor instead. Example: 1/3 at t 18
        // has n 10^18 and q 333333333333333333.
        const int e = ARight.m_scale - ALeft.m_scale + t;
        Wide n = ALeft.m_units, d = ARight.m_units;
        if (e >= 0) {
            // A numerator that would overflow Wide skips to fewer decimals.
            if (__builtin_mul_overflow(n, pow10w(e), &n))
                continue;
        } else {
            d *= pow10w(-e);
        }
        const Wide q = divRound(n, d);
        // Unlike the other operators, the quotient is normalized, so 10/4, computed at 18
        // decimals, comes out as (25, 1).
        if (fits(q))
            return Decimal(qint64(q), t).normalized();
    }
    opOverflow("/", ALeft, ARight);
}

Decimal Decimal::operator-() const
{
    if (m_units == kMin)
        throw ENumberOverflow(
            QStringLiteral("Число -%1 слишком велико.").arg(Decimal(kMax, m_scale).toString(QLocale())));
    return Decimal(-m_units, m_scale);
}

std::strong_ordering operator<=>(const Decimal &ALeft, const Decimal &ARight)
{
    // Scaling both operands to the larger scale in Wide compares them exactly, so (15, 1) and
    // (150, 2) are equal.
    const int s = std::max(ALeft.m_scale, ARight.m_scale);
    const Wide x = Wide(ALeft.m_units) * pow10w(s - ALeft.m_scale),
               y = Wide(ARight.m_units) * pow10w(s - ARight.m_scale);
    return x < y ? std::strong_ordering::less : x > y ? std::strong_ordering::greater : std::strong_ordering::equal;
}

double RoundHalfAway(double AValue, int ADigits)
{
    Decimal d, r;
    // Any failure hands AValue back unchanged: NaN, infinity, too large a value, digits outside
    // 0..18 or a rounding that overflows. Example: 1.005 at 2 digits goes through (1005, 3) and
    // divRound(1005, 10) = 101, giving 1.01.
    if (!Decimal::tryFromDouble(AValue, d) || !d.tryRounded(ADigits, r))
        return AValue;
    return r.toDouble();
}
