/*
 * Tests the export writers end to end by checking the bytes they leave on disk. Each test makes a
 * writer for a path in a fresh temporary folder and drives it through Begin, WriteRow and Finish,
 * or abandons it part way. CSV output is compared byte for byte. XLSX output is read back through
 * a Python script using openpyxl, and its JSON report is checked cell by cell. Other tests check
 * that unfinished or failing exports leave the folder as it was, that Finish puts the whole file
 * in place at once, that the extension picks the format regardless of case, and that calls out of
 * order raise an ExceptionPos with a fixed message.
 */
#include "data/export.h"
#include "db/exceptionpos.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>

#include <functional>
#include <iostream>

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Bytes every CSV file must start with. The CSV tests prefix them to each expected content, and
// the format tests use them as the CSV signature.
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A new empty folder for one test.
QString freshDir()
{
    // Each call makes a folder named by a random UUID, so tests never see each other's files and
    // entries() can be compared exactly.
    QDir base(TestTmpDir());
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // mkdir fails if the name exists or the base is missing. Throwing stops the test instead of
    // letting it run in a shared folder.
    if (!base.mkdir(name))
        throw std::runtime_error("cannot create a test folder");
    return base.filePath(name);
}

// Everything in the folder, hidden files included.
QStringList entries(const QString &ADir)
{
    // Hidden and system entries are listed too, so a leftover dot-named temporary from an
    // unfinished export would still break the expected list. Sorting by name keeps the comparisons
    // stable.
    return QDir(ADir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray readFile(const QString &APath)
{
    QFile f(APath);
    // A missing file yields a marker text rather than an empty array, so it cannot pass as an
    // expected empty content.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<cannot read>");
    return f.readAll();
}

void writeFile(const QString &APath, const QByteArray &AData)
{
    QFile f(APath);
    // ASSERT_ inside a void helper only leaves the helper, so the calling test goes on after a
    // failed write, with the failure recorded.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(AData), AData.size());
}

// The message of the ExceptionPos F raises, or "<no error>".
QString raised(const std::function<void()> &F)
{
    // Only ExceptionPos is caught; any other exception escapes and fails the test. The "<no
    // error>" marker lets EXPECT_NE check that something was raised.
    try {
        F();
    } catch (const ExceptionPos &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// The value is AUnits divided by ten to the power AScale; for example, dec(-1005, 3) is -1.005 and
// dec(10, 2) is 0.10.
Decimal dec(qint64 AUnits, int AScale) { return Decimal(AUnits, AScale); }

DateTimeValue at(int AYear, int AMonth, int ADay, int AHour = 0, int AMin = 0, int ASec = 0)
{
    // Hours, minutes and seconds default to zero, and a midnight value is written as a date alone.
    return DateTimeValue::fromDateTime(QDateTime(QDate(AYear, AMonth, ADay), QTime(AHour, AMin, ASec)));
}

void exportRows(TExportWriter &AWriter, const std::vector<TExportColumn> &AColumns,
                const std::vector<VariantList> &ARows)
{
    // The full sequence: Begin takes the columns, each row must hold one value per column, and
    // Finish makes the file appear.
    AWriter.Begin(AColumns);
    for (const VariantList &r : ARows)
        AWriter.WriteRow(r);
    AWriter.Finish();
}

// ---- CSV ---------------------------------------------------------------

struct CsvCase {
    // Label shown by SCOPED_TRACE when this case fails.
    const char *name;
    // The file's single column; its kind and decimals choose how the value is formatted.
    TExportColumn column;
    Variant value;
    QByteArray field;  // as it must stand in the file
};

// Every CSV case uses the same caption, so the header line is fixed. Decimals default to 2, the
// money case.
TExportColumn col(TExportKind AKind, int ADecimals = 2) { return {QStringLiteral("Поле"), AKind, ADecimals}; }

// One value in a one-column file: BOM, caption, CR LF, the field, CR LF.
TEST(ExportCsv, EachValueExactly)
{
    using K = TExportKind;
    // The cases imply several rules. The separator is a semicolon and the decimal mark a comma, so
    // "1,5" is not quoted. Decimals are padded up to the column's count (dec(1, 1) gives 0,10) but
    // never cut (dec(12345, 4) gives 1,2345). Floats are rounded to the column's decimals (0.1 +
    // 0.2 gives 0,30). True is written as "да" and false as an empty field.
    const CsvCase cases[] = {
        {"cyrillic text", col(K::Text), QStringLiteral("Иванов Ёжик"), "Иванов Ёжик"},
        {"separator quoted", col(K::Text), "a;b", "\"a;b\""},
        {"quotes doubled", col(K::Text), QStringLiteral("ООО \"Ромашка\""), "\"ООО \"\"Ромашка\"\"\""},
        {"line feed quoted", col(K::Text), QStringLiteral("строка 1\nстрока 2"), "\"строка 1\nстрока 2\""},
        {"carriage return quoted", col(K::Text), "a\rb", "\"a\rb\""},
        {"comma is no separator", col(K::Text), "1,5", "1,5"},
        {"empty text", col(K::Text), "", ""},
        {"null", col(K::Decimal), Variant::null(), ""},
        {"unassigned", col(K::Text), Variant(), ""},
        {"integer", col(K::Integer), 42, "42"},
        {"negative integer, no groups", col(K::Integer), qint64(-9000000000), "-9000000000"},
        {"big money", col(K::Decimal), dec(1234567890123456, 2), "12345678901234,56"},
        {"big negative money", col(K::Decimal), dec(-1234567890123456, 2), "-12345678901234,56"},
        {"ten kopecks", col(K::Decimal), dec(10, 2), "0,10"},
        {"padded to decimals", col(K::Decimal), dec(1, 1), "0,10"},
        {"negative below one", col(K::Decimal), dec(-5, 2), "-0,05"},
        {"more digits kept, no rounding", col(K::Decimal), dec(12345, 4), "1,2345"},
        {"half kopeck kept", col(K::Decimal), dec(-1005, 3), "-1,005"},
        {"smallest decimal", col(K::Decimal), dec(1, 18), "0,000000000000000001"},
        {"no decimals shown", col(K::Decimal, 0), dec(1500, 2), "15"},
        {"no decimals, fraction kept", col(K::Decimal, 0), dec(1550, 2), "15,5"},
        {"four decimals", col(K::Decimal, 4), dec(25, 1), "2,5000"},
        {"integer in money column", col(K::Decimal), 7, "7,00"},
        {"float in money column", col(K::Decimal), 2.5, "2,50"},
        {"float shown as the desktop does", col(K::Decimal), 0.1 + 0.2, "0,30"},
        {"decimal in text column, not padded", col(K::Text), dec(150, 2), "1,5"},
        {"text in money column", col(K::Decimal), QStringLiteral("н/д"), "н/д"},
        {"date", col(K::Date), at(2024, 3, 5), "05.03.2024"},
        {"date and time", col(K::Date), at(2024, 3, 5, 14, 7, 9), "05.03.2024 14:07:09"},
        {"midnight is a date", col(K::Date), at(2024, 12, 31, 0, 0, 0), "31.12.2024"},
        {"old date", col(K::Date), at(1850, 1, 1), "01.01.1850"},
        {"true", col(K::Boolean), true, "да"},
        {"false", col(K::Boolean), false, ""},
        {"true in text column", col(K::Text), true, "да"},
    };
    // One folder holds every case, and each case writes its own numbered file (case1.csv,
    // case2.csv, and so on), so no case reads another's bytes.
    const QString dir = freshDir();
    int n = 0;
    for (const CsvCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(dir).filePath(QStringLiteral("case%1.csv").arg(++n));
        auto w = CreateCsvExportWriter(path);
        exportRows(*w, {c.column}, {{c.value}});
        // For example, "ten kopecks" must give the BOM, then "Поле\r\n", then "0,10\r\n".
        EXPECT_EQ(readFile(path), kBom + "Поле\r\n" + c.field + "\r\n");
    }
}

// Several columns: separators between fields, captions quoted like values,
// a row of nulls, every line ending in CR LF.
TEST(ExportCsv, WholeFileExactly)
{
    // The money caption contains the separator, so the header line must quote it like a value.
    const std::vector<TExportColumn> cols = {
        {QStringLiteral("Наименование"), TExportKind::Text},      {QStringLiteral("Кол-во"), TExportKind::Integer},
        {QStringLiteral("Сумма; руб."), TExportKind::Decimal, 2}, {QStringLiteral("Дата"), TExportKind::Date},
        {QStringLiteral("Оплачен"), TExportKind::Boolean},
    };
    // The all-null row gives four separators and nothing else. The third row puts CR LF inside
    // quotes, -1 as a plain integer, and false as an empty field.
    const std::vector<VariantList> rows = {
        {QStringLiteral("Стол \"Дуб\""), 3, dec(1234567890123456, 2), at(2024, 3, 5), true},
        {Variant::null(), Variant::null(), Variant::null(), Variant::null(), Variant::null()},
        {QStringLiteral("две\r\nстроки"), -1, dec(10, 2), at(2024, 3, 5, 23, 59, 59), false},
    };
    const QString path = QDir(freshDir()).filePath(QStringLiteral("rows.csv"));
    auto w = CreateCsvExportWriter(path);
    exportRows(*w, cols, rows);
    // The CR LF inside the quoted field does not end the record; only the one after the last field
    // does.
    EXPECT_EQ(readFile(path), kBom
                                  + "Наименование;Кол-во;\"Сумма; руб.\";Дата;Оплачен\r\n"
                                    "\"Стол \"\"Дуб\"\"\";3;12345678901234,56;05.03.2024;да\r\n"
                                    ";;;;\r\n"
                                    "\"две\r\nстроки\";-1;0,10;05.03.2024 23:59:59;\r\n");
}

// ---- XLSX read back ------------------------------------------------------

// openpyxl comes as a Debian package, for the system's interpreter; a
// python3 earlier on PATH may lack it.
QString python()
{
    // The environment variable, when set, overrides the choice. Otherwise /usr/bin/python3 is used
    // if present, else whatever python3 is on PATH.
    const QString env = qEnvironmentVariable("VELMARIX_PYTHON");
    if (!env.isEmpty())
        return env;
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

// Prints the first sheet as JSON: each cell's kind ("number", "date", "text",
// "empty"), value, number format and boldness, plus the sheet's settings.
const char *kReadScript = R"(
import datetime, json, sys, zipfile
import openpyxl
path = sys.argv[1]
names = zipfile.ZipFile(path).namelist()
wb = openpyxl.load_workbook(path)
ws = wb.worksheets[0]
def cell(c):
    v = c.value
    if v is None:
        kind = "empty"
    elif isinstance(v, bool):
        kind = "bool"
    elif isinstance(v, (int, float)):
        kind = "number"
    elif isinstance(v, datetime.datetime):
        kind = "date"
        v = (v + datetime.timedelta(microseconds=500000)).replace(microsecond=0).isoformat()
    elif isinstance(v, str):
        kind = "text"
    else:
        kind = type(v).__name__
        v = str(v)
    return {"kind": kind, "value": v, "format": c.number_format, "bold": bool(c.font.b)}
print(json.dumps({
    "sheets": len(wb.worksheets),
    "freeze": ws.freeze_panes,
    "sharedStrings": "xl/sharedStrings.xml" in names,
    "rows": [[cell(c) for c in row] for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=ws.max_column)],
    "widths": {k: d.width for k, d in ws.column_dimensions.items()},
}))
)";

// The last row and the size of a big sheet, read without loading it whole.
const char *kTailScript = R"(
import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
ws = wb.worksheets[0]
last = None
count = 0
for row in ws.iter_rows(values_only=True):
    count += 1
    last = row
print(json.dumps({"rows": count, "last": [v.isoformat() if hasattr(v, "isoformat") else v for v in last]}))
)";

// The script goes in with -c and the file path becomes sys.argv[1]. The process gets up to 120
// seconds.
QJsonObject runPython(const char *AScript, const QString &APath)
{
    QProcess p;
    p.start(python(), {QStringLiteral("-c"), QString::fromUtf8(AScript), APath});
    // waitForFinished also returns false when the process never started; errorString then tells
    // why. Any failure returns an empty object, which callers test with isEmpty.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "python failed: " << p.readAllStandardError().toStdString() << p.errorString().toStdString();
        return {};
    }
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &err);
    // A parse error is reported, but the possibly empty object is still returned.
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString();
    return doc.object();
}

