#include "db/rowstore.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

Variant dec(qint64 units, int scale) { return Variant(Decimal(units, scale)); }

// Every kind of value, at its edges, comes back equal and of its kind.
TEST(RowStore, ValuesComeBackExactly)
{
    const QString longText(70000, QChar(0x0416));  // more than a block of UTF-8
    const VariantList row{
        Variant::null(),
        Variant(qint64(0)),
        Variant(qint64(-1)),
        Variant(std::numeric_limits<qint64>::max()),
        Variant(std::numeric_limits<qint64>::min()),
        Variant(0.1),
        Variant(QString()),
        Variant(QStringLiteral("ООО «Ромашка»; \"кавычки\"\n")),
        Variant(DateTimeValue::fromDate(QDate(2026, 12, 13))),
        Variant(DateTimeValue::fromDate(QDate(1, 1, 1))),
        Variant(DateTimeValue::fromDateTime(QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59, 999)))),
        Variant(true),
        Variant(false),
        dec(123456789012345678, 2),
        dec(-1, 18),
        dec(0, 4),
        Variant(longText),
    };
    TRowStore s;
    s.Append(row);
    s.Append({Variant(qint64(7))});
    ASSERT_EQ(s.Count(), 2);
    EXPECT_EQ(s.ColumnCount(0), row.size());
    for (int c = 0; c < row.size(); ++c) {
        SCOPED_TRACE(c);
        const Variant v = s.Value(0, c);
        EXPECT_EQ(v.type(), row[c].type());
        EXPECT_EQ(v, row[c]);
        if (v.type() == Variant::Type::Decimal) {
            EXPECT_EQ(v.decimalValue().scale(), row[c].decimalValue().scale());
        }
    }
    EXPECT_EQ(s.Row(0), row);
    // Past a row's last column: null.
    EXPECT_TRUE(s.Value(1, 3).isNull());
    EXPECT_EQ(s.Value(1, 0), Variant(qint64(7)));
}

// Inserting, replacing, changing one cell and removing keep every other
// row as it was, in its place.
TEST(RowStore, RowsChangeInPlace)
{
    TRowStore s;
    for (int i = 0; i < 5; ++i)
        s.Append({Variant(qint64(i)), Variant(QStringLiteral("строка %1").arg(i))});
    s.Insert(2, {Variant(qint64(100)), Variant(QStringLiteral("новая"))});
    s.Insert(0, {Variant(qint64(-1))});
    s.Insert(s.Count(), {Variant(qint64(99))});
    s.Replace(3, {Variant(qint64(200)), Variant(QStringLiteral("заменена, длиннее прежней"))});
    s.SetValue(1, 1, Variant(QStringLiteral("изменена")));
    s.SetValue(0, 3, Variant(true));  // beyond its columns: filled with nulls
    s.Remove(5);
    QStringList got;
    for (int r = 0; r < s.Count(); ++r) {
        QStringList cells;
        for (const Variant &v : s.Row(r))
            cells << (v.isNull() ? QStringLiteral("∅") : v.toString(QLocale::c()));
        got << cells.join('|');
    }
    EXPECT_EQ(got, (QStringList{"-1|∅|∅|True", "0|изменена", "1|строка 1", "200|заменена, длиннее прежней",
                                "2|строка 2", "4|строка 4", "99"}));
    s.Clear();
    EXPECT_EQ(s.Count(), 0);
    EXPECT_EQ(s.HeldBytes(), 0u);
}

// A million short rows take little more than their data: the store's own
// share per row is the index entry, the tags and the lengths.
TEST(RowStore, ManyRowsAreCompact)
{
    TRowStore s;
    TRowPacker w;
    const int n = 1000000;
    size_t data = 0;
    for (int i = 0; i < n; ++i) {
        const QByteArray name = QStringLiteral("Клиент %1").arg(i).toUtf8();
        w.Clear();
        w.Int(i);
        w.Text(name.constData(), size_t(name.size()));
        w.DateTime(DateTimeValue::fromDate(QDate(2026, 1, 1).addDays(i % 365)).ms);
        w.Dec(qint64(i) * 100 + 5, 2);
        s.AppendPacked(w);
        data += 4 + size_t(name.size()) + 4 + 8;  // integer, text, date, numeric
    }
    ASSERT_EQ(s.Count(), n);
    EXPECT_EQ(s.Value(n - 1, 1), Variant(QStringLiteral("Клиент %1").arg(n - 1)));
    EXPECT_EQ(s.Value(123456, 3), Variant(Decimal(12345605, 2)));
    EXPECT_LT(double(s.HeldBytes()), 1.5 * double(data)) << s.HeldBytes() << " bytes for " << data;
}

}  // namespace
