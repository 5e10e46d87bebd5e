// The patient page, through its widgets: registering a patient (a rule refusal and its
// correction, the identification typed again), background diagnoses and treatments in
// the detail lists of a new then saved patient, the follow-up tab following the
// patient, the free-variable captions of settings.ini, and the form's texts.
#include "clinical_ui/patientpage.h"

#include "app/inifile.h"
#include "clinical/recordrules.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "clinical_ui/followuppage.h"
#include "language/translationstore.h"
#include "patientpages_fixture.h"
#include "ui/datagrid.h"
#include "ui/pageregistry.h"

#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace tenrod;
using namespace tenrod::test;

namespace {

// Builds on ClinicalPageTest: a new database file, queued message answers in dialogs and queued
// identification answers in nid.
class PatientPageTest : public ClinicalPageTest
{
protected:
    void open()
    {
        // Each open makes a new page bound to the data module's patient dataset; ActionsUpdate
        // then sets which actions are enabled for its state.
        page.reset(Form::create<PatientPage>());
        page->resize(1050, 700);
        page->SetPageDataset(data.QrPatient);
        page->ActionsUpdate();
    }
    void update()
    {
        // Enabled states are recomputed on the page and in every detail frame, because the tests
        // check isEnabled and click links after each change of state.
        page->ActionsUpdate();
        for (DetailFrame* f : page->findChildren<DetailFrame*>())
            f->ActionsUpdate();
    }
    // Save: the insert or edit confirmation answered Yes.
    void save()
    {
        // Refreshes actions first so Save reflects the current state. The queued Yes answers the
        // insert or edit question that Save asks.
        update();
        dialogs.queueAnswer(MsgButton::Yes);
        page->ActDataSetPost->trigger();
    }

    std::unique_ptr<PatientPage> page;
};

} // namespace

