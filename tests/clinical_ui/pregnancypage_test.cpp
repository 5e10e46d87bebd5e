// The PMTCT page: its sections, option groups and the children frame with its links
// and note; recording a pregnancy and a baby who is a registered patient of its own;
// the refusals and the deletions the relations allow.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/pregnancypage.h"
#include "episodepage_fixture.h"

#include "app/inifile.h"
#include "app/paths.h"
#include "language/translationstore.h"
#include "ui/datagrid.h"
#include "ui/detailframe.h"
#include "ui/pageregistry.h"

#include <QComboBox>
#include <QTreeView>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// The fixture builds a PregnancyPage bound to the pregnancy dataset, with two patients added: the
// mother and the baby. In the sorting test, the mother's list holds only patients added with 1 as
// the third argument.
class PregnancyPageTest : public EpisodePageTest
{
protected:
    void SetUp() override
    {
        EpisodePageTest::SetUp();
        // A fatal failure in the base setup stops here, so no patient is added and no page is
        // built on a broken fixture.
        if (HasFatalFailure())
            return;
        mother = addPatient("KB-0412", "MAT-2291", 1);
        baby = addPatient("KB-0977", "NN-0034", 0);
        page.reset(Form::create<PregnancyPage>());
        page->SetPageDataset(data.QrPregnancy);
    }
    // The page is destroyed at tear-down, before the fixture's members are.
    void TearDown() override { page.reset(); }

    // Texts are collected in findChildren order; the tests compare that order with the order in
    // which the choices are offered.
    static QStringList choices(const OptionGroup* group)
    {
        QStringList out;
        for (const QAbstractButton* b : group->findChildren<QAbstractButton*>())
            out << b->text();
        return out;
    }
    // ActionsUpdate first brings the link's enabled state in line with the datasets. The assertion
    // then checks that the link can be clicked. Emitting linkActivated triggers the link's handler
    // as a click would.
    void clickLink(QLabel* link)
    {
        page->FrameDatabaseLinkBabies->ActionsUpdate();
        ASSERT_TRUE(link->isEnabled()) << qPrintable(link->objectName());
        emit link->linkActivated(QStringLiteral("#"));
    }
    // Looks the column up by its field name, so a change of column order does not break the tests;
    // gives -1 when no column has that field.
    int babyColumn(const char* field) const
    {
        DataGrid* grid = page->FrameDatabaseLinkBabies->DbTree;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            if (grid->model()->column(c)->field->FieldName() == QLatin1String(field))
                return c;
        return -1;
    }

    // Opens the editor of the first baby row's patient cell, as a click on it does.
    QComboBox* openBabyCell()
    {
        DataGrid* grid = page->FrameDatabaseLinkBabies->DbTree;
        const QModelIndex cell = grid->model()->index(0, babyColumn("FdsReferencePatient"));
        grid->view()->setCurrentIndex(cell);
        grid->view()->edit(cell);
        // The open editor is the cell's index widget; the result is null if no editor opened or if
        // it is not a combo box.
        return qobject_cast<QComboBox*>(grid->view()->indexWidget(cell));
    }

    // Keys returned by addPatient; the page stores them as FdxReferencePatient.
    qint64 mother = 0;
    qint64 baby = 0;
    std::unique_ptr<PregnancyPage> page;
};

} // namespace

