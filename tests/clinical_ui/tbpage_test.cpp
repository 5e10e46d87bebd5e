// The tuberculosis page: its sections, labels, coded choices and tab order, the free
// variable captions kept in settings.ini, recording an episode for a patient through
// the form, and the deletions that the relations refuse or allow.
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/tuberculosispage.h"
#include "episodepage_fixture.h"

#include "app/inifile.h"
#include "app/paths.h"
#include "language/translationstore.h"
#include "ui/pageregistry.h"

#include <QRegularExpression>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class TbPageTest : public EpisodePageTest
{
protected:
    void SetUp() override
    {
        EpisodePageTest::SetUp();
        if (HasFatalFailure())
            return;
        // addPatient returns the new patient's key; the mother's two identifications, "KB-0412"
        // and "MAT-2291", are the texts the tests later expect in the two patient lookups.
        mother = addPatient("KB-0412", "MAT-2291");
        other = addPatient("KB-0500", "MAT-3000");
    }

    // Each call builds a fresh page bound to the follow-up dataset, and the caller owns it through
    // the unique_ptr, so a test never sees state left by another page.
    std::unique_ptr<TuberculosisPage> openPage()
    {
        std::unique_ptr<TuberculosisPage> page(Form::create<TuberculosisPage>());
        page->SetPageDataset(data.QrFollowUpTb);
        return page;
    }

    qint64 mother = 0;
    qint64 other = 0;
};

} // namespace

TEST_F(TbPageTest, TheFormShowsItsSectionsLabelsAndChoicesInOrder)
{
    // The page classes are registered before one is looked up by its name.
    RegisterClinicalPageClasses();
    EXPECT_NE(FindPageClass("TuberculosisPage"), nullptr);
    auto page = openPage();
    EXPECT_EQ(page->viewMode(), DatabasePage::ViewMode::Form);

    EXPECT_EQ(page->LblSectionPatient->text(), "Patient Identification");
    EXPECT_EQ(page->LblSectionTuberculosis->text(), "Tuberculosis");
    EXPECT_EQ(page->LblSectionTreatment->text(), "Treatment");
    EXPECT_EQ(page->LblPatient->text(), "&Patient :");
    EXPECT_EQ(page->LblPatient->buddy(), page->LookupReferencePatient);
    EXPECT_EQ(page->LblIdCohort->text(), ": Id. Cohort");
    EXPECT_EQ(page->LblIdOther->text(), ": Id. Other");

    // Each label names its editor, which shows the field the form says.
    const std::tuple<const char*, const char*, const char*> rows[] = {
        {"LblAFBSearch", "&Sample for AFB search :", "FdnAFBSearch"},
        {"LblAFB", "Sputum &AFB :", "FdnAFB"},
        {"LblCulture", "&Culture :", "FdnCulture"},
        {"LblCase", "Case defi&nition :", "FdnCase"},
        {"LblXRay", "&XRay :", "FdnXRay"},
        {"LblTbType", "T&ype of TB:", "FdnTbType"},
        {"LblTbTypeExtra", "&EPTB: Site", "FdnTbTypeExtra"},
        {"LblRegime", "&Regimen :", "FdsReferenceRegime"},
        {"LblTreatmentFrom", "Start of treat&ment :", "FddTreatmentFrom"},
        {"LblTreatmentTo", "End o&f treatment :", "FddTreatmentTo"},
        {"LblSAT", "SA&T :", "FdbSAT"},
        {"LblDOT", "&DOT :", "FdbDOT"},
        {"LblIntermittent", "&Intermittent :", "FdnIntermittent"},
        {"LblOutcome", "&Outcome :", "FdnOutcome"},
        {"LblNotes", "Notes :", "FdsComment"},
        {"LblFreeVariables", "Free &Variables :", "FdsVar1"}};
    // Each row gives a label's object name, its caption with the & mnemonic, and the data field
    // its buddy editor must show. The dynamic_cast yields null when the buddy is not a
    // DataControl, and ASSERT_NE then ends the whole test rather than only this row.
    for (const auto& [name, caption, field] : rows) {
        SCOPED_TRACE(name);
        auto* label = page->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), caption);
        auto* editor = dynamic_cast<DataControl*>(label->buddy());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->DataField(), field);
    }

    // Choices in the order of the paper form; "Treatment stopped for toxicity" (8)
    // comes fourth, between "Completed Treatment" and "Defaulter".
    EXPECT_EQ(
        itemTexts(page->EdtImageOutcome),
        (QStringList{"Cured", "Failure", "Completed Treatment", "Treatment stopped for toxicity",
                     "Defaulter", "Dead", "Transferred Out", "Adapted to DST", "Not specified"}));
    // The codes run parallel to the captions, so a position is not a code: position 3 holds code
    // 8, the toxicity outcome, and "Not specified" is 99.
    EXPECT_EQ(page->EdtImageOutcome->Values(), (QList<int>{1, 2, 3, 8, 4, 5, 6, 7, 99}));
    // Each entry pairs a coded combo with its captions and the codes stored for them; SAT stores 0
    // for "No", and the case definition uses 98 for "Other".
    const std::tuple<CodeComboBox*, QStringList, QList<int>> coded[] = {
        {page->EdtImageAFBSearch, {"Sputum", "Other", "Not specified"}, {1, 2, 99}},
        {page->EdtImageAFB, {"Positive", "Negative", "Not done", "Not specified"}, {1, 2, 3, 99}},
        {page->EdtImageCase,
         {"New Case", "Relapse", "Treatment After Default", "Failure", "Transfer In", "Other",
          "Not Specified"},
         {1, 2, 3, 4, 5, 98, 99}},
        {page->EdtImageXRay,
         {"Suggestive XRay", "Not suggestive", "Not done", "Other", "Not specified"},
         {1, 2, 3, 4, 99}},
        {page->EdtImageTbType,
         {"Pulmonary", "Extra-Pulmonary", "Both", "Not specified"},
         {1, 2, 3, 99}},
        {page->EdtImageSAT, {"No", "Yes", "Not specified"}, {0, 1, 99}},
    };
    for (const auto& [combo, texts, values] : coded) {
        SCOPED_TRACE(qPrintable(combo->objectName()));
        EXPECT_EQ(itemTexts(combo), texts);
        EXPECT_EQ(combo->Values(), values);
    }
    // Only the codes of the extra-pulmonary site combo are checked, not its captions.
    EXPECT_EQ(page->EdtImageTbTypeExtra->Values(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 98, 99}));

    // Tab order: patient, then each section's left column before its right one.
    QStringList order;
    QWidget* w = page->LookupReferencePatient;
    // The focus chain is walked from the patient lookup, and only Tab-focusable widgets named Edt*
    // or Lookup* are kept, so labels and containers are skipped. The chain is circular, so the
    // walk stops at 17 names or after 400 steps, whichever comes first.
    for (int guard = 0; order.size() < 17 && guard < 400; ++guard, w = w->nextInFocusChain()) {
        const QString name = w->objectName();
        if ((w->focusPolicy() & Qt::TabFocus) &&
            (name.startsWith(QLatin1String("Edt")) || name.startsWith(QLatin1String("Lookup"))))
            order << name;
    }
    EXPECT_EQ(
        order,
        (QStringList{"LookupReferencePatient", "LookupReferencePatientOther", "EdtImageAFBSearch",
                     "EdtImageAFB", "EdtImageCulture", "EdtImageCase", "EdtImageXRay",
                     "EdtImageTbType", "EdtImageTbTypeExtra", "LookupReferenceRegime",
                     "EdtDateTreatmentFrom", "EdtDateTreatmentTo", "EdtImageSAT", "EdtImageDOT",
                     "EdtImageIntermittent", "EdtImageOutcome", "EdtVar1"}));
}

