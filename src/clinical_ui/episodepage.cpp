// EpisodePage: shared grid, patient row, coded editors and user data.
#include "clinical_ui/episodepage.h"

#include "clinical_ui/formkit.h"
#include "ui/codecombobox.h"
#include "ui/dataeditors.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace tenrod {

namespace {

// Grid columns: left caption and editor in 0 and 1, a gap in 2, right caption and editor in 3 and
// 4, and 5 taking the spare width; sections span all kColumns.
constexpr int kLabelLeft = 0;
constexpr int kEditorLeft = 1;
constexpr int kLabelRight = 3;
constexpr int kEditorRight = 4;
constexpr int kColumns = 6;
// The free variables, bound to FdsVar1 to FdsVar10.
constexpr int kFreeVariables = 10;

} // namespace

// Only the empty grid is built here; rows are added later through the helpers below, and
// finishLayout sets the tab order once every editor exists.
EpisodePage::EpisodePage(const QString& name, QWidget* parent) : DatabasePage(name, parent)
{
    auto* outer = new QVBoxLayout(PanEditDatamaster);
    outer->setContentsMargins(24, 14, 24, 18);
    // Never smaller than the editors need: the scroll box scrolls instead of squeezing them.
    outer->setSizeConstraint(QLayout::SetMinimumSize);
    Grid = new QGridLayout;
    Grid->setHorizontalSpacing(10);
    Grid->setVerticalSpacing(7);
    // Column 2 separates the two columns of a section; column 5 takes what is left,
    // so that the form keeps its shape on a wide window.
    Grid->setColumnMinimumWidth(2, 28);
    Grid->setColumnStretch(5, 1);
    outer->addLayout(Grid);
    // The stretch under the grid keeps the form at the top of a taller panel.
    outer->addStretch(1);
}

void EpisodePage::bindEditor(QWidget* editor, const char* field)
{
    // Precondition: the editor is a DataControl; Q_ASSERT checks this only in debug builds.
    auto* control = dynamic_cast<DataControl*>(editor);
    Q_ASSERT(control);
    control->setDataSource(DataSource);
    control->setDataField(QString::fromLatin1(field));
}

// The caption's key is the name plus ".Caption", and a given buddy takes focus from the caption's
// & shortcut.
QLabel* EpisodePage::makeLabel(const char* name, const QString& caption, QWidget* buddy)
{
    auto* l = new QLabel(PanEditDatamaster);
    l->setObjectName(QString::fromLatin1(name));
    translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
              [l](const QString& t) { l->setText(t); });
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

QLabel* EpisodePage::addSection(const char* name, const QString& caption)
{
    // A section takes a whole grid row across all columns.
    const int row = nextRow();
    auto* box = new QVBoxLayout;
    box->setSpacing(3);
    // Air above every section but the first.
    box->setContentsMargins(0, row == 0 ? 0 : 12, 0, 2);
    QLabel* title = makeLabel(name, caption);
    title->setStyleSheet(QStringLiteral("color: #1d4f91; font-size: 14px; font-weight: bold;"));
    box->addWidget(title);
    auto* line = new QFrame(PanEditDatamaster);
    line->setObjectName(QString::fromLatin1(name) + QStringLiteral("Line"));
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: #2a6db5;"));
    box->addWidget(line);
    Grid->addLayout(box, row, 0, 1, kColumns);
    return title;
}

QLabel* EpisodePage::addLabel(const char* name, const QString& caption, QWidget* editor, int row,
                              int column, Qt::Alignment alignment)
{
    QLabel* l = makeLabel(name, caption, editor);
    Grid->addWidget(l, row, column, alignment);
    return l;
}

void EpisodePage::addColumns(const QList<Row>& left, const QList<Row>& right)
{
    // Both lists start on the same grid row, so entry i of each shares a row; m_row then moves
    // past the longer list, so three left and five right rows starting at row 4 leave m_row at 9.
    const int first = m_row;
    for (int i = 0; i < left.size(); ++i) {
        addLabel(left[i].label, left[i].caption, left[i].editor, first + i, kLabelLeft);
        Grid->addWidget(left[i].editor, first + i, kEditorLeft, Qt::AlignLeft);
    }
    for (int i = 0; i < right.size(); ++i) {
        addLabel(right[i].label, right[i].caption, right[i].editor, first + i, kLabelRight);
        Grid->addWidget(right[i].editor, first + i, kEditorRight, Qt::AlignLeft);
    }
    m_row = first + int(std::max(left.size(), right.size()));
}

