/*
 * Lays out and paints a TPrintDoc onto any paged device, a PDF writer or a printer, running the
 * same layout code twice. The first pass has no painter and only counts pages, so the second pass
 * can print the total in every footer. TLayout places the page header, then the fields, then each
 * table, and calls newPage whenever the next piece would cross the bottom margin. Tables are
 * scaled to the page width and repeat their header after each break. WritePdf goes through
 * QSaveFile, and AskPdfFileName can be answered by a hook instead of a dialog.
 */
#include "printdoc.h"

#include "db/exceptionpos.h"
#include "dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMarginMm = 12;
// The pixel density that column widths are measured in; TLayout divides the device's logical DPI
// by it to get one screen pixel's size on paper. With it, portrait A4 between the margins is (210
// − 24) / 25.4 × 96 ≈ 703 px.
constexpr double kScreenDpi = 96;
// Portrait A4 between the margins, in screen pixels: wider tables turn the
// page.
constexpr double kPortraitWidthPx = (210 - 2 * kMarginMm) / 25.4 * kScreenDpi;

// A function-local static, so the hook exists before its first use; it stays empty until
// SetSaveFileHook is called, and while empty AskPdfFileName shows the dialog.
TSaveFileHook &saveFileHook()
{
    static TSaveFileHook hook;
    return hook;
}

// The application's font at a size in points, so its device size follows the device's DPI and text
// keeps the same physical size on a 300 dpi PDF and on a printer.
QFont font(double APoints, bool ABold = false)
{
    QFont f = QGuiApplication::font();
    f.setPointSizeF(APoints);
    f.setBold(ABold);
    return f;
}

// The sum of the column widths in screen pixels, each counted as at least 8, the same floor that
// table() uses when it places columns, so the orientation choice and the scaling agree.
double tableWidthPx(const TPrintTable &ATable)
{
    double w = 0;
    for (const TPrintColumn &c : ATable.Columns)
        w += std::max(c.Width, 8);
    return w;
}

// One pass over the document: where each part goes, and, with a painter,
// drawing it.
class TLayout {
public:
    // Geometry is in device units: m_mm is device units per millimetre, and m_bottom is the last y
    // a part may reach, 2 mm above a footer that is one line of the 8-point font. ATotal is the
    // total printed in the footer; it is 0 on the counting pass, which draws nothing.
    TLayout(QPagedPaintDevice &ADevice, QPainter *APainter, const TPrintDoc &ADoc, int ATotal)
        : m_dev(ADevice), m_p(APainter), m_doc(ADoc), m_total(ATotal)
    {
        m_mm = m_dev.logicalDpiY() / 25.4;
        m_width = m_dev.width();
        m_height = m_dev.height();
        m_footerTop = m_height - QFontMetricsF(font(8), &m_dev).height();
        m_bottom = m_footerTop - 2 * m_mm;
    }

