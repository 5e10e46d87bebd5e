// The follow-up page, through its widgets: a consultation and a hospitalisation with
// results on both test sheets, diagnoses and drugs, then "Copy last treatments" on the
// next visit; the copy's enabling, the drug pick lists and the choices' order.
#include "clinical_ui/followuppage.h"

#include "clinical_ui/clinicalmainwindow.h"
#include "patientpages_fixture.h"
#include "schema/schemadomains.h"
#include "ui/codecombobox.h"
#include "ui/datagrid.h"
#include "ui/datagridmodel.h"
#include "ui/gridprint.h"
#include "ui/pageregistry.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPageSize>
#include <QPdfWriter>
#include <QProcess>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class FollowUpPageTest : public ClinicalPageTest
{
protected:
    FollowUpPageTest()
    {
        // The patient that every visit in these tests belongs to; its second identification X7 is
        // what the export test expects beside DEMO-0100.
        patient = insert(S("INSERT INTO TbPatient (FdsId, FdsIdOther) VALUES ('DEMO-0100', 'X7')"));
        // A second patient that never gets a visit here, so the patient box holds more than one
        // entry and `pick` has to choose DEMO-0100 among them.
        insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0200')"));
    }
    void open()
    {
        // Each call makes a fresh page, and the fixture's `page` owns it; calling `open` again
        // drops the earlier one.
        page.reset(Form::create<FollowUpPage>());
        page->resize(1050, 700);
        // The page is bound to the follow-up query before `update`, so the first action states
        // reflect the rows already in the database.
        page->SetPageDataset(data.QrFollowUp);
        update();
    }
    void update()
    {
        // Action states are not refreshed on their own here. Each detail frame (diagnoses, drugs)
        // keeps its own actions, so those are refreshed too before any check on `isEnabled`.
        page->ActionsUpdate();
        for (DetailFrame* f : page->findChildren<DetailFrame*>())
            f->ActionsUpdate();
    }
    void save()
    {
        update();
        // Saving a visit or a diagnosis asks a question first, and the scripted dialog service
        // answers it with Yes from this queue.
        dialogs.queueAnswer(MsgButton::Yes);
        page->ActDataSetPost->trigger();
    }
    // A new visit of DEMO-0100 on `date`, saved with its identification confirmed.
    void newVisit(const QString& kind, const QString& date)
    {
        // Insert must leave the visit dataset in Insert state; otherwise the picks and typing
        // below would edit the visit already on display.
        page->ActDataSetInsert->trigger();
        ASSERT_EQ(data.QrFollowUp->State(), DatasetState::Insert);
        pick(page->CbxPatient, S("DEMO-0100"));
        choose(page->OptType, kind);
        type(page->EdtVisit, date);
    }
    void saveVisit()
    {
        // Saving a visit asks for the patient's identification to be confirmed, and the scripted
        // answer is the patient's number.
        nid.typed = {S("DEMO-0100")};
        save();
        // On failure the messages the page showed are printed, since they usually say why the post
        // was refused.
        ASSERT_EQ(data.QrFollowUp->State(), DatasetState::Browse)
            << messageTexts().join('\n').toStdString();
        update();
    }
    // A drug line of the current visit through the drug grid.
    void drugLine(int drugValue, int prescription)
    {
        update();
        // The drug grid's New link is enabled only while a saved visit is current; `update` must
        // run first because the frame's states are stale otherwise.
        ASSERT_TRUE(page->LnkDrugNew->isEnabled());
        page->LnkDrugNew->click();
        ASSERT_EQ(data.QrFollowUpDrug->State(), DatasetState::Insert);
        ASSERT_TRUE(
            setCell(page->FrameDatabaseLinkDrug, "FdsReferenceDrugShort", code("KDRG", drugValue)));
        ASSERT_TRUE(setCell(page->FrameDatabaseLinkDrug, "FdnPrescription", prescription));
        update();
        page->ActDataSetPost->trigger(); // drug lines are saved without a question
        ASSERT_EQ(data.QrFollowUpDrug->State(), DatasetState::Browse)
            << messageTexts().join('\n').toStdString();
    }
    // The key of the visit currently on the page, read from the dataset rather than the grid.
    qint64 visitKey() { return data.QrFollowUp->FieldByName(S("FdxReference"))->AsInteger(); }
    // "drug value:prescription" of a visit's lines, by drug value.
    QStringList lines(qint64 visit)
    {
        EngineStatement st = db->prepare(
            S("SELECT r.FdnValue, d.FdnPrescription FROM TbFollowUpDrug AS d INNER JOIN "
              "TbReference AS r ON r.FdxReference = d.FdxReferenceDrug "
              "WHERE d.FdxReferenceFollowUp = :v ORDER BY r.FdnValue"));
        st.bind(S("v"), visit);
        QStringList out;
        while (st.next())
            out << S("%1:%2").arg(st.value(0).toInt()).arg(st.value(1).toInt());
        return out;
    }

    qint64 patient = 0;
    std::unique_ptr<FollowUpPage> page;
};

} // namespace