TEST_F(PatientPageTest, RegisteringAPatientThroughTheForm)
{
    insert(S("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) VALUES "
             "('KORG', 7, 'HILLS', 'Northern hills (fictional)')"));
    open();
    RegisterClinicalPageClasses();
    EXPECT_NE(FindPageClass(S("PatientPage")), nullptr);

    page->ActDataSetInsert->trigger();
    // Insert puts the patient dataset in Insert state, which the detail frames react to.
    ASSERT_EQ(data.QrPatient->State(), DatasetState::Insert);
    update();
    // The detail lists wait for the patient to be saved.
    EXPECT_TRUE(page->FrameDatabaseLinkBackgroundClinical->NoticeShown());
    EXPECT_TRUE(page->FrameDatabaseLinkBackgroundTreatment->NoticeShown());

    type(page->IdentificationForm.EdtId, S("DEMO-0100"));
    type(page->IdentificationForm.EdtIdOther, S("OTHER-7"));
    choose(page->OptGender, S("Female"));
    type(page->EdtBirth, S("12/03/1985"));
    // Picks the origin row whose first column reads "7".
    pick(page->CbxOrigin, S("7"));
    choose(page->OptHIV, S("HIV +"));
    typeMemo(page->MemComment, S("Referred by the district nurse."));
    // EdtVar[2] is the third free variable, stored in FdsVar3.
    type(page->EdtVar[2], S("V3"));

    // HIV positive without the date of the test: refused, the record stays new.
    save();
    // The joined messages are printed on failure to show what was said instead.
    EXPECT_TRUE(messageTexts().join('\n').contains(SValidate31.trimmed()))
        << messageTexts().join('\n').toStdString();
    EXPECT_EQ(data.QrPatient->State(), DatasetState::Insert);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbPatient")), 0);
    // The identification question is asked only after the record rules pass.
    EXPECT_TRUE(nid.modes.isEmpty()) << "nothing is confirmed before the rules pass";

    // Corrected; the identification typed wrongly first, then as registered.
    type(page->EdtHIV, S("02/05/2010"));
    choose(page->OptHIVTest, S("SERO"));
    // "DEMO-0010" differs from the "DEMO-0100" in the form, so the save is refused with
    // kNidDifferent. Clearing dialogs first means only this attempt's messages are checked.
    nid.typed = {S("DEMO-0010")};
    dialogs.clear();
    save();
    EXPECT_TRUE(messageTexts().contains(S(clinical::kNidDifferent)))
        << messageTexts().join('\n').toStdString();
    EXPECT_EQ(data.QrPatient->State(), DatasetState::Insert);
    nid.typed = {S("DEMO-0100")};
    save();
    ASSERT_EQ(data.QrPatient->State(), DatasetState::Browse)
        << messageTexts().join('\n').toStdString();
    // One Patient-mode question per save that reached the confirmation: the refused one and the
    // accepted one.
    EXPECT_EQ(nid.modes, (QList<NidMode>{NidMode::Patient, NidMode::Patient}));

    const qint64 key = data.QrPatient->FieldByName(S("FdxReference"))->AsInteger();
    EXPECT_EQ(column("TbPatient", key, "FdsId").toString(), "DEMO-0100");
    EXPECT_EQ(column("TbPatient", key, "FdsIdOther").toString(), "OTHER-7");
    // The stored values follow the choice tables tested below: Female → 1, HIV + → 1, SERO → 0.
    EXPECT_EQ(column("TbPatient", key, "FdnGender").toInt(), 1);
    EXPECT_EQ(column("TbPatient", key, "FdnHIV").toInt(), 1);
    EXPECT_EQ(column("TbPatient", key, "FdnHIVTest").toInt(), 0);
    EXPECT_EQ(column("TbPatient", key, "FdxReferenceOrigin").toLongLong(), code("KORG", 7));
    EXPECT_EQ(column("TbPatient", key, "FdsVar3").toString(), "V3");
    EXPECT_EQ(column("TbPatient", key, "FdsComment").toString(), "Referred by the district nurse.");
    // "12/03/1985" is read day first: 12 March 1985.
    EXPECT_EQ(data.QrPatient->FieldByName(S("FddBirth"))->AsDateTime().date(), QDate(1985, 3, 12));

    // Saved: the detail lists take rows through their "New" links.
    update();
    EXPECT_FALSE(page->FrameDatabaseLinkBackgroundClinical->NoticeShown());
    ASSERT_TRUE(page->LnkBackgroundClinicalNew->isEnabled());
    // Delete needs a selected row, and the saved patient has none yet.
    EXPECT_FALSE(page->LnkBackgroundClinicalDelete->isEnabled()) << "nothing to delete yet";
    page->LnkBackgroundClinicalNew->click();
    ASSERT_EQ(data.QrPatientDiagnosis->State(), DatasetState::Insert);
    // KDIA 12 is not inserted by this test, so it comes with the created database. setCell fails
    // if the column is missing or the model refuses the value.
    ASSERT_TRUE(setCell(page->FrameDatabaseLinkBackgroundClinical, "FdsReferenceDiagnosis",
                        code("KDIA", 12)));
    // The page's Save posts the detail row that is being inserted.
    save();
    ASSERT_EQ(data.QrPatientDiagnosis->State(), DatasetState::Browse)
        << messageTexts().join('\n').toStdString();

    update();
    page->LnkBackgroundTreatmentNew->click();
    ASSERT_EQ(data.QrPatientDrug->State(), DatasetState::Insert);
    ASSERT_TRUE(
        setCell(page->FrameDatabaseLinkBackgroundTreatment, "FdsReferenceDrug", code("KDRG", 30)));
    save();
    ASSERT_EQ(data.QrPatientDrug->State(), DatasetState::Browse)
        << messageTexts().join('\n').toStdString();

    // Named parameters bind the patient key and diagnosis key; exactly one linking row must exist.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbPatientDiagnosis WHERE FdxReferencePatient = :p AND "
                      "FdxReferenceDiagnosis = :d"),
                    {{S("p"), key}, {S("d"), code("KDIA", 12)}}),
              1);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbPatientDrug WHERE FdxReferencePatient = :p AND "
                      "FdxReferenceDrug = :d"),
                    {{S("p"), key}, {S("d"), code("KDRG", 30)}}),
              1);
    update();
    EXPECT_TRUE(page->LnkBackgroundClinicalDelete->isEnabled());
    EXPECT_EQ(page->FrameDatabaseLinkBackgroundClinical->DbTree->model()->rowCount(), 1);
}

