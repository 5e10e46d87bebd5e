// ParamListBox: parameter sentences with values edited in place.
#include "ui/paramlistbox.h"

#include "database/engine.h"
#include "language/interfacelocale.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleValidator>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace tenrod {

namespace {

// Dynamic property set only on value labels; the style sheet's QLabel[prmValue="true"] selector
// colours, underlines and focus-borders exactly those labels.
const char* const ValueProperty = "prmValue";

// Characters allowed in a ":Name" reference; a colon followed by anything else stays literal text
// in the sentence.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// --- ParamListItem -----------------------------------------------------------

void ParamListItem::setValue(const QVariant& value)
{
    // Invalid, null and empty-text values all become an invalid QVariant, so HasValue is false for
    // each of them; setValue(QString()) clears the slot.
    if (!value.isValid() || value.isNull() ||
        (value.typeId() == QMetaType::QString && value.toString().isEmpty()))
        m_value = QVariant();
    else
        m_value = value;
}

QString ParamListItem::PickLabel(const QString& entry)
{
    // Splits on the first '=' only: "Male=M" gives the label "Male", "a=b=c" gives "a", and an
    // entry without '=' is both label and value.
    const qsizetype eq = entry.indexOf(u'=');
    return eq < 0 ? entry : entry.left(eq);
}

QString ParamListItem::PickValue(const QString& entry)
{
    const qsizetype eq = entry.indexOf(u'=');
    // With "a=b=c" the value is "b=c", the text after the first '='.
    return eq < 0 ? entry : entry.mid(eq + 1);
}

int ParamListItem::PickIndexOf(const QVariant& value) const
{
    // Matching is by text, so an integer 2 finds the entry "High=2"; when several entries share a
    // value, the first one wins.
    if (!value.isValid() || value.isNull())
        return -1;
    const QString text = value.toString();
    for (int i = 0; i < PickList.size(); ++i) {
        if (PickValue(PickList[i]) == text)
            return i;
    }
    return -1;
}

// --- ParamListBox -------------------------------------------------------------

ParamListBox::ParamListBox(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrmListBox"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    // Applies the default colours at once, before any setter runs.
    applyStyle();
}

ParamListBox::~ParamListBox() = default;

void ParamListBox::Clear()
{
    // Drops any open editor without keeping its value before the slots it may refer to are
    // deleted.
    FinishEdit(false);
    for (Line& line : m_lines) {
        // The box deletes the slots and row widgets of its lines here; both lists are then
        // emptied, so no label entry keeps a freed slot.
        qDeleteAll(line.items);
        delete line.row;
    }
    m_lines.clear();
    m_valueLabels.clear();
}

int ParamListBox::AddLine(const QString& textTemplate)
{
    // The row widget stays null until Refresh builds it; the new index is the count minus one.
    m_lines.append(Line{textTemplate, {}, nullptr});
    return int(m_lines.size()) - 1;
}

QString ParamListBox::LineTemplate(int line) const
{
    // QList::value gives a default Line for an out-of-range index, so a bad index yields an empty
    // template here and an empty list in Items.
    return m_lines.value(line).textTemplate;
}

void ParamListBox::setLineTemplate(int line, const QString& textTemplate)
{
    if (line >= 0 && line < m_lines.size())
        m_lines[line].textTemplate = textTemplate;
}

ParamListItem* ParamListBox::AddItem(int line, const QString& name, ParamListItem::ValueType type)
{
    if (line < 0 || line >= m_lines.size())
        return nullptr;
    // The slot is a child of the box; it shows only after the next Refresh.
    auto* item = new ParamListItem(name, type, this);
    m_lines[line].items.append(item);
    return item;
}

QList<ParamListItem*> ParamListBox::Items(int line) const
{
    return m_lines.value(line).items;
}

ParamListItem* ParamListBox::FirstValue(int line) const
{
    for (ParamListItem* item : Items(line)) {
        if (item->HasValue())
            return item;
    }
    return nullptr;
}

void ParamListBox::setTextColor(const QColor& color)
{
    m_textColor = color;
    applyStyle();
}

void ParamListBox::setLinkColor(const QColor& color)
{
    m_linkColor = color;
    applyStyle();
}

void ParamListBox::setDateFormat(const QString& format)
{
    m_dateFormat = format;
    // Relabels every shown value in place without rebuilding rows; the empty text and the boolean
    // texts do the same.
    for (const auto& [item, label] : m_valueLabels)
        updateLabel(item);
}

void ParamListBox::setEmptyValueText(const QString& text)
{
    m_emptyText = text;
    for (const auto& [item, label] : m_valueLabels)
        updateLabel(item);
}

void ParamListBox::setBooleanTexts(const QString& yes, const QString& no)
{
    m_yesText = yes;
    m_noText = no;
    for (const auto& [item, label] : m_valueLabels)
        updateLabel(item);
}

void ParamListBox::applyStyle()
{
    // %1 colours every label, %2 the clickable value labels, which are also underlined and get a
    // dotted bottom border while focused.
    setStyleSheet(
        QStringLiteral("QLabel { color: %1; }"
                       "QLabel[prmValue=\"true\"] { color: %2; text-decoration: "
                       "underline; }"
                       "QLabel[prmValue=\"true\"]:focus { border-bottom: 1px dotted %2; }")
            .arg(m_textColor.name(), m_linkColor.name()));
}

QString ParamListBox::DisplayText(const ParamListItem* item) const
{
    // A slot without a value shows the empty text; otherwise a matching pick-list entry wins over
    // the type, so an Integer slot with PickList {"Low=1", "High=2"} and value 2 shows "High".
    if (!item || !item->HasValue())
        return m_emptyText;
    const QVariant value = item->Value();
    if (const int pick = item->PickIndexOf(value); pick >= 0)
        return ParamListItem::PickLabel(item->PickList[pick]);
    switch (item->valueType) {
    case ParamListItem::ValueType::Boolean:
        return value.toBool() ? m_yesText : m_noText;
    case ParamListItem::ValueType::Integer:
        return QString::number(value.toLongLong());
    case ParamListItem::ValueType::Float:
        // Up to 15 significant digits in the current locale; 2.5 shows as "2,5" where the locale
        // uses a decimal comma.
        return QLocale().toString(value.toDouble(), 'g', 15);
    case ParamListItem::ValueType::Date:
        return value.toDate().toString(m_dateFormat);
    case ParamListItem::ValueType::DateTime: {
        const QDateTime dt = calendarValue(value);
        // A DateTime at midnight shows only its day; any other time appends " hh:mm" to the date
        // pattern.
        if (dt.time() == QTime(0, 0))
            return dt.date().toString(m_dateFormat);
        return dt.toString(m_dateFormat + QStringLiteral(" hh:mm"));
    }
    case ParamListItem::ValueType::Text:
        break;
    }
    // Text values, and typed values without a case above, show the variant's string form.
    return value.toString();
}

QList<ParamListBox::Piece> ParamListBox::pieces(const Line& line) const
{
    QList<Piece> out;
    QList<ParamListItem*> unused = line.items;
    const QString& t = line.textTemplate;
    QString text;
    // Walks the template once, cutting it into literal text pieces and slot pieces: "Visits after
    // :Since" with a slot "Since" gives the text "Visits after " and then the Since slot.
    for (qsizetype i = 0; i < t.size(); ++i) {
        // A reference is ':' followed by at least one name character; the name runs up to the
        // first other character, so ":Since," stops before the comma.
        if (t[i] == u':' && i + 1 < t.size() && isNameChar(t[i + 1])) {
            qsizetype end = i + 1;
            while (end < t.size() && isNameChar(t[end]))
                ++end;
            const QString name = t.mid(i + 1, end - i - 1);
            ParamListItem* found = nullptr;
            for (ParamListItem* item : line.items) {
                // Names match case-insensitively and the first slot of that name wins; a reference
                // that matches no slot stays in the text, colon included.
                if (item->Name.compare(name, Qt::CaseInsensitive) == 0) {
                    found = item;
                    break;
                }
            }
            if (found) {
                // Flushes the literal text gathered so far, so pieces stay in template order.
                if (!text.isEmpty())
                    out.append(Piece{text, nullptr});
                text.clear();
                out.append(Piece{QString(), found});
                unused.removeAll(found);
                // Set to end - 1 because the loop's ++i then resumes right after the name.
                i = end - 1;
                continue;
            }
        }
        text += t[i];
    }
    if (!text.isEmpty())
        out.append(Piece{text, nullptr});
    // A slot the sentence does not mention still shows, after it.
    for (ParamListItem* item : unused) {
        // Each unmentioned slot follows a single space, unless it is the very first piece: an
        // empty template with slots A and B gives A, " ", B.
        if (!out.isEmpty())
            out.append(Piece{QStringLiteral(" "), nullptr});
        out.append(Piece{QString(), item});
    }
    return out;
}

QString ParamListBox::LineText(int line) const
{
    if (line < 0 || line >= m_lines.size())
        return QString();
    QString out;
    // Uses the same pieces Refresh shows, joined into one plain string.
    for (const Piece& p : pieces(m_lines[line]))
        out += p.item ? DisplayText(p.item) : p.text;
    return out;
}

void ParamListBox::Refresh()
{
    // Every row and label is rebuilt, so the open editor, which lives in an old row, is dropped
    // first.
    FinishEdit(false);
    m_valueLabels.clear();
    for (Line& line : m_lines) {
        // Deleting the old row also deletes its labels and layout, which are its children, and
        // takes it out of m_layout.
        delete line.row;
        line.row = new QWidget(this);
        auto* row = new QHBoxLayout(line.row);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (const Piece& p : pieces(line)) {
            auto* label = new QLabel(line.row);
            // Plain text, so a template or value is never read as rich text.
            label->setTextFormat(Qt::PlainText);
            if (p.item) {
                // Value labels get the style property, a hand cursor, Tab focus and this box as
                // event filter, so clicks and keys on them reach eventFilter.
                label->setProperty(ValueProperty, true);
                label->setCursor(Qt::PointingHandCursor);
                label->setFocusPolicy(Qt::TabFocus);
                label->installEventFilter(this);
                // One entry per shown slot piece; for a slot mentioned twice, ValueLabel and
                // updateLabel find only its first label.
                m_valueLabels.append({p.item, label});
                label->setText(DisplayText(p.item));
            } else {
                label->setText(p.text);
            }
            row->addWidget(label, 0, Qt::AlignVCenter);
        }
        // The stretch keeps the pieces packed to the left of each row.
        row->addStretch(1);
        m_layout->addWidget(line.row);
    }
}

QLabel* ParamListBox::ValueLabel(const ParamListItem* item) const
{
    // Linear search; null before the first Refresh, after Clear, or for a slot added since the
    // last Refresh.
    for (const auto& [i, label] : m_valueLabels) {
        if (i == item)
            return label;
    }
    return nullptr;
}

void ParamListBox::updateLabel(const ParamListItem* item)
{
    if (QLabel* label = ValueLabel(item))
        label->setText(DisplayText(item));
}

QWidget* ParamListBox::createEditor(ParamListItem* item)
{
    // The editor is created in the label's row widget so that EditItem can insert it into that
    // row's layout.
    QWidget* parent = ValueLabel(item)->parentWidget();
    const QVariant value = item->Value();
    // A pick list, or a Boolean slot, gets a combo box; a Boolean slot with its own pick list
    // shows that list instead of Yes and No.
    if (!item->PickList.isEmpty() || item->valueType == ParamListItem::ValueType::Boolean) {
        auto* combo = new QComboBox(parent);
        if (item->valueType == ParamListItem::ValueType::Boolean && item->PickList.isEmpty()) {
            combo->addItems({m_yesText, m_noText});
            // Yes is index 0 and No index 1; a Boolean slot without a value starts on Yes.
            combo->setCurrentIndex(item->HasValue() && !value.toBool() ? 1 : 0);
        } else {
            for (const QString& entry : item->PickList)
                combo->addItem(ParamListItem::PickLabel(entry));
            // A value missing from the list starts on the first entry, and keeping the edit then
            // stores that entry's value.
            combo->setCurrentIndex(qMax(0, item->PickIndexOf(value)));
        }
        // Choosing an entry keeps it at once, with no Enter needed.
        connect(combo, &QComboBox::activated, this, [this] { FinishEdit(true); });
        return combo;
    }
    switch (item->valueType) {
    case ParamListItem::ValueType::Integer: {
        auto* spin = new QSpinBox(parent);
        // Full int range without arrow buttons; a slot without a value starts at 0.
        spin->setRange(INT_MIN, INT_MAX);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setValue(value.toInt());
        spin->setMinimumWidth(90);
        return spin;
    }
    case ParamListItem::ValueType::Date:
    case ParamListItem::ValueType::DateTime: {
        auto* date = new QDateEdit(parent);
        date->setDisplayFormat(m_dateFormat);
        date->setCalendarPopup(true);
        // A slot without a value starts on today; DateTime slots use the same day editor and
        // editorValue adds the time back.
        date->setDate(item->HasValue() ? value.toDate() : QDate::currentDate());
        return date;
    }
    case ParamListItem::ValueType::Float: {
        auto* edit = new QLineEdit(parent);
        // The validator is the editor's child and goes with it.
        edit->setValidator(new QDoubleValidator(edit));
        if (item->HasValue())
            edit->setText(QLocale().toString(value.toDouble(), 'g', 15));
        edit->setMinimumWidth(90);
        return edit;
    }
    case ParamListItem::ValueType::Text:
    case ParamListItem::ValueType::Boolean:
        break;
    }
    auto* edit = new QLineEdit(parent);
    edit->setText(item->HasValue() ? value.toString() : QString());
    // Selected so that typing replaces the old text.
    edit->selectAll();
    edit->setMinimumWidth(140);
    return edit;
}

QVariant ParamListBox::editorValue(QWidget* editor, const ParamListItem* item) const
{
    // The editor kind is recognised by its widget class, matching what createEditor built for the
    // slot.
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const int index = combo->currentIndex();
        if (item->valueType == ParamListItem::ValueType::Boolean && item->PickList.isEmpty())
            return index == 0;
        if (index < 0 || index >= item->PickList.size())
            return item->Value();
        return ParamListItem::PickValue(item->PickList[index]);
    }
    if (auto* spin = qobject_cast<QSpinBox*>(editor))
        return spin->value();
    if (auto* date = qobject_cast<QDateEdit*>(editor)) {
        if (item->valueType == ParamListItem::ValueType::Date)
            return date->date();
        // Only the day is edited: the time of day stays.
        const QTime time = item->HasValue() ? calendarValue(item->Value()).time() : QTime(0, 0);
        return calendarDateTime(date->date(), time);
    }
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (!edit)
        return item->Value();
    if (item->valueType == ParamListItem::ValueType::Float) {
        // Blank text clears the value; text that parseInterfaceNumber rejects keeps the previous
        // value.
        if (edit->text().trimmed().isEmpty())
            return QVariant();
        const auto d = parseInterfaceNumber(edit->text());
        return d ? QVariant(*d) : item->Value();
    }
    // Text is kept as typed; an empty text then clears the slot through setValue.
    return edit->text();
}

