/*
 * Checks printing of documents, table windows and cards to PDF and to print preview by writing a
 * PDF and reading it back with the poppler command-line tools. The helpers at the top run
 * pdftotext, pdfinfo and pdftoppm as child processes and turn their output into page texts, a page
 * count and a share of dark pixels. Tests that read PDFs skip when any of the three tools is
 * absent. The TPrintDoc tests build a document by hand, while the PrintTest fixture opens real
 * table and card windows on the test database, drives them through actions, keys and hooks, and
 * compares the printed text with what the grid shows. Save-file and modal hooks replace the file
 * and preview dialogs, so no dialog waits for a user.
 */
#include "catalogue/objlist.h"
#include "dbcreate/dbcreate.h"
#include "layout/tbl.h"
#include "sql/tsql.h"
#include "support/testdb.h"
#include "ui/data/windetbook.h"
#include "ui/data/wintbl.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/printdoc.h"
#include "ui/widgets/winparts.h"
#include "uisessiontest.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace {

// ---- reading a PDF back with the poppler tools ------------------------------------

bool havePoppler()
{
    // Each tool is looked up on PATH, and one missing tool is enough to report false, so all
    // reading tests share a single check.
    for (const char *tool : {"pdftotext", "pdfinfo", "pdftoppm"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

// Expands to an if statement without braces, so it must stand alone as a statement. GTEST_SKIP
// returns from the test body, so nothing after it runs when a tool is missing.
#define REQUIRE_POPPLER()                                                                                              \
    if (!havePoppler())                                                                                                \
    GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdftoppm) are not installed: the PDFs "                        \
                    "cannot be read back"

// Returns the program's standard output. A 60-second timeout, a crash or a non-zero exit code
// records a non-fatal failure with the tool's standard error and yields an empty array, so callers
// go on with empty text.
QByteArray run(const QString &AProgram, const QStringList &AArgs)
{
    QProcess p;
    p.start(AProgram, AArgs);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << AProgram.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return p.readAllStandardOutput();
}

// The text with the spaces of number groups as plain spaces.
QString plain(QString AText)
{
    // Formatted numbers may separate digit groups with a no-break space or a narrow no-break
    // space. Both become plain spaces so that literals typed with ordinary spaces match, such as
    // "1 234 567,25" in MoneyAsTheGridShowsIt.
    AText.replace(QChar(0x00A0), QLatin1Char(' ')).replace(QChar(0x202F), QLatin1Char(' '));
    return AText;
}

// The pages' texts as pdftotext lays them out.
QStringList pdfPages(const QString &APath)
{
    // With -layout, pdftotext keeps text at its horizontal position, which the alignment check
    // relies on. "-" sends the text to stdout, and a form feed ends each page.
    QStringList pages = plain(QString::fromUtf8(run("pdftotext", {"-layout", APath, "-"}))).split(QLatin1Char('\f'));
    // A form feed also follows the last page, so splitting leaves an empty last piece. Dropping it
    // makes the list's size equal the page count.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

int pdfPageCount(const QString &APath)
{
    // The multiline option lets ^ match at the start of any line of pdfinfo's output. The result
    // is -1 when no "Pages:" line is found, for example when run returned nothing.
    const QRegularExpressionMatch m = QRegularExpression("^Pages:\\s+(\\d+)", QRegularExpression::MultilineOption)
                                          .match(QString::fromUtf8(run("pdfinfo", {APath})));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The share of dark pixels of a page rendered small.
double inkOfPage(const QString &APath, int APage)
{
    // Every call writes the same file, so each rendering replaces the previous one. With
    // -singlefile, pdftoppm uses the prefix without a page suffix, and -gray produces a .pgm
    // image.
    const QString prefix = TestTmpDir() + "/page";
    // Setting -f and -l to the same number renders only that page. 40 dpi is enough to tell a
    // blank page from a printed one and keeps the pixel loop short.
    run("pdftoppm", {"-f", QString::number(APage), "-l", QString::number(APage), "-r", "40", "-gray", "-singlefile",
                     APath, prefix});
    const QImage img(prefix + ".pgm");
    // -1 means no image was read. Callers compare the result with a positive threshold, so a
    // failed rendering counts as blank.
    if (img.isNull())
        return -1;
    qint64 dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qGray(img.pixel(x, y)) < 128;
    // Example: 300 dark pixels on a 330×470 image give about 0.0019, just under the 0.002 the
    // document test requires.
    return double(dark) / (img.width() * img.height());
}

// The date is in dd.MM.yyyy form, the form searched for in the printed headers.
QString today() { return QDate::currentDate().toString("dd.MM.yyyy"); }

// ---- the document alone -------------------------------------------------------------

TPrintTable tableOf(std::vector<int> AWidths)
{
    // One column per width, captions numbered from 1, the third member false for each, and no
    // rows.
    TPrintTable t;
    for (size_t i = 0; i < AWidths.size(); ++i)
        t.Columns.push_back({QString("Колонка %1").arg(i + 1), AWidths[i], false});
    return t;
}

// The sum of the widths decides the orientation. 300+300+80 = 680 still gives portrait, and
// 300+300+150 = 750 gives landscape. A table far wider than landscape still gets landscape.
TEST(PrintDoc, OrientationFollowsTheTablesWidth)
{
    struct Case {
        const char *name;
        std::vector<int> widths;
        QPageLayout::Orientation expected;
    };
    const Case cases[] = {
        {"no table", {}, QPageLayout::Portrait},
        {"narrow", {50, 150, 100}, QPageLayout::Portrait},
        {"just fits portrait", {300, 300, 80}, QPageLayout::Portrait},
        {"wider than portrait", {300, 300, 150}, QPageLayout::Landscape},
        {"far wider than landscape", std::vector<int>(30, 150), QPageLayout::Landscape},
    };
    for (const Case &c : cases) {
        TPrintDoc doc;
        // An empty widths list stands for a document with no table at all, not a table without
        // columns.
        if (!c.widths.empty())
            doc.Tables.push_back(tableOf(c.widths));
        // A fresh TPrintDoc per case keeps tables from earlier cases out of the decision.
        EXPECT_EQ(doc.DefaultPageLayout().orientation(), c.expected) << c.name;
    }
}

// A long cell is cut with an ellipsis and its neighbour stays whole; a table
// far wider than the page is scaled down so that its last column is on the
// page too; every page says its number.
TEST(PrintDoc, CellsStayInTheirColumnsAndWideTablesFit)
{
    REQUIRE_POPPLER();
    TPrintDoc doc;
    doc.Title = "Проверка";
    doc.Fields = {{"Поле", "Значение поля"}};
    TPrintTable narrow = tableOf({120, 120});
    narrow.Caption = "Узкая";
    // The phrase repeated six times overflows a column of 120. The closing marker's absence shows
    // the cell was cut, while the neighbour must still print whole.
    narrow.Rows.push_back({QString("Очень длинный текст ячейки, ").repeated(6) + "КОНЕЦ", "Сосед"});
    doc.Tables.push_back(narrow);
    // Thirty columns of 150, 4500 in all, are far wider than landscape. Each of the three
    // identical rows holds з1 to з30.
    TPrintTable wide = tableOf(std::vector<int>(30, 150));
    wide.Caption = "Широкая";
    QStringList row;
    for (int i = 0; i < 30; ++i)
        row << QString("з%1").arg(i + 1);
    wide.Rows.assign(3, row);
    doc.Tables.push_back(wide);
    const QString path = TestTmpDir() + "/doc.pdf";
    doc.WritePdf(path);

    const QStringList pages = pdfPages(path);
    const QString text = pages.join('\n');
    EXPECT_TRUE(text.contains("Очень длинный")) << text.toStdString();
    EXPECT_TRUE(text.contains("…"));
    EXPECT_FALSE(text.contains("КОНЕЦ")) << "the long cell ran out of its column";
    // \s+ accepts any run of layout spaces between the cut cell's ellipsis and the neighbouring
    // cell.
    EXPECT_TRUE(text.contains(QRegularExpression("…\\s+Сосед")));
    EXPECT_TRUE(text.contains(QRegularExpression("Поле:\\s+Значение поля")));
    // All thirty columns on the page's width, in one line.
    const QRegularExpression last("з1\\s+з2\\s+.*з29\\s+з30");
    // One match per row requires the first and the last column of each row on one text line, which
    // holds only when the table is scaled rather than split or clipped.
    EXPECT_EQ(text.count(last), 3);
    // A separate writer with the document's default layout at 300 dpi lets PageCount be compared
    // with the pages the PDF really has. The pdfinfo check first confirms that the text split
    // found every page.
    QPdfWriter probe(TestTmpDir() + "/probe.pdf");
    probe.setPageLayout(doc.DefaultPageLayout());
    probe.setResolution(300);
    ASSERT_EQ(pdfPageCount(path), pages.size());
    EXPECT_EQ(doc.PageCount(probe), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QString("Страница %1 из %2").arg(i + 1).arg(pages.size()))) << i;
        EXPECT_TRUE(pages[i].contains("Проверка")) << i;
        // Below 0.002 dark pixels a page counts as blank even if it carries a few marks.
        EXPECT_GT(inkOfPage(path, i + 1), 0.002) << "page " << i + 1 << " looks blank";
    }
}

// ---- windows ------------------------------------------------------------------------

class PrintTest : public UiSessionTest {
protected:
    // Clears the save-file hook, whose lambdas capture a test's locals by reference, and destroys
    // the table windows this fixture created.
    void FreeWindows() override
    {
        SetSaveFileHook(nullptr);
        tables.clear();
    }
    TWinTbl *table(const char *objTable)
    {
        // The window is owned by tables, so it lives until FreeWindows. It is opened for the
        // catalogue object bound to the named database table, as the current user.
        auto t = std::make_unique<TWinTbl>(host.get(), host.get());
        t->InitByUser(db->ObjList->GetObjByTable(objTable), nullptr, db->CurrentUserId, true);
        tables.push_back(std::move(t));
        return tables.back().get();
    }
    // Returns the model column whose tag tree points at the field, or -1. Each column's Tag is
    // cast to TTblTree, so every column must carry one. Moving header sections leaves this logical
    // index unchanged.
    static int columnOf(TWinTbl *t, const char *field)
    {
        const auto &cols = t->vt->Model()->Columns();
        for (int c = 0; c < int(cols.size()); ++c)
            if (static_cast<const TTblTree *>(cols[size_t(c)].Tag)->Fld()->Field() == QLatin1String(field))
                return c;
        return -1;
    }
    std::vector<std::unique_ptr<TWinTbl>> tables;
};

// A table prints every row of its select as shown: sorted and searched as
// on screen, visible columns in the order shown, the header on every page,
// each row once and in order, with the caption, date and page numbers.
TEST_F(PrintTest, TablePrintsEveryRowAsShown)
{
    REQUIRE_POPPLER();
    db->StartTransaction();
    // A thousand extra clients, so that the print spans several pages and the grid holds fewer
    // rows than the table.
    FillBulkClients(*db, 1000);
    db->CommitTransaction();
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    const int name = columnOf(t, "CLIENT_NAME"), city = columnOf(t, "CLIENT_CITY"), inn = columnOf(t, "CLIENT_INN");
    ASSERT_GE(name, 0);
    ASSERT_GE(city, 0);
    ASSERT_GE(inn, 0);
    const auto &cols = t->vt->Model()->Columns();
    // The city first, the tax number hidden.
    QHeaderView *h = t->vt->horizontalHeader();
    // moveSection takes visual positions, so the city column's current position is looked up
    // first. hideSection takes the logical index, which equals the model column.
    h->moveSection(h->visualIndex(city), 0);
    h->hideSection(inn);
    t->SortBy(name);
    t->SortBy(name);  // descending
    t->SetSearchText("Клиент ");
    // The grid fetches rows lazily, so this count is what it has read so far. The assertion makes
    // sure the print must fetch the remaining rows itself.
    const int read = t->Count();
    ASSERT_LT(read, 1000) << "the grid was meant to hold only its first rows";

    // Through the button, the file name from the dialog's hook.
    const QString path = TestTmpDir() + "/clients";
    QString suggested;
    // The hook takes the place of the save dialog. It records the suggested name and returns a
    // path without an extension, and the file is expected at path + ".pdf".
    SetSaveFileHook([&](const QString &s) {
        suggested = s;
        return path;
    });
    auto *pdf = host->findChild<QAction *>("actPdf");
    ASSERT_NE(pdf, nullptr);
    pdf->trigger();
    ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    EXPECT_TRUE(suggested.endsWith(".pdf"));
    EXPECT_EQ(t->Count(), read);  // the grid kept its place
    ASSERT_TRUE(QFile::exists(path + ".pdf"));

    // GotoEnd fetches every row. The count must then equal the database count under the same
    // CONTAINING filter the search text applies.
    t->GotoEnd();
    ASSERT_EQ(t->Count(), int(Scalar("select count(*) from CLIENT where CLIENT_NAME containing 'Клиент '").toInt()));
    ASSERT_GE(t->Count(), 1000);
    // The expected names come from the grid itself, so they follow its descending order by name.
    QStringList expected;
    for (int i = 0; i < t->Count(); ++i)
        expected << t->CellText(i, name);

    const QStringList pages = pdfPages(path + ".pdf");
    ASSERT_GT(pages.size(), 3);
    EXPECT_EQ(pdfPageCount(path + ".pdf"), pages.size());
    // Each page must repeat the header with the city caption before the name caption, as reordered
    // on screen.
    const QRegularExpression header(QRegularExpression::escape(cols[size_t(city)].Caption) + "\\s+"
                                    + QRegularExpression::escape(cols[size_t(name)].Caption));
    QStringList printed;
    const QRegularExpression client("Клиент \\d+");
    for (int i = 0; i < pages.size(); ++i) {
        const QString &p = pages[i];
        EXPECT_TRUE(p.contains(header)) << "no header row on page " << i + 1;
        EXPECT_FALSE(p.contains(cols[size_t(inn)].Caption)) << "a hidden column printed, page " << i + 1;
        EXPECT_TRUE(p.contains(QString("Страница %1 из %2").arg(i + 1).arg(pages.size()))) << i + 1;
        EXPECT_TRUE(p.contains(t->PrintTitle())) << i + 1;
        EXPECT_TRUE(p.contains(today())) << i + 1;
        // All client names are collected page by page. Comparing the whole list with expected
        // proves that each row printed once and in order, with none lost or repeated at page
        // breaks.
        for (auto it = client.globalMatch(p); it.hasNext();)
            printed << it.next().captured();
    }
    EXPECT_EQ(printed, expected);
    // The last page may hold only a few rows, hence a lower threshold than in the document test.
    EXPECT_GT(inkOfPage(path + ".pdf", pages.size()), 0.001);
}

// Money prints as the grid shows it: in groups, all its decimals, right-
// aligned in its column.
TEST_F(PrintTest, MoneyAsTheGridShowsIt)
{
    REQUIRE_POPPLER();
    // Two deals share a prefix for the search. One has a sum with several digit groups, and the
    // other has a single decimal, which the grid pads to two.
    Exec({"insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, DEAL_SUM) values (gen_id(DEAL_ID, 1), "
          "'ПЕЧ-1', '2025-02-01', (select min(CLIENT_ID) from CLIENT), (select min(CURR_ID) from CURR), 1234567.25)",
          "insert into DEAL (DEAL_ID, DEAL_NUM, DEAL_DATE, CLIENT_ID, CURR_ID, DEAL_SUM) values (gen_id(DEAL_ID, 1), "
          "'ПЕЧ-2', '2025-02-02', (select min(CLIENT_ID) from CLIENT), (select min(CURR_ID) from CURR), 5.5)"});
    TWinTbl *t = table("DEAL");
    host->show();
    t->Open();
    const int sum = columnOf(t, "DEAL_SUM"), num = columnOf(t, "DEAL_NUM");
    ASSERT_GE(sum, 0);
    t->SortBy(num);
    t->SetSearchText("ПЕЧ-");
    ASSERT_EQ(t->Count(), 2);
    // Sorting by number puts ПЕЧ-1 in row 0 and ПЕЧ-2 in row 1.
    const QString big = plain(t->CellText(0, sum)), small = plain(t->CellText(1, sum));
    EXPECT_EQ(big, "1 234 567,25");
    EXPECT_EQ(small, "5,50");
    const QString path = TestTmpDir() + "/deals.pdf";
    ASSERT_TRUE(t->PrintToPdf(path));
    const QStringList lines = pdfPages(path).join('\n').split('\n');
    int bigEnd = -1, smallEnd = -1;
    for (const QString &l : lines) {
        if (l.contains("ПЕЧ-1") && l.contains(big))
            bigEnd = int(l.indexOf(big) + big.size());
        if (l.contains("ПЕЧ-2") && l.contains(small))
            smallEnd = int(l.indexOf(small) + small.size());
    }
    ASSERT_GE(bigEnd, 0) << lines.join('\n').toStdString();
    ASSERT_GE(smallEnd, 0) << lines.join('\n').toStdString();
    // Ends that differ by one character still count as aligned.
    EXPECT_LE(std::abs(bigEnd - smallEnd), 1) << "the sums are not right-aligned";
}

// A card prints its fields (caption: value as shown) and the table of its
// detail tab, every product of the deal.
TEST_F(PrintTest, CardPrintsFieldsAndDetailTables)
{
    REQUIRE_POPPLER();
    // This takes the lowest deal with at least two products, so its detail table prints several
    // rows.
    const Variant deal =
        Scalar("select first 1 DEAL_ID from DEALPROD group by DEAL_ID having count(*) >= 2 order by DEAL_ID");
    ASSERT_FALSE(deal.isNull());
    auto c = card("DEAL");
    c->SetRecId(int(deal.toInt()));
    ASSERT_NE(c->WinDetBook, nullptr);
    EXPECT_NE(c->Form->findChild<QPushButton *>("btnPrint"), nullptr);
    const QString path = TestTmpDir() + "/deal.pdf";
    ASSERT_TRUE(c->PrintToPdf(path));
    const QString text = pdfPages(path).join('\n');
    EXPECT_TRUE(text.contains(c->Form->windowTitle()));
    EXPECT_TRUE(text.contains(today()));
    for (const char *field : {"DEAL_NUM", "CLIENT_ID"}) {
        TWinCtrlTree *w = ctrl(*c, field);
        ASSERT_NE(w, nullptr);
        ASSERT_FALSE(w->Edit->text().isEmpty()) << field;
        // Each field must print as its caption, a colon and then the edit's text, with group
        // spaces made plain.
        EXPECT_TRUE(text.contains(QRegularExpression(QRegularExpression::escape(w->Caption()) + ":\\s+"
                                                     + QRegularExpression::escape(plain(w->Edit->text())))))
            << field << "\n"
            << text.toStdString();
    }
    // The first detail tab's caption must appear in the printed text.
    const QString tab = c->WinDetBook->pc->tabText(0);
    EXPECT_TRUE(text.contains(tab)) << tab.toStdString();
    // Every product line, by the start of its product's name.
    const QStringList names = Rows("select P.PROD_NAME from DEALPROD D join PROD P on P.PROD_ID = D.PROD_ID "
                                   "where D.DEAL_ID = :D",
                                   {deal});
    ASSERT_GE(names.size(), 2);
    for (const QString &n : names)
        EXPECT_TRUE(text.contains(n.left(12))) << n.toStdString();
    TPrintDoc doc;
    // MakePrintDoc builds the document without writing it. There is one table per detail tab, and
    // the first one holds every product row of the deal.
    ASSERT_TRUE(c->MakePrintDoc(doc));
    ASSERT_EQ(doc.Tables.size(), size_t(c->WinDetBook->Count()));
    EXPECT_EQ(doc.Tables[0].Rows.size(), size_t(names.size()));
}

// Ctrl+P and the button open the print preview of the window: the table's
// own, or, anywhere in a card (its detail table too), the card's.
TEST_F(PrintTest, CtrlPOpensThePreview)
{
    QStringList titles;
    int pagesShown = 0;
    // Pictures of the previews, for a look, when asked for.
    const QString shots = qEnvironmentVariable("VELMARIX_SHOTS");
    // The hook runs in place of a modal dialog. It rejects anything that is not a print preview.
    // For a preview it records the title, and it processes events first so the preview widget has
    // laid out its pages before they are counted.
    SetModalHook([&](QDialog &dlg) {
        auto *preview = qobject_cast<QPrintPreviewDialog *>(&dlg);
        if (!preview)
            return int(QDialog::Rejected);
        titles << dlg.windowTitle();
        QApplication::processEvents();
        if (auto *w = preview->findChild<QPrintPreviewWidget *>())
            pagesShown = w->pageCount();
        // Screenshots are taken only when the environment variable names an existing directory.
        // Files are numbered by the count of previews seen.
        if (!shots.isEmpty() && QDir(shots).exists())
            dlg.grab().save(QDir(shots).filePath(QString("print-preview-%1.png").arg(titles.size())));
        return int(QDialog::Rejected);
    });
    TWinTbl *t = table("CLIENT");
    host->show();
    // Key clicks go to the focused widget, so the window must be exposed and the grid focused
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    t->Open();
    t->vt->setFocus();
    QTest::keyClick(t->vt, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(titles.size(), 1);
    EXPECT_TRUE(titles[0].contains(t->PrintTitle()));
    EXPECT_GT(pagesShown, 0);
    // The tool bar's button does the same.
    auto *btn = host->findChild<QToolButton *>("btnPrint");
    ASSERT_NE(btn, nullptr);
    btn->click();
    ASSERT_EQ(titles.size(), 2);
    // The button's preview is dropped so that the card's preview lands at index 1.
    titles.removeLast();

    const Variant deal = Scalar("select first 1 DEAL_ID from DEALPROD order by DEAL_ID");
    auto c = card("DEAL");
    c->SetRecId(int(deal.toInt()));
    c->Form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c->Form));
    // The first detail tab must be a TWinDetTbl. Ctrl+P goes to its grid, yet the expected title
    // is the card's.
    auto *det = dynamic_cast<TWinDetTbl *>((*c->WinDetBook)[0]);
    ASSERT_NE(det, nullptr);
    c->Form->activateWindow();
    det->WinTbl->vt->setFocus();
    QTest::keyClick(det->WinTbl->vt, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(titles.size(), 2) << "Ctrl+P in the card's detail table opened no preview";
    EXPECT_TRUE(titles[1].contains(c->Form->windowTitle()));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// A file that cannot be written: the Russian message with the reason under
// it, and no file or temporary left; stopped reading leaves none either.
TEST_F(PrintTest, UnwritableTargetLeavesNoFile)
{
    const QString dir = TestTmpDir() + "/targets";
    // mkpath makes a directory named folder.pdf, so a path that looks like a PDF is really a
    // folder.
    ASSERT_TRUE(QDir().mkpath(dir + "/folder.pdf"));
    // An empty regular file, later used as if it were a parent folder.
    QFile plainFile(dir + "/file.txt");
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    struct Case {
        const char *name;
        QString path;
    };
    const Case cases[] = {
        {"missing folder", dir + "/missing/out.pdf"},
        {"a folder at the path", dir + "/folder.pdf"},
        {"a file as the folder", dir + "/file.txt/out.pdf"},
    };
    TWinTbl *t = table("CLIENT");
    host->show();
    t->Open();
    for (const Case &c : cases) {
        errors.clear();
        // The hook captures the case by reference and is replaced on each pass.
        SetSaveFileHook([&](const QString &) { return c.path; });
        host->findChild<QAction *>("actPdf")->trigger();
        ASSERT_EQ(errors.size(), 1) << c.name;
        // The message's lines are joined by CRLF. The first line quotes the path in native form,
        // and the reason follows on the next lines.
        const QStringList lines = errors[0].split("\r\n");
        EXPECT_EQ(lines[0], QString("Не удалось записать файл \"%1\".").arg(QDir::toNativeSeparators(c.path)))
            << c.name;
        EXPECT_GE(lines.size(), 2) << c.name << ": no reason given";
        EXPECT_FALSE(QFileInfo(c.path).isFile()) << c.name;
    }
    // Listing hidden entries too, only the two prepared entries may remain. That shows no partial
    // or temporary file was left by any failed case.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"file.txt", "folder.pdf"}));
    // Stopped while reading: false, and no file.
    const QString stopped = dir + "/stopped.pdf";
    // ReadAllHook receives the progress dialog shown while every row is read. Cancelling it at
    // once must make PrintToPdf return false and create no file.
    t->ReadAllHook = [](QProgressDialog &p) { p.cancel(); };
    EXPECT_FALSE(t->PrintToPdf(stopped));
    EXPECT_FALSE(QFile::exists(stopped));
}

}  // namespace
