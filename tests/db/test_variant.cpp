/*
 * Tests the Variant value type and the formatting and exception helpers around it. The tests cover
 * equality between unassigned, null and typed values, and the result types of arithmetic on
 * numbers, dates and strings. They also check text output under a Russian and the C locale, and
 * conversions that throw EVariantError on bad input. SubStrCount, FormatStr's numbered arguments
 * and the inner-exception chain that ExceptionPos records when raised inside a handler are tested
 * as well.
 */
#include "db/exceptionpos.h"
#include "db/variant.h"

#include <gtest/gtest.h>

namespace {

// Under this locale the cases expect a comma as the decimal separator and dd.MM.yyyy dates.
const QLocale ru(QLocale::Russian, QLocale::Russia);
const QLocale c = QLocale::c();

Variant date(int y, int m, int d) { return Variant(QDate(y, m, d)); }

// The expectations here show how == behaves: unassigned never equals null, and null equals only
// null, not 0 or an empty string. Numbers compare by value across int and float, but not with bool
// or numeric strings.
TEST(Variant, UnassignedAndNullStayDistinct)
{
    EXPECT_TRUE(Variant().isUnassigned());
    EXPECT_TRUE(Variant::null().isNull());
    EXPECT_FALSE(Variant() == Variant::null());
    EXPECT_TRUE(Variant::null() == Variant::null());
    EXPECT_FALSE(Variant::null() == Variant(0));
    EXPECT_FALSE(Variant::null() == Variant(QString()));
    EXPECT_FALSE(Variant(0) == Variant(false));
    EXPECT_TRUE(Variant(2) == Variant(2.0));
    EXPECT_FALSE(Variant("2") == Variant(2));
}

// Each result is computed when the array is built, so a case that throws ends the whole test
// rather than one case.
struct ArithCase {
    const char *name;
    Variant result;
    Variant expected;
};

TEST(Variant, Arithmetic)
{
    // Worked examples: 7/2 gives 3.5 even between ints. 2026-03-01 minus 2026-02-01 is 28.0 days
    // because 2026 is not a leap year. 2024-02-28 plus 1 lands on the 29th.
    const ArithCase cases[] = {
        {"int+int stays int", Variant(2) + Variant(3), Variant(5)},
        {"int*int stays int", Variant(4) * Variant(-3), Variant(-12)},
        {"int-int stays int", Variant(4) - Variant(10), Variant(-6)},
        {"int/int divides as float", Variant(7) / Variant(2), Variant(3.5)},
        {"int/int exact is float", Variant(6) / Variant(3), Variant(2.0)},
        {"int+float is float", Variant(1) + Variant(0.5), Variant(1.5)},
        {"null propagates +", Variant::null() + Variant(1), Variant::null()},
        {"null propagates *", Variant(1) * Variant::null(), Variant::null()},
        {"null propagates /", Variant::null() / Variant(0), Variant::null()},
        {"unassigned as null", Variant() - Variant(1), Variant::null()},
        {"date+number", date(2026, 12, 30) + Variant(3), date(2027, 1, 2)},
        {"number+date", Variant(1) + date(2024, 2, 28), date(2024, 2, 29)},
        {"date-number", date(2026, 3, 1) - Variant(1), date(2026, 2, 28)},
        {"date-date in days", date(2026, 3, 1) - date(2026, 2, 1), Variant(28.0)},
        {"numeric strings", Variant("2") + Variant(3), Variant(5)},
        {"string concatenation", Variant("ab") + Variant("cd"), Variant("abcd")},
        {"negation", VarNeg(Variant(5)), Variant(-5)},
    };
    for (const ArithCase &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.result.type(), k.expected.type());
        EXPECT_TRUE(k.result == k.expected) << k.result.toString(c).toStdString();
    }
}

TEST(Variant, ArithmeticErrors)
{
    try {
        (void)(Variant(1) / Variant(0));
        FAIL();
    } catch (const EVariantError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Деление на ноль."));
    }
    // Float division by 0.0 also throws rather than yielding infinity.
    EXPECT_THROW((void)(Variant(1.5) / Variant(0.0)), EVariantError);
    EXPECT_THROW((void)(Variant("abc") * Variant(2)), EVariantError);
    EXPECT_THROW((void)(date(2026, 1, 1) * Variant(2)), EVariantError);
    EXPECT_THROW((void)(date(2026, 1, 1) + date(2026, 1, 1)), EVariantError);
}

struct TextCase {
    Variant v;
    const char *ru;
    const char *c;
};

TEST(Variant, TextUnderLocale)
{
    // 0.1+0.2 must print as 0,3, so formatting drops binary rounding noise. 1e20 uses the same
    // exponent form under both locales.
    const TextCase cases[] = {
        {Variant(1234.5), "1234,5", "1234.5"},
        {Variant(-0.125), "-0,125", "-0.125"},
        {Variant(0.1 + 0.2), "0,3", "0.3"},
        {Variant(1e20), "1E+20", "1E+20"},
        {Variant(42), "42", "42"},
        {Variant(true), "True", "True"},
        {Variant(QStringLiteral("текст")), "текст", "текст"},
        {Variant::null(), "", ""},
        {Variant(), "", ""},
        {date(2026, 2, 3), "03.02.2026", nullptr},
        {Variant(QDateTime(QDate(2026, 2, 3), QTime(14, 5, 6))), "03.02.2026 14:05:06", nullptr},
    };
    for (const TextCase &k : cases) {
        SCOPED_TRACE(k.ru);
        EXPECT_EQ(k.v.toString(ru), QString::fromUtf8(k.ru));
        // A null C-locale text marks a date or datetime case that is checked only under the
        // Russian locale.
        if (k.c) {
            EXPECT_EQ(k.v.toString(c), QString::fromUtf8(k.c));
        }
    }
}

