// FormKit: section titles, aligned labels, link buttons and option groups of the
// clinical forms.
#include "clinical_ui/formkit.h"

#include "app/paths.h"
#include "ui/dataeditors.h"
#include "ui/form.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QToolButton>

#include <algorithm>

namespace tenrod {

namespace formkit {

namespace {

constexpr int kLastColumn = 4; // the stretching column

const char* const kLinkStyle =
    "QToolButton { border: none; color: #1d4f91; text-decoration: underline; padding: 0 4px; }"
    "QToolButton:hover { color: #2a6db5; }"
    "QToolButton:disabled { color: #a0a0a0; text-decoration: none; }";

} // namespace

FormKit::FormKit(QWidget* panel, Translate translate)
    : m_panel(panel), m_translate(std::move(translate)), m_grid(new QGridLayout(panel))
{
    m_grid->setContentsMargins(24, 14, 24, 18);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(7);
    m_grid->setColumnStretch(kLastColumn, 1);
    // The panel never gets smaller than its layout needs, in any language: a scroll box
    // around it scrolls instead of squeezing labels over their editors.
    m_grid->setSizeConstraint(QLayout::SetMinimumSize);
}

QLabel* FormKit::section(const char* name, const QString& caption, const QList<QToolButton*>& links)
{
    // When the grid already holds items, m_row is advanced once more and that row gets a minimum
    // height of 8 before the title goes on it; with an empty grid the first section stays on the
    // current row.
    if (m_grid->count() > 0)
        m_grid->setRowMinimumHeight(nextRow(), 8); // air above every section but the first
    // The title row and its rule live in one box widget spanning the full width, so the object
    // names "<name>Box" and "<name>Line" identify them as a unit.
    auto* box = new QWidget(m_panel);
    box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Box"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* h = new QHBoxLayout;
    h->setSpacing(6);
    // The title comes from label(), which parents it to the panel; adding it to h, which sits in
    // the box's layout, moves it into the box.
    QLabel* title = label(name, caption);
    title->setStyleSheet(QStringLiteral("color: #1d4f91; font-size: 14px; font-weight: bold;"));
    h->addWidget(title);
    // The stretch pushes every link to the right end of the title row.
    h->addStretch(1);
    for (QToolButton* link : links) {
        link->setParent(box);
        h->addWidget(link);
    }
    v->addLayout(h);
    auto* rule = new QFrame(box);
    rule->setObjectName(QString::fromLatin1(name) + QStringLiteral("Line"));
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background: #2a6db5;"));
    v->addWidget(rule);
    // The box spans all five columns (0 to kLastColumn), and nextRow() then moves past it, so the
    // next rowLabel or line starts below the rule.
    m_grid->addWidget(box, m_row, 0, 1, kLastColumn + 1);
    nextRow();
    return title;
}

QLabel* FormKit::note(const char* name, const QString& text)
{
    QLabel* l = label(name, text);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #505050; font-style: italic;"));
    wide(l);
    return l;
}

// The label is created but not placed in the grid. The setter lambda goes to the form's translate
// function under the key "<name>.Caption" with the design text, and that function decides when the
// text is set.
QLabel* FormKit::label(const char* name, const QString& caption, QWidget* buddy)
{
    auto* l = new QLabel(m_panel);
    l->setObjectName(QString::fromLatin1(name));
    m_translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
                [l](const QString& t) { l->setText(t); });
    if (buddy)
        l->setBuddy(buddy);
    return l;
}

// The row is not advanced here: the caller fills the other columns of the same row, for example
// with line(), and then calls nextRow().
QLabel* FormKit::rowLabel(const char* name, const QString& caption, QWidget* buddy)
{
    QLabel* l = label(name, caption, buddy);
    m_grid->addWidget(l, m_row, 0, Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

void FormKit::wide(QWidget* widget)
{
    m_grid->addWidget(widget, m_row, 0, 1, kLastColumn + 1);
    nextRow();
}

// Like rowLabel, this does not advance the row; the returned box layout occupies the current row
// from `column` over `span` columns.
QBoxLayout* FormKit::line(int column, int span)
{
    auto* h = new QHBoxLayout;
    h->setSpacing(8);
    m_grid->addLayout(h, m_row, column, 1, span);
    return h;
}

QToolButton* FormKit::link(const char* name, QAction* action)
{
    auto* b = new QToolButton(m_panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setStyleSheet(QString::fromLatin1(kLinkStyle));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    // Text, enabling and click all come from the action through bindButton; nothing is registered
    // with m_translate in this overload.
    tenrod::bindButton(b, action);
    return b;
}

QToolButton* FormKit::link(const char* name, const QString& caption, std::function<void()> onClick)
{
    auto* b = new QToolButton(m_panel);
    b->setObjectName(QString::fromLatin1(name));
    b->setStyleSheet(QString::fromLatin1(kLinkStyle));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    m_translate(QString::fromLatin1(name) + QStringLiteral(".Caption"), caption,
                [b](const QString& t) { b->setText(t); });
    // The handler is moved into the lambda, and b is the connection context, so the connection
    // ends when the button is destroyed.
    QObject::connect(b, &QToolButton::clicked, b, [onClick = std::move(onClick)] { onClick(); });
    return b;
}

OptionGroup* FormKit::options(const char* name, const QString& items, const QStringList& values,
                              int columns)
{
    auto* g = new OptionGroup(m_panel);
    g->setObjectName(QString::fromLatin1(name));
    g->setFlat(true);
    g->setStyleSheet(QStringLiteral("QGroupBox { border: none; margin: 0; padding: 0; }"));
    g->layout()->setContentsMargins(0, 0, 0, 0);
    // Spacing is set only if the group's layout is a grid; any other layout keeps its own spacing.
    if (auto* grid = qobject_cast<QGridLayout*>(g->layout())) {
        grid->setHorizontalSpacing(18);
        grid->setVerticalSpacing(2);
    }
    g->setColumns(columns);
    g->setValues(values);
    // The setter splits the translated text on ';' and recomputes the minimum width every time the
    // text is set, so the width follows each language.
    m_translate(QString::fromLatin1(name) + QStringLiteral(".Items"), items, [g](const QString& t) {
        g->setItems(t.split(u';'));
        // Room for the longest caption of each column, glyph included, in any language.
        const QStringList captions = g->Items();
        // Captions are grouped column by column with perColumn = ceil(count / columns); for
        // example, 5 captions in 2 columns give perColumn 3, so column 0 takes captions 0–2 and
        // column 1 takes captions 3–4.
        const int perColumn = int((captions.size() + g->Columns() - 1) / g->Columns());
        int width = 0;
        for (int c = 0; c * perColumn < captions.size(); ++c) {
            int widest = 0;
            for (int i = c * perColumn; i < std::min<int>((c + 1) * perColumn, captions.size());
                 ++i)
                widest = std::max(widest, g->fontMetrics().horizontalAdvance(captions[i]));
            // Each column adds its widest caption plus 30 for the glyph, and every column after
            // the first also adds the grid spacing of 18; widest captions of 80 and 60 give 80+30
            // + 60+30+18 = 218.
            width += widest + 30 + (c > 0 ? 18 : 0);
        }
        g->setMinimumWidth(width);
    });
    return g;
}

void FormKit::alignLabelColumns(const QList<QGridLayout*>& grids)
{
    int width = 0;
    for (QGridLayout* g : grids) {
        g->setColumnMinimumWidth(0, 0);
        for (int i = 0; i < g->count(); ++i) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            g->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            // Only items at exactly column 0 with span 1 count. Full-width sections and notes span
            // five columns and are skipped, as are nested layouts (no widget) and hidden widgets.
            if (column != 0 || columnSpan != 1)
                continue;
            if (QWidget* w = g->itemAt(i)->widget(); w && !w->isHidden())
                width = std::max(width, w->sizeHint().width());
        }
    }
    // Every grid gets the same minimum width; with no grids or no visible labels that width stays
    // 0.
    for (QGridLayout* g : grids)
        g->setColumnMinimumWidth(0, width);
}

QStringList readFreeVariableCaptions(const QString& section)
{
    QStringList captions;
    // The keys are "Description Free Variable 01" to "10" (the number padded to two digits), and
    // each default is the unpadded number "1" to "10".
    for (int i = 1; i <= 10; ++i)
        captions << readSetting(
            section, QStringLiteral("Description Free Variable %1").arg(i, 2, 10, QLatin1Char('0')),
            QString::number(i));
    return captions;
}

void keepFormHeight(QWidget* panel)
{
    // The minimum height only ever grows: it is the larger of the current minimum and the layout's
    // size hint. The panel must already have a layout.
    panel->setMinimumHeight(std::max(panel->minimumHeight(), panel->layout()->sizeHint().height()));
}

void FormKit::userData(Datasource* source, const char* captionPrefix, const QString& freeCaption,
                       std::array<QLabel*, 10>& captions, std::array<DataEdit*, 10>& editors,
                       MemoEdit*& notes, int notesWidth)
{
    section("LblSectionUserData", QStringLiteral("User data"));
    auto* vars = new QGridLayout;
    vars->setHorizontalSpacing(10);
    vars->setVerticalSpacing(2);
    // Caption i goes in row (i/5)*2, column i%5, with its editor in the row below; for i = 7 that
    // is the caption at row 2, column 2, the editor at row 3, field FdsVar8 and object name
    // <captionPrefix>08.
    for (int i = 0; i < 10; ++i) {
        const QString n = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        QLabel*& caption = captions[size_t(i)];
        // The caption is created empty and is not passed through m_translate, so its text has to
        // be set by the caller.
        caption = new QLabel(m_panel);
        caption->setObjectName(QString::fromLatin1(captionPrefix) + n);
        DataEdit*& editor = editors[size_t(i)];
        editor =
            bound(new DataEdit(m_panel), source, qPrintable(QStringLiteral("FdsVar%1").arg(i + 1)));
        editor->setFixedWidth(110);
        caption->setBuddy(editor);
        vars->addWidget(caption, (i / 5) * 2, i % 5);
        vars->addWidget(editor, (i / 5) * 2 + 1, i % 5);
    }
    // Column 5 takes the spare width, so the five variable columns stay at the editors' fixed
    // width of 110.
    vars->setColumnStretch(5, 1);
    // The heading label sits at the top of column 0, with its accelerator focusing the first
    // editor; the variable grid spans columns 1 to 4.
    m_grid->addWidget(label("LblFreeVariables", freeCaption, editors[0]), m_row, 0,
                      Qt::AlignRight | Qt::AlignTop);
    m_grid->addLayout(vars, m_row, 1, 1, 4);
    nextRow();
    notes = bound(new MemoEdit(m_panel), source, "FdsComment");
    notes->setFixedHeight(70);
    notes->setMaximumWidth(notesWidth);
    m_grid->addWidget(label("LblComment", QStringLiteral("Notes :"), notes), m_row, 0,
                      Qt::AlignRight | Qt::AlignTop);
    m_grid->addWidget(notes, m_row, 1, 1, 4);
    nextRow();
    // After the notes row, the next (empty) row absorbs extra height, which keeps the form packed
    // at the top.
    m_grid->setRowStretch(m_row, 1);
}

} // namespace formkit

} // namespace tenrod