// One expected cell of the sheet read back by kReadScript.
struct XlsxCell {
    const char *where;
    int row, col;  // from 0, row 0 being the captions
    // One of the kinds the script reports: "number", "date", "text" or "empty".
    const char *kind;
    // A numeric value is compared with EXPECT_DOUBLE_EQ; any other value is compared exactly.
    QJsonValue value;
    const char *format;
    // Only captions are expected in bold.
    bool bold = false;
};

TEST(ExportXlsx, CellsReadBackWithTheirTypes)
{
    // The first caption is long on purpose, to drive the width check on column A. The two decimal
    // columns show 2 and 0 decimals.
    const std::vector<TExportColumn> cols = {
        {QStringLiteral("Наименование товара у покупателя"), TExportKind::Text},
        {QStringLiteral("Кол-во"), TExportKind::Integer},
        {QStringLiteral("Сумма"), TExportKind::Decimal, 2},
        {QStringLiteral("Целые"), TExportKind::Decimal, 0},
        {QStringLiteral("Дата"), TExportKind::Date},
        {QStringLiteral("Оплачен"), TExportKind::Boolean},
    };
    // The rows mix nulls, an unassigned value, a float in a decimal column and a date from 1850.
    const std::vector<VariantList> rows = {
        {QStringLiteral("ООО \"Ромашка\"; филиал\nстрока 2"), 42, dec(1234567890123456, 2), dec(15, 0), at(2024, 3, 5),
         true},
        {Variant::null(), qint64(-9000000000), dec(-10, 2), dec(15, 1), at(2024, 3, 5, 14, 7, 9), false},
        {QStringLiteral("Ёлка"), Variant(), dec(12345, 4), 2.5, at(1850, 1, 1), Variant::null()},
    };
    const QString dir = freshDir();
    const QString path = QDir(dir).filePath(QStringLiteral("Выгрузка.xlsx"));
    auto w = CreateXlsxExportWriter(path);
    exportRows(*w, cols, rows);
    // Only the finished file may be in the folder, with no temporary beside it.
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("Выгрузка.xlsx")});

    const QJsonObject book = runPython(kReadScript, path);
    ASSERT_FALSE(book.isEmpty());
    EXPECT_EQ(book["sheets"].toInt(), 1);
    // Freezing at A2 keeps the caption row in view.
    EXPECT_EQ(book["freeze"].toString(), "A2");
    // Constant memory writes strings inline, never into a shared table.
    EXPECT_FALSE(book["sharedStrings"].toBool());
    const QJsonArray sheet = book["rows"].toArray();
    // One caption row plus the three data rows.
    ASSERT_EQ(sheet.size(), 4);

    // When a value has more decimals than the column, its format widens: dec(15, 1) in the
    // 0-decimal column gets "#,##0.0", and dec(12345, 4) gets "#,##0.0000". The float 2.5 keeps
    // "#,##0". A value with a time gets a format with hh:mm:ss, and the 1850 date is written as
    // text.
    const XlsxCell cells[] = {
        {"long caption", 0, 0, "text", QStringLiteral("Наименование товара у покупателя"), "General", true},
        {"caption", 0, 5, "text", QStringLiteral("Оплачен"), "General", true},
        {"text with separators", 1, 0, "text", QStringLiteral("ООО \"Ромашка\"; филиал\nстрока 2"), "General"},
        {"integer", 1, 1, "number", 42, "0"},
        {"money", 1, 2, "number", 12345678901234.56, "#,##0.00"},
        {"whole money", 1, 3, "number", 15, "#,##0"},
        {"date", 1, 4, "date", "2024-03-05T00:00:00", "dd.mm.yyyy"},
        {"true", 1, 5, "text", QStringLiteral("да"), "General"},
        {"null text", 2, 0, "empty", QJsonValue(), "General"},
        {"big integer", 2, 1, "number", -9000000000.0, "0"},
        {"negative kopecks", 2, 2, "number", -0.1, "#,##0.00"},
        {"fraction beyond decimals shown", 2, 3, "number", 1.5, "#,##0.0"},
        {"date and time", 2, 4, "date", "2024-03-05T14:07:09", "dd.mm.yyyy hh:mm:ss"},
        {"false", 2, 5, "empty", QJsonValue(), "General"},
        {"cyrillic yo", 3, 0, "text", QStringLiteral("Ёлка"), "General"},
        {"unassigned", 3, 1, "empty", QJsonValue(), "General"},
        {"four decimals kept visible", 3, 2, "number", 1.2345, "#,##0.0000"},
        {"float in whole-money column", 3, 3, "number", 2.5, "#,##0"},
        {"date before Excel's calendar", 3, 4, "text", "01.01.1850", "General"},
        {"null bool", 3, 5, "empty", QJsonValue(), "General"},
    };
    for (const XlsxCell &c : cells) {
        SCOPED_TRACE(c.where);
        const QJsonObject got = sheet[c.row].toArray()[c.col].toObject();
        EXPECT_EQ(got["kind"].toString(), c.kind);
        // QJsonValue stores every number as a double, so every numeric expectation takes this
        // branch, including 42 and -9000000000.
        if (c.value.isDouble())
            EXPECT_DOUBLE_EQ(got["value"].toDouble(), c.value.toDouble());
        else
            EXPECT_EQ(got["value"], c.value) << got["value"].toVariant().toString().toStdString();
        EXPECT_EQ(got["format"].toString(), c.format);
        EXPECT_EQ(got["bold"].toBool(), c.bold);
    }

    // Widths follow the captions; a date column that got times fits them.
    const QJsonObject widths = book["widths"].toObject();
    // Column A must be wider than 30 because of its long caption. Column E must be at least 19,
    // the length of "dd.mm.yyyy hh:mm:ss". The short caption in F must be narrower than A.
    EXPECT_GT(widths["A"].toDouble(), 30);
    EXPECT_GE(widths["E"].toDouble(), 19);
    EXPECT_LT(widths["F"].toDouble(), widths["A"].toDouble());
}