// Walks one patient through three visits. The third visit's copy must take the drugs of the visit
// just before it, the hospitalisation, and only the ones still running there.
TEST_F(FollowUpPageTest, ConsultationHospitalisationThenCopyLastTreatments)
{
    RegisterClinicalPageClasses();
    EXPECT_NE(FindPageClass(S("FollowUpPage")), nullptr);
    // With no follow-up rows yet, the page shows no visit, so the copy has no target.
    open();
    // No visit yet: nothing to copy into.
    EXPECT_FALSE(page->ActCloneDrug->isEnabled());
    EXPECT_FALSE(page->LnkCloneDrug->isEnabled());

    // --- A consultation with lab results on both sheets ---------------------------------
    newVisit(S("Consultation"), S("10/01/2024"));
    choose(page->OptVisit, S("On Time"));
    type(page->EdtVisitNext, S("10/02/2024"));
    type(page->EdtExamen, S("09/01/2024"));
    // The page must open on the lab sheet; `LnkTests` and `LnkTestsChildren` switch between the
    // two sheets of one stacked widget.
    ASSERT_EQ(page->PageTests->currentWidget(), page->TabTests) << "lab tests show first";
    type(page->EdtLymphocyte, S("1200"));
    type(page->EdtLymphocyteCD4, S("350"));
    type(page->EdtHIVLoad, S("40000"));
    // The combo is chosen by its stored value rather than its caption. HBsAg's values are 1, 2, 3
    // and 99, so 2 shows "Negative".
    ASSERT_TRUE(page->CbxHBsAg->chooseValue(2));
    EXPECT_EQ(page->CbxHBsAg->currentText(), "Negative");
    choose(page->OptGlycosurie, S("1+"));
    type(page->EdtCreatinine, S("1.1"));
    choose(page->OptCreatinineUnit, S("mg/dl"));
    page->LnkTestsChildren->click();
    ASSERT_EQ(page->PageTests->currentWidget(), page->TabTestsChildren);
    choose(page->OptHIVChild, S("DNA PCR"));
    choose(page->OptHIVChildResult, S("Negative"));
    page->LnkTests->click();
    EXPECT_EQ(page->PageTests->currentWidget(), page->TabTests);
    // The sheets are two views of the same record: values typed on one survive a switch to the
    // other and back. "Negative" is the second item of OptHIVChildResult, hence index 1.
    EXPECT_EQ(page->EdtLymphocyteCD4->text(), "350") << "both sheets edit one record";
    EXPECT_EQ(page->OptHIVChildResult->ItemIndex(), 1);
    choose(page->OptWho, S("2"));
    type(page->EdtWeight, S("61.5"));
    type(page->EdtDiagnosis01, S("Dry cough"));
    choose(page->OptTB, S("XRay"));
    saveVisit();
    const qint64 consultation = visitKey();
    EXPECT_EQ(nid.modes, QList<NidMode>{NidMode::FollowUp});
    // Stored values come from each group's value list, not the item index. "1+" is stored as 1,
    // "mg/dl" as 1, "DNA PCR" as 1, "Negative" (child result) as 2, and "XRay" as 2.
    EXPECT_EQ(column("TbFollowUp", consultation, "FdxReferencePatient").toLongLong(), patient);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnLymphocyteCD4").toInt(), 350);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnHBsAg").toInt(), 2);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnGlycosurie").toInt(), 1);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnCreatinineUnit").toInt(), 1);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnHIVChild").toInt(), 1);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnHIVChildResult").toInt(), 2);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnWho").toInt(), 2);
    EXPECT_EQ(column("TbFollowUp", consultation, "FdnTB").toInt(), 2);
    EXPECT_DOUBLE_EQ(column("TbFollowUp", consultation, "FdrWeight").toDouble(), 61.5);

    // Its diagnosis and drugs, with an intolerance drug picked in "Drg 01".
    update();
    // Once a visit has been saved, copying into it is allowed.
    ASSERT_TRUE(page->ActCloneDrug->isEnabled());
    page->LnkDiagnosisNew->click();
    ASSERT_TRUE(
        setCell(page->FrameDatabaseLinkDiagnosis, "FdsReferenceDiagnosis", code("KDIA", 12)));
    // Unlike drug lines, a diagnosis is posted through the page's Post and asks a question, so
    // `save` is used.
    save();
    ASSERT_EQ(data.QrFollowUpDiagnosis->State(), DatasetState::Browse);
    drugLine(130, 0);
    drugLine(160, 0);
    DataGridModel* grid = page->FrameDatabaseLinkDrug->DbTree->model();
    // The "Drg 01" column's index is asked of the page because its position comes from the page's
    // grid layout.
    const int drg01 = page->DrugColumn01();
    ASSERT_GE(drg01, 0);
    // The drug code is set through the grid model on the current drug row, the way an edited cell
    // would be, and then posted with Post.
    ASSERT_TRUE(grid->setData(grid->index(data.QrFollowUpDrug->CurrentRow(), drg01), S("AZT"),
                              Qt::EditRole));
    update();
    page->ActDataSetPost->trigger();
    // Exactly one of the consultation's drug lines stored "AZT" as its first intolerance drug.
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbFollowUpDrug WHERE FdxReferenceFollowUp = :v AND "
                      "FdsIntolerance01Drug = 'AZT'"),
                    {{S("v"), consultation}}),
              1);
    EXPECT_EQ(count(S("SELECT COUNT(*) FROM TbFollowUpDiagnosis WHERE FdxReferenceFollowUp = :v"),
                    {{S("v"), consultation}}),
              1);

    // --- A hospitalisation: discharge, both sheets, drugs ------------------------------
    newVisit(S("Hospitalisation"), S("20/02/2024"));
    choose(page->OptDischarge, S("Medical agreement"));
    type(page->EdtDischarge, S("27/02/2024"));
    type(page->EdtExamen, S("21/02/2024"));
    type(page->EdtHemoglobinemia, S("9.5"));
    page->LnkTestsChildren->click();
    choose(page->OptHIVChild, S("Antibody Test"));
    choose(page->OptHIVChildResult, S("Positive"));
    saveVisit();
    const qint64 hospitalisation = visitKey();
    // "Hospitalisation" is stored as type 1. "Medical agreement" is the fifth discharge choice,
    // stored as 4, and "Antibody Test" is stored as 3.
    EXPECT_EQ(column("TbFollowUp", hospitalisation, "FdnType").toInt(), 1);
    EXPECT_EQ(column("TbFollowUp", hospitalisation, "FdnDischarge").toInt(), 4);
    EXPECT_EQ(column("TbFollowUp", hospitalisation, "FdnHIVChild").toInt(), 3);
    // The visit date was typed without a time, yet the stored date-time reads 12 o'clock.
    EXPECT_EQ(data.QrFollowUp->FieldByName(S("FddVisit"))->AsDateTime().time().hour(), 12);
    // Prescription codes follow the lines' own comments: 1 is continued, 2 is continued with
    // intolerance, and 5 is stopped.
    drugLine(130, 1); // continued
    drugLine(190, 2); // continued with intolerance
    drugLine(160, 5); // stopped

    // --- The next visit copies what was still running --------------------------------
    newVisit(S("Consultation"), S("15/03/2024"));
    saveVisit();
    const qint64 next = visitKey();
    // The new consultation is saved first, so the copy has a visit to receive the lines.
    ASSERT_TRUE(page->LnkCloneDrug->isEnabled());
    page->LnkCloneDrug->click();
    // Only the hospitalisation's lines with prescriptions 1 and 2 come across, keeping their
    // prescription. The stopped 160 line and the older consultation's lines do not, and the drug
    // grid shows both copied rows at once.
    EXPECT_EQ(lines(next), (QStringList{"130:1", "190:2"}));
    EXPECT_EQ(page->FrameDatabaseLinkDrug->DbTree->model()->rowCount(), 2);
    // A second click must not duplicate lines already copied into this visit.
    page->LnkCloneDrug->click();
    EXPECT_EQ(lines(next), (QStringList{"130:1", "190:2"})) << "nothing copied twice";
    // The copy does not change the source visits: the consultation's lines are as they were
    // entered.
    EXPECT_EQ(lines(consultation), (QStringList{"130:0", "160:0"}));
}