TEST_F(TbPageTest, EveryTextHasEnglishAndFrenchAndFollowsTheLanguage)
{
    auto page = openPage();
    // The missing keys are joined into the failure message so that a failure names them.
    EXPECT_TRUE(page->missingTranslations().isEmpty())
        << qPrintable(page->missingTranslations().join(", "));
    // Every key the page uses must have an entry in the store with a non-empty French text.
    for (const QString& key : page->translationKeys()) {
        const auto t = TranslationStore::instance().entry(key);
        ASSERT_TRUE(t.has_value()) << qPrintable(key);
        EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
    }
    // Code 8 is selected first, at position 3; after the language switch the same position reads
    // in French, showing that the items are retranslated in place and not reordered.
    pick(page->EdtImageOutcome, 8);
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(page->LblSectionTreatment->text(), "Traitement");
    EXPECT_EQ(page->EdtImageOutcome->itemText(3), "Traitement arrêté pour toxicité");
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(page->EdtImageOutcome->itemText(3), "Treatment stopped for toxicity");
}

TEST_F(TbPageTest, FreeVariableCaptionsComeFromTheSettingsFileWhichGainsItsTenKeys)
{
    {
        // The block limits the writer's life, so the saved file is what the page reads when it
        // opens.
        IniFile ini(SettingsFile());
        ini.setValue("FollowUpTb", "Description Free Variable 03", "GeneXpert");
        ASSERT_TRUE(ini.save());
    }
    auto page = openPage();
    // The page makes ten caption labels. A caption with no key in the file shows its number, so
    // index 0 shows "1" and index 9 shows "10", while key 03 lands on index 2.
    ASSERT_EQ(page->LblFreeVars.size(), 10);
    EXPECT_EQ(page->LblFreeVars[0]->objectName(), "LblFreeVarFollowUp01");
    EXPECT_EQ(page->LblFreeVars[9]->objectName(), "LblFreeVarFollowUp10");
    EXPECT_EQ(page->LblFreeVars[0]->text(), "1");
    EXPECT_EQ(page->LblFreeVars[2]->text(), "GeneXpert");
    EXPECT_EQ(page->LblFreeVars[9]->text(), "10");
    EXPECT_EQ(page->EdtVars[9]->DataField(), "FdsVar10");

    // The file is loaded again to see the keys the page wrote while opening.
    IniFile ini(SettingsFile());
    ini.load();
    QStringList expected;
    // arg(i, 2, 10, '0') pads to two digits: 3 gives "03" and 10 gives "10".
    for (int i = 1; i <= 10; ++i)
        expected << QStringLiteral("Description Free Variable %1").arg(i, 2, 10, QLatin1Char('0'));
    // The key already there keeps its place; the others are added after it.
    QStringList keys = ini.keys("FollowUpTb");
    // Sorting makes the check independent of where each key sits in the section.
    keys.sort();
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(ini.value("FollowUpTb", "Description Free Variable 10"), "10");
    EXPECT_EQ(ini.value("FollowUpTb", "Description Free Variable 03"), "GeneXpert");
}

