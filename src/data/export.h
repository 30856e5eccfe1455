#pragma once

#include "db/variant.h"

#include <QString>

#include <memory>
#include <vector>

// How a column's numbers and dates look in the file. The value's own type
// decides what is written (a number stays a number in any column); the kind
// adds the number format.
enum class TExportKind { Text, Integer, Decimal, Date, Boolean };

struct TExportColumn {
    QString Caption;
    TExportKind Kind = TExportKind::Text;
    int Decimals = 2;  // Decimal columns: digits after the point, at least
};

// Writes table rows to a file: Begin, WriteRow for each row, Finish. The
// rows go to a temporary file next to the target, which takes the target's
// place only at Finish: until then an older file at the path stays as it
// was. Abort, a failed write, or destruction without Finish leave no file
// and no temporary. Errors raise ExceptionPos; after one the writer is
// aborted and refuses further rows.
class TExportWriter {
public:
    explicit TExportWriter(const QString &APath);
    virtual ~TExportWriter() = default;
    TExportWriter(const TExportWriter &) = delete;
    TExportWriter &operator=(const TExportWriter &) = delete;

    const QString &Path() const { return m_path; }
    void Begin(const std::vector<TExportColumn> &AColumns);
    // One value per column; null and unassigned leave the cell empty.
    void WriteRow(const VariantList &AValues);
    void Finish();
    // Drops what was written; nothing to do after Finish.
    void Abort();

protected:
    const std::vector<TExportColumn> &Columns() const { return m_columns; }
    // The file's directory checked, the temporary opened, the header written.
    virtual void DoBegin() = 0;
    virtual void DoWriteRow(const VariantList &AValues) = 0;
    virtual void DoFinish() = 0;
    // Must not throw: it also runs while an error is on its way out.
    virtual void DoAbort() noexcept = 0;
    // "Не удалось записать файл ...: AReason".
    [[noreturn]] void RaiseWriteError(const QString &AReason) const;
    // Raises when the target's directory is missing or the target is a folder.
    void CheckTargetDir() const;

private:
    enum class State { New, Writing, Finished, Aborted };
    void abortAfterError() noexcept;

    QString m_path;
    std::vector<TExportColumn> m_columns;
    State m_state = State::New;
};

// By the path's extension, ".csv" or ".xlsx" in any case; any other raises.
std::unique_ptr<TExportWriter> CreateExportWriter(const QString &APath);
// UTF-8 with a BOM, ';' between fields, CR LF after each row, the captions
// first; numbers with a decimal comma and exact to the last digit.
std::unique_ptr<TExportWriter> CreateCsvExportWriter(const QString &APath);
// One sheet, the captions in a bold frozen first row, numbers and dates as
// real cells. Rows are flushed as they come (constant memory).
std::unique_ptr<TExportWriter> CreateXlsxExportWriter(const QString &APath);