// The copy's state follows whether a visit is on display, saved or being inserted.
TEST_F(FollowUpPageTest, CopyIsDisabledWithoutAVisit)
{
    // A visit written straight into the table, so that `open` finds a current record without going
    // through the form.
    insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) VALUES (:p, 0, "
             "45000.25)"),
           {{S("p"), patient}});
    open();
    EXPECT_TRUE(page->ActCloneDrug->isEnabled());
    dialogs.queueAnswer(MsgButton::Yes);
    // Delete asks for confirmation first, and the queued Yes lets it remove the only visit.
    page->ActDataSetDelete->trigger();
    ASSERT_TRUE(data.QrFollowUp->IsEmpty()) << messageTexts().join('\n').toStdString();
    update();
    EXPECT_FALSE(page->ActCloneDrug->isEnabled());
    EXPECT_FALSE(page->LnkCloneDrug->isEnabled());
    // A new visit on display may receive the copy.
    page->ActDataSetInsert->trigger();
    update();
    EXPECT_TRUE(page->ActCloneDrug->isEnabled());
}

// Three things are checked here: the pick list rule on a hand-made code list, the drug grid's
// column layout, and the editor the grid opens for the two "Drg" columns.
TEST_F(FollowUpPageTest, DrugPickListsOfferSingleArvAndProphylaxisCodesInListOrder)
{
    // The rule on its own: both markers give two entries, combinations none.
    const QList<DomainValue> codes = {
        {.Lookup = S("Combination"), .LookupShort = S("FDC1:A3:D4T30-3TC-NVP"), .Value = 10},
        {.Lookup = S("Lamivudine"), .LookupShort = S("3TC:A1:3TC"), .Value = 90},
        {.Lookup = S("Both"), .LookupShort = S("AB:A1:CD:P1:EF"), .Value = 95},
        {.Lookup = S("Two drugs"), .LookupShort = S("FDC7:A2:AZT-3TC"), .Value = 70},
        {.Lookup = S("Mother"), .LookupShort = S("AZTMTC:M1:AZTMTC"), .Value = 400},
        {.Lookup = S("Cotrimoxazole"), .LookupShort = S("COTRI:P1:COTRI"), .Value = 490},
    };
    // Expected entries show the rule on short codes. An A1 code gives the text before ":A1"
    // ("3TC", "AB"), and a P1 code gives the text before ":P1" ("AB:A1:CD", "COTRI"). A2, A3 and
    // M1 codes give nothing, and all ARV entries precede prophylaxis ones, each group in list
    // order.
    EXPECT_EQ(FollowUpPage::DrugPickList(codes), (QStringList{"3TC", "AB", "AB:A1:CD", "COTRI"}));

    // The page's columns: "Drg 01" and "Drg 02" replace the intolerance drug columns.
    const qint64 visit = insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                                  "VALUES (:p, 0, 45000.25)"),
                                {{S("p"), patient}});
    // One drug line, so the grid has a row on which to open an editor below.
    insert(S("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription) "
             "VALUES (:v, :d, 0)"),
           {{S("v"), visit}, {S("d"), code("KDRG", 130)}});
    open();
    DataGrid* tree = page->FrameDatabaseLinkDrug->DbTree;
    DataGridModel* grid = tree->model();
    ASSERT_EQ(page->DrugColumn01(), 6);
    ASSERT_EQ(page->DrugColumn02(), 9);
    EXPECT_EQ(grid->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "Drg 01");
    EXPECT_EQ(grid->headerData(9, Qt::Horizontal, Qt::DisplayRole).toString(), "Drg 02");
    // The "Drg" columns are the intolerance drug fields under new captions, so their edits land in
    // FdsIntolerance01Drug and FdsIntolerance02Drug.
    EXPECT_EQ(grid->column(6)->field->FieldName(), "FdsIntolerance01Drug");
    EXPECT_EQ(grid->column(9)->field->FieldName(), "FdsIntolerance02Drug");
    QStringList shown;
    // The header is walked in visual order, mapping each position to its logical section and
    // skipping hidden ones, so the checks below see what the user sees.
    for (int v = 0; v < tree->header()->count(); ++v) {
        const int logical = tree->header()->logicalIndex(v);
        if (!tree->header()->isSectionHidden(logical))
            shown << grid->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    // The fields' own captions must not show, since the "Drg" columns already display those
    // fields.
    EXPECT_FALSE(shown.contains("Int. 1 Drug"));
    EXPECT_FALSE(shown.contains("Int. 2 Drug"));
    EXPECT_LT(shown.indexOf("Intolerance 1"), shown.indexOf("Drg 01"));
    EXPECT_LT(shown.indexOf("Drg 01"), shown.indexOf("Intolerance 2"));
    EXPECT_LT(shown.indexOf("Intolerance 2"), shown.indexOf("Drg 02"));

    // Filled from the drug code list, single ARVs then prophylaxis, in list order.
    const QStringList expected = FollowUpPage::DrugPickList(
        data.DAODomains.DomainNumerics().Find(S("Reference Drug"))->Values());
    EXPECT_EQ(expected.first(), "3TC");
    EXPECT_TRUE(expected.contains("AZT"));
    EXPECT_FALSE(expected.contains("FDC1")) << "combinations are not offered";
    EXPECT_FALSE(expected.contains("AZTMTC")) << "mother-to-child drugs are not offered";
    EXPECT_LT(expected.indexOf("AA5"), expected.indexOf("COTRI"));
    EXPECT_EQ(expected.last(), "MYC");
    EXPECT_EQ(grid->column(6)->pickList, expected);
    EXPECT_EQ(grid->column(9)->pickList, expected);

    // The cell's drop-down offers them (the lists are refilled as it opens), and a
    // new layout after a language change keeps the two columns.
    grid->column(6)->pickList.clear();
    QWidget host;
    QStyleOptionViewItem option;
    ASSERT_EQ(grid->rowCount(), 1);
    std::unique_ptr<QWidget> editor(
        tree->view()->itemDelegate()->createEditor(&host, option, grid->index(0, 6)));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    // Editable, because the stored field is free text and codes outside the list are still valid.
    EXPECT_TRUE(combo->isEditable()) << "a code outside the list may still be typed";
    EXPECT_EQ(combo->count(), expected.size());
    EXPECT_EQ(grid->column(6)->pickList, expected);
    // After a language change the grid is laid out again; the "Drg" captions stay as they are and
    // the pick lists are filled again. English is restored for the tests that follow.
    translateRoot.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(grid->headerData(page->DrugColumn01(), Qt::Horizontal, Qt::DisplayRole).toString(),
              "Drg 01");
    EXPECT_EQ(grid->column(page->DrugColumn02())->pickList, expected);
    translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
}

