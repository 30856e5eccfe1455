/*
 * Tests the exact decimal type and its use inside Variant: parsing under a locale, rounding halves
 * away from zero, display with groups, conversion from doubles, checked arithmetic and mixed
 * Variant arithmetic. The cases sit at the edges of a signed 64-bit mantissa with a scale. The
 * largest whole value is 9223372036854775807, and with two places the largest value is
 * 92233720368547758.07. dec builds a value from C-locale text, and thrown turns an exception into
 * its text so that messages can be compared. Each test walks a table of cases under SCOPED_TRACE.
 */
#include "db/decimal.h"
#include "db/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

const QLocale ru(QLocale::Russian, QLocale::Russia);
const QLocale c = QLocale::c();

// Parses C-locale text. Text that does not parse records a test failure rather than throwing, and
// the caller then gets a default Decimal.
Decimal dec(const char *text)
{
    Decimal d;
    EXPECT_TRUE(Decimal::tryParse(QString::fromLatin1(text), d, c)) << text;
    return d;
}

// What F throws, or "<no error>".
template <class F> QString thrown(F f)
{
    try {
        f();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

struct ParseCase {
    const char *text;
    const QLocale *loc;
    const char *value;  // as text under C; nullptr: no number
    // Set when the text is a number that does not fit, as opposed to text that is no number at
    // all.
    bool tooBig;
};

TEST(Decimal, ParsesTextExactly)
{
    // 9223372036854775807 is the largest whole value; one more, 9223372036854775808, sets tooBig.
    // With two places the largest value is 92233720368547758.07. Scientific notation and nan are
    // not accepted as numbers.
    const ParseCase cases[] = {
        {"12,5", &ru, "12.5", false},
        {"12.5", &ru, "12.5", false},  // a dot is always a separator
        {"-0,125", &ru, "-0.125", false},
        {" 7 ", &ru, "7", false},
        {"+3", &c, "3", false},
        {",5", &ru, "0.5", false},
        {"92233720368547758,07", &ru, "92233720368547758.07", false},
        {"9223372036854775807", &c, "9223372036854775807", false},
        {"0.1234567890123456789", &c, "0.123456789012345679", false},  // 18 places, rounded
        // The whole part fits, the decimals are cut to what fits (rounded once).
        {"92233720368547758.075", &c, "92233720368547758.1", false},
        {"9223372036854775808", &c, nullptr, true},
        {"99999999999999999999999", &c, nullptr, true},
        {"12a", &c, nullptr, false},
        {"1,2,3", &c, nullptr, false},
        {"-", &c, nullptr, false},
        {"", &c, nullptr, false},
        {"1e5", &c, nullptr, false},
        {"nan", &c, nullptr, false},
    };
    for (const ParseCase &k : cases) {
        SCOPED_TRACE(k.text);
        Decimal d;
        bool tooBig = false;
        const bool ok = Decimal::tryParse(QString::fromUtf8(k.text), d, *k.loc, &tooBig);
        EXPECT_EQ(ok, k.value != nullptr);
        EXPECT_EQ(tooBig, k.tooBig);
        if (ok) {
            // toString under C drops trailing zeros, so the expected texts carry no padding.
            EXPECT_EQ(d.toString(c), QString::fromLatin1(k.value));
        }
    }
}

struct RoundCase {
    const char *in;
    int digits;
    const char *out;  // nullptr: does not fit
};

TEST(Decimal, RoundsHalvesAwayFromZero)
{
    // Halves go away from zero in both signs: 0.125 to two places is 0.13, and -0.125 is -0.13. A
    // result that cannot be held at the asked scale fails. 92233720368547758.075 rounds to
    // ...758.08, whose mantissa at two places would be 9223372036854775808, one past the maximum.
    // 92233720368547759 at two places would need 9223372036854775900.
    const RoundCase cases[] = {
        {"1.005", 2, "1.01"},
        {"-1.005", 2, "-1.01"},
        {"0.125", 2, "0.13"},
        {"-0.125", 2, "-0.13"},
        {"1.0049", 2, "1"},
        {"1.0625", 3, "1.063"},
        {"12.3456", 2, "12.35"},
        {"-2.3456", 2, "-2.35"},
        {"7", 2, "7"},
        {"0.5", 0, "1"},
        {"-0.5", 0, "-1"},
        {"2.5", 0, "3"},
        {"92233720368547758.07", 2, "92233720368547758.07"},
        {"92233720368547758.074", 2, "92233720368547758.07"},
        {"92233720368547758.075", 2, nullptr},
        {"92233720368547758", 2, "92233720368547758"},
        {"92233720368547759", 2, nullptr},
        {"9223372036854775.807", 3, "9223372036854775.807"},
        {"9223372036854776", 3, nullptr},
        {"922337203685477.5807", 4, "922337203685477.5807"},
        {"922337203685477.5808", 4, nullptr},
    };
    for (const RoundCase &k : cases) {
        SCOPED_TRACE(std::string(k.in) + " to " + std::to_string(k.digits));
        Decimal r;
        const bool ok = dec(k.in).tryRounded(k.digits, r);
        EXPECT_EQ(ok, k.out != nullptr);
        if (ok) {
            EXPECT_EQ(r.toString(c), QString::fromLatin1(k.out));
            // A successful round fixes the scale to the asked digits even when the text is
            // shorter, as for 7 at two places.
            EXPECT_EQ(r.scale(), k.digits);
        }
    }
    // The one rounding of floating numbers goes the same way.
    EXPECT_EQ(RoundHalfAway(1.005, 2), 1.01);
    EXPECT_EQ(RoundHalfAway(-1.005, 2), -1.01);
    EXPECT_EQ(RoundHalfAway(0.125, 2), 0.13);
    // The double nearest to 2.675 lies slightly below it, yet the expected result is 2.68, the
    // same as the decimal rounding gives.
    EXPECT_EQ(RoundHalfAway(2.675, 2), 2.68);
}

// Amounts as the grid shows them: fixed decimals, groups of three, the
// locale's signs; the largest values of every scale too.
TEST(Decimal, DisplayTextWithFixedDecimalsAndGroups)
{
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QString g = ru.groupSeparator();
    const struct {
        const char *in;
        int digits;
        QString out;  // in the Russian locale, G the group separator
    } cases[] = {
        {"0", 2, "0,00"},
        {"7", 2, "7,00"},
        {"12.5", 2, "12,50"},
        {"999.999", 2, "1G000,00"},
        {"1234567.891", 2, "1G234G567,89"},
        {"-1234567.895", 2, "-1G234G567,90"},
        {"-0.004", 2, "0,00"},  // no minus before a zero
        {"-0.005", 2, "-0,01"},
        {"100000", 3, "100G000,000"},
        {"12.34567", 4, "12,3457"},
        {"1234", 0, "1G234"},
        {"92233720368547758.07", 2, "92G233G720G368G547G758,07"},
        {"-92233720368547758.08", 2, "-92G233G720G368G547G758,08"},
        {"9223372036854775807", 4, "9G223G372G036G854G775G807,0000"},  // wider than the type's scale
        {"922337203685477.5807", 4, "922G337G203G685G477,5807"},
    };
    // 999.999 rounds up into a new group, giving 1G000,00. -0.004 rounds to zero and loses its
    // sign, while -0.005 reaches -0,01. The largest whole value shown with four places gets zeros
    // padded past anything the type could store at that scale.
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.in) + " to " + std::to_string(k.digits));
        QString want = k.out;
        // G in the table stands for whatever group separator the Russian locale reports.
        want.replace(QLatin1Char('G'), g);
        EXPECT_EQ(dec(k.in).toDisplayString(k.digits, ru), want);
    }
    // Another locale's signs.
    EXPECT_EQ(dec("-1234.5").toDisplayString(2, QLocale::c()), "-1,234.50");
}

