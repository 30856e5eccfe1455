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

    static DateTimeValue fromDate(const QDate &d) { return {d.toJulianDay() * MsPerDay}; }
    static DateTimeValue fromDateTime(const QDateTime &dt)
    {
        return {dt.date().toJulianDay() * MsPerDay + dt.time().msecsSinceStartOfDay()};
    }
    QDate date() const { return QDate::fromJulianDay(floorDiv(ms, MsPerDay)); }
    int msecsOfDay() const { return int(ms - floorDiv(ms, MsPerDay) * MsPerDay); }
    QTime time() const { return QTime::fromMSecsSinceStartOfDay(msecsOfDay()); }
    QDateTime dateTime() const { return QDateTime(date(), time()); }
    bool hasTime() const { return msecsOfDay() != 0; }

    friend bool operator==(const DateTimeValue &, const DateTimeValue &) = default;
    friend auto operator<=>(const DateTimeValue &, const DateTimeValue &) = default;

private:
    static qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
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
    Variant(int v) : m_v(qint64(v)) {}
    Variant(qint64 v) : m_v(v) {}
    Variant(double v) : m_v(v) {}
    Variant(bool v) : m_v(v) {}
    Variant(const QString &v) : m_v(v) {}
    Variant(QString &&v) : m_v(std::move(v)) {}
    Variant(const char *v) : m_v(QString::fromUtf8(v)) {}
    Variant(DateTimeValue v) : m_v(v) {}
    Variant(const QDate &d) : m_v(DateTimeValue::fromDate(d)) {}
    Variant(const QDateTime &dt) : m_v(DateTimeValue::fromDateTime(dt)) {}
    Variant(const Decimal &v) : m_v(v) {}

    static Variant null() { Variant v; v.m_v = NullTag{}; return v; }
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
    QString toString(const QLocale &loc = QLocale()) const;

    // Same type and same value; null equals only null, unassigned only
    // unassigned. Numbers compare by value: exactly between integers and
    // decimals, as floating numbers when a floating number is involved.
    bool operator==(const Variant &o) const;
    bool operator!=(const Variant &o) const { return !(*this == o); }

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
Variant VarAdd(const Variant &a, const Variant &b);
Variant VarSub(const Variant &a, const Variant &b);
Variant VarMul(const Variant &a, const Variant &b);
Variant VarDiv(const Variant &a, const Variant &b);
Variant VarNeg(const Variant &a);

inline Variant operator+(const Variant &a, const Variant &b) { return VarAdd(a, b); }
inline Variant operator-(const Variant &a, const Variant &b) { return VarSub(a, b); }
inline Variant operator*(const Variant &a, const Variant &b) { return VarMul(a, b); }
inline Variant operator/(const Variant &a, const Variant &b) { return VarDiv(a, b); }

// Text of a floating number the way the desktop shows it: up to 15
// significant digits, no exponent for ordinary magnitudes, the locale's
// decimal separator, no group separators.
QString FloatToStr(double v, const QLocale &loc = QLocale());
// Parses a number written with the locale's decimal separator (a dot is
// accepted too). Returns false for anything else.
bool TryStrToFloat(const QString &s, double &out, const QLocale &loc = QLocale());
// Date as the locale's short date (dd.MM.yyyy under ru_RU), with the time
// appended when it is not midnight.
QString DateToStr(DateTimeValue d, const QLocale &loc = QLocale());