CodeComboBox* EpisodePage::makeImageCombo(const char* field, const QList<Choice>& choices)
{
    // The i-th item shows choices[i].first and stores choices[i].second, so {{"Yes",1},{"No",2}}
    // gives values 1, 2 and items Yes, No.
    auto* combo = new CodeComboBox(PanEditDatamaster);
    QList<int> values;
    // The shared list lets each item's translation replace its own entry and set the whole list
    // again without losing the other texts.
    auto items = std::make_shared<QStringList>();
    for (const Choice& c : choices) {
        values.append(c.second);
        items->append(c.first);
    }
    combo->setValues(values);
    bind(combo, field);
    combo->setMinimumWidth(230);
    combo->setMaxVisibleItems(12);
    for (int i = 0; i < choices.size(); ++i)
        translate(combo->objectName() + QStringLiteral(".Items.") + QString::number(i),
                  choices[i].first, [combo, items, i](const QString& t) {
                      (*items)[i] = t;
                      combo->setItems(*items);
                  });
    // TabChain order becomes the tab order in finishLayout.
    TabChain.append(combo);
    return combo;
}

OptionGroup* EpisodePage::makeOptionGroup(const char* field, const QList<Choice>& choices,
                                          int columns)
{
    auto* group = new OptionGroup(PanEditDatamaster);
    group->setFlat(true);
    group->setStyleSheet(QStringLiteral("QGroupBox { border: none; margin: 0; padding: 0; }"));
    group->layout()->setContentsMargins(0, 0, 0, 0);
    // These casts rely on the group's layout being a QGridLayout.
    static_cast<QGridLayout*>(group->layout())->setHorizontalSpacing(22);
    static_cast<QGridLayout*>(group->layout())->setVerticalSpacing(3);
    group->setFocusPolicy(Qt::StrongFocus);
    QStringList values;
    auto items = std::make_shared<QStringList>();
    for (const Choice& c : choices) {
        // Option values are held as text, so 2 becomes "2".
        values.append(QString::number(c.second));
        items->append(c.first);
    }
    bind(group, field);
    group->setColumns(columns);
    group->setValues(values);
    for (int i = 0; i < choices.size(); ++i)
        translate(group->objectName() + QStringLiteral(".Items.") + QString::number(i),
                  choices[i].first, [group, items, i](const QString& t) {
                      (*items)[i] = t;
                      group->setItems(*items);
                  });
    TabChain.append(group);
    return group;
}

DateEdit* EpisodePage::makeDate(const char* field)
{
    // bind returns the editor it binds, so creating, binding and sizing chain in one step.
    auto* date = bind(new DateEdit(PanEditDatamaster), field);
    date->setFixedWidth(130);
    TabChain.append(date);
    return date;
}

void EpisodePage::addPatientRow(const QString& caption)
{
    const int row = nextRow();
    // Both lookups are bound to the patient reference fields and join the tab chain cohort id
    // first.
    LookupReferencePatient = bind(new LookupComboBox(PanEditDatamaster), "FdsReferencePatient");
    LookupReferencePatient->setMinimumWidth(190);
    LookupReferencePatientOther =
        bind(new LookupComboBox(PanEditDatamaster), "FdsReferencePatientOther");
    LookupReferencePatientOther->setMinimumWidth(190);
    TabChain << LookupReferencePatient << LookupReferencePatientOther;

    LblPatient = addLabel("LblPatient", caption, LookupReferencePatient, row, kLabelLeft);
    auto* cohort = new QHBoxLayout;
    cohort->setSpacing(6);
    cohort->addWidget(LookupReferencePatient);
    LblIdCohort = makeLabel("LblIdCohort", QStringLiteral(": Id. Cohort"));
    cohort->addWidget(LblIdCohort);
    cohort->addStretch(1);
    // The cohort lookup and its suffix label sit in the left editor column; the other lookup spans
    // columns 3 and 4, where a right-hand caption would go.
    Grid->addLayout(cohort, row, kEditorLeft);
    auto* other = new QHBoxLayout;
    other->setSpacing(6);
    other->addWidget(LookupReferencePatientOther);
    LblIdOther = makeLabel("LblIdOther", QStringLiteral(": Id. Other"));
    other->addWidget(LblIdOther);
    other->addStretch(1);
    Grid->addLayout(other, row, kLabelRight, 1, 2);
}

