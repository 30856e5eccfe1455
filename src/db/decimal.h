#pragma once

#include "varianterror.h"

#include <QLocale>
#include <QString>

#include <compare>
#include <cstdint>

// An exact decimal number: a signed 64-bit count of units of 10^-Scale,
// with a scale from 0 to 18. numeric(18, s) columns hold exactly the values
// of scale s. Arithmetic is checked: it never wraps, and a result whose
// integer part does not fit in 64 bits raises ENumberOverflow. A product or
// quotient keeps as many decimals as fit (at most 18), rounded half away
// from zero.
class Decimal {
public:
    static constexpr int MaxScale = 18;

    constexpr Decimal() = default;
    // UNITS counted in 10^-SCALE; a scale outside 0..18 is an error.
    Decimal(qint64 units, int scale);
    static Decimal fromInt(qint64 v) { return Decimal(v, 0); }
    // The shortest decimal text that reads back as V (so 1.005 is 1.005,
    // not the binary neighbour below it). NaN, infinity and magnitudes beyond
    // 64 bits fail.
    static bool tryFromDouble(double v, Decimal &out);
    static Decimal fromDouble(double v);
    // Parses an optional sign, digits and one decimal separator ("." or the
    // locale's); blanks around are allowed, nothing else. Decimals beyond 18
    // are rounded. OUT_OF_RANGE (if given) tells a number too big from a
    // text that is no number.
    static bool tryParse(const QString &text, Decimal &out, const QLocale &loc = QLocale(),
                         bool *outOfRange = nullptr);

    qint64 units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_units == 0; }
    int sign() const { return m_units > 0 ? 1 : m_units < 0 ? -1 : 0; }

    // The value at DIGITS decimals: halves go away from zero, more decimals
    // than held are padded with zeros. Fails when the result does not fit.
    bool tryRounded(int digits, Decimal &out) const;
    Decimal rounded(int digits) const;
    // The same value without trailing zeros in its decimals.
    Decimal normalized() const;

    double toDouble() const;
    // Rounded to a whole number, halves away from zero.
    qint64 toInt() const;
    // Every decimal of the value, trailing zeros dropped; the locale's
    // separator, no group separators.
    QString toString(const QLocale &loc = QLocale::c()) const;

    friend Decimal operator+(const Decimal &a, const Decimal &b);
    friend Decimal operator-(const Decimal &a, const Decimal &b);
    friend Decimal operator*(const Decimal &a, const Decimal &b);
    // Division by zero raises EVariantError "Деление на ноль.".
    friend Decimal operator/(const Decimal &a, const Decimal &b);
    Decimal operator-() const;

    // By value: 1.50 equals 1.5.
    friend bool operator==(const Decimal &a, const Decimal &b) { return (a <=> b) == 0; }
    friend std::strong_ordering operator<=>(const Decimal &a, const Decimal &b);

private:
    qint64 m_units = 0;
    int m_scale = 0;
};

// Rounds halves away from zero to ADigits decimals. The one rounding rule of
// the program: it goes through Decimal, so 1.005 gives 1.01.
double RoundHalfAway(double AValue, int ADigits);
