// The eight export formats written from the visit fixture and read back by independent
// readers, cell by cell; the column choice, the labels, progress and failures.
#include "data/export.h"
#include "data/export_readers.h"
#include "data/filter_export_fixture.h"

#include <QBuffer>
#include <QFile>
#include <QStandardPaths>

using namespace tenrod;

namespace tenrod::test {
namespace {

using readers::Table;

// The name carries a semicolon, quotes, markup, an entity, a tab and a line break. Each text
// format has to escape these characters or replace them.
const QString kTrickyName = QStringLiteral("Zoë; \"q\" <b>&amp; tab\there\nline 2");

// The fixture uses VisitTest's visits plus V8, a visit with the tricky name. The visit list is
// opened over programList, which supplies the program lookup shown in the last column.
class ExportTest : public VisitTest
{
protected:
    void SetUp() override
    {
        VisitTest::SetUp();
        // V8 falls on 29 February and weighs 1234567.25, so leap days and large numbers pass
        // through every writer.
        addVisit("V8", kTrickyName, 1, 7, 1234567.25, true, at(2024, 2, 29, 6), programA);
        // The program list opens before the visit list that depends on it.
        programList = programs();
        programList->Open();
        list = visits(programList.get());
        list->Open();
        folder = freshFolder(S("export"));
    }

    // Writes the export into a memory buffer. It uses EXPECT rather than ASSERT, because a fatal
    // assertion cannot be used in a function that returns a value.
    QByteArray written(ExportFormat format, const ExportOptions& options = {})
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const auto writer = createExportWriter(format);
        EXPECT_TRUE(exportDataset(*list, *writer, buffer, options));
        return buffer.data();
    }

    // The Excel and dBase readers work on files, so these exports go to the folder, under the
    // format's own extension.
    QString writtenFile(ExportFormat format, const ExportOptions& options = {})
    {
        const QString path = folder + S("/visits") + exportExtension(format);
        EXPECT_TRUE(exportToFile(*list, format, path, options));
        return path;
    }

    // What every reader must find, in its notation.
    Table expected(const ExportOptions& options, bool oneLine, bool dbaseHeads) const
    {
        struct Visit
        {
            const char* id;
            QString name;
            const char* sex;
            const char* sexLabel;
            const char* count;
            const char* weight;
            const char* active;
            const char* visit;
            const char* stamp;
            qint64 program;
        };
        // Null counts and weights give empty cells, and booleans give 1 or 0. Visit dates are
        // day/month/year, and stamps add the time of day.
        const QList<Visit> visits = {
            {"V1", S("Ann"), "0", "Female", "5", "60.5", "1", "15/05/2024", "15/05/2024 07:23:45",
             programA},
            {"V2", S("O'Brien"), "1", "Male", "10", "72.25", "0", "14/05/2024",
             "14/05/2024 07:23:45", programB},
            {"V3", S("x' OR '1'='1"), "99", "Not specified", "", "", "0", "08/05/2024",
             "08/05/2024 13:23:45", 0},
            {"V4", S("50% dose"), "0", "Female", "20", "80", "1", "30/04/2024",
             "30/04/2024 07:23:45", programA},
            {"V5", S("Bob"), "1", "Male", "15", "", "1", "31/05/2024", "31/05/2024 19:23:45",
             programB},
            {"V6", QString(), "99", "Not specified", "0", "55.125", "0", "20/05/2024",
             "20/05/2024 07:23:45", programA},
            {"V7", QString(), "0", "Female", "3", "64", "1", "03/06/2024", "03/06/2024 07:23:45",
             programB},
            {"V8", kTrickyName, "1", "Male", "7", "1234567.25", "1", "29/02/2024",
             "29/02/2024 07:23:45", programA},
        };
        Table table;
        QStringList heads;
        if (dbaseHeads)
            heads = {S("FDSID"),  S("FDSNAME"),   S("SEX"),    S("COUNT"),
                     S("WEIGHT"), S("FDBACTIVE"), S("DTVISIT")};
        else
            heads = {S("Visit ID"), S("Name"),   S("Sex"),          S("Count"),
                     S("Weight"),   S("Active"), S("Date of Visit")};
        // ExportHidden puts the key first, then adds the stamp and the program key just before the
        // lookup column.
        if (options.ExportHidden) {
            heads.prepend(dbaseHeads ? S("FDXREFEREN") : S("Primary Key"));
            heads.append(dbaseHeads ? S("FDDSTAMP") : S("Stamp"));
            heads.append(dbaseHeads ? S("PROGRAM") : S("Program (Key)"));
        }
        heads.append(dbaseHeads ? S("FDSPROGRAM") : S("Program")); // the lookup, as shown
        table.append(heads);
        // The expected key is the row's position counted from 1. This assumes the list shows V1 to
        // V8 in key order.
        int key = 0;
        for (const Visit& v : visits) {
            QString name = v.name;
            if (oneLine)
                name.replace(u'\t', u' ').replace(u'\n', u' ');
            QStringList row = {
                S(v.id),    name,        S(options.ExportWithLabels ? v.sexLabel : v.sex),
                S(v.count), S(v.weight), S(v.active),
                S(v.visit)};
            ++key;
            if (options.ExportHidden) {
                row.prepend(QString::number(key));
                row.append(S(v.stamp));
                QString program;
                // A visit without a program gives an empty cell in both program columns.
                if (v.program)
                    program = options.ExportWithLabels
                                  ? (v.program == programA ? S("Programme A") : S("Programme B"))
                                  : QString::number(v.program);
                row.append(program);
            }
            row.append(v.program ? S(v.program == programA ? "PA" : "PB") : QString());
            table.append(row);
        }
        return table;
    }

