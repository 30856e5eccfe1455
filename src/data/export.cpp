/*
 * Writes rows of variant values either as semicolon-separated text or as an XLSX workbook, behind
 * one base class that enforces the call order. TExportWriter keeps a New, Writing, Finished or
 * Aborted state. Begin stores and clamps the columns and calls DoBegin, WriteRow checks the value
 * count and calls DoWriteRow, and Finish calls DoFinish. Any exception raised after the state
 * check aborts the writer and is rethrown. Each writer builds its output in a temporary file
 * beside the target and moves it into place only in DoFinish, while DoAbort discards it.
 * CreateExportWriter picks the writer from the path's extension.
 */
#include "export.h"

#include "db/exceptionpos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>
#include <utility>

namespace {

// What a true boolean becomes in both formats; false gives an empty CSV field or no XLSX cell at
// all.
const QString kYes = QStringLiteral("да");

// Digits after the point a column shows at least.
int minDigits(const TExportColumn &AColumn) { return AColumn.Kind == TExportKind::Decimal ? AColumn.Decimals : 0; }

// Only these kinds add a number format; Text, Date and Boolean columns leave a float in its plain
// form.
bool numericKind(TExportKind AKind) { return AKind == TExportKind::Integer || AKind == TExportKind::Decimal; }

// ANumber (digits with an optional '.') with at least ADigits decimals; the
// decimals it has are all kept.
QString padDecimals(QString ANumber, int ADigits)
{
    // Counts the digits after the first '.'; for "1.5" dot is 1 and have is 3 - 1 - 1 = 1.
    const qsizetype dot = ANumber.indexOf(QLatin1Char('.'));
    const qsizetype have = dot < 0 ? 0 : ANumber.size() - dot - 1;
    // Only pads, never cuts: padDecimals("12", 2) gives "12.00", padDecimals("1.5", 2) gives
    // "1.50", and "1.234" stays as it is.
    if (ADigits > have) {
        if (dot < 0)
            ANumber += QLatin1Char('.');
        ANumber += QString(ADigits - have, QLatin1Char('0'));
    }
    return ANumber;
}

// Decimals the value holds, trailing zeros aside.
int ownDigits(const Decimal &AValue) { return AValue.normalized().scale(); }

// Dates by hand, not through QDateTime: a local time that falls into a
// daylight saving gap would be moved.
QString dateText(DateTimeValue AValue)
{
    // A fixed day.month.year pattern, not the locale's; the XLSX writer uses the same text for
    // dates it cannot store as serial numbers.
    QString s = AValue.date().toString(QStringLiteral("dd.MM.yyyy"));
    // A date-only value gets no time part at all, rather than a midnight time.
    if (AValue.hasTime())
        s += QLatin1Char(' ') + AValue.time().toString(QStringLiteral("hh:mm:ss"));
    return s;
}

// A value's text in a file without cell types: numbers with a decimal comma
// and no group separators, exact to their last digit.
QString valueText(const Variant &AValue, const TExportColumn &AColumn)
{
    // The value's own type picks the text and the column only adds padding, so a string in an
    // Integer column passes through unchanged.
    switch (AValue.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null: return {};
    case Variant::Type::String: return AValue.stringValue();
    case Variant::Type::Bool: return AValue.boolValue() ? kYes : QString();
    case Variant::Type::Date: return dateText(AValue.dateValue());
    case Variant::Type::Int:
        // Integers are padded only in Decimal columns, because minDigits is 0 otherwise: 7 in a
        // column with 2 decimals becomes "7.00", then "7,00".
        return padDecimals(QString::number(AValue.intValue()), minDigits(AColumn)).replace(QLatin1Char('.'), ',');
    case Variant::Type::Decimal:
        // The decimal's own text, never a double: money keeps every digit.
        return padDecimals(AValue.decimalValue().toString(QLocale::c()), minDigits(AColumn))
            .replace(QLatin1Char('.'), ',');
    case Variant::Type::Float: {
        // The desktop's text of the number (15 significant digits); an
        // exponent is left alone.
        QString s = FloatToStr(AValue.floatValue(), QLocale::c());
        // Padding is skipped for text with an exponent and for infinities and NaN, where appended
        // zeros would garble the number; the comma swap below still applies.
        if (numericKind(AColumn.Kind) && !s.contains(QLatin1Char('E'), Qt::CaseInsensitive)
            && std::isfinite(AValue.floatValue()))
            s = padDecimals(s, minDigits(AColumn));
        return s.replace(QLatin1Char('.'), ',');
    }
    }
    // Reached only for a type the switch does not list, which then gives an empty field.
    return {};
}

// ---- CSV ---------------------------------------------------------------

QString csvField(const QString &AText)
{
    // A field needs quoting only if it holds the separator, a quote or a line break; any other
    // text goes out as it is.
    const bool plain = std::none_of(AText.begin(), AText.end(), [](QChar c) {
        return c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    });
    if (plain)
        return AText;
    QString s = AText;
    // Inner quotes are doubled and the whole field is wrapped: say "hi" becomes "say ""hi""", and
    // a;b becomes "a;b".
    s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

// CSV output through a QSaveFile that lives from DoBegin to DoFinish; a null m_file means nothing
// is open.
class TCsvExportWriter final : public TExportWriter {
public:
    using TExportWriter::TExportWriter;
    // The base destructor cannot reach this override, so each writer discards its own unfinished
    // output here; after a successful DoFinish m_file is already null and this does nothing.
    ~TCsvExportWriter() override { DoAbort(); }

protected:
    void DoBegin() override
    {
        CheckTargetDir();
        // QSaveFile writes a temporary next to the target and renames it over
        // the target at commit.
        m_file = std::make_unique<QSaveFile>(Path());
        if (!m_file->open(QIODevice::WriteOnly))
            RaiseWriteError(m_file->errorString());
        // The captions form the first line, in column order, escaped like any other field.
        QStringList captions;
        for (const TExportColumn &c : Columns())
            captions << c.Caption;
        // Only the caption line carries this prefix, so it appears once, at the very start of the
        // file.
        writeLine(QByteArrayLiteral("\xEF\xBB\xBF"), captions);
    }

    void DoWriteRow(const VariantList &AValues) override
    {
        QStringList fields;
        fields.reserve(AValues.size());
        // Columns() and AValues line up index by index; WriteRow has already checked that their
        // counts match.
        for (qsizetype i = 0; i < AValues.size(); ++i)
            fields << valueText(AValues[i], Columns()[size_t(i)]);
        writeLine({}, fields);
    }

    void DoFinish() override
    {
        // If commit fails, the target is untouched and the error reaches Finish, which aborts the
        // writer.
        if (!m_file->commit())
            RaiseWriteError(m_file->errorString());
        // Null from here on, so the destructor's DoAbort has nothing left to cancel.
        m_file.reset();
    }

    void DoAbort() noexcept override
    {
        // m_file is null when DoBegin failed before creating it, or after DoFinish completed.
        if (m_file)
            m_file->cancelWriting();
        m_file.reset();  // an uncommitted QSaveFile removes its temporary
    }

private:
    // Joins the escaped fields with ';', ends the line with CR LF and writes the prefix plus the
    // UTF-8 line in one call; a short write counts as a failure and aborts the export.
    void writeLine(QByteArray APrefix, const QStringList &AFields)
    {
        QString line;
        for (qsizetype i = 0; i < AFields.size(); ++i) {
            if (i)
                line += QLatin1Char(';');
            line += csvField(AFields[i]);
        }
        line += QStringLiteral("\r\n");
        APrefix += line.toUtf8();
        if (m_file->write(APrefix) != APrefix.size())
            RaiseWriteError(m_file->errorString());
    }

    std::unique_ptr<QSaveFile> m_file;
};

// ---- XLSX --------------------------------------------------------------

std::filesystem::path fsPath(const QString &APath)
{
    // Uses Qt's file-name encoding, so std::filesystem sees the same bytes Qt used to create the
    // file.
    return std::filesystem::path(QFile::encodeName(APath).toStdString());
}

// XLSX output through libxlsxwriter. DoBegin makes the temporary file and the workbook, rows are
// written one at a time, and DoFinish closes the workbook and renames the temporary over the
// target. m_book and m_tempPath are what DoAbort cleans up.
class TXlsxExportWriter final : public TExportWriter {
public:
    using TExportWriter::TExportWriter;
    ~TXlsxExportWriter() override { DoAbort(); }

protected:
    void DoBegin() override
    {
        CheckTargetDir();
        // The library limits the columns per sheet; wider exports are refused before any file is
        // made.
        if (Columns().size() > size_t(LXW_COL_MAX))
            RaiseWriteError(QStringLiteral("в листе XLSX не больше %1 столбцов.").arg(LXW_COL_MAX));
        const QFileInfo target(Path());
        // The book is written under a hidden name next to the target, and
        // renamed over it at Finish (a rename within one directory is atomic).
        QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                            + QStringLiteral(".XXXXXX"));
        // The QTemporaryFile object dies at the end of DoBegin; without this it would delete the
        // file the book is about to write.
        temp.setAutoRemove(false);
        if (!temp.open())
            RaiseWriteError(temp.errorString());
        // Recorded at once, so any later failure in DoBegin lets DoAbort delete the temporary.
        m_tempPath = temp.fileName();
        // A temporary is private to its owner; the export is an ordinary file
        // (or keeps the permissions of the file it replaces).
        temp.setPermissions(target.exists() ? target.permissions()
                                            : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                                                  | QFile::ReadGroup | QFile::ReadOther);
        // Closed again because the library opens the path itself, by name.
        temp.close();

        // Constant memory: each row goes to disk as the next one starts. The
        // library's own temporaries go next to the target too (the system's
        // temporary folder may be in memory); it deletes them as it closes them.
        m_tmpDir = QFile::encodeName(target.absolutePath());
        // Zero-initialised, so every option not set here keeps the library's default.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tmpDir.data();
        m_book = workbook_new_opt(QFile::encodeName(m_tempPath).constData(), &options);
        if (!m_book)
            RaiseWriteError(QStringLiteral("не удалось создать книгу XLSX."));
        // The sheet name is fixed, and this one sheet receives every row.
        m_sheet = workbook_add_worksheet(m_book, "Лист1");
        if (!m_sheet)
            RaiseWriteError(QStringLiteral("не удалось создать лист (нет места для временных файлов?)."));

        // The formats belong to the book and are freed with it; they are made once here and reused
        // for every cell that needs them.
        m_header = newFormat();
        format_set_bold(m_header);
        m_date = newFormat();
        format_set_num_format(m_date, "dd.mm.yyyy");
        m_dateTime = newFormat();
        format_set_num_format(m_dateTime, "dd.mm.yyyy hh:mm:ss");

        // One flag per column; writeCell sets it when a date with a time lands there, and DoFinish
        // reads it.
        m_dateTimeSeen.assign(Columns().size(), false);
        for (size_t i = 0; i < Columns().size(); ++i) {
            const TExportColumn &c = Columns()[i];
            // Row 0 holds the bold captions, so data rows start at 1.
            check(worksheet_write_string(m_sheet, 0, lxw_col_t(i), c.Caption.toUtf8().constData(), m_header));
            // The first widths assume dates without a time; DoFinish widens the columns that got
            // times.
            check(worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), columnWidth(c, false), nullptr));
        }
        // Freezes everything above row 1, so the captions stay visible while scrolling.
        worksheet_freeze_panes(m_sheet, 1, 0);
    }

    void DoWriteRow(const VariantList &AValues) override
    {
        // m_row is the last row written, so the new row is m_row + 1; the limit is checked before
        // any cell of the row is written.
        if (m_row + 1 >= LXW_ROW_MAX)
            RaiseWriteError(QStringLiteral("в листе XLSX не больше %1 строк.").arg(LXW_ROW_MAX));
        ++m_row;
        for (qsizetype i = 0; i < AValues.size(); ++i)
            writeCell(lxw_col_t(i), AValues[i], Columns()[size_t(i)]);
    }

    void DoFinish() override
    {
        // Date columns that got times are widened: a date that does not fit
        // shows as "####". The columns are written out only at close.
        for (size_t i = 0; i < Columns().size(); ++i)
            if (m_dateTimeSeen[i])
                check(worksheet_set_column(m_sheet, lxw_col_t(i), lxw_col_t(i), columnWidth(Columns()[i], true),
                                           nullptr));
        // The sheet belongs to the book, which the next line frees.
        m_sheet = nullptr;
        // workbook_close frees the book whatever it returns.
        check(workbook_close(std::exchange(m_book, nullptr)));
        // The book is closed and null before the rename, so if the rename fails, the abort that
        // follows only deletes the temporary and the old target stays in place.
        std::error_code ec;
        // std::filesystem::rename replaces an existing file at the target path.
        std::filesystem::rename(fsPath(m_tempPath), fsPath(Path()), ec);
        if (ec)
            RaiseWriteError(QString::fromLocal8Bit(ec.message()));
        // Cleared only after success, so the destructor's DoAbort leaves the renamed file alone.
        m_tempPath.clear();
    }

    void DoAbort() noexcept override
    {
        // Discards a book that was never closed; m_book is non-null only from DoBegin until
        // DoFinish hands it to workbook_close.
        if (m_book)
            lxw_workbook_free(std::exchange(m_book, nullptr));
        m_sheet = nullptr;
        // This also removes the temporary when DoFinish got past the close but failed at the
        // rename.
        if (!m_tempPath.isEmpty())
            QFile::remove(std::exchange(m_tempPath, QString()));
    }