TEST_F(FollowUpPageTest, ChoicesKeepTheirOrderAndStoredValues)
{
    open();
    // One option group as it should be built: captions, stored values in the same order, and the
    // number of columns it is laid out in.
    struct Case
    {
        OptionGroup* group;
        QStringList items;
        QStringList values;
        int columns;
    };
    const Case cases[] = {
        {page->OptType, {"Consultation", "Hospitalisation"}, {"0", "1"}, 2},
        {page->OptVisit,
         {"On Time", "Late", "Unplanned", "Not Specified"},
         {"0", "1", "2", "99"},
         2},
        {page->OptDischarge,
         {"Transferred", "Absconded", "Died", "Terminal stage", "Medical agreement",
          "Not Specified"},
         {"0", "1", "2", "3", "4", "99"},
         2},
        {page->OptGlycosurie,
         {"0", "1+", "2+", "3+", "Not Specified"},
         {"0", "1", "2", "3", "99"},
         5},
        {page->OptProteinurie,
         {"0", "1+", "2+", "3+", "Not Specified"},
         {"0", "1", "2", "3", "99"},
         5},
        {page->OptCreatinineUnit, {"mg/dl", S("\u00b5mol/l"), "ns"}, {"1", "2", "99"}, 3},
        {page->OptHIVChild,
         {"DNA PCR", "Ultrasensitive AgP24", "Antibody Test", "RNA Viral Load", "ImmunoComb",
          "Not Specified"},
         {"1", "2", "3", "4", "5", "99"},
         3},
        {page->OptHIVChildResult,
         {"Positive", "Negative", "Invalid", "Not Done", "Not Specified"},
         {"1", "2", "3", "4", "99"},
         3},
        {page->OptWho, {"1", "2", "3", "4", "NS"}, {"1", "2", "3", "4", "0"}, 6},
        {page->OptTB,
         {"Sputum / Sample", "XRay", "Other", "Not specified"},
         {"1", "2", "3", "99"},
         4},
        {page->OptBreastFeeding,
         {"Exclusive", "Mixed", "Replacement", "Not specified"},
         {"0", "1", "2", "99"},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group->DataField().toStdString());
        EXPECT_EQ(c.group->Items(), c.items);
        EXPECT_EQ(c.group->Values(), c.values);
        EXPECT_EQ(c.group->Columns(), c.columns);
    }
    EXPECT_EQ(page->CbxHBsAg->Items(),
              (QStringList{"Positive", "Negative", "Not done", "Not specified"}));
    EXPECT_EQ(page->CbxHBsAg->Values(), (QList<int>{1, 2, 3, 99}));
    EXPECT_EQ(page->LnkCloneDrug->text(), "Copy last treatments");
    EXPECT_EQ(page->LnkTests->text(), "Lab tests");
    EXPECT_EQ(page->LnkTestsChildren->text(), "HIV tests (PMTCT follow-up)");
    auto* next = page->findChild<QLabel*>(S("LblVisitNext"));
    ASSERT_NE(next, nullptr);
    // The ampersand marks N as the label's mnemonic, and the buddy makes that key move focus to
    // the next-appointment date.
    EXPECT_EQ(next->text(), "Date of &Next Appointment :");
    EXPECT_EQ(next->buddy(), page->EdtVisitNext);
}