TEST_F(PregnancyPageTest, TheFormShowsItsSectionsChoicesAndChildrenFrame)
{
    // FindPageClass finds "PregnancyPage" only after the clinical page classes are registered.
    RegisterClinicalPageClasses();
    EXPECT_NE(FindPageClass("PregnancyPage"), nullptr);

    EXPECT_EQ(page->LblSectionMother->text(), "Mother identification");
    EXPECT_EQ(page->LblSectionAdmission->text(), "Admission to PMTCT programme");
    EXPECT_EQ(page->LblSectionOutcome->text(), "Pregnancy outcome");
    EXPECT_EQ(page->LblSectionChildren->text(), "Children");
    // The ampersand in a caption marks the mnemonic letter that moves the focus to the label's
    // buddy.
    EXPECT_EQ(page->LblPatient->text(), "&Mother :");
    EXPECT_EQ(page->LblFreeVariables->text(), "Free &Variables :");
    EXPECT_EQ(page->LblFreeVars[0]->objectName(), "LblFreeVarPregnancy01");
    EXPECT_EQ(page->LblBabiesNote->text(),
              "To enter a baby, you first must enter a patient form identifying this baby");
    EXPECT_EQ(page->LblBabiesNew->text(), "<a href=\"new\">New</a>");
    EXPECT_EQ(page->LblBabiesDelete->text(), "<a href=\"delete\">Delete</a>");
    EXPECT_EQ(page->FrameDatabaseLinkBabies->Dataset(), data.QrPregnancyBabies);

    // Each row holds a label's object name, its caption and the field of the editor it is buddy
    // to. Both LblBabies and LblBabieBorn point at FdnBabieBorn.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"LblReferredBY", "&Referred by :", "FdnReferredBY"},
        {"LblReferredBy", "&Date of admission :", "FddReferredBy"},
        {"LblIssueExpected", "&Expected date of delivery :", "FddIssueExpected"},
        {"LblTreatment", "Mother ARV &Protocol :", "FdnTreatment"},
        {"LblDateTreatment", "Date of &initiation :", "FddTreatment"},
        {"LblIssue", "Da&te of delivery :", "FddIssue"},
        {"LblBabies", "&Number of children :", "FdnBabieBorn"},
        {"LblBabieBorn", "&Born", "FdnBabieBorn"},
        {"LblBabieAlive", "Born A&live", "FdnBabieAlive"},
        {"LblType", "T&ype of delivery :", "FdnType"},
        {"LblMaternity", "&Health Facility :", "FdnMaternity"},
        {"LblFeeding", "Breast&feeding choosen at delivery :", "FdnFeeding"},
        {"LblNotes", "Notes :", "FdsComment"}};
    for (const auto& [name, caption, field] : rows) {
        SCOPED_TRACE(name);
        auto* label = page->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), caption);
        // The buddy is only a QWidget; the cast gives null, and the assertion fails, when the
        // buddy is not a data-bound control.
        auto* editor = dynamic_cast<DataControl*>(label->buddy());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->DataField(), field);
    }

    // The protocols read in the order they are offered, not by stored value.
    EXPECT_EQ(choices(page->OptTreatment),
              (QStringList{"cART", "Prophylactic cART", "AZT", "AZT + NVPsd + (AZT-3TC)",
                           "NVPsd + (AZT-3TC)", "NVPsd", "Other", "None", "Not specified"}));
    // Values line up by position with the texts, so "Prophylactic cART", second on screen, stores
    // 4; the recording test reads that 4 back from TbPregnancy.
    EXPECT_EQ(page->OptTreatment->Values(),
              (QStringList{"0", "4", "5", "1", "2", "3", "98", "97", "99"}));
    // The nine protocols are laid out in two columns.
    EXPECT_EQ(page->OptTreatment->Columns(), 2);
    // Each group pairs its texts with its stored values by position; for example, feeding offers
    // "Yes" first, which stores 1, and "No" second, which stores 0.
    const std::tuple<OptionGroup*, QStringList, QStringList> groups[] = {
        {page->OptReferredBY,
         {"ANC", "HIV Care Clinic", "Other", "Not specified"},
         {"0", "1", "98", "99"}},
        {page->OptType, {"Vaginal", "Caesarean section", "Not specified"}, {"0", "1", "99"}},
        {page->OptMaternity,
         {"Hospital", "Health Centre", "Home", "Not specified"},
         {"0", "1", "2", "99"}},
        {page->OptFeeding, {"Yes", "No", "Not specified"}, {"1", "0", "99"}}};
    for (const auto& [group, texts, values] : groups) {
        SCOPED_TRACE(qPrintable(group->objectName()));
        EXPECT_EQ(choices(group), texts);
        EXPECT_EQ(group->Values(), values);
    }

    // Every caption key must have a translation, and each entry must carry a French text.
    EXPECT_TRUE(page->missingTranslations().isEmpty())
        << qPrintable(page->missingTranslations().join(", "));
    for (const QString& key : page->translationKeys()) {
        const auto t = TranslationStore::instance().entry(key);
        ASSERT_TRUE(t.has_value()) << qPrintable(key);
        EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
    }
    // Switching the language retranslates the open page at once; English is restored before the
    // settings check.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(page->LblSectionChildren->text(), "Enfants");
    EXPECT_EQ(page->LblBabiesNew->text(), "<a href=\"new\">Nouveau</a>");
    EXPECT_EQ(choices(page->OptTreatment).at(1), "cART prophylactique");
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);

    // The settings file must hold ten keys in the "Pregnancy" section.
    IniFile ini(SettingsFile());
    EXPECT_EQ(ini.keys("Pregnancy").size(), 10);
}