    // Rows made as wide as the headings (readers leave out trailing empty cells).
    static Table padded(Table table)
    {
        // The width is taken from the heading row. Readers drop trailing empty cells, so V3, which
        // has no program, would otherwise come back shorter.
        const qsizetype width = table.isEmpty() ? 0 : table.first().size();
        for (QStringList& row : table)
            while (row.size() < width)
                row.append(QString());
        return table;
    }

    static void expectSame(const Table& read, const Table& wanted, const char* format)
    {
        // The size check is fatal, so rows are compared index by index only when both tables have
        // the same length.
        ASSERT_EQ(read.size(), wanted.size()) << format;
        for (qsizetype r = 0; r < read.size(); ++r)
            EXPECT_EQ(read[r], wanted[r]) << format << " row " << r;
    }

    Table readBack(ExportFormat format, const ExportOptions& options)
    {
        // Only the SYLK reader needs the column count.
        const int columns = int(exportColumns(*list, options).size());
        switch (format) {
        case ExportFormat::Csv:
            return readers::readCsv(written(format, options));
        case ExportFormat::Text:
            return readers::readText(written(format, options));
        case ExportFormat::Dif:
            return readers::readDif(written(format, options));
        case ExportFormat::Sylk:
            return readers::readSylk(written(format, options), columns);
        case ExportFormat::Html: {
            QString error;
            Table t = readers::readHtml(written(format, options), &error);
            // Any parse error is reported with the format's trace.
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            return t;
        }
        case ExportFormat::Xml: {
            QString error;
            Table t = readers::readXml(written(format, options), &error);
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            return t;
        }
        case ExportFormat::Excel:
            // A failed read gives an empty table, which then fails expectSame's size check.
            return readers::readXlsx(writtenFile(format, options)).value_or(Table());
        case ExportFormat::DBase:
            return readers::readDbf(writtenFile(format, options)).value_or(Table());
        }
        // Reached only for a value outside the listed formats.
        return {};
    }