TEST_F(TbPageTest, RecordATbEpisodeForAPatient)
{
    auto page = openPage();
    // The key of the regimen whose code is 1 in group KREG; a value above zero shows that this
    // reference row exists.
    const qint64 regimen = codeKey("KREG", 1);
    ASSERT_GT(regimen, 0);

    run(page.get(), page->ActDataSetInsert);
    ASSERT_EQ(data.QrFollowUpTb->State(), DatasetState::Insert);
    EXPECT_EQ(page->PageTitle(), "Tuberculosis form");

    // Saving without the patient is refused, and the record stays open.
    dialogs.queueAnswer(MsgButton::Yes);
    run(page.get(), page->ActDataSetPost);
    EXPECT_EQ(data.QrFollowUpTb->State(), DatasetState::Insert);
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbFollowUpTb").toInt(), 0);
    dialogs.clear();

    // The patient is found by the other identification; both lookups follow.
    pick(page->LookupReferencePatientOther, mother);
    EXPECT_EQ(page->LookupReferencePatient->currentText(), "KB-0412");
    pick(page->EdtImageAFBSearch, 1);
    pick(page->EdtImageAFB, 1);
    pick(page->EdtImageCulture, 3);
    pick(page->EdtImageCase, 2);
    pick(page->EdtImageXRay, 1);
    pick(page->EdtImageTbType, 3);
    pick(page->EdtImageTbTypeExtra, 6);
    pick(page->LookupReferenceRegime, regimen);
    // The text is read day first, so "02/03/2026" is stored as 2 March 2026, which is checked
    // below.
    typeDate(page->EdtDateTreatmentFrom, "02/03/2026");
    pick(page->EdtImageSAT, 0);
    pick(page->EdtImageDOT, 1);
    pick(page->EdtImageIntermittent, 0);
    pick(page->EdtImageOutcome, 8);
    // Return ends the typing in the first free-variable editor before focus moves to the notes
    // memo.
    QTest::keyClicks(page->EdtVars[0], "GX+");
    QTest::keyClick(page->EdtVars[0], Qt::Key_Return);
    page->EdtMemoComment->setFocus();
    QTest::keyClicks(page->EdtMemoComment, "Hepatitis at week 6");

    dialogs.queueAnswer(MsgButton::Yes); // "Do you wish to save the current new ... record ?"
    run(page.get(), page->ActDataSetPost);
    EXPECT_EQ(data.QrFollowUpTb->State(), DatasetState::Browse)
        << qPrintable(messageTexts().join("\n"));
    // The only message is the save confirmation; any error would add a second one.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Confirmation);

    // Columns 0 to 2 are the patient, the regimen and the start date, 3 to 13 the coded answers,
    // 14 the first free variable and 15 the notes.
    EngineStatement st = engine().prepare(
        "SELECT FdxReferencePatient, FdxReferenceRegime, FddTreatmentFrom, FdnAFBSearch, FdnAFB, "
        "FdnCulture, FdnCase, FdnXRay, FdnTbType, FdnTbTypeExtra, FdbSAT, FdbDOT, "
        "FdnIntermittent, FdnOutcome, FdsVar1, FdsComment FROM TbFollowUpTb");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toLongLong(), mother);
    EXPECT_EQ(st.value(1).toLongLong(), regimen);
    // The date is read through the dataset field, not from the raw statement value.
    EXPECT_EQ(data.QrFollowUpTb->FieldByName("FddTreatmentFrom")->AsDateTime().date(),
              QDate(2026, 3, 2));
    QList<int> codes;
    // Columns 3 to 13 give eleven codes in SELECT order: AFB search 1, AFB 1, culture 3, case 2,
    // X-ray 1, TB type 3, site 6, SAT 0, DOT 1, intermittent 0, outcome 8.
    for (int c = 3; c <= 13; ++c)
        codes << st.value(c).toInt();
    EXPECT_EQ(codes, (QList<int>{1, 1, 3, 2, 1, 3, 6, 0, 1, 0, 8}));
    EXPECT_EQ(st.value(14).toString(), "GX+");
    EXPECT_EQ(st.value(15).toString(), "Hepatitis at week 6");
    // Exactly one episode row was written.
    EXPECT_FALSE(st.next());

    // The form shows the saved episode as the list does.
    EXPECT_EQ(page->EdtImageOutcome->currentText(), "Treatment stopped for toxicity");
    EXPECT_EQ(page->LookupReferencePatientOther->currentText(), "MAT-2291");
}