// The list and the form show one current visit whatever moved it, and Delete removes the
// visit highlighted in the list.
TEST_F(FollowUpPageTest, ListAndFormStayOnOneVisitThroughSaveMovesAndDelete)
{
    // Three old visits of another patient, so the list has rows on both sides of the one saved
    // below.
    const qint64 other = insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0300')"));
    QList<qint64> old;
    for (double day : {40000.0, 40100.0, 40200.0})
        old << insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                        "VALUES (:p, 0, :d)"),
                      {{S("p"), other}, {S("d"), day}});
    open();
    page->SetViewMode(DatabasePage::ViewMode::List);
    QueryDataset* ds = data.QrFollowUp;
    Field* key = ds->FieldByName(S("FdxReference"));
    QTreeView* view = page->DbTree->view();
    // Maps the list's current index to a dataset row and reads that row's key. It returns -1 when
    // nothing is highlighted, which can never equal a real key.
    auto highlighted = [&] {
        const int row = page->DbTree->model()->datasetRow(view->currentIndex());
        return row < 0 ? qint64(-1) : ds->ValueAt(row, key).toLongLong();
    };
    // Pending events are processed first, because the list may follow the dataset only after
    // queued events run.
    auto inStep = [&](const char* step) {
        QApplication::processEvents();
        EXPECT_EQ(highlighted(), visitKey()) << step;
    };
    inStep("opened");

    newVisit(S("Consultation"), S("20/07/2010"));
    saveVisit();
    const qint64 saved = visitKey();
    inStep("new visit saved");

    // A click in the list is the one move that starts from the view rather than the dataset; the
    // form must follow it.
    view->setCurrentIndex(page->DbTree->model()->index(0, 0));
    inStep("first row clicked");
    page->ActDataSetLast->trigger();
    inStep("Last");
    page->ActDataSetFirst->trigger();
    inStep("First");
    page->ActDataSetNext->trigger();
    inStep("Next");

    // After First then Next, the highlighted visit is the list's second row. The assertion makes
    // sure deleting it cannot remove the visit saved above.
    const qint64 doomed = highlighted();
    ASSERT_NE(doomed, saved);
    update();
    // The date text is read before the delete, because the confirmation question is expected to
    // name the patient and this date.
    const QString doomedDate = ds->FieldByName(S("FddVisit"))->DisplayText();
    // Old messages are cleared, so the first message afterwards is the delete question.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    page->ActDataSetDelete->trigger();
    inStep("deleted");
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.first().text.contains(S("DEMO-0300, ") + doomedDate))
        << "the question names the record: " << dialogs.messages.first().text.toStdString();
    EXPECT_EQ(
        count(S("SELECT COUNT(*) FROM TbFollowUp WHERE FdxReference = :k"), {{S("k"), doomed}}), 0);
    EXPECT_EQ(
        count(S("SELECT COUNT(*) FROM TbFollowUp WHERE FdxReference = :k"), {{S("k"), saved}}), 1);

    page->ActDataSetRefresh->trigger();
    inStep("refreshed");
    // After Refresh the list shows exactly the table's rows, so the deleted visit is gone from it
    // too.
    EXPECT_EQ(page->DbTree->model()->rowCount(), count(S("SELECT COUNT(*) FROM TbFollowUp")));
}