TEST_F(PatientPageTest, DetailsOfANewPatientSaveThePatientFirst)
{
    open();
    page->ActDataSetInsert->trigger();
    type(page->IdentificationForm.EdtId, S("DEMO-0200"));
    update();
    // The notice is shown while the patient is unsaved, yet New stays enabled.
    ASSERT_TRUE(page->FrameDatabaseLinkBackgroundTreatment->NoticeShown());
    // "New" on a new patient: the drug line saves the patient first, confirmed.
    ASSERT_TRUE(page->LnkBackgroundTreatmentNew->isEnabled());
    page->LnkBackgroundTreatmentNew->click();
    ASSERT_TRUE(
        setCell(page->FrameDatabaseLinkBackgroundTreatment, "FdsReferenceDrug", code("KDRG", 90)));
    // The queued text matches the form's identification, so the confirmation lets one Save write
    // the patient and then its drug row.
    nid.typed = {S("DEMO-0200")};
    save();
    ASSERT_EQ(data.QrPatient->State(), DatasetState::Browse)
        << messageTexts().join('\n').toStdString();
    ASSERT_EQ(data.QrPatientDrug->State(), DatasetState::Browse)
        << messageTexts().join('\n').toStdString();
    const qint64 key = data.QrPatient->FieldByName(S("FdxReference"))->AsInteger();
    // The drug row carries the key the new patient received.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbPatientDrug WHERE FdxReferencePatient = :p"),
                    {{S("p"), key}}),
              1);
    update();
    EXPECT_FALSE(page->FrameDatabaseLinkBackgroundTreatment->NoticeShown());
}

TEST_F(PatientPageTest, TheFollowUpTabFollowsThePatient)
{
    // insert returns lastInsertId, so each patient's key is kept for linking.
    const qint64 first =
        insert(S("INSERT INTO TbPatient (FdsId, FdsIdOther) VALUES ('DEMO-A', 'X1')"));
    const qint64 second = insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-B')"));
    // Visits are made for each patient: two for the first and one for the second.
    for (auto [patient, day] : {std::pair{first, 45000}, {first, 45030}, {second, 45010}})
        insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                 "VALUES (:p, 0, :d)"),
               {{S("p"), patient}, {S("d"), day + 0.25}});
    // Only the second patient has a pregnancy, so the counts below change when moving between
    // patients.
    insert(S("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) VALUES (:p, 45020)"),
           {{S("p"), second}});
    open();

    QStringList tabs;
    for (int i = 0; i < page->PageControl->tabBar()->count(); ++i)
        tabs << page->PageControl->tabBar()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"Form", "Database", "Follow-up", "Follow-up MTC", "Summary"}));

    QueryDataset* visits = page->FrameDatabaseLinkFollowup->Dataset();
    QueryDataset* pregnancies = page->FrameDatabaseLinkPregnancy->Dataset();
    // The frames show the data module's own datasets, not copies.
    ASSERT_EQ(visits, data.QrPatientFollowUp);
    ASSERT_EQ(pregnancies, data.QrPatientPregnancy);
    page->PageControl->setCurrentPage(page->TabDatadetailFollowUp);
    // The patient dataset opens on the first patient, and the follow-up tab's identification shows
    // it.
    EXPECT_EQ(page->IdentificationFollowUp.EdtId->text(), "DEMO-A");
    EXPECT_EQ(page->IdentificationFollowUp.EdtIdOther->text(), "X1");
    EXPECT_EQ(page->FrameDatabaseLinkFollowup->DbTree->model()->rowCount(), 2);
    EXPECT_EQ(page->FrameDatabaseLinkPregnancy->DbTree->model()->rowCount(), 0);

    // Refreshes the actions so Next reflects the open dataset before it is triggered.
    page->ActionsUpdate();
    page->ActDataSetNext->trigger();
    // Moving to the next patient updates all three identification frames and both detail lists.
    EXPECT_EQ(page->IdentificationFollowUp.EdtId->text(), "DEMO-B");
    EXPECT_EQ(page->IdentificationPregnancy.EdtId->text(), "DEMO-B");
    EXPECT_EQ(page->IdentificationForm.EdtId->text(), "DEMO-B");
    EXPECT_EQ(page->FrameDatabaseLinkFollowup->DbTree->model()->rowCount(), 1);
    EXPECT_EQ(page->FrameDatabaseLinkPregnancy->DbTree->model()->rowCount(), 1);
}

