// PregnancyPage: the PMTCT form and its children frame.
#include "clinical_ui/pregnancypage.h"

#include "clinical/clinicaldatamodule.h"
#include "ui/dataeditors.h"
#include "ui/detailframe.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tenrod {

namespace {
using Choice = EpisodePage::Choice;
// Turns a UTF-8 literal into a QString; every English caption and note on this page goes through
// it.
QString T(const char* text)
{
    return QString::fromUtf8(text);
}

// A link label that runs `action` and follows its enabled state.
QLabel* actionLink(QWidget* parent, QAction* action)
{
    // Any link in the label triggers `action`, whatever its href, and the label is enabled and
    // disabled with the action; the caller sets the anchor text afterwards.
    auto* link = new QLabel(parent);
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setFocusPolicy(Qt::NoFocus);
    QObject::connect(link, &QLabel::linkActivated, action, [action] { action->trigger(); });
    QObject::connect(action, &QAction::changed, link,
                     [link, action] { link->setEnabled(action->isEnabled()); });
    link->setEnabled(action->isEnabled());
    return link;
}
} // namespace

// Rows are laid out top to bottom in call order: each `nextRow()` takes the next grid row, so
// moving a block moves it on screen.
PregnancyPage::PregnancyPage(QWidget* parent)
    : EpisodePage(QStringLiteral("FrmVevuDatabasePregnancy"), parent)
{
    LblSectionMother = addSection("LblSectionMother", T("Mother identification"));
    addPatientRow(T("&Mother :"));

    LblSectionAdmission = addSection("LblSectionAdmission", T("Admission to PMTCT programme"));
    // The codes 98 and 99 stand for "Other" and "Not specified" here and in the other option
    // groups below.
    OptReferredBY = makeOptionGroup(
        "FdnReferredBY",
        {{T("ANC"), 0}, {T("HIV Care Clinic"), 1}, {T("Other"), 98}, {T("Not specified"), 99}}, 4);
    EdtDateReferredBy = makeDate("FddReferredBy");
    EdtDateIssueExpected = makeDate("FddIssueExpected");
    // The choices read as the protocols are offered, not by stored value.
    OptTreatment = makeOptionGroup("FdnTreatment",
                                   {{T("cART"), 0},
                                    {T("Prophylactic cART"), 4},
                                    {T("AZT"), 5},
                                    {T("AZT + NVPsd + (AZT-3TC)"), 1},
                                    {T("NVPsd + (AZT-3TC)"), 2},
                                    {T("NVPsd"), 3},
                                    {T("Other"), 98},
                                    {T("None"), 97},
                                    {T("Not specified"), 99}},
                                   2);
    EdtDateTreatment = makeDate("FddTreatment");
    {
        const int row = nextRow();
        // The caption goes in column 0 and the group spans columns 1 to 4, left-aligned.
        addLabel("LblReferredBY", T("&Referred by :"), OptReferredBY, row, 0);
        Grid->addWidget(OptReferredBY, row, 1, 1, 4, Qt::AlignLeft);
    }
    addColumns({{"LblReferredBy", T("&Date of admission :"), EdtDateReferredBy}},
               {{"LblIssueExpected", T("&Expected date of delivery :"), EdtDateIssueExpected}});
    {
        const int row = nextRow();
        // The caption sits at the top of the protocol group rather than centred beside it.
        addLabel("LblTreatment", T("Mother ARV &Protocol :"), OptTreatment, row, 0,
                 Qt::AlignRight | Qt::AlignTop);
        Grid->addWidget(OptTreatment, row, 1, 1, 4, Qt::AlignLeft);
    }
    addColumns({{"LblDateTreatment", T("Date of &initiation :"), EdtDateTreatment}}, {});

    LblSectionOutcome = addSection("LblSectionOutcome", T("Pregnancy outcome"));
    EdtDateIssue = makeDate("FddIssue");
    // Unlike the dates made by `makeDate`, these two counts are created and bound directly, and
    // the loop below adds them to `TabChain`, so they come after the dates in tab order.
    EdtCalcBabieBorn = bind(new CalcEdit(PanEditDatamaster), "FdnBabieBorn");
    EdtCalcBabieAlive = bind(new CalcEdit(PanEditDatamaster), "FdnBabieAlive");
    for (CalcEdit* e : {EdtCalcBabieBorn, EdtCalcBabieAlive}) {
        e->setFixedWidth(64);
        e->setAlignment(Qt::AlignRight);
        TabChain.append(e);
    }
    OptType = makeOptionGroup(
        "FdnType", {{T("Vaginal"), 0}, {T("Caesarean section"), 1}, {T("Not specified"), 99}}, 3);
    OptMaternity = makeOptionGroup(
        "FdnMaternity",
        {{T("Hospital"), 0}, {T("Health Centre"), 1}, {T("Home"), 2}, {T("Not specified"), 99}}, 4);
    OptFeeding =
        makeOptionGroup("FdnFeeding", {{T("Yes"), 1}, {T("No"), 0}, {T("Not specified"), 99}}, 3);
    {
        const int row = nextRow();
        // The delivery date takes columns 0 and 1, and the two child counts share the same row at
        // columns 3 and 4.
        addLabel("LblIssue", T("Da&te of delivery :"), EdtDateIssue, row, 0);
        Grid->addWidget(EdtDateIssue, row, 1, Qt::AlignLeft);
        // "Number of children": born, then born alive, each with its own caption.
        auto* children = new QHBoxLayout;
        children->setSpacing(6);
        // Each caption is the buddy label of its count, so its mnemonic (Alt+B, Alt+L) moves focus
        // to that edit.
        LblBabieBorn = makeLabel("LblBabieBorn", T("&Born"), EdtCalcBabieBorn);
        LblBabieAlive = makeLabel("LblBabieAlive", T("Born A&live"), EdtCalcBabieAlive);
        children->addWidget(EdtCalcBabieBorn);
        children->addWidget(LblBabieBorn);
        children->addSpacing(14);
        children->addWidget(EdtCalcBabieAlive);
        children->addWidget(LblBabieAlive);
        children->addStretch(1);
        // The "Number of children" caption focuses the first count, the born edit.
        addLabel("LblBabies", T("&Number of children :"), EdtCalcBabieBorn, row, 3);
        Grid->addLayout(children, row, 4);
    }
    // Each of the three outcome groups gets its own row: caption in column 0, group across columns
    // 1 to 4.
    for (const auto& [name, caption, group] :
         {std::tuple{"LblType", T("T&ype of delivery :"), OptType},
          std::tuple{"LblMaternity", T("&Health Facility :"), OptMaternity},
          std::tuple{"LblFeeding", T("Breast&feeding choosen at delivery :"), OptFeeding}}) {
        const int row = nextRow();
        addLabel(name, caption, group, row, 0);
        Grid->addWidget(group, row, 1, 1, 4, Qt::AlignLeft);
    }

    // The children section comes after the outcome rows, then the free variables; `finishLayout`
    // runs only after the last row is added.
    addChildren();
    addUserData(T("Free &Variables :"), QStringLiteral("LblFreeVarPregnancy"),
                QStringLiteral("Pregnancy"));
    finishLayout();

    // Without a data module the babies' frame gets no dataset.
    if (DmData)
        FrameDatabaseLinkBabies->setDataset(DmData->QrPregnancyBabies);
    // This must run after `addChildren`, because the babies' filter is set on the frame's tree,
    // which only exists once `addChildren` has run.
    restrictPatientLists();
}

