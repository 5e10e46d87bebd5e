// PatientPage: the patient form, its detail lists and the two detail tabs.
#include "clinical_ui/patientpage.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/formkit.h"
#include "clinical_ui/patientsummaryview.h"
#include "data/datasource.h"
#include "data/querydataset.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/dataeditors.h"
#include "ui/detailframe.h"
#include "ui/tabcontrol.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

namespace tenrod {

using formkit::bound;
using formkit::FormKit;

namespace {

// Editor widths, in pixels, shared by the forms of this page.
constexpr int kIdWidth = 170;
// Widths shared by the date editors in the admission and discharge sections and the detail tabs'
// forms.
constexpr int kDateWidth = 120;
constexpr int kLookupWidth = 260;
// kFrameWidth also caps the free-variable block in buildUserDataSection, so the detail lists and
// the user data end at the same right edge.
constexpr int kFrameWidth = 860;

// A detail list of the form, as wide as the form allows.
DetailFrame* detailFrame(QWidget* parent, const char* name, int height)
{
    // The frame gets a fixed height but only a maximum width. The grid cell may make it narrower
    // than kFrameWidth, but its height is always the one passed; both background lists pass 130.
    auto* f = new DetailFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFixedHeight(height);
    f->setMaximumWidth(kFrameWidth);
    return f;
}

} // namespace

// Construction order matters here. buildForm creates the two background frames and buildDetailTab
// the two detail-tab frames, and all four must exist before the DmData block below hands them
// their datasets.
PatientPage::PatientPage(QWidget* parent)
    : DatabasePage(QStringLiteral("FrmVevuDatabasePatient"), parent)
{
    // The identification stays in view above the scrolling part of the form.
    IdentificationForm = buildIdentification(TabDatamaster, "");
    // The identification panel goes to index 0 of the master tab's layout, ahead of what the base
    // page placed there, so it stays outside the scrolling form. The cast assumes that layout is a
    // QBoxLayout.
    static_cast<QBoxLayout*>(TabDatamaster->layout())->insertWidget(0, IdentificationForm.panel);
    buildForm();

    // Each call fills the matching Identification member and detail-frame pointer through its
    // reference parameters. When it returns, IdentificationFollowUp and FrameDatabaseLinkFollowup
    // are set.
    TabDatadetailFollowUp =
        buildDetailTab("TabDatadetailFollowUp", "LblSectionFollowUp", QStringLiteral("Follow-up"),
                       IdentificationFollowUp, FrameDatabaseLinkFollowup);
    TabDatadetailPregnancy =
        buildDetailTab("TabDatadetailPregnancy", "LblSectionPregnancy", QStringLiteral("Pregnancy"),
                       IdentificationPregnancy, FrameDatabaseLinkPregnancy);
    // Pages are added with an empty caption; the translate callback supplies the text now and
    // again on each language change.
    PageControl->addPage(TabDatadetailFollowUp, QString());
    translate(QStringLiteral("TabDatadetailFollowUp.Caption"), QStringLiteral("Follow-up"),
              [this](const QString& t) { PageControl->setPageCaption(TabDatadetailFollowUp, t); });
    PageControl->addPage(TabDatadetailPregnancy, QString());
    // The pregnancy tab's default caption is "Follow-up MTC", unlike the "Pregnancy" heading
    // passed to buildDetailTab above.
    translate(QStringLiteral("TabDatadetailPregnancy.Caption"), QStringLiteral("Follow-up MTC"),
              [this](const QString& t) { PageControl->setPageCaption(TabDatadetailPregnancy, t); });

    // The summary follows the patient shown, while its tab is the one in view.
    TabSummary = new PatientSummaryView(
        [](const QString& key, const QString& english) {
            // Keys are looked up under the "PatientSummary." prefix in the active language. An
            // empty translation falls back to the English text the view passes, e.g. key "SStatus"
            // yields "Identification and status" when nothing is stored.
            const QString t = TranslationStore::instance().text(
                QStringLiteral("PatientSummary.") + key, activeLanguage());
            return t.isEmpty() ? english : t;
        },
        PageControl);
    TabSummary->setObjectName(QStringLiteral("TabSummary"));
    PageControl->addPage(TabSummary, QString());
    translate(QStringLiteral("TabSummary.Caption"), QStringLiteral("Summary"),
              [this](const QString& t) {
                  PageControl->setPageCaption(TabSummary, t);
                  // On a language change the summary is rebuilt for the patient it already holds.
                  // This happens only while it is the visible tab, so its headings pick up the new
                  // texts.
                  if (PageControl->currentPage() == TabSummary)
                      TabSummary->showPatient(TabSummary->patient());
              });
    auto follow = [this] {
        // The summary is only queried while its tab is in view. Switching to the tab later fires
        // currentPageChanged, which runs this same lambda and catches up.
        if (PageControl->currentPage() != TabSummary || !DataSource || !DataSource->DataSet())
            return;
        QueryDataset* ds = DataSource->DataSet();
        const Field* key = ds->FindField(QStringLiteral("FdxReference"));
        // Patient 0 stands for no patient. It is used when the FdxReference field is missing or
        // the dataset is closed or empty, and showPatient then shows the empty summary.
        const qint64 patient =
            key && ds->Active() && ds->RecordCount() > 0 ? key->Value().toLongLong() : 0;
        // The database work behind showPatient runs inside guarded, the same wrapper the summary's
        // PDF button uses.
        guarded([&] { TabSummary->showPatient(patient); });
    };
    connect(PageControl, &TabControl::currentPageChanged, this, follow);
    // Following row changes lets the summary track navigation between patients without leaving its
    // tab; both connections share the one lambda.
    if (DmData && DmData->QrPatient)
        connect(DmData->QrPatient, &QueryDataset::currentRowChanged, this, follow);

    // Runs after buildForm, which filled LblFreeVarPatient through buildUserDataSection; the loop
    // there dereferences all ten labels.
    ReadFreeVariableCaptions();

    // Without the data module the four detail lists are left without a dataset.
    if (DmData) {
        FrameDatabaseLinkBackgroundClinical->setDataset(DmData->QrPatientDiagnosis);
        FrameDatabaseLinkBackgroundTreatment->setDataset(DmData->QrPatientDrug);
        FrameDatabaseLinkFollowup->setDataset(DmData->QrPatientFollowUp);
        FrameDatabaseLinkPregnancy->setDataset(DmData->QrPatientPregnancy);
    }
    // Sizing runs once all sections and detail tabs exist, and again in RefreshLanguage when
    // captions change width.
    UpdateFormExtent();
    formkit::keepFormHeight(PanEditDatamaster);
}

// The same builder serves the main form (empty suffix) and each detail tab (the tab's name as
// suffix). The three panels therefore get distinct object names, such as "PanIdentification" and
// "PanIdentificationTabDatadetailFollowUp".
PatientPage::Identification PatientPage::buildIdentification(QWidget* host, const char* suffix)
{
    const QString s = QString::fromLatin1(suffix);
    Identification id;
    id.panel = new QWidget(host);
    id.panel->setObjectName(QStringLiteral("PanIdentification") + s);
    // The white window colour only shows because autoFillBackground is on; otherwise the panel
    // would take the parent's background.
    id.panel->setAutoFillBackground(true);
    QPalette p = id.panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    id.panel->setPalette(p);
    bindFormPanel(id.panel);
    // Every FormKit on the page routes its captions through this page's translate, so they follow
    // language changes like the page's other texts.
    FormKit kit(id.panel, [this](const QString& k, const QString& d, auto setter) {
        translate(k, d, std::move(setter));
    });
    kit.grid()->setContentsMargins(24, 10, 24, 6);
    kit.section("LblSectionIdentification", QStringLiteral("Identification"));
    kit.note("LblIdentificationNote",
             QStringLiteral("You have to fill in this identification form only once, at the "
                            "patients's first visit."));
    // All three identification copies bind to the same DataSource fields FdsId and FdsIdOther, so
    // each tab shows and edits the current patient's identifiers.
    id.EdtId = bound(new DataEdit(id.panel), DataSource, "FdsId");
    id.EdtId->setFixedWidth(kIdWidth);
    id.EdtIdOther = bound(new DataEdit(id.panel), DataSource, "FdsIdOther");
    id.EdtIdOther->setFixedWidth(kIdWidth);
    // This is the row layout used throughout the page: label in column 0, its editor in column 1,
    // a second label right-aligned in column 2, and that label's editor in column 3.
    id.LblId = kit.rowLabel("LblId", QStringLiteral("Cohort Identification &N\u00b0 :"), id.EdtId);
    kit.grid()->addWidget(id.EdtId, kit.row(), 1);
    id.LblIdOther =
        kit.label("LblIdOther", QStringLiteral("Other &Identification :"), id.EdtIdOther);
    kit.grid()->addWidget(id.LblIdOther, kit.row(), 2, Qt::AlignRight | Qt::AlignVCenter);
    kit.grid()->addWidget(id.EdtIdOther, kit.row(), 3);
    id.grid = kit.grid();
    // Recorded so RefreshLanguage can align this grid's label column with the form's and the other
    // tabs'.
    m_grids.append(id.grid);
    return id;
}

// All five sections share one FormKit, and thus one grid, and each appends its rows after the
// previous section's. Reordering these calls reorders the form.
void PatientPage::buildForm()
{
    FormKit kit(PanEditDatamaster, [this](const QString& k, const QString& d, auto setter) {
        translate(k, d, std::move(setter));
    });
    QGridLayout* g = kit.grid();
    g->setContentsMargins(24, 4, 24, 24);
    m_grids.append(g);
    buildAdmissionSection(kit);
    buildBackgroundSection(kit);
    buildArvHistorySection(kit);
    buildDischargeSection(kit);
    buildUserDataSection(kit);
}

// Used for the main form's lookup fields. The combo is parented to PanEditDatamaster, so it does
// not suit the detail tabs.
LookupComboBox* PatientPage::lookupCombo(const char* field)
{
    auto* c = bound(new LookupComboBox(PanEditDatamaster), DataSource, field);
    c->setFixedWidth(kLookupWidth);
    return c;
}

// Admission.
void PatientPage::buildAdmissionSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    kit.section("LblSectionAdmission", QStringLiteral("Admission"));
    // The value list pairs with the captions in order, e.g. "Not specified" is stored as 99 in
    // FdnGender.
    OptGender = kit.options("OptGender", QStringLiteral("Male;Female;Not specified"),
                            {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("99")}, 2);
    bound(OptGender, DataSource, "FdnGender");
    kit.rowLabel("LblGender", QStringLiteral("Gender :"), OptGender);
    g->addWidget(OptGender, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();

    // Birth date, or an age at a date: the two ways stand on one line.
    EdtBirth = bound(new DateEdit(pan), DataSource, "FddBirth");
    EdtBirth->setFixedWidth(kDateWidth);
    kit.rowLabel("LblBirth", QStringLiteral("&Date of birth :"), EdtBirth);
    // kit.line gives a box in the current row so that several widgets share the grid cell; the
    // trailing stretch keeps them packed to the left.
    QBoxLayout* birth = kit.line(1, 3);
    birth->addWidget(EdtBirth);
    LblOr = kit.label("LblOr", QStringLiteral("Or"));
    LblOr->setStyleSheet(QStringLiteral("font-weight: bold; color: #1d4f91;"));
    birth->addSpacing(10);
    birth->addWidget(LblOr);
    birth->addSpacing(10);
    EdtAge = bound(new SpinEdit(pan), DataSource, "FdnAge");
    EdtAge->setFixedWidth(80);
    birth->addWidget(kit.label("LblAge", QStringLiteral("Age:"), EdtAge));
    birth->addWidget(EdtAge);
    EdtAgeDate = bound(new DateEdit(pan), DataSource, "FddAgeDate");
    EdtAgeDate->setFixedWidth(kDateWidth);
    birth->addSpacing(8);
    birth->addWidget(kit.label("LblAgeDate", QStringLiteral("&At date:"), EdtAgeDate));
    birth->addWidget(EdtAgeDate);
    birth->addStretch(1);
    kit.nextRow();

    // Units are stored in descending order of size: Year 3, Month 2, Day 1.
    OptAgeUnit = kit.options("OptAgeUnit", QStringLiteral("Year;Month;Day"),
                             {QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1")}, 3);
    bound(OptAgeUnit, DataSource, "FdnAgeUnit");
    kit.rowLabel("LblAgeUnit", QStringLiteral("Age (Unit):"), OptAgeUnit);
    g->addWidget(OptAgeUnit, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();

    // Mode of entry and marital status share one row, and origin and profession the next, each
    // pair using columns 1 and 3.
    CbxModeEntry = lookupCombo("FdsReferenceModeEntry");
    kit.rowLabel("LblModeEntry", QStringLiteral("Mod&e of Entry :"), CbxModeEntry);
    g->addWidget(CbxModeEntry, kit.row(), 1);
    CbxMaritalStatus = lookupCombo("FdsReferenceMaritalStatus");
    g->addWidget(
        kit.label("LblMaritalStatus", QStringLiteral("&Marital Status :"), CbxMaritalStatus),
        kit.row(), 2, right);
    g->addWidget(CbxMaritalStatus, kit.row(), 3);
    kit.nextRow();
    CbxOrigin = lookupCombo("FdsReferenceOrigin");
    kit.rowLabel("LblOrigin", QStringLiteral("Geographical &Origin :"), CbxOrigin);
    g->addWidget(CbxOrigin, kit.row(), 1);
    CbxProfession = lookupCombo("FdsReferenceProfession");
    g->addWidget(kit.label("LblProfession", QStringLiteral("&Profession :"), CbxProfession),
                 kit.row(), 2, right);
    g->addWidget(CbxProfession, kit.row(), 3);
    kit.nextRow();

    // HIV status and test type both store 99 for NS; the test result date follows on its own row.
    OptHIV = kit.options("OptHIV", QStringLiteral("HIV -;HIV +;NS"),
                         {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("99")}, 3);
    bound(OptHIV, DataSource, "FdnHIV");
    kit.rowLabel("LblHIV", QStringLiteral("&HIV :"), OptHIV);
    g->addWidget(OptHIV, kit.row(), 1, Qt::AlignLeft);
    OptHIVTest = kit.options("OptHIVTest", QStringLiteral("SERO;PCR;NS"),
                             {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("99")}, 3);
    bound(OptHIVTest, DataSource, "FdnHIVTest");
    g->addWidget(kit.label("LblHIVTest", QStringLiteral("HIV Te&st :"), OptHIVTest), kit.row(), 2,
                 right);
    g->addWidget(OptHIVTest, kit.row(), 3, Qt::AlignLeft);
    kit.nextRow();
    EdtHIV = bound(new DateEdit(pan), DataSource, "FddHIV");
    EdtHIV->setFixedWidth(kDateWidth);
    kit.rowLabel("LblHIVDate", QStringLiteral("Da&te of HIV test result :"), EdtHIV);
    g->addWidget(EdtHIV, kit.row(), 1, Qt::AlignLeft);
    kit.nextRow();
}

// Clinical background.
void PatientPage::buildBackgroundSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    // The frame is created before the section heading because the heading's New and Delete links
    // are bound to the frame's append and delete actions.
    FrameDatabaseLinkBackgroundClinical =
        detailFrame(pan, "FrameDatabaseLinkBackgroundClinical", 130);
    LnkBackgroundClinicalNew =
        kit.link("LnkBackgroundClinicalNew", FrameDatabaseLinkBackgroundClinical->ActDataSetAppend);
    LnkBackgroundClinicalDelete = kit.link("LnkBackgroundClinicalDelete",
                                           FrameDatabaseLinkBackgroundClinical->ActDataSetDelete);
    kit.section("LblSectionBackgroundClinical", QStringLiteral("Clinical Background"),
                {LnkBackgroundClinicalNew, LnkBackgroundClinicalDelete});
    // raise puts the frame above its sibling widgets on the panel in stacking order.
    FrameDatabaseLinkBackgroundClinical->raise();
    kit.wide(FrameDatabaseLinkBackgroundClinical);
    // Here NS stores 0, not 99 as in the admission options; stages 1 to 4 store their own number.
    OptWho = kit.options("OptWho", QStringLiteral("1;2;3;4;NS"),
                         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("4"), QStringLiteral("0")},
                         6);
    bound(OptWho, DataSource, "FdnWho");
    kit.rowLabel("LblWho", QStringLiteral("&WHO :"), OptWho);
    g->addWidget(OptWho, kit.row(), 1, 1, 3, Qt::AlignLeft);
    kit.nextRow();
    EdtDiagnosis01 = bound(new DataEdit(pan), DataSource, "FdsDiagnosis01");
    EdtDiagnosis02 = bound(new DataEdit(pan), DataSource, "FdsDiagnosis02");
    EdtDiagnosis01->setFixedWidth(kLookupWidth);
    EdtDiagnosis02->setFixedWidth(kLookupWidth);
    // One label serves both diagnosis editors, which sit in columns 1 and 3 of the same row.
    kit.rowLabel("LblDiagnosis", QStringLiteral("Othe&r diagnosis :"), EdtDiagnosis01);
    g->addWidget(EdtDiagnosis01, kit.row(), 1);
    g->addWidget(EdtDiagnosis02, kit.row(), 3);
    kit.nextRow();
}

// ARV history.
void PatientPage::buildArvHistorySection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    // Follows the same pattern as the clinical background list, but with no fields below it; its
    // dataset is QrPatientDrug, set in the constructor.
    FrameDatabaseLinkBackgroundTreatment =
        detailFrame(pan, "FrameDatabaseLinkBackgroundTreatment", 130);
    LnkBackgroundTreatmentNew = kit.link("LnkBackgroundTreatmentNew",
                                         FrameDatabaseLinkBackgroundTreatment->ActDataSetAppend);
    LnkBackgroundTreatmentDelete = kit.link("LnkBackgroundTreatmentDelete",
                                            FrameDatabaseLinkBackgroundTreatment->ActDataSetDelete);
    kit.section("LblSectionBackgroundTreatment", QStringLiteral("History of ARV prescribed"),
                {LnkBackgroundTreatmentNew, LnkBackgroundTreatmentDelete});
    kit.wide(FrameDatabaseLinkBackgroundTreatment);
}

// Discharge.
void PatientPage::buildDischargeSection(FormKit& kit)
{
    QWidget* pan = PanEditDatamaster;
    QGridLayout* g = kit.grid();
    const auto right = Qt::AlignRight | Qt::AlignVCenter;
    kit.section("LblSectionDischarge", QStringLiteral("Discharge"));
    // Each discharge row starts with a check box instead of a label, placed in column 0 and
    // right-aligned like the labels. translate sets its text under the key name + ".Caption".
    auto check = [&](const char* name, const QString& caption, const char* field) {
        auto* c = bound(new CheckEdit(pan), DataSource, field);
        translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
                  [c](const QString& t) { c->setText(t); });
        c->setLayoutDirection(Qt::RightToLeft); // the box after its text, like the labels
        g->addWidget(c, kit.row(), 0, right);
        return c;
    };
    // Puts an "on :" label and a date editor into column 1 of the current row. Each call passes
    // its own label key, so the labels can be translated separately although they share the
    // default text.
    auto onDate = [&](const char* labelName, const char* field) {
        auto* d = bound(new DateEdit(pan), DataSource, field);
        d->setFixedWidth(kDateWidth);
        QBoxLayout* h = kit.line(1);
        h->addWidget(kit.label(labelName, QStringLiteral("on :"), d));
        h->addWidget(d);
        h->addStretch(1);
        return d;
    };
    // The death row also records whether the death was HIV-related (Yes 1, No 0, Not specified
    // 99), in columns 2 and 3.
    ChkDead = check("ChkDead", QStringLiteral("Death :"), "FdbDead");
    EdtDead = onDate("LblDeadOn", "FddDead");
    OptHIVDead = kit.options("OptHIVDead", QStringLiteral("Yes;No;Not specified"),
                             {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("99")}, 3);
    bound(OptHIVDead, DataSource, "FdnHIVDead");
    g->addWidget(kit.label("LblHIVDead", QStringLiteral("Death re&lated to HIV :"), OptHIVDead),
                 kit.row(), 2, right);
    g->addWidget(OptHIVDead, kit.row(), 3, Qt::AlignLeft);
    kit.nextRow();
    ChkTransfered = check("ChkTransfered", QStringLiteral("Cohort Discharge :"), "FdbTransfered");
    EdtTransfered = onDate("LblTransferedOn", "FddTransfered");
    kit.nextRow();
    ChkDecentralized =
        check("ChkDecentralized", QStringLiteral("Decentralized :"), "FdbDecentralized");
    EdtDecentralized = onDate("LblDecentralizedOn", "FddDecentralized");
    // The decentralization place shares the row with its check box and date.
    CbxDecentralizedLoc = lookupCombo("FdsReferenceDecentralizedLoc");
    g->addWidget(
        kit.label("LblDecentralizedLoc", QStringLiteral("Decentralized to :"), CbxDecentralizedLoc),
        kit.row(), 2, right);
    g->addWidget(CbxDecentralizedLoc, kit.row(), 3);
    kit.nextRow();
}