TEST_F(PatientPageTest, ChoicesKeepTheirOrderAndStoredValues)
{
    open();
    struct Case
    {
        OptionGroup* group;
        QStringList items;
        QStringList values;
        int columns;
    };
    // Values are the stored codes in the same order as the captions: Age unit stores 3, 2, 1 from
    // Year down, and WHO stores NS as 0 where the others use 99.
    const Case cases[] = {
        {page->OptGender, {"Male", "Female", "Not specified"}, {"0", "1", "99"}, 2},
        {page->OptAgeUnit, {"Year", "Month", "Day"}, {"3", "2", "1"}, 3},
        {page->OptHIV, {"HIV -", "HIV +", "NS"}, {"0", "1", "99"}, 3},
        {page->OptHIVTest, {"SERO", "PCR", "NS"}, {"0", "1", "99"}, 3},
        {page->OptWho, {"1", "2", "3", "4", "NS"}, {"1", "2", "3", "4", "0"}, 6},
        {page->OptHIVDead, {"Yes", "No", "Not specified"}, {"1", "0", "99"}, 3},
    };
    for (const Case& c : cases) {
        // The data field names each case in failure output.
        SCOPED_TRACE(c.group->DataField().toStdString());
        EXPECT_EQ(c.group->Items(), c.items);
        EXPECT_EQ(c.group->Values(), c.values);
        EXPECT_EQ(c.group->Columns(), c.columns);
    }
    // Labels carry their accelerators and lead to their editors.
    QLabel* id = page->IdentificationForm.LblId;
    // "&N" makes N the label's accelerator letter.
    EXPECT_EQ(id->text(), S("Cohort Identification &N\u00b0 :"));
    EXPECT_EQ(id->buddy(), page->IdentificationForm.EdtId);
    auto* hivDate = page->findChild<QLabel*>(S("LblHIVDate"));
    // Asserted first so a missing label stops the test before it is dereferenced.
    ASSERT_NE(hivDate, nullptr);
    EXPECT_EQ(hivDate->text(), "Da&te of HIV test result :");
    EXPECT_EQ(hivDate->buddy(), page->EdtHIV);
    EXPECT_EQ(page->LblOr->text(), "Or");
    EXPECT_EQ(page->LnkBackgroundClinicalNew->text(), "New");
    EXPECT_EQ(page->LnkBackgroundClinicalDelete->text(), "Delete");
}

// --- Free-variable captions ------------------------------------------------------------------

namespace {

class FreeVariableCaptions : public ClinicalPageTest
{
protected:
    QStringList patientCaptions()
    {
        // Each call builds a new page because captions are read when a page is created; that is
        // how an edit to the file shows on the next page.
        std::unique_ptr<PatientPage> p(Form::create<PatientPage>());
        QStringList out;
        for (QLabel* l : p->LblFreeVarPatient)
            out << l->text();
        return out;
    }
    QStringList followUpCaptions()
    {
        std::unique_ptr<FollowUpPage> p(Form::create<FollowUpPage>());
        QStringList out;
        for (QLabel* l : p->LblFreeVarFollowUp)
            out << l->text();
        return out;
    }
};

} // namespace