struct DoubleCase {
    double in;
    const char *out;  // nullptr: refused
};

TEST(Decimal, FromFloatingNumbersByTheirShortestText)
{
    // Each double converts through its shortest round-trip text, so 1.005 gives exactly 1.005 and
    // 0.1 + 0.2 keeps all seventeen digits. 1e-20 has more than 18 places and comes out as 0. 1e19
    // is above 9223372036854775807 and is refused, as are NaN and both infinities.
    const DoubleCase cases[] = {
        {1.005, "1.005"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e16, "10000000000000000"},
        {-2.5e-3, "-0.0025"},
        {9.2e18, "9200000000000000000"},
        {1e-20, "0"},
        {1e19, nullptr},
        {std::nan(""), nullptr},
        {std::numeric_limits<double>::infinity(), nullptr},
        {-std::numeric_limits<double>::infinity(), nullptr},
    };
    for (const DoubleCase &k : cases) {
        SCOPED_TRACE(k.in);
        Decimal d;
        const bool ok = Decimal::tryFromDouble(k.in, d);
        EXPECT_EQ(ok, k.out != nullptr);
        if (ok) {
            EXPECT_EQ(d.toString(c), QString::fromLatin1(k.out));
        }
    }
    // fromDouble throws where tryFromDouble returns false, and its message names the reason.
    EXPECT_EQ(thrown([] { Decimal::fromDouble(std::nan("")); }), "Значение не является числом (NaN).");
    EXPECT_EQ(thrown([] { Decimal::fromDouble(1e30); }), "Число 1e+30 слишком велико.");
}