TEST(Variant, Conversions)
{
    // Sets the process-wide default locale, which stays in effect for later tests in this binary.
    // The calls below take no locale, and toFloat accepts both separators.
    QLocale::setDefault(ru);
    EXPECT_EQ(Variant("12").toInt(), 12);
    EXPECT_EQ(Variant(2.5).toInt(), 2);  // banker's rounding, as the desktop does
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_DOUBLE_EQ(Variant("12,75").toFloat(), 12.75);
    EXPECT_DOUBLE_EQ(Variant("12.75").toFloat(), 12.75);
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_FALSE(Variant(0).toBool());
    EXPECT_EQ(Variant("05.01.2026").toDate(), DateTimeValue::fromDate(QDate(2026, 1, 5)));
    EXPECT_THROW(Variant("abc").toInt(), EVariantError);
    EXPECT_THROW(Variant("12a").toFloat(), EVariantError);
    // The 31st of February is rejected, not rolled into March.
    EXPECT_THROW(Variant("31.02.2026").toDate(), EVariantError);
}

// The NotNull helpers refuse both null and unassigned but accept 0. A value of 2^40 is outside int
// range and throws rather than truncating.
TEST(StrictConversions, NullAndUnassignedFail)
{
    try {
        VarToIntNotNull(Variant::null());
        FAIL();
    } catch (const EVariantError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Variant is null"));
    }
    EXPECT_THROW(VarToIntNotNull(Variant()), EVariantError);
    EXPECT_THROW(VarToBoolNotNull(Variant::null()), EVariantError);
    EXPECT_THROW(CheckVarNotNull(Variant()), EVariantError);
    EXPECT_NO_THROW(CheckVarNotNull(Variant(0)));
    EXPECT_EQ(VarToIntNotNull(Variant("7")), 7);
    EXPECT_TRUE(VarToBoolNotNull(Variant(1)));
    EXPECT_THROW(VarToIntNotNull(Variant(qint64(1) << 40)), EVariantError);
}

TEST(SubStrCount, Cases)
{
    // Expected counts include overlapping matches ("aa" twice in "aaa"). An empty pattern counts
    // 0, and the Cyrillic letter counts once per character.
    struct K {
        const char *sub, *text;
        int n;
    } cases[] = {
        {"%s", "a %s b %s", 2}, {"x", "", 0},    {"", "", 0},     {"aa", "aaa", 2},
        {"ab", "ba", 0},        {"б", "ббб", 3}, {"%s", "%s", 1},
    };
    for (const K &k : cases)
        EXPECT_EQ(SubStrCount(QString::fromUtf8(k.sub), QString::fromUtf8(k.text)), k.n) << k.sub << " in " << k.text;
}

// A bare %s takes the next argument, and an explicit %N:s resets that position. In "%0:s %2:s %s"
// the last %s therefore takes index 3, "d". %% yields a literal percent, and too few arguments
// throws ExceptionPos.
TEST(FormatStr, DesktopFormatRules)
{
    EXPECT_EQ(FormatStr("a %s b %d", {"x", 5}), "a x b 5");
    EXPECT_EQ(FormatStr("alter table %s add constraint PK_%s primary key (%1:s)", {"T", "T_ID"}),
              "alter table T add constraint PK_T_ID primary key (T_ID)");
    EXPECT_EQ(FormatStr("%0:s %2:s %s", {"a", "b", "c", "d"}), "a c d");
    EXPECT_EQ(FormatStr("100%% %s", {"x"}), "100% x");
    EXPECT_THROW(FormatStr("%s %s", {"only one"}), ExceptionPos);
}

// Raising inside a catch block records the exception being handled as Inner. ExceptionFullText
// joins the messages outermost first with CRLF, including a std::exception's what().
TEST(ExceptionPos, InnerExceptionChain)
{
    try {
        try {
            try {
                RaiseExceptionPos("Поле \"X\" не найдено.");
            } catch (...) {
                RaiseExceptionPosFmt("Ошибка загрузки шаблона \"%s\".", {"T1"});
            }
        } catch (...) {
            RaiseExceptionPos("Внешняя ошибка.");
        }
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(e.Message(), "Внешняя ошибка.");
        EXPECT_EQ(ExceptionFullText(e), "Внешняя ошибка.\r\nОшибка загрузки шаблона \"T1\".\r\nПоле \"X\" не найдено.");
    }
    // Raised outside a handler: no inner exception.
    try {
        RaiseExceptionPos("Одна.");
    } catch (const ExceptionPos &e) {
        EXPECT_FALSE(e.Inner());
        EXPECT_EQ(ExceptionFullText(e), "Одна.");
    }
    // A foreign exception as the inner one.
    try {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            RaiseExceptionPos("outer");
        }
    } catch (const ExceptionPos &e) {
        EXPECT_EQ(ExceptionFullText(e), "outer\r\ninner");
    }
}

}  // namespace
