// The summary tab of the patient page on a generated cohort: it follows the patient the
// page moves to, and saves as a PDF of one or two pages readable by its owner only.
#include "clinical_ui/patientpage.h"
#include "clinical_ui/patientsummaryview.h"

#include "clinical_ui/cohortwindow.h"
#include "data/datasource.h"
#include "data/querydataset.h"
#include "ui/action.h"
#include "ui/tabcontrol.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

using namespace tenrod;

namespace {

using PatientSummaryTabTest = CohortWindowTest;

} // namespace

TEST_F(PatientSummaryTabTest, FollowsThePatientAndSavesAsAPrivatePdf)
{
    // Choosing the data root before the patient page makes that page the active one; processEvents
    // lets the switch finish before ActivePage is read.
    window->SelectPageRoot(window->ActPageRootData);
    window->SelectPage(window->ActPageDataPatient);
    QCoreApplication::processEvents();
    auto* page = qobject_cast<PatientPage*>(window->ActivePage());
    ASSERT_NE(page, nullptr);
    QueryDataset* patients = page->DataSource->DataSet();
    // The dataset is opened only when it is not already active, and more than two records are
    // needed so that the two moves below land on a third, different patient.
    if (!patients->Active())
        patients->Open();
    ASSERT_GT(patients->RecordCount(), 2);
    page->PageControl->setCurrentPage(page->TabSummary);
    // Both lambdas read the current record on each call, so they follow the dataset as it moves.
    auto key = [&] { return patients->FieldByName("FdxReference")->Value().toLongLong(); };
    auto number = [&] { return patients->FieldByName("FdsId")->Value().toString(); };
    EXPECT_EQ(page->TabSummary->patient(), key());
    ASSERT_NE(page->TabSummary->Status, nullptr);
    EXPECT_TRUE(page->TabSummary->Status->text().contains(number()));

    // After two moves the tab must have reloaded from a record other than the first to pass.
    patients->Next();
    patients->Next();
    EXPECT_EQ(page->TabSummary->patient(), key()) << "follows the patient moved to";
    EXPECT_TRUE(page->TabSummary->Status->text().contains(number()));

    const QString pdf = test::freshFolder() + "/summary.pdf";
    dialogs.queueFile(pdf);
    page->TabSummary->BtnPdf->click();
    EXPECT_TRUE(dialogs.messages.isEmpty());
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Masking the group and other bits must leave nothing, so only the owner may read or write the
    // file.
    EXPECT_EQ(f.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                 QFile::WriteOther),
              QFile::Permissions());
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    // Each byte maps to one character, and the word boundary after "Page" keeps "/Type /Pages" out
    // of the count.
    const qsizetype pages =
        QString::fromLatin1(bytes).count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b")));
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 2);
}