TEST_F(PregnancyPageTest, RecordAPregnancyAndABabyWhoIsARegisteredPatient)
{
    // While the pregnancy is in insert state, the children frame shows its notice instead of
    // taking baby lines.
    run(page.get(), page->ActDataSetInsert);
    ASSERT_EQ(data.QrPregnancy->State(), DatasetState::Insert);
    // A new pregnancy takes no baby until it is saved.
    page->FrameDatabaseLinkBabies->ActionsUpdate();
    EXPECT_TRUE(page->FrameDatabaseLinkBabies->NoticeShown());
    EXPECT_EQ(page->FrameDatabaseLinkBabies->LblWarning->text(),
              "Save the master record before adding details");

    // Picking the mother fills the second lookup with her other number, the second argument given
    // to addPatient.
    pick(page->LookupReferencePatient, mother);
    EXPECT_EQ(page->LookupReferencePatientOther->currentText(), "MAT-2291");
    choose(page->OptReferredBY, "ANC");
    // Dates are typed day first: "24/05/2026" is read back below as 24 May 2026.
    typeDate(page->EdtDateReferredBy, "12/01/2026");
    typeDate(page->EdtDateIssueExpected, "20/05/2026");
    choose(page->OptTreatment, "Prophylactic cART");
    typeDate(page->EdtDateTreatment, "12/01/2026");
    typeDate(page->EdtDateIssue, "24/05/2026");
    // Return commits each typed count to its field.
    QTest::keyClicks(page->EdtCalcBabieBorn, "1");
    QTest::keyClick(page->EdtCalcBabieBorn, Qt::Key_Return);
    QTest::keyClicks(page->EdtCalcBabieAlive, "1");
    QTest::keyClick(page->EdtCalcBabieAlive, Qt::Key_Return);
    choose(page->OptType, "Caesarean section");
    choose(page->OptMaternity, "Health Centre");
    choose(page->OptFeeding, "No");

    // The Yes answers the save's confirmation. If the save is refused, the dataset stays in Insert
    // and the messages are printed with the failure.
    dialogs.queueAnswer(MsgButton::Yes);
    run(page.get(), page->ActDataSetPost);
    ASSERT_EQ(data.QrPregnancy->State(), DatasetState::Browse)
        << qPrintable(messageTexts().join("\n"));
    const qint64 pregnancy = data.QrPregnancy->FieldByName("FdxReference")->AsInteger();
    // The raw stored values are read back in the order of the expected list: the mother, ANC as 0,
    // Prophylactic cART as 4, one child born and one alive, Caesarean as 1, Health Centre as 1 and
    // feeding No as 0.
    EngineStatement st = engine().prepare(
        "SELECT FdxReferencePatient, FdnReferredBy, FdnTreatment, FdnBabieBorn, FdnBabieAlive, "
        "FdnType, FdnMaternity, FdnFeeding FROM TbPregnancy WHERE FdxReference = :k");
    st.bind("k", pregnancy);
    ASSERT_TRUE(st.next());
    QList<qint64> stored;
    for (int c = 0; c < 8; ++c)
        stored << st.value(c).toLongLong();
    EXPECT_EQ(stored, (QList<qint64>{mother, 0, 4, 1, 1, 1, 1, 0}));
    EXPECT_EQ(data.QrPregnancy->FieldByName("FddIssue")->AsDateTime().date(), QDate(2026, 5, 24));

    // The saved pregnancy takes its baby: "New", the baby's cohort number, save.
    page->FrameDatabaseLinkBabies->ActionsUpdate();
    EXPECT_FALSE(page->FrameDatabaseLinkBabies->NoticeShown());
    // Delete stays disabled while the pregnancy has no baby line.
    EXPECT_FALSE(page->LblBabiesDelete->isEnabled()) << "no baby yet";
    // Clearing the queue means messageTexts below shows only the messages of the baby save.
    dialogs.clear();
    clickLink(page->LblBabiesNew);
    ASSERT_EQ(data.QrPregnancyBabies->State(), DatasetState::Insert);
    DataGrid* grid = page->FrameDatabaseLinkBabies->DbTree;
    const int patientColumn = babyColumn("FdsReferencePatient");
    ASSERT_GE(patientColumn, 0);
    const QModelIndex cell = grid->model()->index(0, patientColumn);
    // The cell takes the baby's patient key through the model; the grid then shows that patient's
    // number, "KB-0977", instead of the key.
    ASSERT_TRUE(grid->model()->setData(cell, baby, Qt::EditRole));
    dialogs.queueAnswer(MsgButton::Yes);
    // The frame's actions are brought up to date so that its Save acts on the new baby line.
    page->FrameDatabaseLinkBabies->ActionsUpdate();
    page->FrameDatabaseLinkBabies->ActDataSetPost->trigger();
    EXPECT_EQ(data.QrPregnancyBabies->State(), DatasetState::Browse)
        << qPrintable(messageTexts().join("\n"));
    EXPECT_EQ(scalar("SELECT FdxReferencePatient FROM TbBabies WHERE FdxReferencePregnancy = :g",
                     {{"g", pregnancy}})
                  .toLongLong(),
              baby);
    EXPECT_EQ(grid->model()->index(0, patientColumn).data().toString(), "KB-0977");
    page->FrameDatabaseLinkBabies->ActionsUpdate();
    EXPECT_TRUE(page->LblBabiesDelete->isEnabled());
}