void PregnancyPage::restrictPatientLists()
{
    // The mother is a woman; a baby is anyone but the mother.
    const auto female = [](QueryDataset* list, int row) {
        // If the list has no gender field, every row passes; otherwise only rows whose gender
        // value is 1 are offered as mother.
        const Field* gender = list->FindField(QStringLiteral("FdnGender"));
        return !gender || gender->ValueAt(row).toInt() == 1;
    };
    // Either mother lookup may be absent, and a missing one is skipped.
    for (LookupComboBox* combo : {LookupReferencePatient, LookupReferencePatientOther})
        if (combo)
            combo->RowFilter = female;
    // The filter reads the pregnancy's mother on each call, so it follows the record being edited.
    // Example: with mother 42, the QrPatient row whose FdxReference is 42 is hidden. Every row
    // passes if the list is not QrPatient, has no key field, or no mother is set.
    FrameDatabaseLinkBabies->DbTree->LookupRowFilter = [this](const Field*, QueryDataset* list,
                                                              int row) {
        const Field* key = list->FindField(QStringLiteral("FdxReference"));
        const Field* mother =
            DmData ? DmData->QrPregnancy->FindField(QStringLiteral("FdxReferencePatient"))
                   : nullptr;
        if (!key || !mother || mother->IsNull() || list->objectName() != QLatin1String("QrPatient"))
            return true;
        return key->ValueAt(row).toLongLong() != mother->AsInteger();
    };
}