struct OpCase {
    const char *name;
    std::function<Decimal()> op;
    const char *out;  // nullptr: overflow
};

TEST(Decimal, CheckedArithmetic)
{
    // 1000000.000 * 1000000000.00 is 10^15, although the two mantissas multiplied, 10^9 by 10^11,
    // give 10^20, which is past 64 bits; the result is still expected exact. 1/3 keeps 18 places.
    // 9000000000000000000/7 keeps no decimals, since any decimal place would overflow. 100000
    // divided by 10^-15 is 10^20 and overflows.
    const OpCase cases[] = {
        {"sum keeps the larger scale", [] { return dec("0.1") + dec("0.25"); }, "0.35"},
        {"difference", [] { return dec("1") - dec("1.001"); }, "-0.001"},
        {"count by price", [] { return dec("1000000.000") * dec("1000000000.00"); }, "1000000000000000"},
        {"product at the limit", [] { return dec("92233720368547758.07") * dec("1"); }, "92233720368547758.07"},
        {"quotient", [] { return dec("1") / dec("3"); }, "0.333333333333333333"},
        {"exact quotient", [] { return dec("12") / dec("2") / dec("3"); }, "2"},
        {"quotient of scaled", [] { return dec("10.50") / dec("0.25"); }, "42"},
        {"big quotient keeps fewer decimals", [] { return dec("9000000000000000000") / dec("7"); },
         "1285714285714285714"},
        {"sum at the top", [] { return dec("9223372036854775806") + dec("1"); }, "9223372036854775807"},
        {"sum overflows", [] { return dec("9223372036854775807") + dec("1"); }, nullptr},
        {"difference overflows", [] { return dec("-9223372036854775807") - dec("2"); }, nullptr},
        {"product overflows", [] { return dec("10000000000") * dec("1000000000"); }, nullptr},
        {"money product overflows", [] { return dec("92233720368547758.07") * dec("100.5"); }, nullptr},
        {"quotient overflows", [] { return dec("9223372036854775807") / dec("0.5"); }, nullptr},
        {"quotient by a tiny number overflows", [] { return dec("100000") / dec("0.000000000000001"); }, nullptr},
        {"negation of the smallest", [] { return -Decimal(std::numeric_limits<qint64>::min(), 2); }, nullptr},
    };
    for (const OpCase &k : cases) {
        SCOPED_TRACE(k.name);
        if (k.out) {
            EXPECT_EQ(k.op().toString(c), QString::fromLatin1(k.out));
        } else {
            // Every overflow must throw ENumberOverflow; a wrapped or saturated value would fail
            // here.
            EXPECT_THROW(k.op(), ENumberOverflow);
        }
    }
    // The overflow message names the operator and both operands; division by zero has its own
    // text.
    EXPECT_EQ(thrown([] { dec("10000000000") * dec("1000000000"); }),
              "Результат операции \"*\" над числами 10000000000 и 1000000000 слишком велик.");
    EXPECT_EQ(thrown([] { dec("1") / dec("0.00"); }), "Деление на ноль.");
}

TEST(Decimal, CompareTextAndConversions)
{
    EXPECT_EQ(dec("1.50"), dec("1.5"));
    EXPECT_LT(dec("-0.01"), dec("0"));
    EXPECT_GT(dec("92233720368547758.07"), dec("92233720368547758.06"));
    EXPECT_EQ(dec("1.50").toString(ru), "1,5");
    EXPECT_EQ(dec("-0.05").toString(ru), "-0,05");
    EXPECT_EQ(dec("10000000000000000.00").toString(ru), "10000000000000000");
    // toInt rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    EXPECT_EQ(dec("2.5").toInt(), 3);
    EXPECT_EQ(dec("-2.5").toInt(), -3);
    EXPECT_DOUBLE_EQ(dec("12.75").toDouble(), 12.75);
    // Scale 19 is beyond the 18 places the type holds and throws EVariantError.
    EXPECT_THROW(Decimal(1, 19), EVariantError);
}