private:
    // Turns any library error code into a write error that carries the library's own message.
    void check(lxw_error AError) const
    {
        if (AError != LXW_NO_ERROR)
            RaiseWriteError(QString::fromUtf8(lxw_strerror(AError)));
    }

    lxw_format *newFormat()
    {
        lxw_format *f = workbook_add_format(m_book);
        if (!f)
            RaiseWriteError(QStringLiteral("не хватает памяти."));
        return f;
    }

    // "#,##0.00" for money, "0" for whole numbers; one format per look.
    lxw_format *numberFormat(bool AGrouped, int ADigits)
    {
        // Keyed by grouping and digit count, so a column uses a few shared formats instead of one
        // per cell; the reference lets a missing entry be filled in place.
        lxw_format *&f = m_numberFormats[{AGrouped, ADigits}];
        if (!f) {
            // numberFormat(true, 2) gives "#,##0.00", numberFormat(false, 0) gives "0", and
            // numberFormat(false, 3) gives "0.000".
            QByteArray code = AGrouped ? QByteArrayLiteral("#,##0") : QByteArrayLiteral("0");
            if (ADigits > 0)
                code += '.' + QByteArray(ADigits, '0');
            f = newFormat();
            format_set_num_format(f, code.constData());
        }
        return f;
    }

    // The width is the caption's length times 1.1 plus 2, at least the kind's minimum and at most
    // 60.
    static double columnWidth(const TExportColumn &AColumn, bool ADateTime)
    {
        double minimum = 10;
        switch (AColumn.Kind) {
        case TExportKind::Text:
        case TExportKind::Integer: minimum = 10; break;
        // A Decimal column with 4 decimals needs at least 14 + 2 = 16; the caption "Amount" asks
        // for 6 * 1.1 + 2 = 8.6, so the width is 16.
        case TExportKind::Decimal: minimum = 14 + std::max(0, AColumn.Decimals - 2); break;
        // 19 fits the date-time format "dd.mm.yyyy hh:mm:ss"; a bare date gets 11.
        case TExportKind::Date: minimum = ADateTime ? 19 : 11; break;
        case TExportKind::Boolean: minimum = 6; break;
        }
        // The captions are bold: a little wider than their letters.
        return std::clamp(AColumn.Caption.size() * 1.1 + 2, minimum, 60.0);
    }

    void writeString(lxw_col_t ACol, const QString &AText)
    {
        // No format is given, so text cells keep the sheet's default look.
        check(worksheet_write_string(m_sheet, m_row, ACol, AText.toUtf8().constData(), nullptr));
    }

    void writeNumber(lxw_col_t ACol, double AValue, lxw_format *AFormat)
    {
        check(worksheet_write_number(m_sheet, m_row, ACol, AValue, AFormat));
    }

    void writeCell(lxw_col_t ACol, const Variant &AValue, const TExportColumn &AColumn)
    {
        // Group separators appear only in Decimal columns; Integer and Text columns show numbers
        // ungrouped.
        const bool grouped = AColumn.Kind == TExportKind::Decimal;
        switch (AValue.type()) {
        case Variant::Type::Unassigned:
        case Variant::Type::Null: return;
        case Variant::Type::String: writeString(ACol, AValue.stringValue()); return;
        // A false value leaves the cell empty, matching the CSV output.
        case Variant::Type::Bool:
            if (AValue.boolValue())
                writeString(ACol, kYes);
            return;
        case Variant::Type::Int:
            writeNumber(ACol, double(AValue.intValue()), numberFormat(grouped, minDigits(AColumn)));
            return;
        case Variant::Type::Decimal: {
            // The one place a decimal becomes a double: the cell holds one.
            // Parsed from its text, so the double is the nearest one even
            // beyond 2^53 units.
            const Decimal &d = AValue.decimalValue();
            const std::string text = d.toString(QLocale::c()).toStdString();
            double v = 0;
            // With QLocale::c() the text uses '.', the only decimal point from_chars accepts.
            std::from_chars(text.data(), text.data() + text.size(), v);
            // The digits shown are the column's minimum or the value's own, whichever is larger:
            // 1.234 in a 2-decimal column gets "#,##0.000" and keeps its third digit.
            writeNumber(ACol, v, numberFormat(grouped, std::max(minDigits(AColumn), ownDigits(d))));
            return;
        }
        case Variant::Type::Float: {
            const double v = AValue.floatValue();
            // Infinities and NaN cannot be stored as cell numbers, so they go as text.
            if (!std::isfinite(v)) {
                writeString(ACol, FloatToStr(v));
                return;
            }
            // A float in a text column keeps Excel's general look.
            writeNumber(ACol, v, numericKind(AColumn.Kind) ? numberFormat(grouped, minDigits(AColumn)) : nullptr);
            return;
        }
        case Variant::Type::Date: {
            const DateTimeValue d = AValue.dateValue();
            const QDate date = d.date();
            // Excel counts days from 1900 up to the year 9999; other dates
            // go as text.
            if (date.year() < 1900 || date.year() > 9999) {
                writeString(ACol, dateText(d));
                return;
            }
            // Milliseconds since midnight are split into parts: 13:45:30.5 is 49530500 ms, giving
            // hour 49530500 / 3600000 = 13, minute 825 % 60 = 45 and seconds 30500 / 1000.0 =
            // 30.5.
            const int ms = d.msecsOfDay();
            lxw_datetime dt{date.year(),  date.month(),    date.day(),
                            ms / 3600000, ms / 60000 % 60, (ms % 60000) / 1000.0};
            // The format follows the value: a date with a time shows the time and marks its column
            // for widening.
            const bool time = d.hasTime();
            if (time)
                m_dateTimeSeen[ACol] = true;
            check(worksheet_write_datetime(m_sheet, m_row, ACol, &dt, time ? m_dateTime : m_date));
            return;
        }
        }
    }

    // Owned until DoFinish hands it to workbook_close or DoAbort frees it.
    lxw_workbook *m_book = nullptr;
    // Belongs to m_book and is never freed on its own.
    lxw_worksheet *m_sheet = nullptr;
    // The hidden temporary beside the target; empty once it has been renamed or removed.
    QString m_tempPath;
    QByteArray m_tmpDir;  // the book keeps a pointer to it
    lxw_row_t m_row = 0;  // the last row written; 0 is the captions'
    lxw_format *m_header = nullptr;
    lxw_format *m_date = nullptr;
    lxw_format *m_dateTime = nullptr;
    // Number formats by (grouped, digits), each made on first use.
    std::map<std::pair<bool, int>, lxw_format *> m_numberFormats;
    // Indexed by column; true once a date with a time was written there.
    std::vector<bool> m_dateTimeSeen;
};

}  // namespace

