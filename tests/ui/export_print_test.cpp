// Export and print of the database page: the export action writes the chosen format
// with the shown columns (all of them, or descriptions of codes, with the options),
// and printing renders the grid as displayed, or the form, to PDF files whose text
// is read back with pdftotext.
#include "app/filedialogs.h"
#include "data/export.h"
#include "ui/databasepage_fixture.h"
#include "ui/gridprint.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class ExportPrintTest : public PageTest
{
protected:
    ExportPrintTest() : page(Form::create<DatabasePage>()) { page->resize(1000, 700); }

    void open()
    {
        fillCoded(5, 2);
        q = measures();
        page->SetPageDataset(q.get());
        page->SetViewMode(DatabasePage::ViewMode::List);
        page->show();
        QApplication::processEvents();
        page->ActionsUpdate();
    }

    // Exports through the action to a file of the filter chosen; the file's text.
    QString exportAs(int filterIndex, const QString& name)
    {
        const QString file = freshFolder(S("export")) + u'/' + name;
        dialogs.queueFile(file, filterIndex);
        page->ActionsUpdate();
        EXPECT_TRUE(page->ActExport->isEnabled());
        page->ActExport->trigger();
        // The filter's extension replaces a missing one.
        QFile f(tenrod::ChosenFileName.fileName);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    // The text of a PDF file (empty when it cannot be read).
    static QString pdfText(const QString& file)
    {
        QProcess p;
        p.start(S("pdftotext"), {S("-layout"), file, S("-")});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    std::unique_ptr<DatabasePage> page;
    std::unique_ptr<SqlDataset> q;
};

} // namespace

TEST_F(ExportPrintTest, ExportWritesTheChosenFormatWithTheShownColumns)
{
    open();
    // The dialog offers the eight formats; the fourth writes ";"-separated values.
    const QString csv = exportAs(4, S("list"));
    ASSERT_FALSE(dialogs.fileRequests.isEmpty());
    EXPECT_EQ(dialogs.fileRequests.last().title, SExport);
    EXPECT_EQ(dialogs.fileRequests.last().defaultName, SUntitledFileExport);
    EXPECT_EQ(dialogs.fileRequests.last().filters, exportFileFilters());
    const QStringList lines = csv.split(QRegularExpression(S("\r?\n")), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << qPrintable(csv);
    EXPECT_TRUE(lines[0].contains(S("Name;Count;Code;Value;Taken"))) << qPrintable(lines[0]);
    EXPECT_FALSE(lines[0].contains(S("Primary Key")));
    EXPECT_TRUE(lines[2].contains(S("Row 0001;1;2;"))) << qPrintable(lines[2]);

    // Hidden columns too, and codes as their descriptions.
    page->ActExportHide->trigger();
    page->ActExportWithLabel->trigger();
    EXPECT_TRUE(page->ExportHidden);
    EXPECT_TRUE(page->ExportWithLabels);
    const QString all = exportAs(4, S("all.csv"));
    EXPECT_TRUE(all.contains(S("Primary Key;Name"))) << qPrintable(all.left(200));
    EXPECT_TRUE(all.contains(S("Row 0001;1;Code 2;"))) << qPrintable(all);

    // Other formats by their filter.
    page->ActExportHide->trigger();
    page->ActExportWithLabel->trigger();
    const QString html = exportAs(7, S("list.html"));
    EXPECT_TRUE(html.contains(S("<table"), Qt::CaseInsensitive));
    EXPECT_TRUE(html.contains(S("Row 0004")));
    EXPECT_FALSE(html.contains(S("Primary Key")));
    const QString xml = exportAs(8, S("list.xml"));
    EXPECT_TRUE(xml.startsWith(S("<?xml")));
    EXPECT_TRUE(xml.contains(S("Row 0003")));

    // Cancelling the dialog writes nothing.
    dialogs.queueFileCancel();
    page->ActExport->trigger();
    EXPECT_EQ(dialogs.pendingAnswers(), 0);
}

TEST_F(ExportPrintTest, TheGridPrintsAsDisplayedToPdf)
{
    open();
    const QString flat = freshFolder(S("print")) + S("/flat.pdf");
    {
        QPdfWriter pdf(flat);
        EXPECT_EQ(print::printGrid(*page->DbTree, pdf, S("Measure list")), 1);
    }
    ASSERT_GT(QFileInfo(flat).size(), 0);
    const QString text = pdfText(flat);
    ASSERT_FALSE(text.isEmpty()) << "pdftotext could not read the file";
    EXPECT_TRUE(text.contains(S("Measure list")));
    EXPECT_TRUE(text.contains(S("Name")));
    EXPECT_TRUE(text.contains(S("Row 0003")));
    EXPECT_FALSE(text.contains(S("Primary Key"))) << "a hidden column is not printed";

    // Grouped by the code with its footers: group rows and the count come out too,
    // and a column hidden on screen stays out.
    page->DbTree->setColumnShown(columnOf(page->DbTree, "FdrValue"), false);
    ASSERT_TRUE(page->DbTree->GroupBy(columnOf(page->DbTree, "FdnCode")));
    page->DbTree->setShowFooter(true);
    const QString grouped = freshFolder(S("print")) + S("/grouped.pdf");
    {
        QPdfWriter pdf(grouped);
        print::printGrid(*page->DbTree, pdf, S("Measure list"));
    }
    const QString groupedText = pdfText(grouped);
    EXPECT_TRUE(groupedText.contains(S("Code 2"))) << qPrintable(groupedText);
    EXPECT_TRUE(groupedText.contains(S("Row 0004")));
    EXPECT_FALSE(groupedText.contains(S("Value")));
    EXPECT_TRUE(groupedText.contains(S("Count = 5"))) << qPrintable(groupedText);
}

TEST_F(ExportPrintTest, ManyRowsGoOnSeveralPagesWithTheirHeader)
{
    fillCoded(400, 3);
    q = measures();
    page->SetPageDataset(q.get());
    const QString file = freshFolder(S("print")) + S("/long.pdf");
    int pages = 0;
    {
        QPdfWriter pdf(file);
        pages = print::printGrid(*page->DbTree, pdf, S("Long"));
    }
    EXPECT_GT(pages, 3);
    const QString text = pdfText(file);
    // Every row, though the grid had read only its first batch.
    EXPECT_TRUE(text.contains(S("Row 0399")));
    EXPECT_EQ(text.count(S("Name")), pages);
    EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(pages)));
}