// A big table streams through: the rows are not kept in memory.
TEST(ExportXlsx, HundredThousandRows)
{
    const int n = 100000;
    const QString dir = freshDir();
    const QString path = QDir(dir).filePath(QStringLiteral("big.xlsx"));
    auto w = CreateXlsxExportWriter(path);
    // The timing covers Begin through Finish and is only printed, never asserted.
    QElapsedTimer t;
    t.start();
    w->Begin({{QStringLiteral("Код"), TExportKind::Integer},
              {QStringLiteral("Клиент"), TExportKind::Text},
              {QStringLiteral("Сумма"), TExportKind::Decimal, 2},
              {QStringLiteral("Дата"), TExportKind::Date}});
    const DateTimeValue day0 = at(2024, 1, 1);
    // Row i holds the code i, a client text, i times 101 hundredths, and the date day0 plus i %
    // 366 days. For the last row, 10100000 hundredths is 101000.00.
    for (int i = 1; i <= n; ++i)
        w->WriteRow({i, QStringLiteral("Клиент %1").arg(i), dec(qint64(i) * 101, 2),
                     DateTimeValue{day0.ms + qint64(i % 366) * DateTimeValue::MsPerDay}});
    w->Finish();
    std::cout << "100000 rows to XLSX: " << t.elapsed() << " ms, " << QFileInfo(path).size() << " bytes\n";
    // Even after 100000 rows, only the finished file remains in the folder.
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("big.xlsx")});

    const QJsonObject tail = runPython(kTailScript, path);
    // The count includes the caption row, hence n + 1.
    EXPECT_EQ(tail["rows"].toInt(), n + 1);
    const QJsonArray last = tail["last"].toArray();
    ASSERT_EQ(last.size(), 4);
    EXPECT_EQ(last[0].toInt(), n);
    EXPECT_EQ(last[1].toString(), QStringLiteral("Клиент 100000"));
    EXPECT_DOUBLE_EQ(last[2].toDouble(), 101000.0);
    EXPECT_EQ(last[3].toString(), "2024-03-23T00:00:00");  // 100000 % 366 = 82 days after New Year
}

