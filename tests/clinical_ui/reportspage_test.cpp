// The indicators and work-list pages on a generated cohort: the period chosen by kind,
// every count equal to the library's, a count listing its patients and a patient opening
// on the patient page; the table exported as numbers to an owner-only file; each work
// list as the library computes it.
#include "clinical_ui/reportspage.h"

#include "clinical_ui/cohortwindow.h"
#include "data/datasource.h"
#include "data/export.h"
#include "data/querydataset.h"
#include "reports/indicators.h"
#include "reports/worklists.h"
#include "ui/action.h"
#include "ui/databasepage.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

using namespace tenrod;

namespace {

// show selects the query root and then the given page, and lets the switch finish. It gives null
// when the active page is not a P.
class ReportsPageTest : public CohortWindowTest
{
protected:
    template <class P>
    P* show(PageAction* action)
    {
        window->SelectPageRoot(window->ActPageRootQuery);
        window->SelectPage(action);
        QCoreApplication::processEvents();
        return qobject_cast<P*>(window->ActivePage());
    }
    QDate lastVisit()
    {
        // The latest follow-up date, from which a year that holds data is chosen; the date is
        // invalid if the query returns no row.
        EngineStatement st = db->prepare("SELECT Max(FddVisit) FROM TbFollowUp");
        EXPECT_TRUE(st.next());
        return st.value(0).toDate();
    }
};

} // namespace

TEST_F(ReportsPageTest, ThePeriodFollowsItsKind)
{
    auto* page = show<IndicatorsPage>(window->ActPageIndicators);
    ASSERT_NE(page, nullptr);
    using P = IndicatorsPage::Period;
    // A month ends on its true last day, so February 2024, a leap year, ends on the 29th. 13
    // December falls in the quarter from 1 October to 31 December, and 1 April opens its own
    // quarter.
    const struct
    {
        P period;
        QDate day, from, to;
    } cases[] = {
        {P::Month, {2024, 2, 17}, {2024, 2, 1}, {2024, 2, 29}},
        {P::Quarter, {2026, 12, 13}, {2026, 10, 1}, {2026, 12, 31}},
        {P::Quarter, {2026, 4, 1}, {2026, 4, 1}, {2026, 6, 30}},
        {P::Year, {2025, 7, 9}, {2025, 1, 1}, {2025, 12, 31}},
    };
    for (const auto& c : cases) {
        page->SetPeriod(c.period, c.day);
        EXPECT_EQ(page->EdtFrom->date(), c.from) << c.day.toString().toStdString();
        EXPECT_EQ(page->EdtTo->date(), c.to) << c.day.toString().toStdString();
        // The period combo's index equals the enum's value.
        EXPECT_EQ(page->CbxPeriod->currentIndex(), int(c.period));
    }
    // An end typed by hand makes the period custom and is kept.
    page->EdtTo->setDate({2026, 2, 14});
    // The page reacts to editingFinished, not to setDate. The start is kept from the last case, 1
    // January 2025.
    emit page->EdtTo->editingFinished();
    EXPECT_EQ(page->CbxPeriod->currentIndex(), int(P::Custom));
    EXPECT_EQ(page->EdtFrom->date(), QDate(2025, 1, 1));
    EXPECT_EQ(page->EdtTo->date(), QDate(2026, 2, 14));
}

TEST_F(ReportsPageTest, ACountListsItsPatientsWhoOpenOnThePatientPage)
{
    auto* page = show<IndicatorsPage>(window->ActPageIndicators);
    ASSERT_NE(page, nullptr);
    page->SetPeriod(IndicatorsPage::Period::Year, lastVisit());
    page->Compute();
    // The library computes the same period on the same database, as the reference for every cell.
    const reports::IndicatorTable expected =
        reports::computeIndicators(*db, page->EdtFrom->date(), page->EdtTo->date());
    const QList<reports::IndicatorDefinition>& definitions = reports::indicatorDefinitions();
    ASSERT_EQ(page->Table->rowCount(), definitions.size());
    // Two leading columns, then one per sex and one per age band; the CSV header below gives
    // Indicator, All, then Male, Female and so on, so column 1 is All and column 3 is Female.
    ASSERT_EQ(page->Table->columnCount(),
              2 + reports::sexLabels().size() + reports::ageBandLabels().size());
    int artRow = -1;
    for (int r = 0; r < definitions.size(); ++r) {
        const QString& id = definitions[r].id;
        EXPECT_EQ(page->Table->item(r, 1)->text().toLongLong(), expected.value(id)) << id.toStdString();
        EXPECT_EQ(page->Table->item(r, 3)->text().toLongLong(),
                  expected.value(id, QStringLiteral("female")))
            << id.toStdString();
        if (id == QLatin1String("art_ever"))
            artRow = r;
    }
    ASSERT_GE(artRow, 0);
    const qint64 onArt = expected.value(QStringLiteral("art_ever"));
    ASSERT_GT(onArt, 0) << "the cohort has patients on treatment";

    // Row of art_ever, column 1 (All): the list must hold every patient counted there.
    page->ShowPatients(artRow, 1);
    ASSERT_EQ(page->Patients->rowCount(), onArt);
    // The last patient of the list: not the record the patient page opens on.
    const int last = page->Patients->rowCount() - 1;
    const QString number = page->Patients->item(last, 0)->text();
    EXPECT_FALSE(number.isEmpty());

    // Activating the last row must switch to the patient page and move it to that patient's
    // number.
    emit page->Patients->cellActivated(last, 0);
    EXPECT_EQ(window->CurrentPage(), window->ActPageDataPatient);
    auto* patientPage = qobject_cast<DatabasePage*>(window->ActivePage());
    ASSERT_NE(patientPage, nullptr);
    EXPECT_EQ(patientPage->DataSource->DataSet()->FieldByName("FdsId")->Value().toString(), number);
}