struct VarCase {
    const char *name;
    Variant result;
    Variant::Type type;
    const char *text;  // under C
};

TEST(DecimalVariant, ArithmeticStaysExact)
{
    // cnt and price are the count-by-price pair from the arithmetic test. Their product fits, but
    // a second multiplication by price overflows.
    const Variant d1(dec("1.10")), d2(dec("2.2")), price(dec("1000000000.00")), cnt(dec("1000000.000"));
    // A decimal mixed with an integer stays decimal; only a float operand turns the result into a
    // float. Null propagates, and a date plus decimal days stays a date, whose text is not
    // compared.
    const VarCase cases[] = {
        {"decimal+decimal", d1 + d2, Variant::Type::Decimal, "3.3"},
        {"decimal+int", d1 + Variant(1), Variant::Type::Decimal, "2.1"},
        {"int-decimal", Variant(1) - d1, Variant::Type::Decimal, "-0.1"},
        {"count by price", cnt * price, Variant::Type::Decimal, "1000000000000000"},
        {"decimal/int", d2 / Variant(2), Variant::Type::Decimal, "1.1"},
        {"int/decimal", Variant(1) / Variant(dec("4")), Variant::Type::Decimal, "0.25"},
        {"decimal with float is float", d1 + Variant(0.5), Variant::Type::Float, "1.6"},
        {"negation", VarNeg(d1), Variant::Type::Decimal, "-1.1"},
        {"null propagates", d1 * Variant::null(), Variant::Type::Null, ""},
        {"date plus decimal days", Variant(QDate(2026, 1, 1)) + Variant(dec("2")), Variant::Type::Date, nullptr},
    };
    for (const VarCase &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.result.type(), k.type);
        if (k.text) {
            EXPECT_EQ(k.result.toString(c), QString::fromLatin1(k.text));
        }
    }
    // 0.1 + 0.2 is exactly 0.3 in decimals.
    EXPECT_TRUE(Variant(dec("0.1")) + Variant(dec("0.2")) == Variant(dec("0.3")));
    // Overflow inside Variant arithmetic surfaces as the same ENumberOverflow; division by an
    // integer zero throws EVariantError instead.
    EXPECT_THROW((void)(cnt * price * price), ENumberOverflow);
    EXPECT_THROW((void)(Variant(dec("9223372036854775807")) + Variant(1)), ENumberOverflow);
    EXPECT_THROW((void)(Variant(dec("9223372036854775807")) / Variant(dec("0.1"))), ENumberOverflow);
    EXPECT_THROW((void)(d1 / Variant(0)), EVariantError);
}

TEST(DecimalVariant, EqualityAndConversions)
{
    const Variant d(dec("7.50"));
    EXPECT_TRUE(d == Variant(dec("7.5")));
    // A decimal equals an equal float and an equal integer, but not a text holding the same
    // digits.
    EXPECT_TRUE(d == Variant(7.5));
    EXPECT_TRUE(Variant(dec("7")) == Variant(7));
    EXPECT_FALSE(Variant(dec("92233720368547758.07")) == Variant(dec("92233720368547758.06")));
    EXPECT_FALSE(d == Variant("7.5"));
    EXPECT_EQ(d.toString(ru), "7,5");
    // 7.5 rounds half away to 8.
    EXPECT_EQ(d.toInt(), 8);
    EXPECT_DOUBLE_EQ(d.toFloat(), 7.5);
    EXPECT_TRUE(d.toBool());
    EXPECT_EQ(d.typeName(), "Decimal");
    EXPECT_EQ(Variant(1.005).toDecimal(), dec("1.005"));
    EXPECT_EQ(Variant(qint64(42)).toDecimal(), dec("42"));
    // The string conversion reads the default locale. Setting it to Russian makes the comma the
    // decimal separator, and the setting stays in force for the rest of the process.
    QLocale::setDefault(ru);
    EXPECT_EQ(Variant("12,345").toDecimal(), dec("12.345"));
    EXPECT_THROW(Variant("abc").toDecimal(), EVariantError);
    EXPECT_THROW(Variant(std::nan("")).toDecimal(), EVariantError);
    // Twenty nines do parse as a number but do not fit, so this throws ENumberOverflow rather than
    // EVariantError.
    EXPECT_THROW(Variant("99999999999999999999").toDecimal(), ENumberOverflow);
    EXPECT_THROW(Variant::null().toDecimal(), EVariantError);
}

}  // namespace