void PregnancyPage::addChildren()
{
    // The frame can grow only from 130 to 170 pixels high, so the form keeps its height.
    FrameDatabaseLinkBabies = new DetailFrame(PanEditDatamaster);
    FrameDatabaseLinkBabies->setObjectName(QStringLiteral("FrameDatabaseLinkBabies"));
    FrameDatabaseLinkBabies->setMinimumHeight(130);
    FrameDatabaseLinkBabies->setMaximumHeight(170);
    FrameDatabaseLinkBabies->setMinimumWidth(700);

    // Title, links and note on one line over the frame.
    const int row = nextRow();
    // The 12-pixel top margin separates the children title from the outcome rows above it.
    auto* header = new QVBoxLayout;
    header->setSpacing(3);
    header->setContentsMargins(0, 12, 0, 2);
    auto* line1 = new QHBoxLayout;
    line1->setSpacing(12);
    LblSectionChildren = makeLabel("LblSectionChildren", T("Children"));
    LblSectionChildren->setStyleSheet(
        QStringLiteral("color: #1d4f91; font-size: 14px; font-weight: bold;"));
    line1->addWidget(LblSectionChildren);
    // New and Delete run the frame's append and delete actions and are greyed out whenever those
    // actions are disabled.
    LblBabiesNew = actionLink(PanEditDatamaster, FrameDatabaseLinkBabies->ActDataSetAppend);
    LblBabiesNew->setObjectName(QStringLiteral("LblBabiesNew"));
    LblBabiesDelete = actionLink(PanEditDatamaster, FrameDatabaseLinkBabies->ActDataSetDelete);
    LblBabiesDelete->setObjectName(QStringLiteral("LblBabiesDelete"));
    // The translated caption is HTML-escaped before going inside the anchor, so a translation
    // containing `<` or `&` shows as text.
    translate(QStringLiteral("LblBabiesNew.Caption"), T("New"), [this](const QString& t) {
        LblBabiesNew->setText(QStringLiteral("<a href=\"new\">%1</a>").arg(t.toHtmlEscaped()));
    });
    translate(QStringLiteral("LblBabiesDelete.Caption"), T("Delete"), [this](const QString& t) {
        LblBabiesDelete->setText(
            QStringLiteral("<a href=\"delete\">%1</a>").arg(t.toHtmlEscaped()));
    });
    line1->addWidget(LblBabiesNew, 0, Qt::AlignBottom);
    line1->addWidget(LblBabiesDelete, 0, Qt::AlignBottom);
    LblBabiesNote =
        makeLabel("LblBabiesNote",
                  T("To enter a baby, you first must enter a patient form identifying this baby"));
    LblBabiesNote->setStyleSheet(QStringLiteral("color: #6b6b6b; font-style: italic;"));
    // It wraps rather than widening the form past the window.
    LblBabiesNote->setWordWrap(true);
    LblBabiesNote->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    LblBabiesNote->setMinimumWidth(200);
    // Stretch factor 1 gives the note all the width left after the title and links, and pushes it
    // to the right.
    line1->addWidget(LblBabiesNote, 1, Qt::AlignBottom);
    header->addLayout(line1);
    auto* rule = new QFrame(PanEditDatamaster);
    rule->setObjectName(QStringLiteral("LblSectionChildrenLine"));
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background: #2a6db5;"));
    header->addWidget(rule);
    // The header spans all six grid columns, with the blue rule under the title line.
    Grid->addLayout(header, row, 0, 1, 6);

    const int frameRow = nextRow();
    // The babies' grid has eight columns: it takes the width up to the right edge.
    Grid->addWidget(FrameDatabaseLinkBabies, frameRow, 1, 1, 5);
    // The babies' tree comes last in the tab order, after the outcome groups.
    TabChain.append(FrameDatabaseLinkBabies->DbTree);
}

} // namespace tenrod
