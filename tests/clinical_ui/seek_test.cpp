// The patient seek of the header: a full or partial patient number typed into the
// sentence of the patient, follow-up, tuberculosis or PMTCT page moves the patient
// list to the first matching patient and the three record lists to that patient's
// first record; a number that matches nothing leaves the patient where it was.
#include "clinical_ui/clinicalmainwindow.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"
#include "ui/databasepage.h"
#include "ui/datagrid.h"
#include "ui/paramlistbox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <functional>
#include <memory>

using namespace tenrod;

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

class SeekTest : public ::testing::Test
{
protected:
    // One generated cohort for the suite.
    static void SetUpTestSuite()
    {
        LanguageModule root;
        ClinicalDataModule data;
        cohortPath = test::freshFolder(S("seek")) + S("/cohort.tenrod");
        demo::createCohortFile(data, cohortPath,
                               {.patients = 40, .seed = 11, .visitsPerPatient = 10});
        data.DAODatabase()->setConnected(false);
    }

    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        previousPath = data.DAODatabase()->Path();
        data.DAODatabase()->setPath(cohortPath);
        data.DAODatabase()->setConnected(true);
        ASSERT_TRUE(data.DAODatabase()->Connected());
        window.reset(Form::create<ClinicalMainWindow>());
        window->show();
        window->FormActivate();
        QCoreApplication::processEvents();
        for (SqlDataset* q : four()) {
            q->Open();
            q->FetchAll();
        }
    }
    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    QList<SqlDataset*> four() const
    {
        return {data.QrPatient, data.QrFollowUp, data.QrFollowUpTb, data.QrPregnancy};
    }
    QList<SqlDataset*> records() const
    {
        return {data.QrFollowUp, data.QrFollowUpTb, data.QrPregnancy};
    }

    // The first loaded row of a dataset that satisfies `match`, or -1.
    static int firstRow(SqlDataset* q, const QString& field,
                        const std::function<bool(const QVariant&)>& match)
    {
        const Field* f = q->FieldByName(field);
        for (int row = 0; row < q->RecordCount(); ++row)
            if (match(q->ValueAt(row, f)))
                return row;
        return -1;
    }

    // A patient number having at least one row in `table` (any patient for TbPatient),
    // from the middle of the list, so that neither end of a list is the answer.
    QString numberWithRowsIn(const QString& table)
    {
        const QString sql =
            table == S("TbPatient")
                ? S("SELECT FdsId FROM TbPatient ORDER BY FdsId")
                : S("SELECT FdsId FROM TbPatient p WHERE EXISTS (SELECT 1 FROM ") + table +
                      S(" t WHERE t.FdxReferencePatient = p.FdxReference) ORDER BY FdsId");
        EngineStatement st = data.DAODatabase()->EngineDatabase()->prepare(sql);
        QStringList numbers;
        while (st.next())
            numbers << st.value(0).toString();
        return numbers.isEmpty() ? QString() : numbers[numbers.size() / 2];
    }

    // Types a number into the header's sentence as the user does.
    void typeNumber(const QString& text)
    {
        ParamListBox* box = window->PrmListBox;
        ASSERT_FALSE(box->isHidden());
        ASSERT_EQ(box->Items(0).size(), 1);
        QTest::mouseClick(box->ValueLabel(box->Items(0).first()), Qt::LeftButton);
        auto* edit = qobject_cast<QLineEdit*>(box->Editor());
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Every dataset on its last row, so that a seek shows by moving it.
    void parkAtLastRows()
    {
        for (SqlDataset* q : four())
            q->Last();
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    std::unique_ptr<ClinicalMainWindow> window;
    QString previousPath;
    static inline QString cohortPath;
};

} // namespace