// ---- no half files -------------------------------------------------------

struct EndCase {
    const char *name;
    // Receives the writer by reference so a case can destroy it with reset().
    std::function<void(std::unique_ptr<TExportWriter> &)> end;  // ends the export without finishing it
};

// Three columns (text, money and date), shared by the tests below.
const std::vector<TExportColumn> kCols = {{QStringLiteral("Имя"), TExportKind::Text},
                                          {QStringLiteral("Сумма"), TExportKind::Decimal, 2},
                                          {QStringLiteral("Дата"), TExportKind::Date}};

// Begins and writes ARows rows but never finishes. The day cycles through 1 to 28 so every date is
// valid in January.
void writeSome(TExportWriter &AWriter, int ARows = 50)
{
    AWriter.Begin(kCols);
    for (int i = 0; i < ARows; ++i)
        AWriter.WriteRow({QStringLiteral("строка %1").arg(i), dec(i, 2), at(2024, 1, 1 + i % 28)});
}

// Every way of not finishing leaves the directory as it was: no file, no
// temporary, an older file at the path untouched.
TEST(ExportFiles, UnfinishedExportLeavesNothing)
{
    const EndCase ends[] = {
        {"abort after rows",
         [](auto &w) {
             writeSome(*w);
             // Abort in the middle of an export.
             w->Abort();
         }},
        {"destroyed after rows",
         [](auto &w) {
             writeSome(*w);
             // Destroying the writer in the middle of an export must have the same effect as
             // Abort.
             w.reset();
         }},
        {"destroyed right after Begin",
         [](auto &w) {
             w->Begin(kCols);
             w.reset();
         }},
        {"abort before Begin", [](auto &w) { w->Abort(); }},
        {"row of the wrong width",
         [](auto &w) {
             writeSome(*w);
             EXPECT_EQ(raised([&] {
                           // Two values against three columns must raise a message naming both
                           // counts.
                           w->WriteRow({1, 2});
                       }),
                       QStringLiteral("В строке для экспорта 2 значений, а столбцов 3."));
             // The failed export refuses to go on.
             EXPECT_NE(raised([&] { w->Finish(); }), "<no error>");
         }},
        {"text too long for a cell",
         [](auto &w) {
             writeSome(*w);
             // A 40000-character text must raise once the row is written; the loop skips this case
             // for CSV.
             EXPECT_NE(raised([&] { w->WriteRow({QString(40000, QLatin1Char('x')), 1, 2}); }), "<no error>");
         }},
    };
    // Two formats, with and without an older file, times six endings gives 24 runs, less the 2
    // skipped CSV runs.
    for (const char *ext : {".csv", ".xlsx"})
        for (bool older : {false, true})
            for (const EndCase &e : ends) {
                SCOPED_TRACE(std::string(e.name) + ext + (older ? " over an older file" : ""));
                if (QByteArray(e.name) == "text too long for a cell" && QByteArray(ext) == ".csv")
                    continue;  // a CSV field has no length limit
                const QString dir = freshDir();
                const QString name = QStringLiteral("выгрузка") + QLatin1String(ext);
                const QString path = QDir(dir).filePath(name);
                if (older)
                    writeFile(path, "old");
                auto w = CreateExportWriter(path);
                e.end(w);
                // Checked right after the ending, while the writer may still exist (Abort cases),
                // and checked again after it is destroyed.
                if (older) {
                    EXPECT_EQ(entries(dir), QStringList{name});
                    EXPECT_EQ(readFile(path), "old");
                } else {
                    EXPECT_EQ(entries(dir), QStringList());
                }
                // reset() on an already empty pointer does nothing, so the cases that destroyed
                // the writer themselves pass here too.
                w.reset();
                EXPECT_EQ(entries(dir).size(), older ? 1 : 0);
            }
}

