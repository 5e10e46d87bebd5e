// FilterBox: drawing, hit testing, menus, value editors and keys of the filter box;
// the memory slots dialog.
#include "ui/filterbox.h"

#include "data/field.h"
#include "data/querydataset.h"
#include "language/interfacelocale.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

namespace tenrod {

using namespace filter;

namespace {

// Layout in pixels: kIndent per nesting level, kMargin before the first segment, and kGap after
// each segment that is not a connector.
constexpr int kIndent = 28;
constexpr int kMargin = 6;
constexpr int kGap = 5;

// A number as typed in the interface language.
QVariant parseNumber(const QString& text)
{
    // parseInterfaceNumber yields an empty optional for text it cannot read; that becomes an
    // invalid QVariant, which later shows as "...".
    const auto d = parseInterfaceNumber(text);
    if (!d)
        return {};
    // Whole numbers below 9e15 are stored as qint64: "12" gives 12 as an integer, "12.5" stays the
    // double 12.5, and 1e16 stays a double. 9e15 is below 2^53, so the integer conversion is
    // exact.
    if (*d == std::trunc(*d) && std::fabs(*d) < 9e15)
        return qint64(*d);
    return *d;
}

} // namespace

// --- Box ----------------------------------------------------------------------------------

FilterBox::FilterBox(QWidget* parent) : QAbstractScrollArea(parent), m_model(new FilterModel(this))
{
    // Strong focus lets both Tab and clicks reach the box. There is no horizontal scroll bar:
    // lines are laid out left to right and clipped.
    setObjectName(QStringLiteral("FltBox"));
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setMouseTracking(true);
    connect(m_model, &FilterModel::conditionsChanged, this, &FilterBox::modelChanged);
    connect(m_model, &FilterModel::fieldsChanged, this, &FilterBox::modelChanged);
    // An open editor is placed at viewport coordinates taken from PartRect. Any scroll commits it,
    // because it would no longer sit over its part.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (m_editor)
            CommitEditor();
    });
    // Loads the three texts that segments() measures, so it has to run before the first layout or
    // paint.
    RefreshLanguage();
}

FilterBox::~FilterBox()
{
    // Makes CommitEditor and the focus-out branch of eventFilter do nothing while the child
    // widgets are destroyed.
    m_closingEditor = true;
}

void FilterBox::RefreshLanguage()
{
    // Each box text is looked up by its key, with the English text as the default.
    m_addText = boxText(QStringLiteral("SAddCondition"),
                        QStringLiteral("< Click here to add a condition >"));
    m_andText = boxText(QStringLiteral("SAnd"), QStringLiteral("and"));
    m_orText = boxText(QStringLiteral("SOr"), QStringLiteral("or"));
    viewport()->update();
}

// The editor is cancelled first because its line may no longer exist. After the model reloads, the
// selection is cleared and modelChanged recomputes the scroll range.
void FilterBox::RefreshFilterFields(QueryDataset* dataset)
{
    CancelEditor();
    m_model->RefreshFilterFields(dataset);
    m_current = -1;
    m_currentPart = Part::None;
    modelChanged();
}

// --- Lines --------------------------------------------------------------------------------

int FilterBox::LineCount() const
{
    // One line per condition plus the add line. The add line is dropped while any condition names
    // a field the model cannot find: 3 conditions with known fields give 4 lines, and with one
    // unknown field they give 3.
    for (const FilterCondition& c : m_model->Conditions())
        if (!m_model->FindField(c.Field))
            return m_model->Count();
    return m_model->Count() + 1;
}

bool FilterBox::IsAddLine(int line) const
{
    // True only for index Count(), and only while the add line exists.
    return line == m_model->Count() && LineCount() > m_model->Count();
}

int FilterBox::LineHeight() const
{
    return fontMetrics().height() + 6;
}

int FilterBox::CurrentCondition() const
{
    // Returns -1 both when nothing is current and when the add line is current.
    return m_current >= 0 && m_current < m_model->Count() ? m_current : -1;
}

void FilterBox::setCurrent(int line)
{
    // The line is clamped to -1 through LineCount()-1. Only a real change resets the part and
    // emits currentChanged; scrolling into view and repainting happen every time.
    line = std::clamp(line, -1, LineCount() - 1);
    if (line != m_current) {
        m_current = line;
        m_currentPart = line >= 0 ? defaultPart(line) : Part::None;
        emit currentChanged(line);
    }
    ensureVisible(line);
    viewport()->update();
}