TEST_F(SeekTest, FullAndPartialNumbersMoveEveryPageToThePatientsFirstRecord)
{
    struct Page
    {
        SqlDataset* dataset;
        const char* table;
        const char* sentence;
    };
    const Page pages[] = {
        {data.QrPatient, "TbPatient", "Seek the patient with number "},
        {data.QrFollowUp, "TbFollowUp", "Seek the first follow-up form of the patient  "},
        {data.QrFollowUpTb, "TbFollowUpTb", "Seek the first tuberculosis form of the patient  "},
        {data.QrPregnancy, "TbPregnancy", "Seek the first PMTCT form of the patient "},
    };
    for (const Page& page : pages) {
        const QString number = numberWithRowsIn(S(page.table));
        ASSERT_FALSE(number.isEmpty()) << page.table;
        window->SetParamQuery(page.dataset);
        // Full number, then a prefix shared by several patients.
        for (const QString& typed : {number, number.left(number.size() - 2)}) {
            SCOPED_TRACE((S(page.table) + u' ' + typed).toStdString());
            parkAtLastRows();
            QList<int> before;
            for (SqlDataset* q : records())
                before << q->CurrentRow();

            typeNumber(typed);
            EXPECT_EQ(window->PrmListBox->LineText(0), S(page.sentence) + typed);

            // The first patient, in the list's order, whose number begins with the text.
            const int patientRow = firstRow(data.QrPatient, S("FdsId"), [&](const QVariant& v) {
                return v.toString().startsWith(typed);
            });
            ASSERT_GE(patientRow, 0);
            EXPECT_EQ(data.QrPatient->CurrentRow(), patientRow);
            if (typed == number) {
                EXPECT_EQ(data.QrPatient->FieldByName(S("FdsId"))->AsString(), number);
            }
            const QVariant key = data.QrPatient->FieldByName(S("FdxReference"))->Value();

            // Each record list on that patient's first record, or where it was.
            for (int i = 0; i < records().size(); ++i) {
                SqlDataset* q = records()[i];
                const int expected = firstRow(q, S("FdxReferencePatient"),
                                              [&](const QVariant& v) { return v == key; });
                EXPECT_EQ(q->CurrentRow(), expected >= 0 ? expected : before[i])
                    << qPrintable(q->objectName());
                if (typed == number && q == page.dataset) {
                    EXPECT_GE(expected, 0); // the page's own list had this patient
                }
            }
        }
    }
}

TEST_F(SeekTest, ANumberThatMatchesNothingKeepsThePatientAndFollowsIt)
{
    window->SetParamQuery(data.QrFollowUp);
    const int patientRow = 7;
    // Texts that match no number, one of them shaped to break an SQL statement.
    for (const char* typed : {"NOBODY", "DEMO-9", "demo-000001", "DEMO-' OR '1'='1"}) {
        SCOPED_TRACE(typed);
        data.QrPatient->MoveTo(patientRow);
        for (SqlDataset* q : records())
            q->Last();
        const QVariant key = data.QrPatient->FieldByName(S("FdxReference"))->Value();

        typeNumber(S(typed));
        EXPECT_TRUE(dialogs.messages.isEmpty());
        EXPECT_EQ(data.QrPatient->CurrentRow(), patientRow);
        const int visit = firstRow(data.QrFollowUp, S("FdxReferencePatient"),
                                   [&](const QVariant& v) { return v == key; });
        ASSERT_GE(visit, 0);
        EXPECT_EQ(data.QrFollowUp->CurrentRow(), visit);
    }
    EXPECT_FALSE(window->SeekPatient(S("NOBODY")));
    EXPECT_TRUE(window->SeekPatient(S("DEMO-")));
    EXPECT_EQ(data.QrPatient->CurrentRow(), 0);
}