// A drug line from the keyboard alone: Insert, F4 shows the drug list, letters choose the
// drug and the prescription by their beginnings, Tab goes from one to the other and the
// letters typed in the second cell leave the first one's choice alone.
TEST_F(FollowUpPageTest, ADrugLineFilledFromTheKeyboard)
{
    const qint64 visit = insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                                  "VALUES (:p, 0, 45000)"),
                                {{S("p"), patient}});
    // The short code of drug value 130 is read from the table, so the keys typed below are that
    // code's own text.
    EngineStatement st = db->prepare(
        S("SELECT FdsLookupShort FROM TbReference WHERE FdsGroup = 'KDRG' AND FdnValue = 130"));
    ASSERT_TRUE(st.next());
    const QString drug = st.value(0).toString();
    open();
    page->show();
    page->activateWindow();
    // Key presses only reach widgets of the active window, so the test waits until the page is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(page.get()));
    DetailFrame* frame = page->FrameDatabaseLinkDrug;
    QTreeView* view = frame->DbTree->view();
    view->setFocus();
    pressKey(Qt::Key_Insert);
    ASSERT_EQ(data.QrFollowUpDrug->State(), DatasetState::Insert);
    // The new line is row 0, and the cell is moved to the drug code column before F4.
    view->setCurrentIndex(view->model()->index(0, gridColumn(frame, "FdsReferenceDrugShort")));
    pressKey(Qt::Key_F4);
    auto* combo = qobject_cast<QComboBox*>(view->indexWidget(view->currentIndex()));
    ASSERT_NE(combo, nullptr) << "F4 opens the cell's list";
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
    QApplication::processEvents();
    // F4 again, in the open cell: the list, not the page's filter.
    const bool filterWasOn = page->ActFilterPanel->isChecked();
    pressKey(Qt::Key_F4);
    EXPECT_TRUE(combo->view()->isVisible());
    EXPECT_EQ(page->ActFilterPanel->isChecked(), filterWasOn);
    combo->hidePopup();
    QApplication::processEvents();
    // Typing the code picks the drug, and Tab leaves the cell. The drug's name column, filled
    // along with the code, must not be empty.
    typeKeys(drug);
    pressKey(Qt::Key_Tab);
    // The drug's name, chosen with its code, is the next cell; Tab passes it.
    ASSERT_EQ(view->currentIndex().column(), gridColumn(frame, "FdsReferenceDrug"));
    EXPECT_FALSE(view->currentIndex().data().toString().isEmpty());
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(view->currentIndex().column(), gridColumn(frame, "FdnPrescription"));
    // "Con" picks the prescription by its beginning, and the stored line reads 130:1, the
    // continued code. The drug chosen in the first cell stays unchanged.
    typeKeys(S("Con"));
    pressKey(Qt::Key_Tab);
    update();
    ASSERT_TRUE(page->ActDataSetPost->isEnabled());
    page->ActDataSetPost->trigger();
    EXPECT_EQ(lines(visit), (QStringList{"130:1"})) << messageTexts().join('\n').toStdString();
    page->hide();
}