// The file appears whole at Finish, replacing an older one, with nothing else
// left in the directory.
TEST(ExportFiles, FinishReplacesAtOnce)
{
    for (const char *ext : {".csv", ".xlsx"}) {
        SCOPED_TRACE(ext);
        const QString dir = freshDir();
        const QString name = QStringLiteral("отчёт") + QLatin1String(ext);
        const QString path = QDir(dir).filePath(name);
        writeFile(path, "old");
        auto w = CreateExportWriter(path);
        writeSome(*w);
        // Fifty rows have been written, yet the path still holds the old content until Finish.
        EXPECT_EQ(readFile(path), "old");
        w->Finish();
        EXPECT_EQ(entries(dir), QStringList{name});
        const QByteArray data = readFile(path);
        // CSV must start with the BOM and XLSX with the ZIP signature.
        EXPECT_TRUE(data.startsWith(QByteArray(ext) == ".csv" ? kBom : QByteArrayLiteral("PK\x03\x04")));
        EXPECT_GT(data.size(), 100);
        // A finished file survives Abort and the writer's end.
        w->Abort();
        w.reset();
        EXPECT_EQ(readFile(path), data);
    }
}

TEST(ExportFiles, UnwritablePlacesRaise)
{
    struct Place {
        const char *name;
        // May first create an obstacle in the folder, then returns the target without its
        // extension, which is appended later.
        std::function<QString(const QString &)> make;  // folder -> target path
        // "%1" is replaced by the test folder before comparing.
        const char *reason;
    };
    const Place places[] = {
        {"missing folder", [](const QString &d) { return QDir(d).filePath(QStringLiteral("нет/out")); },
         "папка \"%1/нет\" не найдена."},
        {"folder is a file",
         [](const QString &d) {
             // A plain file standing where a folder is expected must give the same reason as a
             // missing folder.
             writeFile(QDir(d).filePath(QStringLiteral("file")), "x");
             return QDir(d).filePath(QStringLiteral("file/out"));
         },
         "папка \"%1/file\" не найдена."},
        {"target is a folder",
         [](const QString &d) {
             // Both names are created as folders, so whichever extension is appended lands on a
             // folder.
             QDir(d).mkdir(QStringLiteral("out.csv"));
             QDir(d).mkdir(QStringLiteral("out.xlsx"));
             return QDir(d).filePath(QStringLiteral("out"));
         },
         "по этому пути находится папка."},
    };
    for (const char *ext : {".csv", ".xlsx"})
        for (const Place &p : places) {
            SCOPED_TRACE(std::string(p.name) + ext);
            const QString dir = freshDir();
            const QString path = p.make(dir) + QLatin1String(ext);
            const QStringList before = entries(dir);
            // Creating the writer does not raise; the path is checked at Begin.
            auto w = CreateExportWriter(path);
            const QString reason = QString::fromUtf8(p.reason).replace(QStringLiteral("%1"), dir);
            // Begin raises with the path and the reason. Afterwards the writer counts as not
            // started, so WriteRow gets the not-started message.
            EXPECT_EQ(raised([&] { w->Begin(kCols); }),
                      QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, reason));
            EXPECT_EQ(raised([&] {
                          w->WriteRow({1, 2, 3});
                      }),
                      QStringLiteral("Экспорт в файл \"%1\" не начат или уже завершён.").arg(path));
            w.reset();
            // The folder must match its state before the writer was created, obstacles included.
            EXPECT_EQ(entries(dir), before);
        }
}