TEST_F(FreeVariableCaptions, MissingSectionGetsItsTenKeysAndEditedCaptionsShow)
{
    // Each section name of settings.ini is paired with the page whose captions it holds.
    const std::pair<const char*, std::function<QStringList()>> pages[] = {
        {"Patient", [this] { return patientCaptions(); }},
        {"FollowUp", [this] { return followUpCaptions(); }},
    };
    for (const auto& [section, captions] : pages) {
        SCOPED_TRACE(section);
        // The file lacks the section, so building the page must add ten keys whose captions
        // default to their numbers.
        writeSettings("[Database]\nCompact Limit=50\n");
        EXPECT_EQ(captions(), (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));

        IniFile ini(SettingsFile());
        ini.load();
        QStringList keys;
        // Numbers are zero-padded to two digits: 3 → "Description Free Variable 03", 10 →
        // "Description Free Variable 10".
        for (int i = 1; i <= 10; ++i)
            keys << S("Description Free Variable %1").arg(i, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(ini.keys(S(section)), keys);
        EXPECT_EQ(ini.value(S(section), S("Description Free Variable 10")), S("10"));
        // Existing sections survive the rewrite.
        EXPECT_EQ(ini.value(S("Database"), S("Compact Limit")), S("50")) << "others kept";

        // Edited in the file: the next page shows it, the other captions stay.
        ini.setValue(S(section), S("Description Free Variable 03"), S("Village"));
        ASSERT_TRUE(ini.save());
        const QStringList next = captions();
        // value() gives an empty string past the end, so a short list fails the comparison instead
        // of crashing.
        EXPECT_EQ(next.value(2), "Village");
        EXPECT_EQ(next.value(3), "4");
    }
}

// --- Texts -----------------------------------------------------------------------------------

TEST_F(PatientPageTest, EveryTextOfThePageHasBothLanguages)
{
    open();
    // The follow-up page is checked together with the patient page.
    std::unique_ptr<FollowUpPage> followUp(Form::create<FollowUpPage>());
    // Both are cast to Form* so the initializer list has one element type.
    for (const Form* form : {static_cast<Form*>(page.get()), static_cast<Form*>(followUp.get())}) {
        SCOPED_TRACE(form->objectName().toStdString());
        EXPECT_TRUE(form->missingTranslations().isEmpty())
            << qPrintable(form->missingTranslations().join(", "));
        for (const QString& key : form->translationKeys()) {
            const auto t = TranslationStore::instance().entry(key);
            // ASSERT stops the test before an empty optional is dereferenced.
            ASSERT_TRUE(t.has_value()) << qPrintable(key);
            EXPECT_FALSE(t->french.isEmpty()) << qPrintable(key);
        }
    }

    // In French the form speaks French, labels still lead to their editors.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    auto* birth = page->findChild<QLabel*>(S("LblBirth"));
    ASSERT_NE(birth, nullptr);
    // The French text differs from the English one but still carries an accelerator, and the buddy
    // stays the same.
    EXPECT_NE(birth->text(), "&Date of birth :");
    EXPECT_TRUE(birth->text().contains(u'&'));
    EXPECT_EQ(birth->buddy(), page->EdtBirth);
    EXPECT_NE(page->OptGender->Items().value(1), "Female");
    // Stored codes do not depend on the language; only the captions change.
    EXPECT_EQ(page->OptGender->Values(), (QStringList{"0", "1", "99"}));
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
    // Switching back to English restores the captions on the live page.
    EXPECT_EQ(page->OptGender->Items().value(1), "Female");
}

// A comment typed into a detail cell whose editor is still open is a pending change: Save
// is offered, and moving to another patient asks before anything is lost.
TEST_F(PatientPageTest, ATypedDetailCellIsNeverDroppedSilently)
{
    // A second patient gives Next somewhere to move.
    const qint64 first = insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0100')"));
    insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0200')"));
    const qint64 diagnosis =
        insert(S("INSERT INTO TbPatientDiagnosis (FdxReferencePatient, FdxReferenceDiagnosis, "
                 "FdsComment) VALUES (:p, :d, 'first')"),
               {{S("p"), first}, {S("d"), code("KDIA", 12)}});
    // answer is given to every question; stored is the comment expected in the table afterwards;
    // moved says whether the current patient changed.
    struct Case
    {
        MsgButton answer;
        const char* stored;
        bool moved;
    };
    // With Cancel nothing is written and the page stays on the first patient. With Yes, "second"
    // is saved and the page moves on.
    for (const Case& c :
         {Case{MsgButton::Cancel, "first", false}, Case{MsgButton::Yes, "second", true}}) {
        SCOPED_TRACE(int(c.answer));
        open();
        ASSERT_EQ(data.QrPatient->FieldByName(S("FdxReference"))->AsInteger(), first);
        DetailFrame* frame = page->FrameDatabaseLinkBackgroundClinical;
        QTreeView* view = frame->DbTree->view();
        // Row 0 is the only diagnosis of the first patient.
        const QModelIndex cell = frame->DbTree->model()->index(0, gridColumn(frame, "FdsComment"));
        view->setCurrentIndex(cell);
        view->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(cell));
        // If indexWidget gives no line edit, any line edit child of the view is used as the open
        // editor.
        if (!editor)
            editor = view->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        // Selecting everything makes the typed text replace "first".
        editor->selectAll();
        QTest::keyClicks(editor, S("second"));
        update();
        EXPECT_TRUE(page->ActDataSetPost->isEnabled()) << "an open cell is a pending change";

        dialogs.clear();
        dialogs.queueAnswer(c.answer);
        // The same answer is queued twice so that any second question is answered too; only that
        // some question was asked is checked.
        dialogs.queueAnswer(c.answer);
        page->ActDataSetNext->trigger();
        EXPECT_FALSE(dialogs.messages.isEmpty()) << "the user was asked";
        EXPECT_EQ(column("TbPatientDiagnosis", diagnosis, "FdsComment").toString(), c.stored);
        EXPECT_EQ(data.QrPatient->FieldByName(S("FdxReference"))->AsInteger() != first, c.moved);
        if (!c.moved) {
            EXPECT_TRUE(page->ActDataSetPost->isEnabled()) << "the change is still there";
            // The pending edit is dropped and the page destroyed, and the patient dataset is
            // closed, so the next case opens from scratch.
            data.QrPatientDiagnosis->Cancel();
        }
        page.reset();
        data.QrPatient->Close();
    }
}