// Picks the part that editing starts on. The add line gives Add; an unknown field gives Field; an
// unknown template gives Template; a template with values gives Value1; a template without values
// gives Template.
FilterBox::Part FilterBox::defaultPart(int line) const
{
    if (IsAddLine(line))
        return Part::Add;
    if (line < 0 || line >= m_model->Count())
        return Part::None;
    const FilterCondition& c = m_model->Condition(line);
    const FilterField* f = m_model->FindField(c.Field);
    if (!f)
        return Part::Field;
    const FilterTemplate* t = findTemplate(f->Category, c.Template);
    if (!t)
        return Part::Template;
    if (t->ValueCount > 0)
        return Part::Value1;
    return Part::Template;
}

QString FilterBox::valueDisplay(const FilterField& field, const QVariant& value) const
{
    // Every category works on the normalized value; an invalid one shows "..." so the user sees
    // there is a value to fill in.
    const QVariant v = FilterModel::NormalizeValue(field, value);
    if (!v.isValid())
        return QStringLiteral("...");
    const QLocale locale;
    switch (field.Category) {
    case FilterCategory::Number:
        // Doubles show up to 15 significant digits in the current locale, and integers show as
        // whole numbers.
        return v.typeId() == QMetaType::Double ? locale.toString(v.toDouble(), 'g', 15)
                                               : locale.toString(v.toLongLong());
    case FilterCategory::Code:
        // A code shows the label of its pick-list item, or the bare number when no item matches.
        for (const FilterPickItem& item : field.PickList)
            if (item.Value == v.toLongLong())
                return item.Label;
        return QString::number(v.toLongLong());
    case FilterCategory::Lookup:
        // The lookup only runs on an active dataset. A failure, or a null or invalid result, falls
        // through to the key text.
        if (field.LookupDataset && field.LookupDataset->Active()) {
            try {
                const QVariant shown = field.LookupDataset->Lookup(field.LookupKeyField, {v},
                                                                   field.LookupDisplayField);
                if (shown.isValid() && !shown.isNull())
                    return shown.toString();
            } catch (const std::exception&) {
                // Shown by its key instead.
            }
        }
        return v.toString();
    case FilterCategory::Boolean: {
        // BooleanTexts holds "true text;false text". An empty field uses "True;False", and a
        // missing second part gives an empty string.
        const QStringList texts =
            (field.BooleanTexts.isEmpty() ? QStringLiteral("True;False") : field.BooleanTexts)
                .split(u';');
        return v.toBool() ? texts.value(0) : texts.value(1);
    }
    case FilterCategory::Date:
        // Dates use the field's DateDisplay pattern, or "dd/MM/yyyy" when it is empty.
        return locale.toString(v.toDate(), field.DateDisplay.isEmpty()
                                               ? QStringLiteral("dd/MM/yyyy")
                                               : field.DateDisplay);
    default:
        return v.toString();
    }
}

// Builds the text pieces of a line, then gives each one a rect in viewport coordinates. An
// out-of-range line gives an empty list, and every caller rebuilds the list again.
QList<FilterBox::Segment> FilterBox::segments(int line) const
{
    QList<Segment> out;
    if (line < 0 || line >= LineCount())
        return out;
    const auto add = [&out](Part part, const QString& text, bool link, bool missing = false) {
        Segment s;
        s.part = part;
        s.text = text;
        s.link = link;
        s.missing = missing;
        out.append(s);
    };
    if (IsAddLine(line)) {
        add(Part::Add, m_addText, true);
    } else {
        const FilterCondition& c = m_model->Condition(line);
        // Only lines after the first get an and/or connector.
        if (line > 0)
            add(Part::Connector, c.Join == FilterJoin::Or ? m_orText : m_andText, true);
        const FilterField* f = m_model->FindField(c.Field);
        if (!f) {
            // A condition whose field is unknown shows the add text in its Field slot and stops
            // there, so it has no template or values.
            add(Part::Field, m_addText, true);
        } else {
            add(Part::Field, f->DisplayLabel, true);
            const FilterTemplate* t = findTemplate(f->Category, c.Template);
            // An unknown template shows "..." and is flagged missing, which the painter colours
            // differently.
            add(Part::Template, t ? t->PlainCaption() : QStringLiteral("..."), true, !t);
            for (int i = 0; t && i < t->ValueCount; ++i) {
                // For a two-value template a plain "and" (Part::None, not a link) goes between the
                // values, giving Connector, Field, Template, Value1, "and", Value2.
                if (i == 1)
                    add(Part::None, m_andText, false);
                // A value not yet stored is treated as invalid, so it reads "..." and is flagged
                // missing.
                const QVariant v = i < c.Values.size() ? c.Values[i] : QVariant();
                const QString text = valueDisplay(*f, v);
                add(i == 0 ? Part::Value1 : Part::Value2, text, true,
                    !FilterModel::NormalizeValue(*f, v).isValid());
            }
        }
    }
    // Positions: indented by level, the connector in a column of its own.
    const QFontMetrics fm(font());
    const int lh = LineHeight();
    // Subtracting the scroll position puts every rect in viewport coordinates.
    const int top = line * lh - verticalScrollBar()->value();
    const int level = IsAddLine(line) ? 0 : m_model->Condition(line).Level;
    // The connector column is as wide as the wider of "and" and "or" plus two gaps, so fields line
    // up whichever join a line uses.
    const int connectorWidth =
        std::max(fm.horizontalAdvance(m_andText), fm.horizontalAdvance(m_orText)) + 2 * kGap;
    // Each line starts at the margin plus its indent: level 2 starts at 6 + 2 × 28 = 62.
    int x = kMargin + level * kIndent;
    for (Segment& s : out) {
        // Each segment is its text width plus 4. Every segment except a connector is followed by
        // kGap.
        const int w = fm.horizontalAdvance(s.text) + 4;
        if (s.part == Part::Connector) {
            s.rect = QRect(x, top, connectorWidth, lh);
            x += connectorWidth;
        } else {
            s.rect = QRect(x, top, w, lh);
            x += w + kGap;
        }
    }
    // Lines after the first start their field after the connector; the first is aligned
    // with them.
    if (line == 0 && !out.isEmpty() && out.first().part != Part::Add)
        for (Segment& s : out)
            s.rect.translate(connectorWidth, 0);
    return out;
}