    // Returns the number of pages used; with no fields and no tables this is still 1, because the
    // first page is opened before anything is laid out.
    int Run()
    {
        newPage();
        fields();
        for (const TPrintTable &t : m_doc.Tables)
            table(t);
        return m_page;
    }

private:
    // The device's newPage is called only from the second page on and only when painting:
    // QPainter::begin already gives the first page, and the counting pass must not add pages to
    // the device. m_page counts on both passes, so both return the same total.
    void newPage()
    {
        if (m_p && m_page > 0)
            m_dev.newPage();
        ++m_page;
        const QFont titleFont = font(12, true), smallFont = font(8);
        const QFontMetricsF tm(titleFont, &m_dev);
        const QString date = QLocale().toString(m_doc.Date, QStringLiteral("dd.MM.yyyy hh:mm"));
        // The date's width plus 4 mm is reserved at the right, and the title is elided to fit what
        // is left.
        const double dateW = QFontMetricsF(smallFont, &m_dev).horizontalAdvance(date) + 4 * m_mm;
        if (m_p) {
            m_p->setPen(Qt::black);
            m_p->setFont(titleFont);
            const QRectF titleRect(0, 0, m_width - dateW, tm.height());
            m_p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                          tm.elidedText(m_doc.Title, Qt::ElideRight, titleRect.width()));
            m_p->setFont(smallFont);
            m_p->drawText(QRectF(m_width - dateW, 0, dateW, tm.height()), Qt::AlignRight | Qt::AlignVCenter, date);
            m_p->setPen(QPen(Qt::black, 0.25 * m_mm));
            m_p->drawLine(QPointF(0, tm.height() + m_mm), QPointF(m_width, tm.height() + m_mm));
            m_p->setPen(Qt::black);
            m_p->drawText(QRectF(0, m_footerTop, m_width, m_height - m_footerTop), Qt::AlignHCenter | Qt::AlignBottom,
                          QStringLiteral("Страница %1 из %2").arg(m_page).arg(m_total));
        }
        // m_top is the first usable y of the page; the later tests of m_y > m_top tell whether
        // anything has been placed on the current page yet.
        m_y = tm.height() + 4 * m_mm;
        m_top = m_y;
    }

    // A two-column block: a bold label column as wide as the widest label plus 3 mm, capped at 40%
    // of the page width, and a wrapped value column that takes the rest.
    void fields()
    {
        if (m_doc.Fields.empty())
            return;
        const QFont labelFont = font(9, true), valueFont = font(9);
        const QFontMetricsF lm(labelFont, &m_dev), vm(valueFont, &m_dev);
        double labelW = 0;
        for (const TPrintField &f : m_doc.Fields)
            labelW = std::max(labelW, lm.horizontalAdvance(f.Caption + QLatin1Char(':')));
        labelW = std::min(labelW + 3 * m_mm, m_width * 0.4);
        const double valueW = m_width - labelW;
        for (const TPrintField &f : m_doc.Fields) {
            const QString label = lm.elidedText(f.Caption + QLatin1Char(':'), Qt::ElideRight, labelW - 3 * m_mm);
            // The height the wrapped value needs at the value column's width; the 1e6 height only
            // stands for unbounded.
            const QRectF need = vm.boundingRect(QRectF(0, 0, valueW, 1e6), Qt::TextWordWrap | Qt::AlignLeft, f.Value);
            // A value longer than a page is cut at the page's end.
            const double h = std::min(std::max(need.height(), vm.height()), m_bottom - m_top);
            // Because h is capped at one page's usable height, a single newPage always leaves room
            // for the field.
            if (m_y + h > m_bottom)
                newPage();
            if (m_p) {
                m_p->setFont(labelFont);
                m_p->drawText(QRectF(0, m_y, labelW, lm.height()), Qt::AlignLeft | Qt::AlignTop, label);
                m_p->setFont(valueFont);
                m_p->drawText(QRectF(labelW, m_y, valueW, h), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, f.Value);
            }
            // 1.2 mm between fields, and 3 mm more after the last one, before the first table.
            m_y += h + 1.2 * m_mm;
        }
        m_y += 3 * m_mm;
    }

    // A table without columns is skipped whole, caption included.
    void table(const TPrintTable &ATable)
    {
        if (ATable.Columns.empty())
            return;
        const QFont capFont = font(10, true), headFont = font(8, true), cellFont = font(8);
        const QFontMetricsF cm(capFont, &m_dev), hm(headFont, &m_dev), fm(cellFont, &m_dev);
        // Table units: screen pixels at their physical size on paper, scaled
        // down as a whole when the table is wider than the page.
        const double natural = m_dev.logicalDpiX() / kScreenDpi;
        // scale is device units per screen pixel: natural when the table fits, otherwise just
        // enough for the table to match the page width. Example: at 300 dpi natural is 3.125; a
        // 1200 px table on a page 2000 units wide gives scale 1.667 and k ≈ 0.53.
        const double scale = std::min(natural, m_width / tableWidthPx(ATable));
        const double k = scale / natural;  // the table's fonts shrink with it
        const double pad = 0.8 * m_mm;
        // x holds each column's left edge plus the last column's right edge, so column i spans
        // x[i] to x[i+1].
        std::vector<double> x{0};
        for (const TPrintColumn &c : ATable.Columns)
            x.push_back(x.back() + std::max(c.Width, 8) * scale);
        // The header is measured in unscaled font units at each column's width divided by k. It is
        // then capped at four lines and scaled back by k together with its padding.
        double headH = 0;
        for (size_t i = 0; i < ATable.Columns.size(); ++i)
            headH = std::max(headH, hm.boundingRect(QRectF(0, 0, std::max(1.0, (x[i + 1] - x[i]) / k - 2 * pad), 1e6),
                                                    Qt::TextWordWrap, ATable.Columns[i].Caption)
                                        .height());
        headH = (std::min(headH, 4 * hm.height()) + 2 * pad) * k;
        const double rowH = (fm.height() + 2 * pad) * k;
        // capH is 0 for an empty caption, so the caption takes no space and no part in the
        // page-break test.
        const double capH = ATable.Caption.isEmpty() ? 0 : cm.height() + 1.5 * m_mm;

        // The 2 mm gap is added only when the page already holds something. The m_y > m_top test
        // below likewise stops a fresh page from being broken again when the caption, header and
        // one row cannot fit even there.
        if (m_y > m_top)
            m_y += 2 * m_mm;
        // The caption, the header and a first row stay together.
        if (m_y + capH + headH + rowH > m_bottom && m_y > m_top)
            newPage();
        if (m_p && capH > 0) {
            m_p->setFont(capFont);
            m_p->setPen(Qt::black);
            m_p->drawText(QRectF(0, m_y, m_width, cm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          cm.elidedText(ATable.Caption, Qt::ElideRight, m_width));
        }
        m_y += capH;
        header(ATable, x, headH, k, pad, headFont);
        // Each row that would cross the bottom opens a page and repeats the header there before
        // the row is drawn.
        for (const QStringList &row : ATable.Rows) {
            if (m_y + rowH > m_bottom) {
                newPage();
                header(ATable, x, headH, k, pad, headFont);
            }
            if (m_p) {
                m_p->setFont(cellFont);
                for (size_t i = 0; i < ATable.Columns.size(); ++i) {
                    const QRectF cell(x[i], m_y, x[i + 1] - x[i], rowH);
                    frame(cell);
                    // Missing cells print empty; line breaks become spaces because each cell is a
                    // single elided line.
                    QString text = i < size_t(row.size()) ? row[qsizetype(i)] : QString();
                    text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
                    drawCell(cell, k, pad, fm, text, ATable.Columns[i].AlignRight, false);
                }
            }
            m_y += rowH;
        }
    }

    // The grey fill, borders and captions are drawn only when painting, but m_y advances on both
    // passes, so the counting pass places the rows exactly as the painting pass does.
    void header(const TPrintTable &ATable, const std::vector<double> &x, double AHeight, double k, double pad,
                const QFont &AFont)
    {
        if (m_p) {
            m_p->setFont(AFont);
            const QFontMetricsF hm(AFont, &m_dev);
            for (size_t i = 0; i < ATable.Columns.size(); ++i) {
                const QRectF cell(x[i], m_y, x[i + 1] - x[i], AHeight);
                m_p->fillRect(cell, QColor(0xE8, 0xE8, 0xE8));
                frame(cell);
                drawCell(cell, k, pad, hm, ATable.Columns[i].Caption, ATable.Columns[i].AlignRight, true);
            }
        }
        m_y += AHeight;
    }

    // A grey border 0.1 mm wide; NoBrush makes drawRect leave the cell's fill, such as the header
    // grey, untouched.
    void frame(const QRectF &ACell)
    {
        m_p->setPen(QPen(QColor(0x80, 0x80, 0x80), 0.1 * m_mm));
        m_p->setBrush(Qt::NoBrush);
        m_p->drawRect(ACell);
    }

    // The text inside ACell at the table's scale: one line cut with an
    // ellipsis, or wrapped (the header).
    void drawCell(const QRectF &ACell, double k, double pad, const QFontMetricsF &AMetrics, const QString &AText,
                  bool ARight, bool AWrap)
    {
        // The clip is set in device coordinates and keeps wrapped header text inside the cell. The
        // painter is then moved to the cell and scaled by k, so text is drawn in unscaled font
        // units inside a rectangle divided by k. save and restore undo all of this before the next
        // cell.
        m_p->save();
        m_p->setClipRect(ACell);
        m_p->translate(ACell.topLeft());
        m_p->scale(k, k);
        const QRectF inner(pad, pad, std::max(0.0, ACell.width() / k - 2 * pad), ACell.height() / k - 2 * pad);
        m_p->setPen(Qt::black);
        const Qt::Alignment align = (ARight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        if (AWrap)
            m_p->drawText(inner, int(align) | Qt::TextWordWrap, AText);
        else
            m_p->drawText(inner, int(align), AMetrics.elidedText(AText, Qt::ElideRight, inner.width()));
        m_p->restore();
    }

    QPagedPaintDevice &m_dev;
    QPainter *m_p;
    const TPrintDoc &m_doc;
    int m_total;
    // m_page counts the pages opened so far; m_y is the current vertical position, in device
    // units, on the current page.
    int m_page = 0;
    double m_mm = 1, m_width = 0, m_height = 0, m_footerTop = 0, m_bottom = 0, m_top = 0, m_y = 0;
};

// Throws the reason as a detailed ExceptionPos and raises the file message from inside the catch,
// so the reason is the exception in flight at that moment. A blank reason is replaced by a generic
// one, and the function never returns.
[[noreturn]] void writeFailed(const QString &APath, const QString &AReason, QWidget *AParent)
{
    try {
        ExceptionPos reason(AReason.trimmed().isEmpty() ? QStringLiteral("Неизвестная ошибка.") : AReason.trimmed());
        reason.Detail = true;
        throw reason;
    } catch (...) {
        RaiseExceptionPos(QStringLiteral("Не удалось записать файл \"%1\".").arg(QDir::toNativeSeparators(APath)),
                          AParent);
    }
}

}  // namespace