// A background diagnosis filled from the keyboard alone: Insert makes the row, letters
// pick the diagnosis by its beginning, Tab goes on to the date and the comment, and
// Enter writes the last cell; Save keeps all three.
TEST_F(PatientPageTest, ADiagnosisRowFilledFromTheKeyboard)
{
    const qint64 patient = insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0100')"));
    // Reads the diagnosis text so the test can type its first letters.
    EngineStatement st = db->prepare(
        S("SELECT FdsLookup FROM TbReference WHERE FdsGroup = 'KDIA' AND FdnValue = 12"));
    ASSERT_TRUE(st.next());
    const QString diagnosis = st.value(0).toString();
    open();
    page->show();
    page->activateWindow();
    // pressKey and typeKeys send to the focus widget, which needs the page to be the active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    DetailFrame* frame = page->FrameDatabaseLinkBackgroundClinical;
    QTreeView* view = frame->DbTree->view();
    view->setFocus();
    // Insert on the grid makes a new diagnosis row and places the current cell on the diagnosis
    // column.
    pressKey(Qt::Key_Insert);
    ASSERT_EQ(data.QrPatientDiagnosis->State(), DatasetState::Insert);
    EXPECT_EQ(view->currentIndex().column(), gridColumn(frame, "FdsReferenceDiagnosis"))
        << "the new row's first shown cell takes what is typed";
    // Four letters pick the diagnosis by its beginning; Tab then moves to the date.
    typeKeys(diagnosis.left(4));
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(view->currentIndex().column(), gridColumn(frame, "FddDate"));
    // An impossible date keeps its cell and its text, and says why beside it.
    typeKeys(S("31021985"));
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(view->currentIndex().column(), gridColumn(frame, "FddDate"));
    auto* dateEditor = qobject_cast<QLineEdit*>(view->indexWidget(view->currentIndex()));
    ASSERT_NE(dateEditor, nullptr);
    EXPECT_EQ(dateEditor->text(), "31021985");
    EXPECT_TRUE(dateEditor->toolTip().contains(S("31021985")));
    dateEditor->selectAll();
    typeKeys(S("15031985"));
    pressKey(Qt::Key_Tab);
    EXPECT_EQ(view->currentIndex().column(), gridColumn(frame, "FdsComment"));
    typeKeys(S("second"));
    // Enter on the last cell: the row is saved (its question answered Yes) and a new
    // one follows, which nobody fills in.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    pressKey(Qt::Key_Return);
    // Lets queued work from Enter finish before the state is checked.
    QApplication::processEvents();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(data.QrPatientDiagnosis->State(), DatasetState::Insert) << "a new row follows";
    EXPECT_EQ(view->currentIndex().column(), gridColumn(frame, "FdsReferenceDiagnosis"));
    // The row that follows is never filled in, so only the saved row is in the table.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbPatientDiagnosis")), 1);
    EngineStatement row = db->prepare(
        S("SELECT r.FdsLookup, d.FddDate, d.FdsComment FROM TbPatientDiagnosis AS d INNER JOIN "
          "TbReference AS r ON r.FdxReference = d.FdxReferenceDiagnosis "
          "WHERE d.FdxReferencePatient = :p"));
    row.bind(S("p"), patient);
    ASSERT_TRUE(row.next());
    // Compared case-insensitively, by its beginning, as the typed letters chose it.
    EXPECT_TRUE(row.value(0).toString().startsWith(diagnosis.left(4), Qt::CaseInsensitive))
        << row.value(0).toString().toStdString();
    EXPECT_EQ(row.value(1).toDateTime().date(), QDate(1985, 3, 15))
        << row.value(1).toString().toStdString();
    EXPECT_EQ(row.value(2).toString(), "second");
    // Hidden before the fixture tears down.
    page->hide();
}
