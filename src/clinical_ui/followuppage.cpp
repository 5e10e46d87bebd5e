// FollowUpPage: the visit form, its two test sheets, detail lists, the
// copy of the last treatments and the drug pick lists.
#include "clinical_ui/followuppage.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/formkit.h"
#include "ui/codecombobox.h"
#include "ui/dataeditors.h"
#include "ui/detailframe.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>

namespace tenrod {

using formkit::bound;
using formkit::FormKit;

namespace {

constexpr int kDateWidth = 120;
constexpr int kNumberWidth = 100;
constexpr int kLookupWidth = 260;
constexpr int kFrameWidth = 900;

// The unit written after a value, in grey.
QLabel* unitLabel(FormKit& kit, const char* name, const QString& text)
{
    // Every unit label goes through here, so the grey colour is set in one place; the label is
    // made by the kit, so its text follows the language like any other caption.
    QLabel* l = kit.label(name, text);
    l->setStyleSheet(QStringLiteral("color: #606060;"));
    return l;
}

// Turns the stored codes of an option group into strings, one per ';'-separated caption and in the
// same order: values({0, 1, 2, 99}) gives "0", "1", "2", "99", so the fourth caption, "Not
// Specified", stores 99.
QStringList values(std::initializer_list<int> list)
{
    QStringList out;
    for (int v : list)
        out << QString::number(v);
    return out;
}

} // namespace

// Order matters: the action comes first because the drugs section links to it, the form must exist
// before the captions are read into its free-variable labels, and the grid hooks are set before
// the datasets are given to the frames.
FollowUpPage::FollowUpPage(QWidget* parent)
    : DatabasePage(QStringLiteral("FrmVevuDatabaseFollowUp"), parent)
{
    // Created before buildForm, since buildDrugsSection makes LnkCloneDrug from this action.
    ActCloneDrug =
        createAction(QStringLiteral("ActCloneDrug"), QStringLiteral("Copy last treatments"),
                     QStringLiteral("Copy last treatments|Copy into this visit the "
                                    "treatments still running at the last visit."));
    connect(ActCloneDrug, &QAction::triggered, this,
            [this] { guarded([this] { ActCloneDrugExecute(); }); });
    // A visit must be on display: the copy goes into it.
    ActCloneDrug->OnUpdate = [](Action* a) {
        bool enabled = false;
        if (DmData && DmData->QrFollowUp->Active() && DmData->QrFollowUpDrug->Active()) {
            SqlDataset* visit = DmData->QrFollowUp;
            enabled = DmData->QrFollowUpDrug->CanInsert() &&
                      (visit->State() == DatasetState::Insert || !visit->IsEmpty());
        }
        a->setEnabled(enabled);
    };

    buildIdentification();
    // Index 0 puts the identification panel above everything else on the tab; the cast relies on
    // the tab's layout being a box layout.
    static_cast<QBoxLayout*>(TabDatamaster->layout())->insertWidget(0, PanIdentification);
    buildForm();
    ReadFreeVariableCaptions();

    // The drug grid: the two intolerance drug columns become pick lists, again after
    // every new layout of the grid (dataset bound, language changed).
    FrameDatabaseLinkDrug->DbTree->AfterRefreshLayout = [this](DataGrid*) { addDrugPickColumns(); };
    // The lists are rebuilt at every pick button press, so they show the drug codes loaded at that
    // moment.
    FrameDatabaseLinkDrug->DbTree->OnPickButton = [this](int) { FillDrugPickLists(); };
    // Setting the datasets after the hooks lets the first layout of the drug grid already add the
    // pick columns.
    if (DmData) {
        FrameDatabaseLinkDiagnosis->setDataset(DmData->QrFollowUpDiagnosis);
        FrameDatabaseLinkDrug->setDataset(DmData->QrFollowUpDrug);
    }
    // Run once all sections are in place, and again by RefreshLanguage after captions change.
    UpdateFormExtent();
    formkit::keepFormHeight(PanEditDatamaster);
}

void FollowUpPage::buildIdentification()
{
    PanIdentification = new QWidget(TabDatamaster);
    PanIdentification->setObjectName(QStringLiteral("PanIdentification"));
    // Without autoFillBackground the white Window colour of the palette would not be painted
    // behind the panel.
    PanIdentification->setAutoFillBackground(true);
    QPalette p = PanIdentification->palette();
    p.setColor(QPalette::Window, Qt::white);
    PanIdentification->setPalette(p);
    bindFormPanel(PanIdentification);
    QWidget* pan = PanIdentification;
    // The kit sends each caption key, its default text and a setter to the page's translate, so
    // kit-made labels are re-set when the language changes.
    FormKit kit(pan, [this](const QString& k, const QString& d, auto setter) {
        translate(k, d, std::move(setter));
    });
    QGridLayout* g = kit.grid();
    g->setContentsMargins(24, 10, 24, 8);
    // Every grid is kept so that RefreshLanguage can give their label columns one width.
    m_grids.append(g);
    const auto right = Qt::AlignRight | Qt::AlignVCenter;

    kit.section("LblSectionPatient", QStringLiteral("Patient Identification"));
    // Both lookups are bound to the page's data source and get one fixed width so their labels sit
    // at a steady place.
    CbxPatient = bound(new LookupComboBox(pan), DataSource, "FdsReferencePatient");
    CbxPatient->setFixedWidth(170);
    CbxPatientOther = bound(new LookupComboBox(pan), DataSource, "FdsReferencePatientOther");
    CbxPatientOther->setFixedWidth(170);
    // The row label is the buddy of the cohort lookup, so its "&P" mnemonic moves the focus there.
    kit.rowLabel("LblPatient", QStringLiteral("&Patient :"), CbxPatient);
    // Lookups and their labels share one box layout in the grid row, so each label follows its
    // lookup at once instead of starting a grid column.
    QBoxLayout* who = kit.line(1, 3);
    who->addWidget(CbxPatient);
    who->addWidget(kit.label("LblPatientId", QStringLiteral(": Id. Cohort"), CbxPatient));
    who->addSpacing(16);
    who->addWidget(CbxPatientOther);
    who->addWidget(kit.label("LblPatientOther", QStringLiteral(": Id. Other"), CbxPatientOther));
    who->addStretch(1);
    kit.nextRow();
    CbxProgram = bound(new LookupComboBox(pan), DataSource, "FdsReferenceProgram");
    CbxProgram->setFixedWidth(kLookupWidth);
    kit.rowLabel("LblProgram", QStringLiteral("Programme :"), CbxProgram);
    g->addWidget(CbxProgram, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();

    // The first lines of "Admission and Follow-up" stay in view with the patient.
    kit.section("LblSectionAdmission", QStringLiteral("Admission and Follow-up"));
    // Stored values 0 and 1 match "Consultation" and "Hospitalisation" in that order.
    OptType =
        kit.options("OptType", QStringLiteral("Consultation;Hospitalisation"), values({0, 1}), 2);
    bound(OptType, DataSource, "FdnType");
    kit.rowLabel("LblType", QStringLiteral("T&ype :"), OptType);
    g->addWidget(OptType, kit.row(), 1, Qt::AlignLeft);
    CbxLocation = bound(new LookupComboBox(pan), DataSource, "FdsReferenceLocation");
    CbxLocation->setFixedWidth(kLookupWidth);
    // In this grid the right-hand pair uses column 2 for its label and column 3 for its editor.
    g->addWidget(kit.label("LblLocation", QStringLiteral("Location :"), CbxLocation), kit.row(), 2,
                 right);
    g->addWidget(CbxLocation, kit.row(), 3, Qt::AlignLeft);
    kit.nextRow();
    EdtVisit = bound(new DateEdit(pan), DataSource, "FddVisit");
    EdtVisit->setFixedWidth(kDateWidth);
    kit.rowLabel("LblVisit", QStringLiteral("Date of Visit or Start of Hospitalisation:"),
                 EdtVisit);
    g->addWidget(EdtVisit, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
}

void FollowUpPage::buildForm()
{
    // A second kit over the scrolling panel; its rows start again at the top of that panel's own
    // grid.
    FormKit kit(PanEditDatamaster, [this](const QString& k, const QString& d, auto setter) {
        translate(k, d, std::move(setter));
    });
    QGridLayout* g = kit.grid();
    // A small top margin, since this grid continues the section begun in the identification panel.
    g->setContentsMargins(24, 4, 24, 24);
    m_grids.append(g);
    // The calls run top to bottom, and each section takes its rows from the kit's running row
    // counter, so reordering them reorders the form.
    buildVisitSection(kit);
    buildDischargeSection(kit);
    buildTestsSection(kit);
    buildConditionsSection(kit);
    buildMotherToChildSection(kit);
    buildDrugsSection(kit);
    buildUserDataSection(kit);

    // Tab order: the links of a detail list come before its grid.
    QWidget::setTabOrder(LnkDiagnosisDelete, FrameDatabaseLinkDiagnosis->DbTree);
    QWidget::setTabOrder(LnkCloneDrug, FrameDatabaseLinkDrug->DbTree);
}

CalcEdit* FollowUpPage::numberEdit(QWidget* parent, const char* field)
{
    // Every number editor is bound to `field` and gets the same fixed width, so values line up
    // across sections.
    auto* e = bound(new CalcEdit(parent), DataSource, field);
    e->setFixedWidth(kNumberWidth);
    return e;
}

// Admission and follow-up (continued).
void FollowUpPage::buildVisitSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    // Codes are not consecutive: "Not Specified" stores 99, as in most other groups here.
    OptVisit = kit.options("OptVisit", QStringLiteral("On Time;Late;Unplanned;Not Specified"),
                           values({0, 1, 2, 99}), 2);
    bound(OptVisit, DataSource, "FdnVisit");
    kit.rowLabel("LblVisitKind", QStringLiteral("Visit :"), OptVisit);
    g->addWidget(OptVisit, kit.row(), 1, Qt::AlignLeft);
    EdtVisitNext = bound(new DateEdit(pan), DataSource, "FddVisitNext");
    EdtVisitNext->setFixedWidth(kDateWidth);
    // The next-appointment date shares the row with the visit kind, in the right-hand label and
    // editor columns.
    g->addWidget(
        kit.label("LblVisitNext", QStringLiteral("Date of &Next Appointment :"), EdtVisitNext),
        kit.row(), 2, right);
    g->addWidget(EdtVisitNext, kit.row(), 3, Qt::AlignLeft);
    kit.nextRow();
    CbxReferred = bound(new LookupComboBox(pan), DataSource, "FdsReferenceReferred");
    CbxReferred->setFixedWidth(kLookupWidth);
    kit.rowLabel("LblReferred", QStringLiteral("Referred to :"), CbxReferred);
    g->addWidget(CbxReferred, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
}

// Discharge.
void FollowUpPage::buildDischargeSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    kit.section("LblSectionDischarge", QStringLiteral("Discharge (if hospitalisation)"));
    // Six choices stored as 0 to 4 and 99 for "Not Specified".
    OptDischarge = kit.options(
        "OptDischarge",
        QStringLiteral("Transferred;Absconded;Died;Terminal stage;Medical agreement;Not Specified"),
        values({0, 1, 2, 3, 4, 99}), 2);
    bound(OptDischarge, DataSource, "FdnDischarge");
    kit.rowLabel("LblDischarge", QStringLiteral("Status :"), OptDischarge);
    g->addWidget(OptDischarge, kit.row(), 1, Qt::AlignLeft);
    EdtDischarge = bound(new DateEdit(pan), DataSource, "FddDischarge");
    EdtDischarge->setFixedWidth(kDateWidth);
    g->addWidget(kit.label("LblDischargeDate", QStringLiteral("Date of discharge:"), EdtDischarge),
                 kit.row(), 2, right | Qt::AlignTop);
    g->addWidget(EdtDischarge, kit.row(), 3, Qt::AlignLeft | Qt::AlignTop);
    kit.nextRow();
}

// Biological results: two sheets of one record.
void FollowUpPage::buildTestsSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    kit.section("LblSectionTests", QStringLiteral("Biological results (if not already entered)"));
    EdtExamen = bound(new DateEdit(pan), DataSource, "FddExamen");
    EdtExamen->setFixedWidth(kDateWidth);
    kit.rowLabel("LblExamen", QStringLiteral("Date of blood collection :"), EdtExamen);
    g->addWidget(EdtExamen, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
    // One stacked widget holds both result sheets; the two links only switch which sheet is shown.
    PageTests = new QStackedWidget(pan);
    PageTests->setObjectName(QStringLiteral("PageTests"));
    LnkTests = kit.link("LnkTests", QStringLiteral("Lab tests"),
                        [this] { PageTests->setCurrentWidget(TabTests); });
    LnkTestsChildren = kit.link("LnkTestsChildren", QStringLiteral("HIV tests (PMTCT follow-up)"),
                                [this] { PageTests->setCurrentWidget(TabTestsChildren); });
    QBoxLayout* sheets = kit.line(1, 3);
    sheets->addWidget(LnkTests);
    sheets->addWidget(new QLabel(QStringLiteral("|"), pan));
    sheets->addWidget(LnkTestsChildren);
    sheets->addStretch(1);
    kit.nextRow();
    // The chosen sheet's link reads as the current one.
    auto markSheet = [this] {
        const bool lab = PageTests->currentWidget() == TabTests;
        for (QToolButton* link : {LnkTests, LnkTestsChildren}) {
            QFont f = link->font();
            f.setBold(lab == (link == LnkTests));
            link->setFont(f);
        }
    };

    // Sheet "Lab tests": counts and serology on the left, chemistry on the right, the
    // urine strips below.
    TabTests = new QWidget(PageTests);
    TabTests->setObjectName(QStringLiteral("TabTests"));
    {
        // Each sheet has its own grid, not rows of the form's grid, so it can be swapped as a
        // whole.
        auto* t = new QGridLayout(TabTests);
        t->setContentsMargins(0, 4, 0, 4);
        t->setHorizontalSpacing(10);
        t->setVerticalSpacing(6);
        int row = 0;
        // Puts the label in `column` and, in the next column, the editor with its optional unit in
        // a box that stretches after them, so the editor keeps its fixed width; the row is given
        // explicitly because the two columns count rows separately.
        auto add = [&](int column, const char* name, const QString& caption, QWidget* editor,
                       const char* unitName, const QString& unitText, int r) {
            t->addWidget(kit.label(name, caption, editor), r, column, right);
            auto* h = new QHBoxLayout;
            h->setSpacing(6);
            h->addWidget(editor);
            if (unitName)
                h->addWidget(unitLabel(kit, unitName, unitText));
            h->addStretch(1);
            t->addLayout(h, r, column + 1);
        };
        EdtLymphocyte = numberEdit(TabTests, "FdnLymphocyte");
        add(0, "LblLymphocyte", QStringLiteral("Lymphocytes"), EdtLymphocyte, "LblLymphocyteUnit",
            QStringLiteral("(TOTAL  / mm3)"), row++);
        EdtLymphocyteCD4 = numberEdit(TabTests, "FdnLymphocyteCD4");
        add(0, "LblLymphocyteCD4", QStringLiteral("CD4"), EdtLymphocyteCD4, "LblLymphocyteCD4Unit",
            QStringLiteral("(CD4/mm3)"), row++);
        EdtLymphocyteCD4TLC = numberEdit(TabTests, "FdrLymphocyteCD4TLC");
        add(0, "LblLymphocyteCD4TLC", QStringLiteral("CD4 %"), EdtLymphocyteCD4TLC, nullptr,
            QString(), row++);
        EdtHIVLoad = numberEdit(TabTests, "FdnHIVLoad");
        add(0, "LblHIVLoad", QStringLiteral("Viral load :"), EdtHIVLoad, "LblHIVLoadUnit",
            QStringLiteral("(copies/ml)"), row++);
        CbxHBsAg = bound(new CodeComboBox(TabTests), DataSource, "FdnHBsAg");
        // The stored codes 1, 2, 3 and 99 are set before the captions, which are then matched to
        // them in order.
        CbxHBsAg->setValues({1, 2, 3, 99});
        CbxHBsAg->setFixedWidth(150);
        translate(QStringLiteral("CbxHBsAg.Items"),
                  QStringLiteral("Positive;Negative;Not done;Not specified"),
                  [this](const QString& t) { CbxHBsAg->setItems(t.split(u';')); });
        add(0, "LblHBsAg", QStringLiteral("H&BsAg:"), CbxHBsAg, nullptr, QString(), row++);

        // The right-hand column starts again at the top: ALAT on row 0, creatinine on row 1, its
        // unit choice on row 2, haemoglobin on row 3.
        row = 0;
        EdtAlat = numberEdit(TabTests, "FdnAlat");
        add(2, "LblAlat", QStringLiteral("&ALAT (SGPT). :"), EdtAlat, "LblAlatUnit",
            QStringLiteral("(UI/l)"), row++);
        EdtCreatinine = numberEdit(TabTests, "FdrCreatinine");
        add(2, "LblCreatinine", QStringLiteral("&Creatinine :"), EdtCreatinine, nullptr, QString(),
            row++);
        OptCreatinineUnit = kit.options("OptCreatinineUnit", QStringLiteral("mg/dl;\u00b5mol/l;ns"),
                                        values({1, 2, 99}), 3);
        // setParent moves the group onto this sheet, the widget that owns the grid it is added to.
        OptCreatinineUnit->setParent(TabTests);
        bound(OptCreatinineUnit, DataSource, "FdnCreatinineUnit");
        // The unit choice has no label: it sits under the creatinine value in the right-hand
        // editor column.
        t->addWidget(OptCreatinineUnit, row++, 3, Qt::AlignLeft);
        EdtHemoglobinemia = numberEdit(TabTests, "FdrHemoglobinemia");
        add(2, "LblHemoglobinemia", QStringLiteral("&Haemoglobin. :"), EdtHemoglobinemia,
            "LblHemoglobinemiaUnit", QStringLiteral("(g/dl)"), row++);

        // Row 5 is the first below the left-hand column, which fills rows 0 to 4 and is the longer
        // of the two.
        row = 5;
        // Each urine strip is a five-choice group stored as 0 to 3 and 99, laid over columns 1 to
        // 3 so all choices fit on one line.
        auto strip = [&](const char* name, const char* labelName, const QString& caption,
                         const char* field) {
            auto* o = kit.options(name, QStringLiteral("0;1+;2+;3+;Not Specified"),
                                  values({0, 1, 2, 3, 99}), 5);
            o->setParent(TabTests);
            bound(o, DataSource, field);
            t->addWidget(kit.label(labelName, caption, o), row, 0, right);
            t->addWidget(o, row++, 1, 1, 3, Qt::AlignLeft);
            return o;
        };
        OptGlycosurie = strip("OptGlycosurie", "LblGlycosurie", QStringLiteral("Glycosurie :"),
                              "FdnGlycosurie");
        OptProteinurie = strip("OptProteinurie", "LblProteinurie", QStringLiteral("Proteinurie :"),
                               "FdnProteinurie");
        // The minimum width of column 2 keeps a gap between the left-hand editors and the
        // right-hand labels; column 4 takes the spare width so the columns stay to the left.
        t->setColumnMinimumWidth(2, 150);
        t->setColumnStretch(4, 1);
        m_grids.append(t); // its labels line up with the form's
    }
    PageTests->addWidget(TabTests);

    // Sheet "HIV tests (PMTCT follow-up)".
    TabTestsChildren = new QWidget(PageTests);
    TabTestsChildren->setObjectName(QStringLiteral("TabTestsChildren"));
    {
        auto* t = new QGridLayout(TabTestsChildren);
        t->setContentsMargins(0, 4, 0, 4);
        t->setHorizontalSpacing(10);
        t->setVerticalSpacing(8);
        // Six tests stored as 1 to 5 and 99; the result group below uses 1 to 4 and 99.
        OptHIVChild =
            kit.options("OptHIVChild",
                        QStringLiteral("DNA PCR;Ultrasensitive AgP24;Antibody Test;RNA Viral Load;"
                                       "ImmunoComb;Not Specified"),
                        values({1, 2, 3, 4, 5, 99}), 3);
        OptHIVChild->setParent(TabTestsChildren);
        bound(OptHIVChild, DataSource, "FdnHIVChild");
        t->addWidget(kit.label("LblHIVChild", QStringLiteral("&Test :"), OptHIVChild), 0, 0,
                     right | Qt::AlignTop);
        t->addWidget(OptHIVChild, 0, 1, Qt::AlignLeft);
        OptHIVChildResult = kit.options(
            "OptHIVChildResult", QStringLiteral("Positive;Negative;Invalid;Not Done;Not Specified"),
            values({1, 2, 3, 4, 99}), 3);
        OptHIVChildResult->setParent(TabTestsChildren);
        bound(OptHIVChildResult, DataSource, "FdnHIVChildResult");
        t->addWidget(kit.label("LblHIVChildResult", QStringLiteral("&Result :"), OptHIVChildResult),
                     1, 0, right | Qt::AlignTop);
        t->addWidget(OptHIVChildResult, 1, 1, Qt::AlignLeft);
        // Stretch in column 2 and row 2 keeps both groups packed in the top left of the sheet.
        t->setColumnStretch(2, 1);
        t->setRowStretch(2, 1);
        m_grids.append(t);
    }
    PageTests->addWidget(TabTestsChildren);
    // Lab tests is the sheet shown first.
    PageTests->setCurrentWidget(TabTests);
    // Connected after the sheets are added, so markSheet is called once by hand to bold the first
    // link.
    connect(PageTests, &QStackedWidget::currentChanged, this, markSheet);
    markSheet();
    // Both sheets keep one height, so the form below does not jump.
    g->addWidget(PageTests, kit.row(), 0, 1, 5);
    kit.nextRow();
}

// Clinical conditions.
void FollowUpPage::buildConditionsSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    FrameDatabaseLinkDiagnosis = new DetailFrame(pan);
    FrameDatabaseLinkDiagnosis->setObjectName(QStringLiteral("FrameDatabaseLinkDiagnosis"));
    // A fixed height keeps the rows below in place however many diagnoses the visit has.
    FrameDatabaseLinkDiagnosis->setFixedHeight(120);
    FrameDatabaseLinkDiagnosis->setMaximumWidth(kFrameWidth);
    // The links are made from the frame's own append and delete actions, so they act on the
    // diagnosis list.
    LnkDiagnosisNew = kit.link("LnkDiagnosisNew", FrameDatabaseLinkDiagnosis->ActDataSetAppend);
    LnkDiagnosisDelete =
        kit.link("LnkDiagnosisDelete", FrameDatabaseLinkDiagnosis->ActDataSetDelete);
    // The two links are given to the section title rather than placed in a grid row.
    kit.section("LblSectionDiagnosis",
                QStringLiteral("Clinical conditions during this follow-up visit"),
                {LnkDiagnosisNew, LnkDiagnosisDelete});
    kit.wide(FrameDatabaseLinkDiagnosis);
    // Here "NS" stores 0, not 99 as in the other groups, and the stage numbers store themselves.
    OptWho = kit.options("OptWho", QStringLiteral("1;2;3;4;NS"), values({1, 2, 3, 4, 0}), 6);
    bound(OptWho, DataSource, "FdnWho");
    kit.rowLabel("LblWho", QStringLiteral("&WHO :"), OptWho);
    g->addWidget(OptWho, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();
    EdtDiagnosis01 = bound(new DataEdit(pan), DataSource, "FdsDiagnosis01");
    EdtDiagnosis01->setFixedWidth(kLookupWidth);
    kit.rowLabel("LblDiagnosis", QStringLiteral("Other dia&gnosis :"), EdtDiagnosis01);
    g->addWidget(EdtDiagnosis01, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
    // The second diagnosis has no label of its own; it sits in column 1 under the first.
    EdtDiagnosis02 = bound(new DataEdit(pan), DataSource, "FdsDiagnosis02");
    EdtDiagnosis02->setFixedWidth(kLookupWidth);
    g->addWidget(EdtDiagnosis02, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
    EdtWeight = numberEdit(pan, "FdrWeight");
    kit.rowLabel("LblWeight", QStringLiteral("W&eight :"), EdtWeight);
    // Weight takes the left editor column and height the right one, each editor followed by its
    // unit.
    QBoxLayout* weight = kit.line(1);
    weight->addWidget(EdtWeight);
    weight->addWidget(unitLabel(kit, "LblWeightUnit", QStringLiteral("(kg)")));
    weight->addStretch(1);
    EdtHeight = numberEdit(pan, "FdnHeight");
    g->addWidget(kit.label("LblHeight", QStringLiteral("He&ight :"), EdtHeight), kit.row(), 2,
                 right);
    QBoxLayout* height = kit.line(3);
    height->addWidget(EdtHeight);
    height->addWidget(unitLabel(kit, "LblHeightUnit", QStringLiteral("(cm)")));
    height->addStretch(1);
    kit.nextRow();
    // The last choice, "Not specified", stores 99; the others are 1 to 3.
    OptTB = kit.options("OptTB", QStringLiteral("Sputum / Sample;XRay;Other;Not specified"),
                        values({1, 2, 3, 99}), 4);
    bound(OptTB, DataSource, "FdnTB");
    kit.rowLabel("LblTB", QStringLiteral("Active research for TB :"), OptTB);
    g->addWidget(OptTB, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();
}

// Mother to child programme.
void FollowUpPage::buildMotherToChildSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    kit.section("LblSectionMTC", QStringLiteral("Mother to Child Programme"));
    ChkMTC = bound(new CheckEdit(pan), DataSource, "FdbMTC");
    // The translated sentence is wrapped each time a caption is set: words are added to the
    // current line, and a word whose length added to the line's would pass 80 starts a new line
    // instead; with 78 characters on the line a 3-letter word moves down. A word on an empty line
    // is always kept, however long.
    translate(QStringLiteral("ChkMTC.Caption"),
              QStringLiteral("Tick from the first visit during the pregnancy up to 6 months after "
                             "delivery (or to the end of mixed / exclusive breasfeeding) :"),
              [this](const QString& t) {
                  // A long sentence: broken over lines at a word, as the form is narrow.
                  QString wrapped;
                  int line = 0;
                  for (const QString& word : t.split(u' ')) {
                      if (line > 0 && line + word.size() > 80) {
                          wrapped += u'\n';
                          line = 0;
                      } else if (line > 0) {
                          wrapped += u' ';
                          ++line;
                      }
                      wrapped += word;
                      line += int(word.size());
                  }
                  ChkMTC->setText(wrapped);
              });
    // The check box spans columns 1 to 4, beside no label.
    g->addWidget(ChkMTC, kit.row(), 1, 1, 4, Qt::AlignLeft);
    kit.nextRow();
    EdtAmenorhea = numberEdit(pan, "FdnAmenorhea");
    kit.rowLabel("LblAmenorhea", QStringLiteral("Amenorrhoea :"), EdtAmenorhea);
    QBoxLayout* weeks = kit.line(1, 3);
    weeks->addWidget(EdtAmenorhea);
    weeks->addWidget(unitLabel(kit, "LblAmenorheaUnit", QStringLiteral("(Weeks of amenorhea)")));
    weeks->addStretch(1);
    kit.nextRow();
    OptBreastFeeding =
        kit.options("OptBreastFeeding", QStringLiteral("Exclusive;Mixed;Replacement;Not specified"),
                    values({0, 1, 2, 99}), 2);
    bound(OptBreastFeeding, DataSource, "FdnBreastFeeding");
    kit.rowLabel("LblBreastFeeding", QStringLiteral("Breastfeeding :"), OptBreastFeeding);
    g->addWidget(OptBreastFeeding, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();
}

// Drugs.
void FollowUpPage::buildDrugsSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    // A fixed height, like the diagnosis list, so the rows below do not move.
    FrameDatabaseLinkDrug = new DetailFrame(pan);
    FrameDatabaseLinkDrug->setObjectName(QStringLiteral("FrameDatabaseLinkDrug"));
    FrameDatabaseLinkDrug->setFixedHeight(150);
    FrameDatabaseLinkDrug->setMaximumWidth(kFrameWidth);
    LnkDrugNew = kit.link("LnkDrugNew", FrameDatabaseLinkDrug->ActDataSetAppend);
    LnkDrugDelete = kit.link("LnkDrugDelete", FrameDatabaseLinkDrug->ActDataSetDelete);
    // The copy link uses ActCloneDrug, so it is enabled and disabled by the action's update rule.
    LnkCloneDrug = kit.link("LnkCloneDrug", ActCloneDrug);
    kit.section("LblSectionDrug",
                QStringLiteral("ARV or prophylaxis prescribed or stopped during the visit"),
                {LnkDrugNew, LnkDrugDelete, LnkCloneDrug});
    kit.wide(FrameDatabaseLinkDrug);
    ChkTFC = bound(new CheckEdit(pan), DataSource, "FdbTFC");
    translate(QStringLiteral("ChkTFC.Caption"), QStringLiteral("Supplementary nutrition programme"),
              [this](const QString& t) { ChkTFC->setText(t); });
    // Like the mother-to-child check box, this spans columns with no row label.
    g->addWidget(ChkTFC, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();
    EdtARVPill = numberEdit(pan, "FdnARVPill");
    kit.rowLabel("LblARVPill", QStringLiteral("Percents of ARV &missed:"), EdtARVPill);
    QBoxLayout* pills = kit.line(1, 3);
    pills->addWidget(EdtARVPill);
    pills->addWidget(unitLabel(kit, "LblARVPillUnit", QStringLiteral("(Percent)")));
    pills->addStretch(1);
    kit.nextRow();
}

// User data.
void FollowUpPage::buildUserDataSection(FormKit& kit)
{
    // The kit fills the ten caption labels, the ten editors and the memo in place;
    // ReadFreeVariableCaptions depends on the labels this sets.
    kit.userData(DataSource, "LblFreeVarFollowUp", QStringLiteral("Free Variables :"),
                 LblFreeVarFollowUp, EdtVar, MemComment, kFrameWidth);
}

// Each code is checked for ":A1:" and then ":P1:", and each marker found adds the text before it:
// a short text "X12:A1:…" gives "X12", a text with both markers gives two entries, one with
// neither gives none; duplicates across codes are kept.
QStringList FollowUpPage::DrugPickList(const QList<DomainValue>& drugCodes)
{
    QStringList out;
    for (const DomainValue& code : drugCodes) {
        for (const QLatin1String marker : {QLatin1String(":A1:"), QLatin1String(":P1:")}) {
            const qsizetype at = code.LookupShort.indexOf(marker);
            if (at >= 0)
                out << code.LookupShort.left(at);
        }
    }
    return out;
}

void FollowUpPage::FillDrugPickLists()
{
    // Column 01 being -1 means the pick columns are not in the grid; both columns are set
    // together, so one check covers both.
    if (!DmData || m_drugColumn01 < 0)
        return;
    const NumericDomains& numerics = DmData->DAODomains.DomainNumerics();
    // The drug code list is the fourth numeric domain.
    if (numerics.Count() < 4)
        return;
    const QStringList items = DrugPickList(numerics[3].Values());
    DataGrid* grid = FrameDatabaseLinkDrug->DbTree;
    // Both intolerance columns share one list.
    grid->SetPickList(m_drugColumn01, items);
    grid->SetPickList(m_drugColumn02, items);
}

void FollowUpPage::addDrugPickColumns()
{
    // Reset first so that any early return leaves both at -1 and FillDrugPickLists does nothing.
    m_drugColumn01 = m_drugColumn02 = -1;
    QueryDataset* drugs = FrameDatabaseLinkDrug->Dataset();
    DataGrid* grid = FrameDatabaseLinkDrug->DbTree;
    // A grid with no columns has not been laid out for the dataset yet.
    if (!drugs || grid->model()->columnCount() == 0)
        return;
    Field* first = drugs->FindField(QStringLiteral("FdsIntolerance01Drug"));
    Field* second = drugs->FindField(QStringLiteral("FdsIntolerance02Drug"));
    // Both fields are needed; if either is missing, neither column is added.
    if (!first || !second)
        return;
    m_drugColumn01 = grid->AddPickColumn(first, QStringLiteral("Drg 01"), 6);
    m_drugColumn02 = grid->AddPickColumn(second, QStringLiteral("Drg 02"), 9);
    // Filled straight away so the new columns have lists before any pick button is pressed.
    FillDrugPickLists();
}

void FollowUpPage::ActCloneDrugExecute()
{
    if (!DmData)
        return;
    // The focused editor's pending text belongs to the visit being copied into.
    if (auto* editor = dynamic_cast<DataControl*>(focusWidget()))
        editor->UpdateRecord();
    DmData->CopyLastTreatments();
}

void FollowUpPage::ReadFreeVariableCaptions()
{
    // Label i gets caption i, so "Free Variable 01" goes into index 0.
    const QStringList captions = formkit::readFreeVariableCaptions(QStringLiteral("FollowUp"));
    for (int i = 0; i < 10; ++i)
        LblFreeVarFollowUp[size_t(i)]->setText(captions[i]);
}

void FollowUpPage::RefreshLanguage()
{
    // The base class re-sets the captions first; the label columns are aligned across all grids
    // only afterwards, because the new texts change their widths, and the form extent is then
    // recomputed from the aligned layout.
    DatabasePage::RefreshLanguage();
    formkit::FormKit::alignLabelColumns(m_grids);
    UpdateFormExtent();
    formkit::keepFormHeight(PanEditDatamaster);
}

} // namespace tenrod