TEST(ExportFiles, FormatByExtension)
{
    const QString dir = freshDir();
    // Only the last suffix counts ("a.csv.bak" is refused), and a bare "csv" has no extension at
    // all. The error comes from the factory itself.
    for (const char *name : {"a.txt", "a", "a.csv.bak", "a.xls", "a.xlsx.tmp", "csv"}) {
        SCOPED_TRACE(name);
        const QString path = QDir(dir).filePath(QString::fromUtf8(name));
        EXPECT_EQ(raised([&] { CreateExportWriter(path); }),
                  QStringLiteral("Не удалось выгрузить в файл \"%1\": формат не известен. Укажите файл CSV (*.csv) "
                                 "или Excel (*.xlsx).")
                      .arg(path));
    }
    // Refused names must create no file.
    EXPECT_EQ(entries(dir), QStringList());
    struct Known {
        const char *name;
        QByteArray magic;
    };
    // Extension matching ignores case ("CSV", "Csv", "XLSX").
    for (const Known &k : {Known{"a.csv", kBom}, Known{"b.CSV", kBom}, Known{"c.Csv", kBom},
                           Known{"d.xlsx", "PK\x03\x04"}, Known{"e.XLSX", "PK\x03\x04"}}) {
        SCOPED_TRACE(k.name);
        const QString path = QDir(dir).filePath(QString::fromUtf8(k.name));
        auto w = CreateExportWriter(path);
        exportRows(*w, kCols, {{QStringLiteral("x"), dec(1, 0), at(2024, 1, 1)}});
        EXPECT_TRUE(readFile(path).startsWith(k.magic));
    }
}