// Landscape as soon as any one table is wider than portrait A4's printable width, measured with
// the same width sum by which table() scales.
QPageLayout TPrintDoc::DefaultPageLayout() const
{
    bool wide = false;
    for (const TPrintTable &t : Tables)
        wide = wide || tableWidthPx(t) > kPortraitWidthPx;
    return QPageLayout(QPageSize(QPageSize::A4), wide ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

// Both passes run the same code: the first, without a painter, counts pages, and the second paints
// with that count in the footers. Without a painter, only the count is returned.
int TPrintDoc::layout(QPagedPaintDevice &ADevice, QPainter *APainter) const
{
    const int total = TLayout(ADevice, nullptr, *this, 0).Run();
    return APainter ? TLayout(ADevice, APainter, *this, total).Run() : total;
}

int TPrintDoc::PageCount(QPagedPaintDevice &ADevice) const { return layout(ADevice, nullptr); }

// 0 when the painter cannot begin or cannot end on the device; otherwise the page count from the
// painting pass.
int TPrintDoc::Paint(QPagedPaintDevice &ADevice) const
{
    QPainter p;
    if (!p.begin(&ADevice))
        return 0;
    p.setRenderHint(QPainter::Antialiasing);
    const int pages = layout(ADevice, &p);
    return p.end() ? pages : 0;
}

void TPrintDoc::WritePdf(const QString &APath, QWidget *AParent) const
{
    // Written beside the target and renamed over it only when complete.
    QSaveFile file(APath);
    // The directory check comes before opening, so a folder path fails with its own reason instead
    // of the save file's error.
    if (QFileInfo(APath).isDir())
        writeFailed(APath, QStringLiteral("По этому пути находится папка."), AParent);
    if (!file.open(QIODevice::WriteOnly))
        writeFailed(APath, file.errorString(), AParent);
    {
        // The writer lives only inside this block, so it is finished with the file before commit.
        // A failed paint or a file error cancels the save file before raising, so no partial file
        // is committed.
        QPdfWriter pdf(&file);
        pdf.setPageLayout(DefaultPageLayout());
        // The layout works in points and millimetres, so the resolution only sets the device units
        // those are converted into.
        pdf.setResolution(300);
        pdf.setTitle(Title);
        pdf.setCreator(QStringLiteral("Velmarix"));
        if (Paint(pdf) == 0 || file.error() != QFileDevice::NoError) {
            const QString reason = file.errorString();
            file.cancelWriting();
            writeFailed(APath, reason, AParent);
        }
    }
    if (!file.commit())
        writeFailed(APath, file.errorString(), AParent);
}

// The dialog emits paintRequested whenever it needs its pages, and each time Paint runs both
// layout passes on the printer it is given; DefaultPageLayout is only the layout the printer
// starts with.
void TPrintDoc::Preview(QWidget *AParent) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(DefaultPageLayout());
    printer.setDocName(Title);
    QPrintPreviewDialog dlg(&printer, AParent);
    dlg.setWindowTitle(QStringLiteral("Печать: %1").arg(Title));
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg,
                     [this](QPrinter *APrinter) { Paint(*APrinter); });
    dlg.resize(900, 700);
    ExecModal(dlg);
}

// Setting an empty hook brings back the file dialog.
void SetSaveFileHook(TSaveFileHook AHook) { saveFileHook() = std::move(AHook); }

// Characters not allowed in Windows file names become underscores, and .pdf is added to the
// suggestion when missing, so a/b:c becomes a_b_c.pdf. The answer, from the hook or the dialog,
// also gets .pdf unless it is empty, so a cancel stays an empty string.
QString AskPdfFileName(QWidget *AParent, const QString &ASuggestedName)
{
    QString name = ASuggestedName;
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    QString path = saveFileHook() ? saveFileHook()(name)
                                  : QFileDialog::getSaveFileName(AParent, QStringLiteral("Экспорт в PDF"), name,
                                                                 QStringLiteral("Документ PDF (*.pdf)"));
    if (!path.isEmpty() && !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    return path;
}