// Lists the parts that can take focus, in display order; the plain "and" between values is left
// out.
QList<FilterBox::Part> FilterBox::Parts(int line) const
{
    QList<Part> out;
    for (const Segment& s : segments(line))
        if (s.part != Part::None)
            out.append(s.part);
    return out;
}

// Returns the first segment with that part, or an empty rect when the line has no such part.
QRect FilterBox::PartRect(int line, Part part) const
{
    for (const Segment& s : segments(line))
        if (s.part == part)
            return s.rect;
    return {};
}

QString FilterBox::PartText(int line, Part part) const
{
    for (const Segment& s : segments(line))
        if (s.part == part)
            return s.text;
    return {};
}

FilterBox::Hit FilterBox::HitTest(const QPoint& pos) const
{
    const int line = (pos.y() + verticalScrollBar()->value()) / LineHeight();
    if (pos.y() < 0 || line >= LineCount())
        return {};
    Hit hit{line, Part::None};
    for (const Segment& s : segments(line))
        if (s.part != Part::None && s.rect.contains(pos))
            hit.part = s.part;
    return hit;
}

bool FilterBox::HasHiddenLines() const
{
    return viewport()->height() < LineCount() * LineHeight();
}

void FilterBox::updateScroll()
{
    // The range lets the last line's bottom reach the viewport's bottom: 10 lines of 20 pixels in
    // a 150-pixel viewport give a maximum of 50.
    const int total = LineCount() * LineHeight();
    verticalScrollBar()->setRange(0, std::max(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(LineHeight());
}

void FilterBox::ensureVisible(int line)
{
    // Scrolls as little as possible: a line above the view is aligned to the top, and a line below
    // it to the bottom.
    if (line < 0)
        return;
    const int lh = LineHeight();
    QScrollBar* bar = verticalScrollBar();
    if (line * lh < bar->value())
        bar->setValue(line * lh);
    else if ((line + 1) * lh > bar->value() + viewport()->height())
        bar->setValue((line + 1) * lh - viewport()->height());
}

void FilterBox::modelChanged()
{
    // After a model change the current line is clamped to the new count. A part the line no longer
    // has falls back to the default, for example Value2 after "between" is replaced by a one-value
    // template.
    if (m_current >= LineCount())
        m_current = LineCount() - 1;
    if (m_current >= 0 && !Parts(m_current).contains(m_currentPart))
        m_currentPart = defaultPart(m_current);
    updateScroll();
    viewport()->update();
}

// --- Painting -----------------------------------------------------------------------------

void FilterBox::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QPalette pal = palette();
    p.fillRect(viewport()->rect(),
               pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Base));
    const int lh = LineHeight();
    // Paints from the first visible line through one extra line for a partial row at the bottom,
    // capped at the last line.
    const int first = verticalScrollBar()->value() / lh;
    const int last = std::min(LineCount() - 1, first + viewport()->height() / lh + 1);
    const QColor link =
        isEnabled() ? QColor(0x1d, 0x5f, 0xb0) : pal.color(QPalette::Disabled, QPalette::Text);
    const QColor missing(0xb0, 0x3a, 0x2e);
    const QColor word =
        pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
    for (int line = first; line <= last; ++line) {
        const QRect row(0, line * lh - verticalScrollBar()->value(), viewport()->width(), lh);
        // The current line is tinted only while the box is enabled, and the tint is stronger while
        // the box has focus.
        if (line == m_current && isEnabled())
            p.fillRect(row, hasFocus() ? QColor(0xdc, 0xe9, 0xf8) : QColor(0xec, 0xf0, 0xf4));
        // A rule for each level, so that the lines grouped in parentheses show.
        const QList<Segment> parts = segments(line);
        if (!IsAddLine(line) && !parts.isEmpty()) {
            const int level = m_model->Condition(line).Level;
            const int origin = parts.first().rect.left() - level * kIndent;
            p.setPen(QPen(QColor(0xb8, 0xc4, 0xd2), 2));
            for (int l = 1; l <= level; ++l) {
                const int x = origin + (l - 1) * kIndent + kIndent / 2 - 4;
                p.drawLine(x, row.top() + 2, x, row.bottom() - 1);
            }
        }
        for (const Segment& s : parts) {
            QFont f = font();
            if (s.part == Part::Connector)
                f.setBold(true);
            // The add text and the Field slot of a condition with an unknown field are drawn in
            // italics.
            if (s.part == Part::Add || (s.part == Part::Field && !IsAddLine(line) &&
                                        !m_model->FindField(m_model->Condition(line).Field)))
                f.setItalic(true);
            p.setFont(f);
            // Colours are checked in this order: connector grey, plain word text, the missing
            // colour, then the link colour.
            p.setPen(s.part == Part::Connector ? QColor(0x55, 0x5d, 0x68)
                     : !s.link                 ? word
                     : s.missing               ? missing
                                               : link);
            p.drawText(s.rect, Qt::AlignLeft | Qt::AlignVCenter, s.text);
            // The underline spans the text's own width, not the segment rect, which is 4 pixels
            // wider.
            if (s.link && s.part != Part::Connector && s.part != Part::Add) {
                const int y = s.rect.center().y() + QFontMetrics(f).ascent() / 2 + 2;
                p.drawLine(s.rect.left(), y,
                           s.rect.left() + QFontMetrics(f).horizontalAdvance(s.text), y);
            }
            // The dotted focus frame marks the current part, and only while the box has focus.
            if (line == m_current && s.part == m_currentPart && hasFocus()) {
                p.setPen(QPen(word, 1, Qt::DotLine));
                p.drawRect(s.rect.adjusted(-2, 1, 1, -2));
            }
        }
    }
}

