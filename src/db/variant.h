#pragma once

#include "decimal.h"
#include "varianterror.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVector>

#include <cstdint>
#include <stdexcept>
#include <variant>

// A naive calendar date with an optional time of day, counted in
// milliseconds from the start of the Julian day 0. No time zone: the
// database stores dates and timestamps without one, and so do we.
struct DateTimeValue {
    qint64 ms = 0;

    static constexpr qint64 MsPerDay = 86400000;

    static DateTimeValue fromDate(const QDate &ADate) { return {ADate.toJulianDay() * MsPerDay}; }
    static DateTimeValue fromDateTime(const QDateTime &ADateTime)
    {
        return {ADateTime.date().toJulianDay() * MsPerDay + ADateTime.time().msecsSinceStartOfDay()};
    }
    QDate date() const { return QDate::fromJulianDay(floorDiv(ms, MsPerDay)); }
    int msecsOfDay() const { return int(ms - floorDiv(ms, MsPerDay) * MsPerDay); }
    QTime time() const { return QTime::fromMSecsSinceStartOfDay(msecsOfDay()); }
    QDateTime dateTime() const { return QDateTime(date(), time()); }
    bool hasTime() const { return msecsOfDay() != 0; }

    friend bool operator==(const DateTimeValue &, const DateTimeValue &) = default;
    friend auto operator<=>(const DateTimeValue &, const DateTimeValue &) = default;

private:
    static qint64 floorDiv(qint64 ADividend, qint64 ADivisor)
    {
        return ADividend / ADivisor - ((ADividend % ADivisor != 0) && ((ADividend < 0) != (ADivisor < 0)));
    }
};

// The value every field, parameter and formula result travels as:
// unassigned, null, integer, floating number, string, date, Boolean or
// exact decimal (the values of numeric columns and money).
// Unassigned and null are distinct; null equals only null.
class Variant {
public:
    enum class Type { Unassigned, Null, Int, Float, String, Date, Bool, Decimal };

    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };

    Variant() = default;
    Variant(int AValue) : m_v(qint64(AValue)) {}
    Variant(qint64 AValue) : m_v(AValue) {}
    Variant(double AValue) : m_v(AValue) {}
    Variant(bool AValue) : m_v(AValue) {}
    Variant(const QString &AValue) : m_v(AValue) {}
    Variant(QString &&AValue) : m_v(std::move(AValue)) {}
    Variant(const char *AValue) : m_v(QString::fromUtf8(AValue)) {}
    Variant(DateTimeValue AValue) : m_v(AValue) {}
    Variant(const QDate &ADate) : m_v(DateTimeValue::fromDate(ADate)) {}
    Variant(const QDateTime &ADateTime) : m_v(DateTimeValue::fromDateTime(ADateTime)) {}
    Variant(const Decimal &AValue) : m_v(AValue) {}

    static Variant null()
    {
        Variant v;
        v.m_v = NullTag{};
        return v;
    }
    static Variant unassigned() { return Variant(); }

    Type type() const { return Type(m_v.index()); }
    bool isUnassigned() const { return type() == Type::Unassigned; }
    bool isNull() const { return type() == Type::Null; }
    // Unassigned or null: nothing to show.
    bool isEmptyOrNull() const { return isUnassigned() || isNull(); }
    bool isNumeric() const { return type() == Type::Int || type() == Type::Float || type() == Type::Decimal; }

    // Strict accessors: the stored alternative must be of that type.
    qint64 intValue() const { return std::get<qint64>(m_v); }
    double floatValue() const { return std::get<double>(m_v); }
    const QString &stringValue() const { return std::get<QString>(m_v); }
    DateTimeValue dateValue() const { return std::get<DateTimeValue>(m_v); }
    bool boolValue() const { return std::get<bool>(m_v); }
    const Decimal &decimalValue() const { return std::get<Decimal>(m_v); }

    // Standard conversions. Null and unassigned fail with the variant
    // errors; text that is not a number fails with a conversion error.
    qint64 toInt() const;
    double toFloat() const;
    bool toBool() const;
    DateTimeValue toDate() const;
    // Exact for integers and decimals; a floating number goes through its
    // shortest text (NaN and infinity fail, so does a magnitude beyond 64
    // bits with ENumberOverflow).
    Decimal toDecimal() const;
    // Text of the value under the given (default: current) locale;
    // unassigned and null give the empty text.
    QString toString(const QLocale &ALocale = QLocale()) const;

    // Same type and same value; null equals only null, unassigned only
    // unassigned. Numbers compare by value: exactly between integers and
    // decimals, as floating numbers when a floating number is involved.
    bool operator==(const Variant &AOther) const;
    bool operator!=(const Variant &AOther) const { return !(*this == AOther); }

    QString typeName() const;

private:
    std::variant<std::monostate, NullTag, qint64, double, QString, DateTimeValue, bool, Decimal> m_v;
};

using VariantList = QVector<Variant>;

// Arithmetic of formulas: null (and unassigned) propagate as null; integers
// stay integers under + - * (falling back to floating numbers beyond 64
// bits); decimals with integers or decimals stay exact decimals, also under
// division, and raise ENumberOverflow rather than wrap; a floating operand
// makes the result floating; integer by integer divides as floating
// numbers; a zero divisor fails; date ± number is a date, date − date is
// days.
Variant VarAdd(const Variant &ALeft, const Variant &ARight);
Variant VarSub(const Variant &ALeft, const Variant &ARight);
Variant VarMul(const Variant &ALeft, const Variant &ARight);
Variant VarDiv(const Variant &ALeft, const Variant &ARight);
Variant VarNeg(const Variant &AValue);

inline Variant operator+(const Variant &ALeft, const Variant &ARight) { return VarAdd(ALeft, ARight); }
inline Variant operator-(const Variant &ALeft, const Variant &ARight) { return VarSub(ALeft, ARight); }
inline Variant operator*(const Variant &ALeft, const Variant &ARight) { return VarMul(ALeft, ARight); }
inline Variant operator/(const Variant &ALeft, const Variant &ARight) { return VarDiv(ALeft, ARight); }

// Text of a floating number the way the desktop shows it: up to 15
// significant digits, no exponent for ordinary magnitudes, the locale's
// decimal separator, no group separators.
QString FloatToStr(double AValue, const QLocale &ALocale = QLocale());
// Parses a number written with the locale's decimal separator (a dot is
// accepted too). Returns false for anything else.
bool TryStrToFloat(const QString &AText, double &AResult, const QLocale &ALocale = QLocale());
// Date as the locale's short date (dd.MM.yyyy under ru_RU), with the time
// appended when it is not midnight.
QString DateToStr(DateTimeValue AValue, const QLocale &ALocale = QLocale());