    std::unique_ptr<SqlDataset> programList;
    std::unique_ptr<SqlDataset> list;
    QString folder;
};

struct FormatCase
{
    ExportFormat format;
    const char* name;
    bool oneLine;    // line breaks and tabs in texts become blanks
    bool dbaseHeads; // headed by dBase names rather than labels
};

// In this list, csv is at index 3 and xlsx at index 0, the same positions exportFileFilters is
// checked for below.
const FormatCase kFormats[] = {
    {ExportFormat::Excel, "xlsx", false, false}, {ExportFormat::DBase, "dbf", false, true},
    {ExportFormat::Text, "txt", true, false},    {ExportFormat::Csv, "csv", false, false},
    {ExportFormat::Dif, "dif", true, false},     {ExportFormat::Sylk, "slk", true, false},
    {ExportFormat::Html, "html", false, false},  {ExportFormat::Xml, "xml", false, false},
};

TEST_F(ExportTest, EveryFormatReadsBackCellByCell)
{
    // The workbook reader needs the unzip program, so without it the whole test is skipped.
    if (QStandardPaths::findExecutable(S("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is needed to read the workbook (scripts/setup installs it)";
    // The three option sets give three passes over all eight formats.
    const QList<ExportOptions> optionSets = {
        {}, {.ExportHidden = true}, {.ExportHidden = true, .ExportWithLabels = true}};
    for (const ExportOptions& options : optionSets) {
        for (const FormatCase& f : kFormats) {
            SCOPED_TRACE(::testing::Message() << f.name << " hidden " << options.ExportHidden
                                              << " labels " << options.ExportWithLabels);
            expectSame(padded(readBack(f.format, options)),
                       expected(options, f.oneLine, f.dbaseHeads), f.name);
        }
    }
}

// Exports are machine formats: the same bytes whatever the interface language (French
// writes "1234567,25" and "29/02/2024" on screen, never in a file).
TEST_F(ExportTest, TheInterfaceLanguageLeavesExportedBytesAlone)
{
    // Excel is left out of the comparison; every other format must write identical bytes under
    // English and under French.
    LanguageModule root;
    const ExportFormat formats[] = {ExportFormat::Text, ExportFormat::Csv,  ExportFormat::Dif,
                                    ExportFormat::Sylk, ExportFormat::Html, ExportFormat::Xml,
                                    ExportFormat::DBase};
    for (const ExportFormat format : formats) {
        SCOPED_TRACE(static_cast<int>(format));
        root.LangDispatcher()->setActiveLanguage(Language::English);
        const QByteArray english = written(format);
        root.LangDispatcher()->setActiveLanguage(Language::French);
        EXPECT_EQ(written(format), english);
    }
}

TEST_F(ExportTest, ColumnsAreThoseOfTheGridOrAllWithExportHidden)
{
    // Returns the Name of each export column, in export order.
    auto names = [&](const ExportOptions& options) {
        QStringList out;
        for (const ExportColumn& c : exportColumns(*list, options))
            out.append(c.Name);
        return out;
    };
    // The key and the stamp are not grid columns; the lookup is, as the grid shows it.
    EXPECT_EQ(names({}),
              QStringList({S("FdsId"), S("FdsName"), S("FdnGender"), S("FdnCount"), S("FdrWeight"),
                           S("FdbActive"), S("FddVisit"), S("FdsProgram")}));
    EXPECT_EQ(names({.ExportHidden = true}),
              QStringList({S("FdxReference"), S("FdsId"), S("FdsName"), S("FdnGender"),
                           S("FdnCount"), S("FdrWeight"), S("FdbActive"), S("FddVisit"),
                           S("FddStamp"), S("FdxReferenceProgram"), S("FdsProgram")}));

    // These indexes refer to the ExportHidden list above: 5 is FdrWeight, 6 FdbActive, 7 FddVisit
    // and 8 FddStamp.
    const QList<ExportColumn> columns = exportColumns(*list, {.ExportHidden = true});
    EXPECT_EQ(columns[8].Kind, ExportKind::DateTime) << "its time of day is shown";
    EXPECT_EQ(columns[7].Kind, ExportKind::Date) << "a visit shows its day";
    EXPECT_EQ(columns[5].Kind, ExportKind::Float);
    EXPECT_EQ(columns[5].Decimals, 2);
    EXPECT_EQ(columns[6].Kind, ExportKind::Boolean);

    // The fourth file type writes values separated by ";".
    const QList<QByteArray> lines = written(ExportFormat::Csv).split('\n');
    EXPECT_EQ(
        lines[0],
        QByteArray("\xEF\xBB\xBFVisit ID;Name;Sex;Count;Weight;Active;Date of Visit;Program\r"));
    EXPECT_EQ(lines[2], QByteArray("V2;O'Brien;1;10;72.25;0;14/05/2024;PB\r"));
    EXPECT_EQ(exportFileFilters().size(), 8);
    EXPECT_EQ(exportFileFilters()[3], SFilterCsv);
    EXPECT_TRUE(exportFileFilters()[0].endsWith(S("*.xlsx")));
}

// The export includes hidden columns and labels. Field 2 is the name, 40 wide like FdsName. Field
// 3 is the sex label, 13 wide, the length of "Not specified". Field 8 is the stamp, 19 wide for
// "dd/mm/yyyy hh:mm:ss".
TEST_F(ExportTest, DbaseTableDeclaresItsFieldsAndCodePage)
{
    const QString path =
        writtenFile(ExportFormat::DBase, {.ExportHidden = true, .ExportWithLabels = true});
    QList<readers::DbfField> fields;
    ASSERT_TRUE(readers::readDbf(path, &fields));
    ASSERT_EQ(fields.size(), 11);
    EXPECT_EQ(fields[2].type, 'C');
    EXPECT_EQ(fields[2].width, 40) << "the field's size";
    EXPECT_EQ(fields[3].type, 'C') << "a labelled code is a text";
    EXPECT_EQ(fields[3].width, 13) << "its longest label";
    EXPECT_EQ(fields[4].type, 'N');
    EXPECT_EQ(fields[5].decimals, 4) << "at least four decimals";
    EXPECT_EQ(fields[6].width, 1);
    EXPECT_EQ(fields[7].type, 'D');
    EXPECT_EQ(fields[8].type, 'C');
    EXPECT_EQ(fields[8].width, 19);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Reads byte 29 of the 32-byte file header.
    EXPECT_EQ(quint8(file.read(32).at(29)), 0x57) << "language driver: Windows ANSI";

    // Two fields with one dBase name keep apart.
    list->Close();
    auto* count = dynamic_cast<DomainIntegerField*>(list->FieldByName(S("FdnCount")));
    count->setFieldNameDBase(S("SEX"));
    list->Open();
    fields.clear();
    ASSERT_TRUE(readers::readDbf(writtenFile(ExportFormat::DBase), &fields));
    EXPECT_EQ(fields[2].name, S("SEX"));
    EXPECT_EQ(fields[3].name, S("SEX1"));
}

TEST_F(ExportTest, ProgressReportsRowsAndCancelLeavesNoFile)
{
    // 2500 bulk visits plus the 8 from the fixture make 2508 rows. The list is reopened so that it
    // reads them.
    engine().beginTrans();
    for (int i = 0; i < 2500; ++i)
        addVisit("B", S("Bulk"), 0, i, 1.0, true, at(2024, 1, 1, 6), QVariant());
    engine().commitTrans();
    list->Close();
    list->Open();

    QList<std::pair<qint64, qint64>> calls;
    const QString path = folder + S("/bulk.csv");
    // Returning true lets the export go on. The first report must come at 1000 rows, the last at
    // (2508, 2508), and the row counts must grow strictly. The file then holds 2509 lines, the
    // heading included.
    ASSERT_TRUE(exportToFile(*list, ExportFormat::Csv, path, {}, [&](qint64 done, qint64 total) {
        calls.append({done, total});
        return true;
    }));
    ASSERT_GE(calls.size(), 3);
    EXPECT_EQ(calls.first().first, 1000);
    EXPECT_EQ(calls.last(), std::make_pair(qint64(2508), qint64(2508)));
    for (qsizetype i = 1; i < calls.size(); ++i)
        EXPECT_GT(calls[i].first, calls[i - 1].first);
    EXPECT_EQ(readers::readCsv([&] {
                  QFile f(path);
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }())
                  .size(),
              2509);

    // A cancelled export leaves an existing file as it was.
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    for (const FormatCase& f : kFormats) {
        // Every callback returns false, so each export must fail. The CSV target already holds
        // "old" and must keep it, while the other targets must not be created.
        const QString target = f.format == ExportFormat::Csv
                                   ? path
                                   : folder + S("/cancel") + exportExtension(f.format);
        EXPECT_FALSE(exportToFile(*list, f.format, target, {}, [](qint64, qint64) {
            return false;
        })) << f.name;
        if (f.format != ExportFormat::Csv) {
            EXPECT_FALSE(QFile::exists(target)) << f.name;
        }
    }
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

TEST_F(ExportTest, FailuresGiveTheirMessages)
{
    // Runs f and returns the message of the tenrod::Error it throws, or an empty string when it
    // throws nothing.
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const tenrod::Error& e) {
            return e.message();
        }
        return QString();
    };
    // An empty path gives SErrorExport1, a missing directory SErrorExport4, and a read-only device
    // SErrorExport5 for every format.
    EXPECT_EQ(message([&] { exportToFile(*list, ExportFormat::Csv, QString(), {}); }),
              SErrorExport1);
    EXPECT_EQ(message([&] {
                  exportToFile(*list, ExportFormat::Csv, folder + S("/no/such/dir/x.csv"), {});
              }),
              SErrorExport4);
    for (const FormatCase& f : kFormats) {
        QBuffer readOnly;
        readOnly.open(QIODevice::ReadOnly);
        const auto writer = createExportWriter(f.format);
        EXPECT_EQ(message([&] { exportDataset(*list, *writer, readOnly, {}); }), SErrorExport5)
            << f.name;
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const auto writer = createExportWriter(ExportFormat::Csv);
    // The only field of this query is not a grid column. Closed, the query gives SErrorExport2.
    // Open, it has no grid columns and gives SErrorExport3. With ExportHidden the field counts, so
    // no error is thrown.
    auto bare = newQuery("QrBare", "SELECT FdsId FROM TbVisit");
    addField<DomainStringField>(*bare, "FdsId", "Visit ID"); // not a grid column
    EXPECT_EQ(message([&] { exportDataset(*bare, *writer, buffer, {}); }), SErrorExport2);
    bare->Open();
    EXPECT_EQ(message([&] { exportDataset(*bare, *writer, buffer, {}); }), SErrorExport3);
    EXPECT_EQ(message([&] { exportDataset(*bare, *writer, buffer, {.ExportHidden = true}); }),
              QString());
}

} // namespace
} // namespace tenrod::test