// ---- TExportWriter -------------------------------------------------------

TExportWriter::TExportWriter(const QString &APath) : m_path(APath) {}

// The columns are copied, so the caller's vector may change afterwards; Decimals is clamped to
// 0..Decimal::MaxScale, so -1 pads nothing.
void TExportWriter::Begin(const std::vector<TExportColumn> &AColumns)
{
    // A writer is used once: a second Begin, even after Abort or Finish, is refused without
    // changing the state.
    if (m_state != State::New)
        RaiseExceptionPos(QStringLiteral("Экспорт в файл \"%1\" уже был начат.").arg(QDir::toNativeSeparators(m_path)));
    if (AColumns.empty()) {
        // Marked aborted before raising, so the writer cannot be started again after this error.
        m_state = State::Aborted;
        RaiseExceptionPos(QStringLiteral("Нет столбцов для экспорта."));
    }
    m_columns = AColumns;
    for (TExportColumn &c : m_columns)
        c.Decimals = std::clamp(c.Decimals, 0, Decimal::MaxScale);
    // DoBegin runs with the state already Writing; if it throws, abortAfterError cleans up
    // whatever it made and leaves the state Aborted.
    m_state = State::Writing;
    try {
        DoBegin();
    } catch (...) {
        abortAfterError();
        throw;
    }
}

