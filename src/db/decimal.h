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
    // AUnits counted in 10^-AScale; a scale outside 0..18 is an error.
    Decimal(qint64 AUnits, int AScale);
    static Decimal fromInt(qint64 AValue) { return Decimal(AValue, 0); }
    // The shortest decimal text that reads back as AValue (so 1.005 is 1.005,
    // not the binary neighbour below it). NaN, infinity and magnitudes beyond
    // 64 bits fail.
    static bool tryFromDouble(double AValue, Decimal &AResult);
    static Decimal fromDouble(double AValue);
    // Parses an optional sign, digits and one decimal separator ("." or the
    // locale's); blanks around are allowed, nothing else. Decimals beyond 18
    // are rounded. OUT_OF_RANGE (if given) tells a number too big from a
    // text that is no number.
    static bool tryParse(const QString &AText, Decimal &AResult, const QLocale &ALocale = QLocale(),
                         bool *AOutOfRange = nullptr);

    qint64 units() const { return m_units; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_units == 0; }
    int sign() const { return m_units > 0 ? 1 : m_units < 0 ? -1 : 0; }

    // The value at ADigits decimals: halves go away from zero, more decimals
    // than held are padded with zeros. Fails when the result does not fit.
    bool tryRounded(int ADigits, Decimal &AResult) const;
    Decimal rounded(int ADigits) const;
    // The same value without trailing zeros in its decimals.
    Decimal normalized() const;

    double toDouble() const;
    // Rounded to a whole number, halves away from zero.
    qint64 toInt() const;
    // Every decimal of the value, trailing zeros dropped; the locale's
    // separator, no group separators.
    QString toString(const QLocale &ALocale = QLocale::c()) const;
    // As people read amounts: rounded to ADigits decimals (halves away from
    // zero), every one of them shown, the whole part in groups of three by
    // the locale's group separator.
    QString toDisplayString(int ADigits, const QLocale &ALocale = QLocale()) const;

    friend Decimal operator+(const Decimal &ALeft, const Decimal &ARight);
    friend Decimal operator-(const Decimal &ALeft, const Decimal &ARight);
    friend Decimal operator*(const Decimal &ALeft, const Decimal &ARight);
    // Division by zero raises EVariantError "Деление на ноль.".
    friend Decimal operator/(const Decimal &ALeft, const Decimal &ARight);
    Decimal operator-() const;

    // By value: 1.50 equals 1.5.
    friend bool operator==(const Decimal &ALeft, const Decimal &ARight) { return (ALeft <=> ARight) == 0; }
    friend std::strong_ordering operator<=>(const Decimal &ALeft, const Decimal &ARight);

private:
    qint64 m_units = 0;
    int m_scale = 0;
};

// Rounds halves away from zero to ADigits decimals. The one rounding rule of
// the program: it goes through Decimal, so 1.005 gives 1.01.
double RoundHalfAway(double AValue, int ADigits);
