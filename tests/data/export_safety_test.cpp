// What an export must not do to the person who opens it or to the data it holds: let a
// text run as a spreadsheet formula, write a text the dBase or DIF code page cannot hold
// as substitute characters, or leave health data readable by other users.
#include "data/export.h"
#include "data/export_readers.h"
#include "data/filter_export_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tenrod;

namespace tenrod::test {
namespace {

using readers::Table;

// Writes the rows under one heading through the format's writer, in memory.
QByteArray written(ExportFormat format, const QString& heading, const QVariantList& cells)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto writer = createExportWriter(format);
    ExportColumn column;
    column.Name = S("FdsValue");
    column.Label = heading;
    ExportHeader header;
    header.RowCount = cells.size();
    writer->begin(buffer, {column}, header);
    for (const QVariant& cell : cells)
        writer->row({cell});
    writer->end();
    return buffer.data();
}

struct CellCase
{
    QVariant value;
    QString csv; // the cell read back from the CSV and HTML files
    QString txt; // from the text file, whose cells keep to one line
};

// Texts a spreadsheet would run get an apostrophe; everything else is as it was.
const QList<CellCase> kCells = {
    {S("=cmd|' /C calc'!A0"), S("'=cmd|' /C calc'!A0"), S("'=cmd|' /C calc'!A0")},
    {S("+1+2"), S("'+1+2"), S("'+1+2")},
    {S("-2+3"), S("'-2+3"), S("'-2+3")},
    {S("@SUM(A1)"), S("'@SUM(A1)"), S("'@SUM(A1)")},
    {S("\tx"), S("'\tx"), S("' x")},
    {S("\rx"), S("'\rx"), S("' x")},
    // Spreadsheets skip leading blanks, and may read fullwidth signs as ASCII ones.
    {S("  =1+1"), S("'  =1+1"), S("'  =1+1")},
    {S(" @SUM(2)"), S("' @SUM(2)"), S("' @SUM(2)")},
    {S("\t =1"), S("'\t =1"), S("'  =1")},
    {S("\n=1+1"), S("'\n=1+1"), S("' =1+1")},
    {S("\u00a0=1+1"), S("'\u00a0=1+1"), S("'\u00a0=1+1")},
    {S("\u3000\u2003-A1"), S("'\u3000\u2003-A1"), S("'\u3000\u2003-A1")},
    {S("\uff1d1+1"), S("'\uff1d1+1"), S("'\uff1d1+1")},
    {S("\uff0bA1"), S("'\uff0bA1"), S("'\uff0bA1")},
    {S("\uff0dA1"), S("'\uff0dA1"), S("'\uff0dA1")},
    {S(" \uff20SUM(2)"), S("' \uff20SUM(2)"), S("' \uff20SUM(2)")},
    {S("Plain text = 2"), S("Plain text = 2"), S("Plain text = 2")},
    {S("  indented"), S("  indented"), S("  indented")},
    {S("\uff21=1"), S("\uff21=1"), S("\uff21=1")}, // a fullwidth "A" starts nothing
    {S("-5"), S("-5"), S("-5")},                   // a text that is only a number runs nothing
    {S("  +1.5"), S("  +1.5"), S("  +1.5")},
    {S("\uff0d5"), S("\uff0d5"), S("\uff0d5")},
    {qint64(-5), S("-5"), S("-5")},
    {-1.5, S("-1.5"), S("-1.5")},
    {QDate(2024, 5, 15), S("15/05/2024"), S("15/05/2024")},
};

TEST(ExportSafety, CsvTextAndHtmlPrefixOnlyTextsASpreadsheetWouldRun)
{
    QVariantList cells;
    for (const CellCase& c : kCells)
        cells.append(c.value);
    const Table csv = readers::readCsv(written(ExportFormat::Csv, S("=Heading"), cells));
    const Table txt = readers::readText(written(ExportFormat::Text, S("=Heading"), cells));
    const Table html = readers::readHtml(written(ExportFormat::Html, S("=Heading"), cells));
    // The XML document is typed data for programs: its texts stay as they are.
    const Table xml = readers::readXml(written(ExportFormat::Xml, S("=Heading"), cells));
    ASSERT_EQ(csv.size(), kCells.size() + 1);
    ASSERT_EQ(txt.size(), kCells.size() + 1);
    ASSERT_EQ(html.size(), kCells.size() + 1);
    ASSERT_EQ(xml.size(), kCells.size() + 1);
    EXPECT_EQ(csv[0], QStringList{S("'=Heading")});
    EXPECT_EQ(txt[0], QStringList{S("'=Heading")});
    EXPECT_EQ(html[0], QStringList{S("'=Heading")});
    EXPECT_EQ(xml[0], QStringList{S("=Heading")});
    // An XML reader takes a carriage return for a line break.
    const auto markup = [](QString text) { return QStringList{text.replace(u'\r', u'\n')}; };
    for (qsizetype i = 0; i < kCells.size(); ++i) {
        SCOPED_TRACE(kCells[i].value.toString().toStdString());
        EXPECT_EQ(csv[i + 1], QStringList{kCells[i].csv});
        EXPECT_EQ(txt[i + 1], QStringList{kCells[i].txt});
        EXPECT_EQ(html[i + 1], markup(kCells[i].csv));
        if (kCells[i].value.typeId() == QMetaType::QString) {
            EXPECT_EQ(xml[i + 1], markup(kCells[i].value.toString()));
        }
    }
}

TEST(ExportSafety, SylkTextsStayTextsAndNeverBecomeFormulas)
{
    const QVariantList cells = {S("=1+1"), S("x;E1+1"), S("x\r\nC;Y1;X1;ER1C1"), S("\";E1")};
    const QByteArray bytes = written(ExportFormat::Sylk, S("H;ESUM(A1)"), cells);
    // A cell record's fields, escaped semicolons aside: none is a formula (";E").
    for (QByteArray line : bytes.split('\n')) {
        if (!line.startsWith("C;"))
            continue;
        line.replace(";;", "");
        for (const QByteArray& field : line.trimmed().split(';'))
            EXPECT_FALSE(field.startsWith('E')) << line.constData();
    }
    const Table read = readers::readSylk(bytes, 1);
    EXPECT_EQ(
        read,
        (Table{
            {S("H;ESUM(A1)")}, {S("=1+1")}, {S("x;E1+1")}, {S("x  C;Y1;X1;ER1C1")}, {S("\";E1")}}));
}

mode_t modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The modes of the files in the folder this process has open, named or not.
QList<mode_t> openModes(const QString& folder)
{
    QList<mode_t> modes;
    const QString inside = QFileInfo(folder).canonicalFilePath() + u'/';
    const QDir fds(S("/proc/self/fd"));
    for (const QFileInfo& fd :
         fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget().startsWith(inside))
            modes.append(modeOf(fd.filePath()));
    return modes;
}

class ExportFileTest : public VisitTest
{
protected:
    void SetUp() override
    {
        VisitTest::SetUp();
        programList = programs();
        programList->Open();
        list = visits(programList.get());
        list->Open();
        folder = freshFolder(S("export"));
    }