TEST_F(PregnancyPageTest, RefusalsAndDeletionsFollowTheRelations)
{
    // The pregnancy and the two baby lines are written straight to the database. Unbinding and
    // rebinding the page, then refreshing, make the page and the children dataset load them.
    engine().execute("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) "
                     "VALUES (:p, :d)",
                     {{"p", mother}, {"d", QDate(2026, 1, 12)}});
    const qint64 pregnancy = engine().lastInsertId();
    const qint64 twin = addPatient("KB-0978", "NN-0035", 1);
    for (qint64 child : {baby, twin})
        engine().execute("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) "
                         "VALUES (:g, :b)",
                         {{"g", pregnancy}, {"b", child}});
    page->SetPageDataset(nullptr);
    page->SetPageDataset(data.QrPregnancy);
    data.QrPregnancy->Refresh();
    // Two lines: the baby and the twin.
    ASSERT_EQ(data.QrPregnancyBabies->RecordCount(), 2);

    // A baby line needs the baby's patient record: without it, it is refused.
    clickLink(page->LblBabiesNew);
    // The new line has no patient, so the save is refused. The line stays in insert state, at
    // least one message is shown, and the table still holds two rows; Cancel then leaves the
    // insert.
    dialogs.queueAnswer(MsgButton::Yes);
    page->FrameDatabaseLinkBabies->ActionsUpdate();
    page->FrameDatabaseLinkBabies->ActDataSetPost->trigger();
    EXPECT_EQ(data.QrPregnancyBabies->State(), DatasetState::Insert);
    EXPECT_GE(dialogs.messages.size(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbBabies").toInt(), 2);
    page->FrameDatabaseLinkBabies->ActDataSetCancel->trigger();
    EXPECT_EQ(data.QrPregnancyBabies->State(), DatasetState::Browse);

    // "Delete" removes one baby line, after the confirmation; No keeps it.
    dialogs.clear();
    // With No the line stays. With Yes one line goes, so the two confirmations leave two messages.
    dialogs.queueAnswer(MsgButton::No);
    clickLink(page->LblBabiesDelete);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbBabies").toInt(), 2);
    dialogs.queueAnswer(MsgButton::Yes);
    clickLink(page->LblBabiesDelete);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbBabies").toInt(), 1);
    EXPECT_EQ(dialogs.messages.size(), 2);

    // Deleting the pregnancy takes its baby lines with it; the babies stay patients.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    // The pregnancy's baby lines go with it, while the three patients (mother, baby and twin)
    // stay.
    run(page.get(), page->ActDataSetDelete);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbPregnancy").toInt(), 0)
        << qPrintable(messageTexts().join("\n"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbBabies").toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbPatient").toInt(), 3);
}

// The mother's list holds women only, by number (numbers in their natural order), and a
// typed beginning picks from it; the baby's list leaves the mother out.
TEST_F(PregnancyPageTest, PatientListsAreSortedSearchableAndSensible)
{
    // Natural order compares the digit runs as numbers: 2 < 10 < 412 gives KB-2, KB-10, KB-0412.
    // KB-0500, added with 0, is left out like the baby. The patient refresh makes the list load
    // the new patients.
    addPatient("KB-10", "W-10", 1);
    addPatient("KB-2", "W-2", 1);
    addPatient("KB-0500", "M-0500", 0);
    data.QrPatient->Refresh();
    page->SetPageDataset(nullptr);
    page->SetPageDataset(data.QrPregnancy);
    run(page.get(), page->ActDataSetInsert);
    ASSERT_EQ(data.QrPregnancy->State(), DatasetState::Insert);
    LookupComboBox* combo = page->LookupReferencePatient;
    combo->RefreshList();
    QStringList shown;
    for (int r = 0; r < combo->count(); ++r)
        shown << combo->itemText(r);
    EXPECT_EQ(shown, (QStringList{"KB-2", "KB-10", "KB-0412"}));

    combo->setFocus();
    // The typed text is matched without regard to case, and the first number beginning with it is
    // chosen.
    QTest::keyClicks(combo, "kb-1");
    EXPECT_EQ(combo->currentText(), "KB-10");
    QTest::keyClicks(combo, "x");
    EXPECT_EQ(combo->currentText(), "KB-10") << "a text nothing begins with keeps the choice";
    // After a pause of more than a second, the next keys start a new prefix instead of extending
    // "kb-1x".
    QTest::qWait(1100);
    QTest::keyClicks(combo, "KB-04");
    EXPECT_EQ(combo->currentText(), "KB-0412");
    // Choosing in the list writes the patient's key into the pregnancy record.
    EXPECT_EQ(data.QrPregnancy->FieldByName("FdxReferencePatient")->AsInteger(), mother);

    // With the mother and the date of admission filled in, the pregnancy saves.
    typeDate(page->EdtDateReferredBy, "12/01/2026");
    dialogs.queueAnswer(MsgButton::Yes);
    run(page.get(), page->ActDataSetPost);
    ASSERT_EQ(data.QrPregnancy->State(), DatasetState::Browse)
        << qPrintable(messageTexts().join("\n"));
    clickLink(page->LblBabiesNew);
    QComboBox* babies = openBabyCell();
    ASSERT_NE(babies, nullptr);
    QStringList offered;
    for (int r = 0; r < babies->count(); ++r)
        offered << babies->itemText(r);
    // The mother is left out of the baby list, which keeps the same natural order.
    EXPECT_FALSE(offered.contains("KB-0412")) << "not the mother";
    EXPECT_TRUE(offered.contains("KB-0977"));
    EXPECT_LT(offered.indexOf("KB-2"), offered.indexOf("KB-10"));
}

// A baby picked in the children grid's drop-down, its editor still open, is saved by the
// toolbar's Save: the open cell is written first.
TEST_F(PregnancyPageTest, ABabyPickedInAnOpenCellIsSavedByTheToolbar)
{
    // The pregnancy is written straight to the database and then loaded, so the page starts on a
    // saved pregnancy that has no baby line.
    engine().execute("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) "
                     "VALUES (:p, :d)",
                     {{"p", mother}, {"d", QDate(2026, 1, 12)}});
    const qint64 pregnancy = engine().lastInsertId();
    page->SetPageDataset(nullptr);
    page->SetPageDataset(data.QrPregnancy);
    data.QrPregnancy->Refresh();
    clickLink(page->LblBabiesNew);
    ASSERT_EQ(data.QrPregnancyBabies->State(), DatasetState::Insert);
    QComboBox* combo = openBabyCell();
    ASSERT_NE(combo, nullptr);
    const int row = combo->findText("KB-0977");
    ASSERT_GE(row, 0);
    combo->setCurrentIndex(row);
    // setCurrentIndex does not emit activated, since Qt emits it only on a user's choice, so the
    // signal is emitted here as a pick would.
    emit combo->activated(row);
    // Two confirmations are answered Yes for the save below.
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::Yes);
    // This is the page's own Save, not the children frame's; the open cell must be written before
    // the baby line can be posted.
    run(page.get(), page->ActDataSetPost);
    EXPECT_EQ(data.QrPregnancyBabies->State(), DatasetState::Browse)
        << qPrintable(messageTexts().join("\n"));
    EXPECT_EQ(scalar("SELECT FdxReferencePatient FROM TbBabies WHERE FdxReferencePregnancy = :g",
                     {{"g", pregnancy}})
                  .toLongLong(),
              baby);
}