void EpisodePage::addUserData(const QString& variablesCaption, const QString& labelPrefix,
                              const QString& settingsSection)
{
    // The settings section is kept so ReadFreeVariableCaptions can read the captions again later.
    m_freeSection = settingsSection;
    addSection("LblSectionUserData", QStringLiteral("User data"));
    const int row = nextRow();
    auto* vars = new QGridLayout;
    vars->setHorizontalSpacing(10);
    vars->setVerticalSpacing(2);
    for (int i = 0; i < kFreeVariables; ++i) {
        // A two-digit number for the caption's object name, so 8 gives 08, while the caption text
        // starts as the plain number.
        const QString number = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        auto* caption = new QLabel(QString::number(i + 1), PanEditDatamaster);
        caption->setObjectName(labelPrefix + number);
        caption->setStyleSheet(QStringLiteral("color: #555555;"));
        auto* edit = new DataEdit(PanEditDatamaster);
        edit->setFixedWidth(112);
        bindEditor(edit, qPrintable(QStringLiteral("FdsVar%1").arg(i + 1)));
        caption->setBuddy(edit);
        // Five variables per line, each caption above its editor: variable 8 (i = 7) gets caption
        // row 2, editor row 3, column 2, and field FdsVar8.
        const int r = (i / 5) * 2;
        vars->addWidget(caption, r, i % 5, Qt::AlignLeft | Qt::AlignBottom);
        vars->addWidget(edit, r + 1, i % 5);
        LblFreeVars.append(caption);
        EdtVars.append(edit);
        TabChain.append(edit);
    }
    // Column 5 of the inner grid stretches so the editors keep their fixed widths.
    vars->setColumnStretch(5, 1);
    Grid->addLayout(vars, row, kEditorLeft, 1, kColumns - kEditorLeft);
    LblFreeVariables = makeLabel("LblFreeVariables", variablesCaption, EdtVars.first());
    Grid->addWidget(LblFreeVariables, row, kLabelLeft, Qt::AlignRight | Qt::AlignTop);
    // The top margin lowers the heading past the caption line toward the first row of editors.
    LblFreeVariables->setContentsMargins(0, 18, 0, 0);

    const int notes = nextRow();
    EdtMemoComment = bind(new MemoEdit(PanEditDatamaster), "FdsComment");
    EdtMemoComment->setFixedHeight(70);
    TabChain.append(EdtMemoComment);
    LblNotes = makeLabel("LblNotes", QStringLiteral("Notes :"), EdtMemoComment);
    Grid->addWidget(LblNotes, notes, kLabelLeft, Qt::AlignRight | Qt::AlignTop);
    // The notes span columns 1 to 4, leaving the stretch column empty.
    Grid->addWidget(EdtMemoComment, notes, kEditorLeft, 1, kColumns - kEditorLeft - 1);
    // The numeric captions stay until read captions replace them.
    ReadFreeVariableCaptions();
}

void EpisodePage::ReadFreeVariableCaptions()
{
    // Captions are applied in order; extra ones are ignored, and a variable without one keeps its
    // current text.
    const QStringList captions = formkit::readFreeVariableCaptions(m_freeSection);
    for (int i = 0; i < LblFreeVars.size() && i < captions.size(); ++i)
        LblFreeVars[i]->setText(captions[i]);
}

void EpisodePage::finishLayout()
{
    // Links each widget in TabChain to the next, in the order they were appended; widgets made
    // after this call are not linked, so it must run after the last editor is added.
    for (int i = 1; i < TabChain.size(); ++i)
        QWidget::setTabOrder(TabChain[i - 1], TabChain[i]);
}

} // namespace tenrod