// The list's export says whom each visit is about: the patient's number and other
// identification come first, as the grid shows them, and a message names the file and
// the rows written.
TEST_F(FollowUpPageTest, TheExportOfTheListIdentifiesThePatientOfEachVisit)
{
    // Two visits of DEMO-0100, which has a second identification, and one of DEMO-0300, which has
    // none; the grid's rows are compared after sorting.
    const qint64 other = insert(S("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-0300')"));
    for (const auto& [p, day] : {std::pair{patient, 40000.0}, {other, 40100.0}, {patient, 40200.0}})
        insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                 "VALUES (:p, 0, :d)"),
               {{S("p"), p}, {S("d"), day}});
    open();
    page->SetViewMode(DatabasePage::ViewMode::List);
    const QString file = freshFolder(S("export")) + S("/visits.csv");
    dialogs.clear();
    // The queued file dialog answer gives the path and the format choice, 4, which the comment
    // identifies as semicolon-separated.
    dialogs.queueFile(file, 4); // values separated by ";"
    page->ActionsUpdate();
    page->ActExport->trigger();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << messageTexts().join('\n').toStdString();
    // One header line plus one line per visit, with empty lines dropped.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // Values may or may not be quoted, so the header is accepted both ways.
    EXPECT_TRUE(lines[0].startsWith(S("\"Patient\";\"Patient (FID)\";")) ||
                lines[0].startsWith(S("Patient;Patient (FID);")))
        << lines[0].toStdString();
    QStringList firsts;
    for (int i = 1; i < lines.size(); ++i)
        firsts << lines[i].section(u';', 0, 1).remove(u'"');
    firsts.sort();
    EXPECT_EQ(firsts, QStringList({S("DEMO-0100;X7"), S("DEMO-0100;X7"), S("DEMO-0300;")}));
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_EQ(dialogs.messages.last().kind, MsgKind::Information);
    // The closing information message states the three rows written and names the file.
    EXPECT_TRUE(dialogs.messages.last().text.contains(S(" 3 ")))
        << dialogs.messages.last().text.toStdString();
    EXPECT_TRUE(dialogs.messages.last().text.contains(file));
}