// User data.
void PatientPage::buildUserDataSection(FormKit& kit)
{
    // Fills the label and editor arrays and MemComment through their references, placed no wider
    // than kFrameWidth. ReadFreeVariableCaptions later replaces the label texts.
    kit.userData(DataSource, "LblFreeVarPatient", QStringLiteral("Free &Variables :"),
                 LblFreeVarPatient, EdtVar, MemComment, kFrameWidth);
}

// Builds a detail tab: its own identification panel on top, then a body whose grid holds a section
// heading and one DetailFrame filling the rest. id and frame are output parameters that receive
// the page's members.
QWidget* PatientPage::buildDetailTab(const char* name, const char* section, const QString& caption,
                                     Identification& id, DetailFrame*& frame)
{
    auto* tab = new QWidget(PageControl);
    tab->setObjectName(QString::fromLatin1(name));
    tab->setAutoFillBackground(true);
    QPalette p = tab->palette();
    p.setColor(QPalette::Window, Qt::white);
    tab->setPalette(p);
    auto* v = new QVBoxLayout(tab);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The tab's name serves as suffix, so this identification's object names differ from the main
    // form's.
    id = buildIdentification(tab, name);
    v->addWidget(id.panel);
    auto* body = new QWidget(tab);
    body->setObjectName(QString::fromLatin1(name) + QStringLiteral("Panel"));
    bindFormPanel(body);
    FormKit kit(body, [this](const QString& k, const QString& d, auto setter) {
        translate(k, d, std::move(setter));
    });
    kit.grid()->setContentsMargins(24, 4, 24, 24);
    m_grids.append(kit.grid());
    kit.section(section, caption);
    frame = new DetailFrame(body);
    // The frame's object name depends only on whether this is the follow-up tab; any other name
    // gets the pregnancy frame's name.
    frame->setObjectName(name == QLatin1String("TabDatadetailFollowUp")
                             ? QStringLiteral("FrameDatabaseLinkFollowup")
                             : QStringLiteral("FrameDatabaseLinkPregnancy"));
    // The frame spans five columns and its row gets stretch 1, and the body gets stretch 1 in the
    // tab's vertical box. Together these let the list take all the height left below the
    // identification.
    kit.grid()->addWidget(frame, kit.row(), 0, 1, 5);
    kit.grid()->setRowStretch(kit.row(), 1);
    v->addWidget(body, 1);
    return tab;
}

void PatientPage::ReadFreeVariableCaptions()
{
    const QStringList captions = formkit::readFreeVariableCaptions(QStringLiteral("Patient"));
    // The loop fills exactly ten labels, index by index, so captions must hold at least ten
    // entries.
    for (int i = 0; i < 10; ++i)
        LblFreeVarPatient[size_t(i)]->setText(captions[i]);
}

void PatientPage::RefreshLanguage()
{
    // The base class applies the new texts first. The label columns of every grid in m_grids are
    // then realigned, since translated captions change their widths.
    DatabasePage::RefreshLanguage();
    formkit::FormKit::alignLabelColumns(m_grids);
    UpdateFormExtent();
    // The form height is kept again after alignment and resizing, since wider label columns can
    // change the form's size.
    formkit::keepFormHeight(PanEditDatamaster);
}

} // namespace tenrod