    QStringList files() const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    std::unique_ptr<SqlDataset> programList;
    std::unique_ptr<SqlDataset> list;
    QString folder;
};

TEST_F(ExportFileTest, DbaseAndDifRefuseATextTheirCodePageLacksAndLeaveNoFile)
{
    addVisit("V9", S("Łukasz Żak"), 1, 7, 70.0, true, at(2024, 6, 4, 6), QVariant());
    list->Close();
    list->Open();
    struct Case
    {
        ExportFormat format;
        const char* name; // as the message names the file
    };
    QStringList olds;
    for (const Case& c : {Case{ExportFormat::DBase, "dBase"}, Case{ExportFormat::Dif, "DIF"}}) {
        SCOPED_TRACE(c.name);
        const QString old = folder + S("/old") + exportExtension(c.format);
        olds.append(QFileInfo(old).fileName());
        {
            QFile f(old);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        for (const QString& target : {old, folder + S("/new") + exportExtension(c.format)}) {
            QString message;
            try {
                exportToFile(*list, c.format, target, {});
            } catch (const tenrod::Error& e) {
                message = e.message();
            }
            // V9 is the eighth visit by id.
            EXPECT_EQ(message, Format(SErrorExportCodePage, {S("Name (FdsName)"), S("8"), S(c.name),
                                                             S("Windows-1252"), S("ŁŻ")}));
            EXPECT_TRUE(message.startsWith(S("The value of field Name (FdsName) in row 8 ")))
                << message.toStdString();
        }
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old"));
    }
    EXPECT_EQ(files(), olds) << "no new file, no temporary file";
}

// Row by row, a DIF value is written only when the code page holds every character.
TEST(ExportSafety, DifWritesOnlyTextsItsCodePageHolds)
{
    struct Case
    {
        QString text;
        QString missing; // what the message names; empty when the text is written
    };
    const QList<Case> cases = {
        {S("Zoë, œuvre, 20 €"), QString()},
        {S("患者"), S("患者")},
        {S("Łukasz Żak, Łódź"), S("ŁŻź")}, // each once, in order
        {S("ok \U0001F600 ok"), S("\U0001F600")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString message;
        QByteArray bytes;
        try {
            bytes = written(ExportFormat::Dif, S("Name"), {S("first"), c.text});
        } catch (const tenrod::Error& e) {
            message = e.message();
        }
        if (c.missing.isEmpty()) {
            EXPECT_EQ(message, QString());
            EXPECT_EQ(readers::readDif(bytes), (Table{{S("Name")}, {S("first")}, {c.text}}));
        } else {
            EXPECT_EQ(message, Format(SErrorExportCodePage, {S("Name (FdsValue)"), S("2"), S("DIF"),
                                                             S("Windows-1252"), c.missing}));
        }
    }
}

TEST_F(ExportFileTest, FilesAreTheirOwnersOnlyWhateverTheUmask)
{
    struct Umask
    {
        mode_t previous = ::umask(022);
        ~Umask() { ::umask(previous); }
    } umask;
    const QString replaced = folder + S("/visits.csv");
    {
        QFile f(replaced);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_EQ(modeOf(replaced), mode_t(0644));

    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::Excel, ExportFormat::DBase}) {
        const QString target = folder + S("/visits") + exportExtension(format);
        SCOPED_TRACE(target.toStdString());
        // Once the rows are written, the temporary file beside the target (with or
        // without a name) is already its owner's only.
        int temporaries = 0;
        ASSERT_TRUE(exportToFile(*list, format, target, {}, [&](qint64, qint64) {
            for (const mode_t mode : openModes(folder)) {
                ++temporaries;
                EXPECT_EQ(mode, mode_t(0600));
            }
            return true;
        }));
        EXPECT_GT(temporaries, 0);
        EXPECT_EQ(modeOf(target), mode_t(0600));
    }
    EXPECT_EQ(files(), (QStringList{S("visits.csv"), S("visits.dbf"), S("visits.xlsx")}));
}

} // namespace
} // namespace tenrod::test