// The printed list of 1,000 visits: columns as wide as their texts, those that do not
// fit continued on following pages, captions on every page, "Page N of M" below.
TEST_F(FollowUpPageTest, ThePrintedListShowsEveryCaptionAndValueInFull)
{
    // One transaction around the thousand inserts.
    db->beginTrans();
    // Values are chosen so the widest texts are known. CD4 reaches 100 + 999 = 1099 and the viral
    // load reaches 1000000 + 999 = 1000999, which print as "1,099" and "1,000,999".
    for (int i = 0; i < 1000; ++i)
        insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FddVisitNext, "
                 "FdnWho, FdrWeight, FdnLymphocyteCD4, FdnHIVLoad, FdsDiagnosis01) "
                 "VALUES (:p, :t, :d, :n, :w, :kg, :cd4, :vl, :diag)"),
               {{S("p"), patient},
                {S("t"), i % 2},
                {S("d"), 40000.0 + i},
                {S("n"), 40030.0 + i},
                {S("w"), i % 5},
                {S("kg"), 50.25 + i % 40},
                {S("cd4"), 100 + i},
                {S("vl"), 1000000 + i},
                {S("diag"), S("Pneumocystis jiroveci")}});
    db->commitTrans();
    open();
    page->SetViewMode(DatabasePage::ViewMode::List);
    DataGrid& grid = *page->DbTree;

    const QString file = freshFolder(S("print")) + S("/visits.pdf");
    int pages = 0;
    {
        // The writer lives only inside this block, so it has gone out of scope before pdftotext
        // reads the file. `printGrid` returns the number of pages it printed.
        QPdfWriter pdf(file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageOrientation(QPageLayout::Landscape);
        pages = print::printGrid(grid, pdf, S("Follow-up"));
    }
    QProcess p;
    // The `-layout` option keeps the text in page positions, and "-" sends it to standard output.
    p.start(S("pdftotext"), {S("-layout"), file, S("-")});
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_FALSE(text.isEmpty()) << "pdftotext could not read the file";

    QHeaderView* header = grid.header();
    int shown = 0;
    for (int c = 0; c < header->count(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        ++shown;
        const QString caption = grid.model()->column(c)->caption;
        // Every visible column's caption must appear in full somewhere in the text.
        EXPECT_TRUE(text.contains(caption)) << "caption cut: " << caption.toStdString();
    }
    EXPECT_GT(shown, 20);
    // No ellipsis character may appear, since a cut value would show one.
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "a value was cut";
    for (const char* value : {"DEMO-0100", "Pneumocystis jiroveci", "1,000,999", "1,099"})
        EXPECT_TRUE(text.contains(S(value))) << value;
    // Every band of columns repeats the patient's number on each row.
    const qsizetype rows = text.count(S("DEMO-0100"));
    EXPECT_GT(rows, 1000);
    EXPECT_EQ(rows % 1000, 0);
    EXPECT_TRUE(text.contains(S("Page 1 of %1").arg(pages)));
    EXPECT_TRUE(text.contains(S("Page %1 of %1").arg(pages)));
    // The columns go on further pages: more pages than the rows alone need.
    EXPECT_GT(pages, 1000 / 40);
}

// The list's rows are one line high; the comment under each row comes on demand.
TEST_F(FollowUpPageTest, ListRowsAreOneLineHighUntilThePreviewIsShown)
{
    // A visit with a comment, which the preview line under the row would show.
    insert(S("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FdsComment) "
             "VALUES (:p, 0, 40000, 'seen with her mother')"),
           {{S("p"), patient}});
    open();
    page->SetViewMode(DatabasePage::ViewMode::List);
    page->show();
    QApplication::processEvents();
    QTreeView* view = page->DbTree->view();
    const int line = view->fontMetrics().height();
    auto rowHeight = [&] {
        return view->visualRect(page->DbTree->model()->index(0, 0)).height();
    };
    // Without the preview, a row is taller than one text line but shorter than two.
    EXPECT_GT(rowHeight(), line);
    EXPECT_LT(rowHeight(), 2 * line);
    ASSERT_FALSE(page->ActTreeShowPreviewPanel->isChecked());
    // Turning the preview panel on adds the comment line, so the row reaches at least two lines.
    page->ActTreeShowPreviewPanel->trigger();
    QApplication::processEvents();
    EXPECT_GE(rowHeight(), 2 * line);
}