TEST_F(TbPageTest, DeletionsFollowTheRelations)
{
    // A regimen added by the site (deletable, unlike the built-in ones).
    engine().execute("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup, "
                     "FdbEditable, FdbDeletable, FdbDefault) VALUES ('KREG', 900, '6RHZE', "
                     "'6 months RHZE', True, True, False)");
    const qint64 regimen = codeKey("KREG", 900);
    engine().execute("INSERT INTO TbFollowUpTb (FdxReferencePatient, FdxReferenceRegime, "
                     "FddTreatmentFrom) VALUES (:p, :r, :d)",
                     {{"p", mother}, {"r", regimen}, {"d", QDate(2026, 3, 2)}});
    auto page = openPage();
    // The episode inserted through the engine is visible to the page's dataset once it is open.
    ASSERT_EQ(data.QrFollowUpTb->RecordCount(), 1);
    // Both lookup datasets are opened so that Locate and Delete can act on them.
    data.QrPatient->Open();
    data.QrRegime->Open();

    // A patient with a TB episode cannot be deleted, nor the regimen the episode uses.
    ASSERT_TRUE(data.QrPatient->Locate("FdsId", {QVariant("KB-0412")}));
    dialogs.queueAnswer(MsgButton::Yes);
    // Delete runs inside guarded; the refusal shows up as a message, and the count below stays 1.
    guarded([&] { data.QrPatient->Delete(); });
    ASSERT_TRUE(data.QrRegime->Locate("FdxReference", {regimen}));
    dialogs.queueAnswer(MsgButton::Yes);
    guarded([&] { data.QrRegime->Delete(); });
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM TbPatient WHERE FdxReference = :k", {{"k", mother}}).toInt(),
        1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbReference WHERE FdxReference = :k", {{"k", regimen}})
                  .toInt(),
              1);
    // Messages are kept when they begin with the integrity error; escaping stops the final '.'
    // from matching any character. One refusal is expected for the patient and one for the
    // regimen.
    const QStringList refusals = messageTexts().filter(
        QRegularExpression("^" + QRegularExpression::escape(SDeleteErrorIntegrity)));
    EXPECT_EQ(refusals.size(), 2) << qPrintable(messageTexts().join("\n"));
    EXPECT_EQ(SDeleteErrorIntegrity,
              "Impossible to delete this record because the database contains related records.");

    // The episode itself may go, after the confirmation; then the patient may too.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    // The delete action asks for confirmation, answered Yes, and that question is the only
    // message.
    run(page.get(), page->ActDataSetDelete);
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM TbFollowUpTb").toInt(), 0);
    // ActionsUpdate refreshes the actions' enabled state; with no episode left, delete is
    // disabled.
    page->ActionsUpdate();
    EXPECT_FALSE(page->ActDataSetDelete->isEnabled()) << "nothing left to delete";

    dialogs.clear();
    ASSERT_TRUE(data.QrPatient->Locate("FdsId", {QVariant("KB-0412")}));
    dialogs.queueAnswer(MsgButton::Yes);
    // With the episode gone, nothing refers to the patient any more, so the same delete now
    // removes the row.
    guarded([&] { data.QrPatient->Delete(); });
    EXPECT_EQ(
        scalar("SELECT COUNT(*) FROM TbPatient WHERE FdxReference = :k", {{"k", mother}}).toInt(),
        0)
        << qPrintable(messageTexts().join("\n"));
}