TEST_F(ExportPrintTest, PrintPreviewsTheListOrTheFormAndSavesPdf)
{
    open();
    auto* label = new QLabel(S("Form of the measure"), page->PanEditDatamaster);
    label->setGeometry(20, 20, 300, 24);

    // The list: a preview whose "Save as PDF..." writes the grid.
    page->ActDataPrint->trigger();
    auto* preview = page->findChild<QPrintPreviewDialog*>();
    ASSERT_NE(preview, nullptr);
    auto* savePdf = preview->findChild<QAction*>(S("ActSavePdf"));
    ASSERT_NE(savePdf, nullptr);
    const QString file = freshFolder(S("preview")) + S("/list.pdf");
    dialogs.queueFile(file);
    savePdf->trigger();
    EXPECT_TRUE(pdfText(file).contains(S("Row 0002")));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther |
                                               QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions())
        << "the list's PDF is its owner's only";
    preview->close();
    QApplication::processEvents();

    // The form prints as a picture of it.
    page->SetViewMode(DatabasePage::ViewMode::Form);
    const QString form = freshFolder(S("preview")) + S("/form.pdf");
    {
        QPdfWriter pdf(form);
        EXPECT_EQ(print::printWidget(*page->PanEditDatamaster, pdf, S("Measure")), 1);
    }
    EXPECT_GT(QFileInfo(form).size(), 1000);
    EXPECT_TRUE(pdfText(form).contains(S("Measure")));
}