TEST_F(ReportsPageTest, TheTableExportsItsCountsAsNumbersToAnOwnerOnlyFile)
{
    auto* page = show<IndicatorsPage>(window->ActPageIndicators);
    ASSERT_NE(page, nullptr);
    page->SetPeriod(IndicatorsPage::Period::Year, lastVisit());
    page->Compute();
    const QString csv = test::freshFolder() + "/indicators.csv";
    // The queued file name is answered along with the chosen export format.
    dialogs.queueFile(csv, int(ExportFormat::Csv));
    page->BtnExport->click();
    // One message reports the export and includes the number of rows written.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QString::number(page->Table->rowCount())));
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                 QFile::WriteOther),
              QFile::Permissions());
    // Lines end in CRLF; the file holds one header line plus one line per table row.
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), page->Table->rowCount() + 1);
    EXPECT_TRUE(lines[0].endsWith("Indicator;All;Male;Female;Sex not specified;<1;1-4;5-9;10-14;"
                                  "15-19;20-24;25-29;30-34;35-39;40-44;45-49;50+;Age unknown"))
        << lines[0].toStdString();
    // Fields are separated by semicolons, one per table column.
    const QStringList first = lines[1].split(';');
    ASSERT_EQ(first.size(), page->Table->columnCount());
    EXPECT_EQ(first[0], page->Table->item(0, 0)->text());
    EXPECT_EQ(first[1], page->Table->item(0, 1)->text());

    // A format that types its values writes the counts as numbers, the titles as texts.
    const QString dif = test::freshFolder() + "/indicators.dif";
    dialogs.queueFile(dif, int(ExportFormat::Dif));
    page->BtnExport->click();
    QFile d(dif);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    // In DIF, a row begins with BOT. A text cell is "1,0" followed by the quoted text, and a
    // numeric cell is "0," followed by its value and a "V" line, so the count is stored as a
    // number.
    const QByteArray firstRow = "BOT\r\n1,0\r\n\"" + page->Table->item(0, 0)->text().toLatin1() +
                                "\"\r\n0," + page->Table->item(0, 1)->text().toLatin1() + "\r\nV";
    EXPECT_TRUE(d.readAll().contains(firstRow)) << firstRow.toStdString();
}

TEST_F(ReportsPageTest, EachWorkListShowsTheLibrarysPatients)
{
    auto* page = show<WorkListsPage>(window->ActPageWorkLists);
    ASSERT_NE(page, nullptr);
    // The four entries follow the order of the lists array below.
    ASSERT_EQ(page->CbxList->count(), 4);
    const reports::WorkList lists[] = {
        reports::WorkList::MissedAppointment, reports::WorkList::Interrupted,
        reports::WorkList::DueViralLoad, reports::WorkList::HighViralLoad};
    int listed = 0;
    for (int i = 0; i < 4; ++i) {
        page->CbxList->setCurrentIndex(i);
        // Each list is reloaded after its selection and compared with the library's rows for
        // today.
        page->Refresh();
        const QList<reports::WorkListRow> rows =
            reports::workList(*db, lists[i], QDate::currentDate());
        ASSERT_EQ(page->Table->rowCount(), rows.size()) << i;
        for (int r = 0; r < rows.size(); ++r) {
            EXPECT_EQ(page->Table->item(r, 0)->text(), rows[r].identification);
            // Column 4 holds the days late as a number.
            EXPECT_EQ(page->Table->item(r, 4)->text().toInt(), rows[r].daysLate);
        }
        listed += int(rows.size());
    }
    // At least one list must be non-empty, or the comparisons prove nothing.
    EXPECT_GT(listed, 0) << "the cohort has someone to call back";
}