TEST_F(SeekTest, OnlyTheFourPagesSeekAndAClosedPatientListMovesNothing)
{
    // Another dataset with the same kind of sentence: the value is kept, nothing moves.
    SqlDataset other;
    other.setDatabase(data.DAODatabase());
    other.setSQL(S("SELECT * FROM TbPatient ORDER BY FdsId"));
    other.ParamsUsers().CreateParam(FieldType::String, S("PxPatient"));
    other.setParamsType(ParamsType::Users);
    other.setParamTemplate(S("Seek :PxPatient"));
    window->SetParamQuery(&other);
    parkAtLastRows();
    const int last = data.QrPatient->CurrentRow();
    typeNumber(S("DEMO-000001"));
    EXPECT_EQ(other.ParamsUsers().ParamByName(S("PxPatient")).AsString(), S("DEMO-000001"));
    EXPECT_EQ(data.QrPatient->CurrentRow(), last);

    // The patient list closed: the seek has no patient to follow.
    window->SetParamQuery(data.QrFollowUp);
    data.QrPatient->Close();
    const int visit = data.QrFollowUp->CurrentRow();
    typeNumber(S("DEMO-000001"));
    EXPECT_EQ(data.QrFollowUp->CurrentRow(), visit);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The page's keys work wherever the focus is in the window: after choosing the page in
// the navigation tree, F11 and F12 switch between the list and the form, and the record
// keys move the record.
TEST_F(SeekTest, PageKeysWorkWithTheFocusInTheNavigationTree)
{
    window->activateWindow();
    window->SelectPage(window->ActPageDataFollowUp);
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DatabasePage*>(window->ActivePage());
    ASSERT_NE(page, nullptr);
    window->tvwPage->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(page->isAncestorOf(QApplication::focusWidget()));

    page->SetViewMode(DatabasePage::ViewMode::Form);
    QTest::keyClick(window->tvwPage, Qt::Key_F11);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::List);
    QTest::keyClick(window->tvwPage, Qt::Key_F12);
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);

    data.QrFollowUp->First();
    QTest::keyClick(window->tvwPage, Qt::Key_F7);
    EXPECT_EQ(data.QrFollowUp->CurrentRow(), 1) << "F7 is Next";
    QTest::keyClick(window->tvwPage, Qt::Key_F5);
    EXPECT_EQ(data.QrFollowUp->CurrentRow(), 0) << "F5 is First";

    // In the list, F2 edits the focused cell; it does not go to the Home page.
    page->SetViewMode(DatabasePage::ViewMode::List);
    QTreeView* view = page->DbTree->view();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, view->header()->logicalIndex(1)));
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_EQ(window->ActivePage(), page);
    EXPECT_TRUE(page->DbTree->IsEditingCell());
}

// A language switch retranslates every open page; only the shown one writes the header.
// A code list left open behind the patient page once put its own title there
// ("Liste des médicaments") and took the patient's search sentence away.
TEST_F(SeekTest, ALanguageSwitchKeepsTheShownPagesTitleAndSentence)
{
    window->ActPageRootData->trigger();
    window->SelectPage(window->ActPageDataDrug);
    window->SelectPage(window->ActPageDataPatient);
    QCoreApplication::processEvents();
    auto* page = qobject_cast<DatabasePage*>(window->ActivePage());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->PageDataset(), data.QrPatient);
    ASSERT_EQ(window->LblPageTitle->text(), S("Patient form"));

    for (Language language : {Language::French, Language::English}) {
        SCOPED_TRACE(static_cast<int>(language));
        translateRoot.LangDispatcher()->setActiveLanguage(language);
        QCoreApplication::processEvents();
        const QString expected = page->viewMode() == DatabasePage::ViewMode::List
                                     ? data.QrPatient->LabelEditPageList()
                                     : data.QrPatient->LabelEditPageForm();
        EXPECT_EQ(window->LblPageTitle->text(), expected);
        EXPECT_EQ(window->LblPageTitle->text(),
                  language == Language::French ? S("Fiche patient") : S("Patient form"));
        ASSERT_FALSE(window->PrmListBox->isHidden());
        EXPECT_TRUE(window->PrmListBox->LineText(0).startsWith(
            language == Language::French ? S("Rechercher le patient numéro")
                                         : S("Seek the patient with number")))
            << qPrintable(window->PrmListBox->LineText(0));
    }
}