void TExportWriter::WriteRow(const VariantList &AValues)
{
    // Refused before Begin, after Finish and after any abort; this refusal does not itself abort
    // anything.
    if (m_state != State::Writing)
        RaiseExceptionPos(
            QStringLiteral("Экспорт в файл \"%1\" не начат или уже завершён.").arg(QDir::toNativeSeparators(m_path)));
    try {
        // A wrong value count is checked inside the try, so it aborts the whole export, not just
        // this row.
        if (size_t(AValues.size()) != m_columns.size())
            RaiseExceptionPos(QStringLiteral("В строке для экспорта %1 значений, а столбцов %2.")
                                  .arg(AValues.size())
                                  .arg(m_columns.size()));
        DoWriteRow(AValues);
    } catch (...) {
        abortAfterError();
        throw;
    }
}

void TExportWriter::Finish()
{
    if (m_state != State::Writing)
        RaiseExceptionPos(
            QStringLiteral("Экспорт в файл \"%1\" не начат или уже завершён.").arg(QDir::toNativeSeparators(m_path)));
    try {
        // The state becomes Finished only if DoFinish returns; a failed commit or rename leaves it
        // Aborted, with the old target, if any, unchanged.
        DoFinish();
    } catch (...) {
        abortAfterError();
        throw;
    }
    m_state = State::Finished;
}