// Calls out of order raise and change nothing on disk.
TEST(ExportFiles, CallsOutOfOrder)
{
    const QString dir = freshDir();
    const QString path = QDir(dir).filePath(QStringLiteral("a.csv"));
    const QString notStarted = QStringLiteral("Экспорт в файл \"%1\" не начат или уже завершён.").arg(path);
    auto w = CreateExportWriter(path);
    // A fresh writer refuses WriteRow and Finish before Begin.
    EXPECT_EQ(raised([&] { w->WriteRow({1, 2, 3}); }), notStarted);
    EXPECT_EQ(raised([&] { w->Finish(); }), notStarted);
    // Begin with no columns must raise without creating anything on disk.
    EXPECT_EQ(raised([&] { w->Begin({}); }), QStringLiteral("Нет столбцов для экспорта."));
    EXPECT_EQ(entries(dir), QStringList());

    // Replacing the pointer destroys the first writer, which never started.
    w = CreateExportWriter(path);
    w->Begin(kCols);
    // A second Begin raises, but the export started first goes on: the WriteRow and Finish after
    // it succeed.
    EXPECT_EQ(raised([&] { w->Begin(kCols); }), QStringLiteral("Экспорт в файл \"%1\" уже был начат.").arg(path));
    w->WriteRow({QStringLiteral("x"), dec(1, 0), at(2024, 1, 1)});
    w->Finish();
    // After Finish the writer counts as not started again and refuses further calls.
    EXPECT_EQ(raised([&] { w->WriteRow({1, 2, 3}); }), notStarted);
    EXPECT_EQ(raised([&] { w->Finish(); }), notStarted);
    // dec(1, 0) in the 2-decimal money column is padded to 1,00.
    EXPECT_EQ(readFile(path), kBom + "Имя;Сумма;Дата\r\nx;1,00;01.01.2024\r\n");
}

}  // namespace