QWidget* ParamListBox::EditItem(ParamListItem* item)
{
    QLabel* label = ValueLabel(item);
    // Returns null when the slot is not shown or the box is disabled.
    if (!label || !isEnabled())
        return nullptr;
    // A second click on the slot being edited returns the editor already open.
    if (m_editedItem == item && m_editor)
        return m_editor;
    // Any other open editor is closed first, keeping its value; FinishEdit does not rebuild rows,
    // so this slot's label stays.
    FinishEdit(true);
    label = ValueLabel(item); // the label survives a kept edit, but stay safe
    if (!label)
        return nullptr;
    QWidget* editor = createEditor(item);
    editor->setObjectName(QStringLiteral("PrmEditor"));
    editor->installEventFilter(this);
    auto* row = qobject_cast<QHBoxLayout*>(label->parentWidget()->layout());
    // Inserted just before the label in the same row, and the label hidden, so the editor takes
    // the value's place in the sentence.
    row->insertWidget(row->indexOf(label), editor, 0, Qt::AlignVCenter);
    label->hide();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
    // Both are QPointers, so they read null if the editor or the slot is deleted elsewhere.
    m_editor = editor;
    m_editedItem = item;
    return editor;
}

void ParamListBox::FinishEdit(bool keep)
{
    // m_finishing guards re-entry: hiding the focused editor below can send it a FocusOut, which
    // eventFilter turns into FinishEdit(true), and that inner call returns at once.
    if (!m_editor || m_finishing)
        return;
    m_finishing = true;
    QWidget* editor = m_editor;
    ParamListItem* item = m_editedItem;
    bool changedValue = false;
    if (keep && item) {
        const QVariant before = item->Value();
        item->setValue(editorValue(editor, item));
        // Compared before and after, so keeping an unchanged value emits nothing.
        changedValue = before != item->Value();
    }
    // Cleared before hiding, so events raised by the hide find no open editor.
    m_editor.clear();
    m_editedItem.clear();
    editor->removeEventFilter(this);
    editor->hide();
    // deleteLater rather than delete, because FinishEdit can run inside the editor's own key event
    // or activated signal.
    editor->deleteLater();
    if (QLabel* label = ValueLabel(item)) {
        updateLabel(item);
        label->show();
    }
    m_finishing = false;
    // Emitted last, once the state is reset, so a handler may open another editor or call Refresh.
    if (changedValue)
        emit changed();
}

bool ParamListBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        switch (event->type()) {
        case QEvent::ShortcutOverride: {
            // The editor keeps Enter and Escape from the window's shortcuts.
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Accepting the override for these keys makes Qt deliver them to the editor as a
                // KeyPress, which the next case handles.
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Escape) {
                FinishEdit(false);
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                FinishEdit(true);
                return true;
            }
            break;
        }
        case QEvent::FocusOut:
            // The calendar or the pick list opening is not leaving the editor.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
                FinishEdit(true);
            break;
        default:
            break;
        }
        // Editor events still reach the editor after the handling above.
        return false;
    }
    if (auto* label = qobject_cast<QLabel*>(watched)) {
        ParamListItem* item = nullptr;
        for (const auto& [i, l] : m_valueLabels) {
            if (l == label)
                item = i;
        }
        // Labels that show literal text, not a slot, are left to the base filter.
        if (!item)
            return false;
        // Opens on release, and consumes the event.
        if (event->type() == QEvent::MouseButtonRelease) {
            EditItem(item);
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter, Space or F2 on a focused value label opens its editor, just as a click does.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
                key == Qt::Key_F2) {
                EditItem(item);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tenrod