void TExportWriter::Abort()
{
    // DoAbort runs only while writing; Abort before Begin just blocks later use, and after Finish
    // it changes nothing.
    if (m_state == State::Writing)
        DoAbort();
    if (m_state != State::Finished)
        m_state = State::Aborted;
}

void TExportWriter::abortAfterError() noexcept
{
    // DoAbort is noexcept, so cleanup inside a catch block cannot replace the exception being
    // rethrown.
    DoAbort();
    m_state = State::Aborted;
}

void TExportWriter::RaiseWriteError(const QString &AReason) const
{
    // The reason is trimmed and given a closing period: "disk full" becomes "disk full.", and an
    // empty reason gets a fixed fallback text.
    QString reason = AReason.trimmed();
    if (reason.isEmpty())
        reason = QStringLiteral("неизвестная ошибка.");
    else if (!reason.endsWith(QLatin1Char('.')))
        reason += QLatin1Char('.');
    RaiseExceptionPos(
        QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(m_path), reason));
}

void TExportWriter::CheckTargetDir() const
{
    // Checks the folder first, then write access to it, then that the path itself is not a folder;
    // each failure raises a write error.
    const QFileInfo target(m_path);
    const QFileInfo dir(target.absolutePath());
    if (!dir.isDir())
        RaiseWriteError(QStringLiteral("папка \"%1\" не найдена").arg(QDir::toNativeSeparators(dir.filePath())));
    if (!dir.isWritable())
        RaiseWriteError(
            QStringLiteral("нет права на запись в папку \"%1\"").arg(QDir::toNativeSeparators(dir.filePath())));
    if (target.isDir())
        RaiseWriteError(QStringLiteral("по этому пути находится папка"));
}

// ---- factories -----------------------------------------------------------

std::unique_ptr<TExportWriter> CreateCsvExportWriter(const QString &APath)
{
    return std::make_unique<TCsvExportWriter>(APath);
}

std::unique_ptr<TExportWriter> CreateXlsxExportWriter(const QString &APath)
{
    return std::make_unique<TXlsxExportWriter>(APath);
}

std::unique_ptr<TExportWriter> CreateExportWriter(const QString &APath)
{
    // The match is case-insensitive, so "Report.XLSX" also gets the XLSX writer.
    if (APath.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        return CreateCsvExportWriter(APath);
    if (APath.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return CreateXlsxExportWriter(APath);
    RaiseExceptionPos(QStringLiteral("Не удалось выгрузить в файл \"%1\": формат не известен. Укажите файл "
                                     "CSV (*.csv) или Excel (*.xlsx).")
                          .arg(QDir::toNativeSeparators(APath)));
}