// --- Mouse and keys -----------------------------------------------------------------------

bool FilterBox::confirm()
{
    // When no confirmation callback is set, every change goes ahead.
    return !OnConfirmChange || OnConfirmChange();
}

// A right click selects the line under the cursor, if any, and asks for a popup. A left click
// first commits an open editor, then asks for confirmation, then edits the part under the cursor;
// a click beside the parts only selects the line.
void FilterBox::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::RightButton) {
        const Hit hit = HitTest(event->position().toPoint());
        if (hit.line >= 0)
            setCurrent(hit.line);
        emit popupRequested(event->globalPosition().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_editor)
        CommitEditor();
    if (!confirm())
        return;
    const Hit hit = HitTest(event->position().toPoint());
    if (hit.line < 0)
        return;
    setCurrent(hit.line);
    if (hit.part != Part::None) {
        m_currentPart = hit.part;
        EditPart(hit.line, hit.part);
    }
}

void FilterBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The double-click signal fires only for clicks that miss every part.
    if (event->button() == Qt::LeftButton &&
        HitTest(event->position().toPoint()).part == Part::None)
        emit doubleClicked();
}

bool FilterBox::focusNextPrevChild(bool next)
{
    // Tab moves between the parts of the line while there is one to go to.
    if (m_current >= 0) {
        // Tab moves within the current line until its last part, and Shift+Tab until its first;
        // beyond that, focus leaves the box as usual.
        const QList<Part> parts = Parts(m_current);
        const qsizetype i = parts.indexOf(m_currentPart) + (next ? 1 : -1);
        if (i >= 0 && i < parts.size()) {
            m_currentPart = parts[i];
            viewport()->update();
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void FilterBox::keyPressEvent(QKeyEvent* event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int condition = CurrentCondition();
    switch (event->key()) {
    case Qt::Key_Up:
        setCurrent(std::max(0, m_current - 1));
        return;
    case Qt::Key_Down:
        setCurrent(std::min(LineCount() - 1, m_current + 1));
        return;
    case Qt::Key_Home:
        setCurrent(0);
        return;
    case Qt::Key_End:
        setCurrent(LineCount() - 1);
        return;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool right = event->key() == Qt::Key_Right;
        if (ctrl) {
            // Ctrl+Left/Right outdents or indents only a real condition (never the add line), and
            // only when the model allows it and the change is confirmed.
            if (condition >= 0 &&
                (right ? m_model->CanIndent(condition) : m_model->CanOutdent(condition)) &&
                confirm())
                right ? m_model->Indent(condition) : m_model->Outdent(condition);
            return;
        }
        if (m_current < 0)
            return;
        const QList<Part> parts = Parts(m_current);
        // Plain Left/Right stops at the line's first and last parts instead of wrapping.
        const qsizetype i = parts.indexOf(m_currentPart) + (right ? 1 : -1);
        if (i >= 0 && i < parts.size())
            m_currentPart = parts[i];
        viewport()->update();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
    case Qt::Key_Space:
        // Enter, F2 and Space edit the current part, or the line's default part when no part is
        // chosen.
        if (m_current >= 0 && confirm())
            EditPart(m_current,
                     m_currentPart == Part::None ? defaultPart(m_current) : m_currentPart);
        return;
    case Qt::Key_Insert:
        // The page asks its question when the line is added.
        AppendCondition();
        // The field menu opens only if the new line really became the current condition.
        if (CurrentCondition() >= 0)
            EditPart(m_current, Part::Field);
        return;
    case Qt::Key_Delete:
        if (condition >= 0 && confirm()) {
            m_model->Delete(condition);
            setCurrent(std::min(condition, LineCount() - 1));
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void FilterBox::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The scroll range depends on the viewport height, so it is recomputed after each resize.
    updateScroll();
}

// --- Editing --------------------------------------------------------------------------------

void FilterBox::AppendCondition()
{
    const int before = m_model->Count();
    const int index = m_model->Add();
    // The page may have taken the line back.
    if (m_model->Count() > before && index < m_model->Count())
        setCurrent(index);
}

// Commits any open editor first. Current line and part are set directly, so no currentChanged is
// emitted and the view does not scroll.
void FilterBox::EditPart(int line, Part part)
{
    if (m_editor)
        CommitEditor();
    if (line < 0 || line >= LineCount())
        return;
    m_current = line;
    m_currentPart = part;
    switch (part) {
    case Part::Add:
        AppendCondition();
        // The field menu opens only when the new condition is the last line.
        if (CurrentCondition() >= 0 && m_model->Count() - 1 == m_current)
            EditPart(m_current, Part::Field);
        return;
    case Part::Connector:
    case Part::Field:
    case Part::Template:
        openMenu(line, part);
        return;
    case Part::Value1:
    case Part::Value2:
        openEditor(line, part);
        return;
    default:
        return;
    }
}

void FilterBox::openMenu(int line, Part part)
{
    // Menus exist only for real conditions, never for the add line.
    if (line >= m_model->Count())
        return;
    if (m_popup)
        m_popup->close();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("FltBoxPopup"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(200);
    // A copy of the condition at opening time only sets the check marks; each choice re-reads the
    // line through lineAt when it is triggered.
    const FilterCondition current = m_model->Condition(line);
    const FilterField* field = m_model->FindField(current.Field);
    auto addItem = [&](const QString& text, bool checked, std::function<void()> apply) {
        QAction* a = menu->addAction(text);
        a->setCheckable(true);
        a->setChecked(checked);
        connect(a, &QAction::triggered, this, [this, apply = std::move(apply)] {
            apply();
            viewport()->update();
        });
    };
    // The line may have changed (or gone) by the time a choice is made.
    auto lineAt = [this, line]() -> std::optional<FilterCondition> {
        if (line < m_model->Count())
            return m_model->Condition(line);
        return std::nullopt;
    };
    switch (part) {
    case Part::Connector:
        for (FilterJoin join : {FilterJoin::And, FilterJoin::Or})
            addItem(join == FilterJoin::And ? m_andText : m_orText, current.Join == join,
                    [=, this] {
                        if (auto c = lineAt()) {
                            c->Join = join;
                            m_model->setCondition(line, *c);
                        }
                    });
        break;
    case Part::Field:
        // Fields in category None are never offered.
        for (const FilterField& f : m_model->Fields()) {
            if (f.Category == FilterCategory::None)
                continue;
            const QString name = f.DataField;
            addItem(f.DisplayLabel, field && field->DataField == name, [=, this] {
                auto c = lineAt();
                if (!c)
                    return;
                const FilterField* nf = m_model->FindField(name);
                const FilterField* of = m_model->FindField(c->Field);
                // A field of another category, or replacing an unknown field, resets the template
                // to the first one of the new category and clears the values. Another field of the
                // same category clears only the values, and choosing the same field keeps
                // everything.
                if (!of || of->Category != nf->Category) {
                    const QList<const FilterTemplate*> ts = templatesOf(nf->Category);
                    c->Template = ts.isEmpty() ? QString() : ts.first()->Id;
                    c->Values.clear();
                } else if (of->DataField != nf->DataField) {
                    c->Values.clear();
                }
                c->Field = name;
                m_model->setCondition(line, *c);
                m_currentPart = defaultPart(line);
            });
        }
        break;
    case Part::Template:
        if (!field)
            break;
        for (const FilterTemplate* t : templatesOf(field->Category)) {
            const QString id = t->Id;
            const int count = t->ValueCount;
            addItem(t->PlainCaption(), current.Template == id, [=, this] {
                auto c = lineAt();
                if (!c)
                    return;
                c->Template = id;
                // Values beyond the new template's count are dropped: going from "between" (2) to
                // a one-value template keeps the first value.
                while (c->Values.size() > count)
                    c->Values.removeLast();
                m_model->setCondition(line, *c);
                // A template that needs a value asks for it at once.
                if (count > 0 && !m_model->IsComplete(*c)) {
                    // Queued so the value editor opens after the menu has closed; the QPointer
                    // skips the call if the box is gone by then.
                    const QPointer<FilterBox> self(this);
                    QMetaObject::invokeMethod(
                        this,
                        [self, line] {
                            if (self)
                                self->EditPart(line, Part::Value1);
                        },
                        Qt::QueuedConnection);
                }
            });
        }
        break;
    default:
        break;
    }
    // A menu with no entries, such as a category with no templates, is deleted instead of shown.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    m_popup = menu;
    const QRect r = PartRect(line, part);
    menu->popup(viewport()->mapToGlobal(r.bottomLeft()));
}

void FilterBox::openEditor(int line, Part part)
{
    if (line >= m_model->Count())
        return;
    const FilterCondition& c = m_model->Condition(line);
    const FilterField* f = m_model->FindField(c.Field);
    if (!f)
        return;
    const int valueIndex = part == Part::Value2 ? 1 : 0;
    // The editor starts from the normalized stored value; a value not yet stored is invalid.
    const QVariant value = FilterModel::NormalizeValue(
        *f, valueIndex < c.Values.size() ? c.Values[valueIndex] : QVariant());
    QWidget* editor = nullptr;
    switch (f->Editor) {
    case FilterEditorKind::PickList: {
        auto* combo = new QComboBox(viewport());
        for (const FilterPickItem& item : f->PickList)
            combo->addItem(item.Label, item.Value);
        // An invalid value selects the first item. A value missing from the list makes findData
        // return -1, which leaves no item selected.
        combo->setCurrentIndex(value.isValid() ? combo->findData(int(value.toLongLong())) : 0);
        editor = combo;
        break;
    }
    case FilterEditorKind::Boolean: {
        auto* combo = new QComboBox(viewport());
        const QStringList texts =
            (f->BooleanTexts.isEmpty() ? QStringLiteral("True;False") : f->BooleanTexts)
                .split(u';');
        combo->addItem(texts.value(0), true);
        combo->addItem(texts.value(1), false);
        // Only a valid false selects the second entry; anything else selects the first.
        combo->setCurrentIndex(value.isValid() && !value.toBool() ? 1 : 0);
        editor = combo;
        break;
    }
    case FilterEditorKind::Lookup: {
        auto* combo = new QComboBox(viewport());
        QueryDataset* ds = f->LookupDataset;
        if (ds) {
            try {
                // Opens the dataset if needed and reads every row, using the key value as item
                // data and the display field as text (or the key text when there is no display
                // field). An exception keeps whatever items were added so far.
                if (!ds->Active())
                    ds->Open();
                ds->FetchAll();
                const Field* key = ds->FindField(f->LookupKeyField);
                const Field* shown = ds->FindField(f->LookupDisplayField);
                for (int r = 0; key && r < ds->RecordCount(); ++r)
                    combo->addItem(shown ? ds->ValueAt(r, shown).toString()
                                         : ds->ValueAt(r, key).toString(),
                                   ds->ValueAt(r, key));
            } catch (const std::exception&) {
                // An unreadable list leaves the choice empty.
            }
        }
        int at = -1;
        // The current item is found by comparing normalized values; the last match wins, and
        // without one the first item is selected.
        for (int i = 0; value.isValid() && i < combo->count(); ++i)
            if (FilterModel::NormalizeValue(*f, combo->itemData(i)) == value)
                at = i;
        combo->setCurrentIndex(at >= 0 ? at : 0);
        editor = combo;
        break;
    }
    case FilterEditorKind::Date:
    case FilterEditorKind::DateTime: {
        auto* date = new QDateEdit(viewport());
        date->setCalendarPopup(true);
        // The locale's short date format is used only when it has a four-digit year; otherwise
        // "dd/MM/yyyy". An empty value starts at the model's Today.
        date->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat).contains(u"yyyy")
                                   ? QLocale().dateFormat(QLocale::ShortFormat)
                                   : QStringLiteral("dd/MM/yyyy"));
        date->setDate(value.isValid() ? value.toDate() : m_model->Today());
        editor = date;
        break;
    }
    case FilterEditorKind::Calculator: {
        auto* edit = new QLineEdit(viewport());
        if (value.isValid())
            edit->setText(value.typeId() == QMetaType::Double
                              ? QLocale().toString(value.toDouble(), 'g', 15)
                              : QString::number(value.toLongLong()));
        edit->setAlignment(Qt::AlignRight);
        editor = edit;
        break;
    }
    default: {
        auto* edit = new QLineEdit(viewport());
        edit->setText(value.toString());
        editor = edit;
        break;
    }
    }
    editor->setObjectName(QStringLiteral("FltBoxEditor"));
    QRect r = PartRect(line, part);
    // The editor is at least 24 pixels wider than its part and at least 160 wide, and at least as
    // tall as it asks to be.
    r.setWidth(std::max(r.width() + 24, 160));
    r.setHeight(std::max(r.height(), editor->sizeHint().height()));
    editor->setGeometry(r);
    // The filter goes on the editor and on every child widget it has at this point, so Enter,
    // Escape and focus changes are caught anywhere inside it.
    editor->installEventFilter(this);
    for (QObject* child : editor->findChildren<QWidget*>())
        child->installEventFilter(this);
    m_editor = editor;
    m_editLine = line;
    m_editPart = part;
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // Line edits select all their text, so typing replaces the old value.
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        edit->selectAll();
}

bool FilterBox::eventFilter(QObject* watched, QEvent* event)
{
    if (m_editor &&
        (watched == m_editor || m_editor->isAncestorOf(qobject_cast<QWidget*>(watched)))) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                CommitEditor();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                CancelEditor();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A drop-down or a calendar of the editor takes the focus for a while.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            // Focus moving to a drop-down or calendar popup, or lost while the editor is closing,
            // is ignored. The editor commits only when focus has left it and all its descendants.
            if (reason != Qt::PopupFocusReason && !m_closingEditor) {
                QWidget* focus = QApplication::focusWidget();
                if (!focus || (focus != m_editor && !m_editor->isAncestorOf(focus)))
                    CommitEditor();
            }
        }
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void FilterBox::CommitEditor()
{
    // Does nothing with no editor or while one is closing, which stops re-entry from its own
    // focus-out.
    if (!m_editor || m_closingEditor)
        return;
    const int line = m_editLine;
    const int valueIndex = m_editPart == Part::Value2 ? 1 : 0;
    QVariant value;
    if (auto* combo = qobject_cast<QComboBox*>(m_editor.data()))
        value = combo->currentIndex() >= 0 ? combo->currentData() : QVariant();
    else if (auto* date = qobject_cast<QDateEdit*>(m_editor.data()))
        value = date->date();
    else if (auto* edit = qobject_cast<QLineEdit*>(m_editor.data())) {
        const FilterField* f =
            line < m_model->Count() ? m_model->FindField(m_model->Condition(line).Field) : nullptr;
        // Only fields with the Calculator editor parse their text as a number; other line edits
        // keep the raw text.
        value = f && f->Editor == FilterEditorKind::Calculator ? parseNumber(edit->text())
                                                               : QVariant(edit->text());
    }
    // The editor is closed before the value is written, so model signals raised by setValue see no
    // open editor. The line is checked again because the model may have shrunk.
    closeEditor();
    if (line >= 0 && line < m_model->Count())
        setValue(line, valueIndex, value);
}

void FilterBox::CancelEditor()
{
    closeEditor();
}

void FilterBox::closeEditor()
{
    if (!m_editor)
        return;
    // The flag blocks CommitEditor during the hide. deleteLater is used because this can run
    // inside the editor's own event handling. Focus returns to the box only if the editor held it.
    m_closingEditor = true;
    QWidget* editor = m_editor;
    m_editor = nullptr;
    const bool hadFocus = editor->hasFocus() || editor->isAncestorOf(QApplication::focusWidget());
    editor->hide();
    editor->deleteLater();
    m_closingEditor = false;
    if (hadFocus)
        setFocus(Qt::OtherFocusReason);
    viewport()->update();
}

void FilterBox::setValue(int condition, int valueIndex, const QVariant& value)
{
    FilterCondition c = m_model->Condition(condition);
    const FilterField* f = m_model->FindField(c.Field);
    if (!f)
        return;
    // Pads the values with invalid entries up to the edited index: setting Value2 on an empty list
    // gives [invalid, value].
    while (c.Values.size() <= valueIndex)
        c.Values.append(QVariant());
    c.Values[valueIndex] = FilterModel::NormalizeValue(*f, value);
    // An unchanged condition is not written back and does not move on to the second value.
    if (c == m_model->Condition(condition))
        return;
    m_model->setCondition(condition, c);
    // "between" goes on to its second value.
    const FilterTemplate* t = findTemplate(f->Category, c.Template);
    // After the first value of a two-value template, the second value's editor opens (queued)
    // unless a valid second value is already stored.
    if (t && valueIndex == 0 && t->ValueCount > 1 &&
        !(c.Values.size() > 1 && FilterModel::NormalizeValue(*f, c.Values[1]).isValid())) {
        const QPointer<FilterBox> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, condition] {
                if (self && condition < self->m_model->Count())
                    self->EditPart(condition, Part::Value2);
            },
            Qt::QueuedConnection);
    }
}

// --- Memory slots dialog ------------------------------------------------------------------

FilterMemoryDialog::FilterMemoryDialog(FilterModel* model, bool saving, QWidget* parent)
    : QDialog(parent), m_model(model), m_saving(saving)
{
    setObjectName(QStringLiteral("FrmFilterMemory"));
    setWindowTitle(
        saving
            ? boxText(QStringLiteral("SSaveInMemory"), QStringLiteral("Save in memory"))
            : boxText(QStringLiteral("SLoadFromMemory"), QStringLiteral("Load from the memory")));
    auto* layout = new QVBoxLayout(this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    layout->addWidget(List, 1);
    auto* nameRow = new QHBoxLayout;
    auto* label = new QLabel(boxText(QStringLiteral("SSlotName"), QStringLiteral("Name:")), this);
    EditName = new QLineEdit(this);
    EditName->setObjectName(QStringLiteral("EditName"));
    // When loading, the name is read-only and comes only from the list selection.
    EditName->setReadOnly(!saving);
    label->setBuddy(EditName);
    nameRow->addWidget(label);
    nameRow->addWidget(EditName, 1);
    layout->addLayout(nameRow);
    auto* buttons = new QHBoxLayout;
    BtnDelete =
        new QPushButton(boxText(QStringLiteral("SDelete"), QStringLiteral("&Delete")), this);
    BtnOk = new QPushButton(boxText(QStringLiteral("SOk"), QStringLiteral("&Ok")), this);
    BtnCancel =
        new QPushButton(boxText(QStringLiteral("SCancel"), QStringLiteral("&Cancel")), this);
    BtnOk->setDefault(true);
    buttons->addWidget(BtnDelete);
    buttons->addStretch(1);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    // Picking a row copies its text into the name field, and that edit refreshes the buttons.
    connect(List, &QListWidget::currentTextChanged, EditName, &QLineEdit::setText);
    connect(List, &QListWidget::itemDoubleClicked, this, [this] {
        // A double-click or OK accepts only while OK is enabled.
        if (BtnOk->isEnabled())
            accept();
    });
    connect(EditName, &QLineEdit::textChanged, this, &FilterMemoryDialog::updateButtons);
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        if (BtnOk->isEnabled())
            accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnDelete, &QPushButton::clicked, this, [this] {
        // Deletes the slot named by the current row, then reloads the list and the buttons.
        if (QListWidgetItem* item = List->currentItem()) {
            m_model->DeleteMemorySlot(item->text());
            refresh();
        }
    });
    refresh();
    resize(320, 260);
}

QString FilterMemoryDialog::SlotName() const
{
    return EditName->text().trimmed();
}

void FilterMemoryDialog::refresh()
{
    List->clear();
    List->addItems(m_model->MemorySlots());
    // Loading preselects the first slot; saving selects nothing, so the name starts empty.
    if (!m_saving && List->count() > 0)
        List->setCurrentRow(0);
    updateButtons();
}

void FilterMemoryDialog::updateButtons()
{
    const QString name = SlotName();
    // OK needs a non-empty trimmed name. Saving accepts any name, while loading needs an existing
    // slot: "  Week " is checked as "Week".
    BtnOk->setEnabled(!name.isEmpty() && (m_saving || m_model->MemorySlots().contains(name)));
    BtnDelete->setEnabled(List->currentItem() != nullptr);
}

} // namespace tenrod
