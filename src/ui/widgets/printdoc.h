#pragma once

#include <QDateTime>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QPagedPaintDevice;
class QWidget;

// One column of a printed table: its caption, its width on screen (in
// screen pixels) and how its cells are aligned.
struct TPrintColumn {
    QString Caption;
    int Width = 100;
    bool AlignRight = false;
};

// A table as shown: the columns in the order shown, each row's cell texts
// in the same order.
struct TPrintTable {
    QString Caption;  // over the table; empty: none
    std::vector<TPrintColumn> Columns;
    std::vector<QStringList> Rows;
};

// A card's field: its label and its value as the control shows it.
struct TPrintField {
    QString Caption;
    QString Value;
};

// A document to print: the caption and date on top of every page, the
// fields (caption: value), then the tables, each with its header row
// repeated on every page it runs over; "Страница N из M" at the bottom.
// Long cells are cut with an ellipsis; a table wider than the page is
// scaled down, fonts with it, to fit the page's width.
class TPrintDoc {
public:
    QString Title;
    QDateTime Date = QDateTime::currentDateTime();
    std::vector<TPrintField> Fields;
    std::vector<TPrintTable> Tables;

    // Portrait, or landscape when a table is too wide for portrait A4.
    QPageLayout DefaultPageLayout() const;
    // Lays the document onto ADevice's pages and paints it; the number of
    // pages. False result of the painter (a device that cannot be painted
    // on) gives 0.
    int Paint(QPagedPaintDevice &ADevice) const;
    // The pages the document takes on ADevice, nothing painted.
    int PageCount(QPagedPaintDevice &ADevice) const;

    // Writes the document as a PDF file: it takes the place of an older one
    // only when complete; on failure no file is left and ExceptionPos says
    // "Не удалось записать файл ..." with the reason under its details.
    void WritePdf(const QString &APath, QWidget *AParent = nullptr) const;
    // The print preview, from which the user prints (page setup there).
    void Preview(QWidget *AParent) const;

private:
    int layout(QPagedPaintDevice &ADevice, class QPainter *APainter) const;
};

// Asks for the path of a PDF file (a ".pdf" is added when missing); empty
// when the user cancelled. Tests set the hook to answer instead.
using TSaveFileHook = std::function<QString(const QString &ASuggested)>;
void SetSaveFileHook(TSaveFileHook AHook);
QString AskPdfFileName(QWidget *AParent, const QString &ASuggestedName);
