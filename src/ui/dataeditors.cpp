// The data-bound editors: field link, value loading and writing, field settings, and the
// text, number, list and date editors (the look-up list, memo, check box and option group
// are in dataeditors_choices.cpp).
#include "ui/dataeditors.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/domainfields.h"
#include "database/engine.h"
#include "language/interfacelocale.h"
#include "ui/action.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tenrod {

namespace {

// Return or keypad Enter with no Ctrl, Alt or Shift; with any of those the key reaches the editor
// unchanged.
bool isEnter(const QKeyEvent* e)
{
    return (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
           !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
}

// Small drawn icons for the editor buttons.
QIcon drawnIcon(const std::function<void(QPainter&)>& draw)
{
    // A 16 by 16 transparent pixmap with antialiasing, painted by the callback and wrapped as the
    // icon.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pm);
}

QIcon calendarIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(QColor(0x2a, 0x6d, 0xb5));
        p.setBrush(Qt::white);
        p.drawRect(2, 3, 11, 10);
        p.fillRect(2, 3, 12, 3, QColor(0x2a, 0x6d, 0xb5));
        // Two rows (8 and 11) of three squares (4, 7 and 10) under the header band.
        for (int y = 8; y <= 11; y += 3)
            for (int x = 4; x <= 11; x += 3)
                p.fillRect(x, y, 2, 2, QColor(0x50, 0x50, 0x50));
    });
}

QIcon calculatorIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(QColor(0x50, 0x50, 0x50));
        p.setBrush(QColor(0xf4, 0xf4, 0xf4));
        p.drawRect(3, 1, 10, 14);
        p.fillRect(5, 3, 7, 3, QColor(0x2a, 0x6d, 0xb5));
        // Three rows (8, 10 and 12) of two keys (5 and 8) under the display band.
        for (int y = 8; y <= 12; y += 2)
            for (int x = 5; x <= 10; x += 3)
                p.fillRect(x, y, 2, 1, QColor(0x30, 0x30, 0x30));
    });
}

QIcon ellipsisIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        // Three dots, at 3, 7 and 11.
        for (int x = 3; x <= 11; x += 4)
            p.drawEllipse(QPointF(x + 0.5, 10.5), 1.2, 1.2);
    });
}

} // namespace

// --- DataControl --------------------------------------------------------------------

DataControl::DataControl(QWidget* self, QString prefix) : m_self(self), m_prefix(std::move(prefix))
{
}

DataControl::~DataControl()
{
    // The connections run lambdas that use this; they are cut here because this base is destroyed
    // before the widget part, which would otherwise still deliver them for a moment.
    for (const auto& c : m_connections)
        QObject::disconnect(c);
}

QString DataControl::RenameFor(const QString& prefix, const QString& fieldName)
{
    if (fieldName.startsWith(QLatin1String("Fd")))
        return prefix + fieldName.mid(3);
    return prefix + fieldName;
}

void DataControl::setDataSource(Datasource* source)
{
    // Any change of source or field rebinds, which reloads the editor at once.
    m_source = source;
    rebind();
}

void DataControl::setDataField(const QString& name)
{
    m_dataField = name;
    // Only a widget with no name yet is renamed, so a name set explicitly is kept; an empty field
    // name renames nothing.
    if (AutoRename && m_self->objectName().isEmpty() && !name.isEmpty())
        m_self->setObjectName(RenameFor(m_prefix, name));
    rebind();
}

Field* DataControl::field() const
{
    // Null when there is no source, no field name, no dataset, or the dataset has no field of that
    // name.
    if (!m_source || m_dataField.isEmpty())
        return nullptr;
    QueryDataset* ds = m_source->DataSet();
    return ds ? ds->FindField(m_dataField) : nullptr;
}

bool DataControl::CanWrite() const
{
    Field* f = field();
    QueryDataset* ds = f ? f->DataSet() : nullptr;
    // Writable only with all of these: a bound field in an active, modifiable dataset, a field not
    // read-only and an enabled source.
    return f && ds && ds->Active() && ds->CanModify() && !f->ReadOnly() && m_source->Enabled();
}

void DataControl::rebind()
{
    // Old connections are cut first, so after a change of source the old one no longer drives the
    // editor.
    for (const auto& c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    if (m_source) {
        m_connections.append(
            QObject::connect(m_source, &Datasource::dataChanged, m_self, [this](Field* field) {
                // A null field means the whole record changed; a change of another field leaves
                // this editor alone.
                if (!field || field == this->field())
                    reload();
            }));
        // The source announces an update before posting; UpdateRecord stores what is typed, or
        // stops the update.
        m_connections.append(QObject::connect(m_source, &Datasource::updateData, m_self,
                                              [this] { UpdateRecord(); }));
        m_connections.append(
            QObject::connect(m_source, &Datasource::stateChanged, m_self, [this] { reload(); }));
        m_connections.append(
            QObject::connect(m_source, &Datasource::dataSetChanged, m_self, [this] { reload(); }));
    }
    // Also runs with no source, which shows the editor's empty value.
    reload();
}

void DataControl::applyFieldSettings()
{
    Field* f = field();
    const QString hint = FieldHint(f);
    m_self->setToolTip(hintShort(hint));
    m_self->setStatusTip(hintLong(hint));
}

void DataControl::reload()
{
    // m_loading stops reload from running inside itself and tells userChanged that value changes
    // now come from the field, not from the user.
    if (m_loading)
        return;
    m_loading = true;
    applyFieldSettings();
    // Read-only follows CanWrite on every reload, so a closed or read-only dataset locks the
    // editor.
    setEditorReadOnly(!CanWrite());
    try {
        loadValue();
    } catch (...) {
        // The flag is reset before the exception goes on, so later reloads are not blocked.
        m_loading = false;
        throw;
    }
    // The editor now shows the field, so nothing is left to store.
    m_modified = false;
    m_loading = false;
}

bool DataControl::userChanged()
{
    // Changes made while loading report true but mark nothing modified; a handler that commits
    // next finds commit returning at once.
    if (m_loading)
        return true;
    Field* f = field();
    if (!f || !CanWrite())
        return false;
    QueryDataset* ds = f->DataSet();
    // The first change on a record that is not being edited starts the edit through the source.
    if (!ds->IsEditing()) {
        bool ok = false;
        // The record change the edit start announces must not reload the typed value.
        m_loading = true;
        guarded([&] { ok = m_source->Edit(); });
        m_loading = false;
        if (!ok) {
            // Refused or failed: the typed text is replaced by the field's value and false is
            // returned.
            reload();
            return false;
        }
    }
    m_modified = true;
    return true;
}

bool DataControl::commit()
{
    // True when there is nothing to store: unmodified, loading, no field, or a dataset not in
    // edit.
    if (!m_modified || m_loading)
        return true;
    Field* f = field();
    if (!f || !f->DataSet()->IsEditing())
        return true;
    try {
        storeValue();
        m_modified = false;
        return true;
    } catch (const SilentAbort&) {
        // The field refused the value and said so; the text stays for correcting.
    } catch (const std::exception& e) {
        // Any other error is reported; both catches keep m_modified set and return false, which
        // UpdateRecord turns into a refused update.
        handleUnhandledError(e);
    }
    return false;
}

void DataControl::UpdateRecord()
{
    // A save or a move never goes on past a value the field refused: it would store
    // the old value and lose what is on the screen. The dataset stops it.
    if (!commit())
        if (Field* f = field())
            f->DataSet()->RefuseUpdate();
}

bool DataControl::handleEnter(QKeyEvent* event)
{
    // Only with TabOnEnter set and a plain Enter; otherwise false, and the caller handles the key
    // itself.
    if (!TabOnEnter || !isEnter(event))
        return false;
    // The value is stored first, whatever the result, then a Tab is posted to the widget itself;
    // being posted, it is handled after this key event returns.
    commit();
    // The key is dropped; a Tab moves the focus on.
    QCoreApplication::postEvent(m_self,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
    event->accept();
    return true;
}

// --- DataEdit --------------------------------------------------------------------------

DataEdit::DataEdit(QWidget* parent, const QString& prefix)
    : QLineEdit(parent), DataControl(this, prefix)
{
    // textEdited fires on typing only, not on setText, so loading a value starts no edit.
    connect(this, &QLineEdit::textEdited, this, [this] { userChanged(); });
}

void DataEdit::loadValue()
{
    Field* f = field();
    setText(f ? f->Text() : QString());
}

void DataEdit::storeValue()
{
    Field* f = field();
    // With an input mask, text that does not fill the mask is stored as empty and so clears the
    // field; without a mask the text is stored as it is.
    const QString t = hasAcceptableInput() || inputMask().isEmpty() ? text() : QString();
    // Blank or whitespace-only text clears the field rather than storing the spaces.
    if (t.trimmed().isEmpty())
        f->Clear();
    else
        f->setAsString(t);
}

void DataEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    // Escape on a changed value puts the field's value back; on an unchanged one it goes to the
    // line edit.
    if (event->key() == Qt::Key_Escape && DataControl::isModified()) {
        reload();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DataEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the editor stores the value before the base class handles the focus change.
    commit();
    QLineEdit::focusOutEvent(event);
}

// --- MaskEdit ----------------------------------------------------------------------

MaskEdit::MaskEdit(QWidget* parent) : DataEdit(parent, QStringLiteral("EdtMask")) {}

// Translates the first ";"-part of delphiMask into a QLineEdit mask and takes the first character
// of the third part as the blank; the second part is not used. Example: "!00/00/0000;1;_" gives
// "99/99/9999;_". An empty mask gives an empty one, which removes masking.
QString MaskEdit::QtInputMask(const QString& delphiMask)
{
    if (delphiMask.isEmpty())
        return QString();
    const QStringList parts = delphiMask.split(u';');
    QString mask = parts.value(0);
    const QString blank = parts.size() > 2 && !parts[2].isEmpty() ? parts[2].left(1) : QString();
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        // A backslash keeps the next character literal, so both are copied as they are.
        if (c == u'\\' && i + 1 < mask.size()) {
            out += u'\\';
            out += mask[++i];
            continue;
        }
        switch (c.unicode()) {
        case '!':
        case '>':
        case '<':
            // ">" and "<" are copied as they are; "!" is dropped.
            out += c == u'!' ? QString() : QString(c);
            break;
        case '0':
            out += u'9'; // a digit, required
            break;
        case '9':
            out += u'0'; // a digit, optional
            break;
        case 'L':
            out += u'A';
            break;
        case 'l':
            out += u'a';
            break;
        case 'A':
            out += u'N';
            break;
        case 'a':
            out += u'n';
            break;
        case 'C':
            out += u'X';
            break;
        case 'c':
            out += u'x';
            break;
        case '#':
            out += u'#';
            break;
        default:
            // A literal that is a mask character in QLineEdit's notation, such as "H", gets a
            // backslash so it stays literal.
            if (QStringLiteral("XxNnHhBbD").contains(c))
                out += u'\\';
            out += c;
        }
    }
    if (!blank.isEmpty())
        out += u';' + blank;
    return out;
}

void MaskEdit::applyFieldSettings()
{
    DataEdit::applyFieldSettings();
    Field* f = field();
    const QString mask = f ? QtInputMask(f->EditMask()) : QString();
    // Set only when it differs, so reloading the same field leaves the current mask alone.
    if (mask != inputMask())
        setInputMask(mask);
}

// --- ButtonEdit ----------------------------------------------------------------------

ButtonEdit::ButtonEdit(QWidget* parent, const QString& prefix) : DataEdit(parent, prefix)
{
    // The trailing action is the button; its triggered signal becomes buttonClicked for the
    // subclasses.
    m_button = addAction(ellipsisIcon(), QLineEdit::TrailingPosition);
    connect(m_button, &QAction::triggered, this, &ButtonEdit::buttonClicked);
}

// --- CalcEdit ---------------------------------------------------------------------------

namespace {

// The calculator pop-up: digits, the four operations, "=" and "C"; "=" or Enter
// gives the result to the editor. It counts in the C notation and shows and gives
// its numbers with the interface language's decimal separator.
class CalculatorPopup : public QFrame
{
public:
    // A parentless popup that deletes itself when closed; the owner gets the result only through
    // the callback.
    CalculatorPopup(const QString& start, int precision, std::function<void(const QString&)> done)
        : QFrame(nullptr, Qt::Popup), m_precision(precision), m_done(std::move(done))
    {
        setFrameShape(QFrame::Box);
        setAttribute(Qt::WA_DeleteOnClose);
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(4, 4, 4, 4);
        grid->setSpacing(2);
        m_display = new QLineEdit(this);
        m_display->setAlignment(Qt::AlignRight);
        m_display->setReadOnly(true);
        grid->addWidget(m_display, 0, 0, 1, 4);
        const char* keys[] = {"7", "8", "9", "/", "4", "5", "6", "*",
                              "1", "2", "3", "-", "0", ".", "=", "+"};
        // Sixteen keys fill rows 1 to 4 of the grid, four per row; the "." key shows the
        // interface's decimal point but sends "." to press.
        for (int i = 0; i < 16; ++i) {
            const QString caption = keys[i][0] == '.' ? QString(QLocale().decimalPoint())
                                                      : QString::fromLatin1(keys[i]);
            auto* b = new QPushButton(caption, this);
            b->setFixedSize(30, 24);
            // Keys take no focus, so typing keeps going to the popup's own key handler.
            b->setFocusPolicy(Qt::NoFocus);
            const QChar key = QChar::fromLatin1(keys[i][0]);
            connect(b, &QPushButton::clicked, this, [this, key] { press(key); });
            grid->addWidget(b, 1 + i / 4, i % 4);
        }
        auto* clear = new QPushButton(QStringLiteral("C"), this);
        clear->setFocusPolicy(Qt::NoFocus);
        connect(clear, &QPushButton::clicked, this, [this] { press(u'C'); });
        grid->addWidget(clear, 5, 0, 1, 4);
        // The editor's text is read in the interface's notation; text that is not a number leaves
        // the entry empty, and the precision applies from the start.
        if (const auto value = parseInterfaceNumber(start))
            m_entry = QString::number(*value, 'g', m_precision);
        m_display->setText(shown());
    }

    void press(QChar key)
    {
        // After an operator, and before the first key, the next digit starts a new entry; "C"
        // resets the entry, the total and the pending operation.
        if (key.isDigit() || key == u'.') {
            if (m_fresh) {
                m_entry.clear();
                m_fresh = false;
            }
            m_entry += key;
        } else if (key == u'C') {
            m_entry.clear();
            m_accumulator = 0;
            m_operation = QChar();
        } else {
            // An operator first completes the pending one. Example: 7, +, 3, = puts 7 in the total
            // at "+", then 7 + 3 = 10 at "=", and "10" goes to the callback before the popup
            // closes.
            apply();
            if (key == u'=') {
                m_done(shown());
                close();
                return;
            }
            m_operation = key;
            m_fresh = true;
        }
        m_display->setText(shown());
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter acts as "=", Escape closes with no result, a comma or the local decimal point acts
        // as "."; the other listed characters are pressed, "c" as "C". Every other key is ignored.
        const QString t = e->text();
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            press(u'=');
        else if (e->key() == Qt::Key_Escape)
            close();
        else if (!t.isEmpty() && (t[0] == u',' || t[0] == QLocale().decimalPoint()))
            press(u'.');
        else if (!t.isEmpty() && QStringLiteral("0123456789.+-*/=cC").contains(t[0]))
            press(t[0].toUpper());
    }

private:
    // The entry is kept with "."; only the display and the result use the local decimal point.
    QString shown() const { return QString(m_entry).replace(u'.', QLocale().decimalPoint()); }

    void apply()
    {
        const double value = m_entry.toDouble();
        double result = value;
        if (!m_operation.isNull()) {
            switch (m_operation.unicode()) {
            case '+':
                result = m_accumulator + value;
                break;
            case '-':
                result = m_accumulator - value;
                break;
            case '*':
                result = m_accumulator * value;
                break;
            case '/':
                // Dividing by zero leaves the total unchanged.
                result = value == 0 ? m_accumulator : m_accumulator / value;
                break;
            }
        }
        m_accumulator = result;
        // Formatted with m_precision significant digits: with 3, one divided by three gives
        // "0.333".
        m_entry = QString::number(result, 'g', m_precision);
        m_operation = QChar();
    }

    QLineEdit* m_display;
    int m_precision;
    std::function<void(const QString&)> m_done;
    // The number being typed, in C notation.
    QString m_entry;
    // The running total of the completed operations.
    double m_accumulator = 0;
    // The pending operation; null when there is none.
    QChar m_operation;
    // True when the next digit replaces the entry instead of extending it.
    bool m_fresh = true;
};

} // namespace

CalcEdit::CalcEdit(QWidget* parent) : ButtonEdit(parent, QStringLiteral("EdtCalc"))
{
    m_button->setIcon(calculatorIcon());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &ButtonEdit::buttonClicked, this, [this] { showCalculator(); });
}

void CalcEdit::applyFieldSettings()
{
    ButtonEdit::applyFieldSettings();
    Field* f = field();
    // 15 significant digits by default; for an integer field, the digit count of its maximum, so
    // 99999 gives 5, and a maximum of 0 gives 13.
    m_precision = 15;
    if (auto* i = dynamic_cast<IntegerField*>(f)) {
        // Whole numbers: as many digits as the field's maximum has.
        const qint64 max = i->MaxValue();
        m_precision = max != 0 ? int(QString::number(std::llabs(max)).size()) : 13;
    }
}

void CalcEdit::showCalculator()
{
    // A read-only editor shows no calculator.
    if (isReadOnly())
        return;
    auto* popup = new CalculatorPopup(text(), m_precision, [this](const QString& result) {
        // The result starts the edit like a keystroke; if the edit is refused the result is
        // dropped, otherwise it is shown and stored at once.
        if (!userChanged())
            return;
        setText(result);
        commit();
    });
    popup->adjustSize();
    // Right-aligned under the editor.
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height())));
    popup->show();
}

// --- MruEdit, PickEdit ---------------------------------------------------------------

namespace {
QHash<QString, QStringList>& recentValues()
{
    // One list per data field name for the whole program, shared by every remembering editor bound
    // to a field of that name.
    static QHash<QString, QStringList> values;
    return values;
}
} // namespace

MruEdit::MruEdit(QWidget* parent, const QString& prefix)
    : QComboBox(parent), DataControl(this, prefix)
{
    setEditable(true);
    // With NoInsert, Enter does not add the typed text to the list; the list comes only from
    // stored values.
    setInsertPolicy(QComboBox::NoInsert);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { userChanged(); });
    // Picking an item starts the edit and stores the item at once.
    connect(this, &QComboBox::activated, this, [this] {
        if (userChanged())
            commit();
    });
}

void MruEdit::loadValue()
{
    Field* f = field();
    if (m_remember) {
        const QStringList recent = recentValues().value(DataField());
        // The items are rebuilt only when they differ from the field name's remembered list; the
        // edit text is then set from the field in every case.
        if (QStringList(recent) != [this] {
                QStringList items;
                for (int i = 0; i < count(); ++i)
                    items.append(itemText(i));
                return items;
            }()) {
            clear();
            addItems(recent);
        }
    }
    setEditText(f ? f->Text() : QString());
}

void MruEdit::storeValue()
{
    Field* f = field();
    const QString t = currentText();
    if (t.trimmed().isEmpty())
        f->Clear();
    else
        f->setAsString(t);
    // The stored value moves to the front without duplicates, and the list is cut to MaxItems: [a,
    // b, c] storing b gives [b, a, c].
    if (m_remember && !t.trimmed().isEmpty()) {
        QStringList& recent = recentValues()[DataField()];
        recent.removeAll(t);
        recent.prepend(t);
        while (recent.size() > MaxItems)
            recent.removeLast();
    }
}

void MruEdit::setEditorReadOnly(bool readOnly)
{
    lineEdit()->setReadOnly(readOnly);
    // reload passes !CanWrite, so only an editor with no bound field is disabled; a bound,
    // read-only one stays enabled with a read-only line edit.
    setEnabled(!readOnly || field());
}

void MruEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    QComboBox::keyPressEvent(event);
}

void MruEdit::focusOutEvent(QFocusEvent* event)
{
    commit();
    QComboBox::focusOutEvent(event);
}

PickEdit::PickEdit(QWidget* parent) : MruEdit(parent, QStringLiteral("EdtPick"))
{
    // A pick list never remembers, so loadValue leaves the items from setItems alone.
    m_remember = false;
}

void PickEdit::setItems(const QStringList& items)
{
    // The current text is kept across the reload of the items.
    const QString t = currentText();
    clear();
    addItems(items);
    setEditText(t);
}

// --- SpinEdit ---------------------------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent)
    : QDoubleSpinBox(parent), DataControl(this, QStringLiteral("EdtSpin"))
{
    // The lowest value stands for "no value".
    setSpecialValueText(QStringLiteral(" "));
    // The range ends one step below -1e9, so the blank value lies under every usable one.
    setRange(-1e9 - 1, 1e9);
    setDecimals(0);
    setAlignment(Qt::AlignRight);
    // Each change, by arrow or by typing, starts the edit and stores the value at once.
    connect(this, &QDoubleSpinBox::valueChanged, this, [this] {
        if (userChanged())
            commit();
    });
}

void SpinEdit::applyFieldSettings()
{
    DataControl::applyFieldSettings();
    Field* f = field();
    const bool whole = dynamic_cast<IntegerField*>(f) != nullptr;
    setDecimals(whole ? 0 : 2);
    // A spin box keeps the locale it was made with; it writes in the interface language's.
    if (locale() != QLocale())
        setLocale(QLocale());
    double lo = -1e9, hi = 1e9;
    // The field's domain bounds are used only when at least one of them is not zero; otherwise
    // -1e9 to 1e9.
    if (auto* n = dynamic_cast<IDomainNumericField*>(f); n && (n->MinValue() || n->MaxValue())) {
        lo = n->MinValue();
        hi = n->MaxValue();
    }
    // The minimum sits one step under the lowest value: a whole-number domain of 0 to 120 gives -1
    // to 120, and -1 shows as the blank.
    const double step = whole ? 1 : 0.01;
    if (minimum() != lo - step || maximum() != hi)
        setRange(lo - step, hi);
}

void SpinEdit::loadValue()
{
    Field* f = field();
    // Signals are blocked so that loading a value does not count as a change.
    const QSignalBlocker block(this);
    if (!f || f->IsNull())
        setValue(minimum());
    else
        setValue(f->AsFloat());
}

void SpinEdit::storeValue()
{
    Field* f = field();
    if (isNull())
        f->Clear();
    else if (decimals() == 0)
        f->setAsInteger(qint64(std::llround(value())));
    else
        f->setAsFloat(value());
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    QDoubleSpinBox::keyPressEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    commit();
    QDoubleSpinBox::focusOutEvent(event);
}

// --- PopupEdit ------------------------------------------------------------------------------

PopupEdit::PopupEdit(QWidget* parent) : ButtonEdit(parent, QStringLiteral("EdtPopup"))
{
    // A down-pointing triangle replaces the ellipsis.
    m_button->setIcon(drawnIcon([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x40, 0x40, 0x40));
        p.drawPolygon(QPolygon({QPoint(4, 6), QPoint(12, 6), QPoint(8, 11)}));
    }));
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &ButtonEdit::buttonClicked, this, [this] { showPopup(); });
}

void PopupEdit::setPopupControl(QWidget* control)
{
    m_popupControl = control;
    if (control) {
        // Reparented as a popup window of the editor, so the editor owns it; it stays hidden until
        // the button is pressed.
        control->setParent(this, Qt::Popup);
        control->hide();
    }
}

void PopupEdit::showPopup()
{
    if (!m_popupControl)
        return;
    // Sized first so its width is known for the right alignment.
    m_popupControl->adjustSize();
    // Right-aligned under the editor.
    m_popupControl->move(mapToGlobal(QPoint(width() - m_popupControl->width(), height())));
    m_popupControl->show();
}

// --- DateEdit
// ----------------------------------------------------------------------------------

DateEdit::DateEdit(QWidget* parent) : ButtonEdit(parent, QStringLiteral("EdtDate"))
{
    m_button->setIcon(calendarIcon());
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &ButtonEdit::buttonClicked, this, [this] { showCalendar(); });
}

QString DateEdit::DisplayFormat() const
{
    // Day/month/year, with hours and minutes when the field saves the time; showCalendar reads the
    // text back with the same format.
    return m_saveTime ? QStringLiteral("dd/MM/yyyy hh:mm") : QStringLiteral("dd/MM/yyyy");
}

void DateEdit::applyFieldSettings()
{
    ButtonEdit::applyFieldSettings();
    Field* f = field();
    m_saveTime = FieldSaveTime(f);
    m_required = f && f->Required();
    // A required field can never be cleared, neither by chooseClear nor from the calendar.
    m_clearAllowed = !m_required;
    setPlaceholderText(m_saveTime ? SDateTimePlaceholder : SDatePlaceholder);
}

void DateEdit::changeEvent(QEvent* event)
{
    // The placeholder is in the words of the interface language.
    if (event->type() == QEvent::LanguageChange)
        setPlaceholderText(m_saveTime ? SDateTimePlaceholder : SDatePlaceholder);
    ButtonEdit::changeEvent(event);
}

void DateEdit::loadValue()
{
    Field* f = field();
    // No field or a null value shows as an empty editor.
    if (!f || f->IsNull()) {
        clear();
        return;
    }
    setText(f->AsDateTime().toString(DisplayFormat()));
}

std::optional<QDateTime> DateEdit::parse(const QString& text)
{
    // d/m/yy[yy] (or with "." or "-") and an optional time, ddmmyy[yy], yyyy-mm-dd.
    static const QRegularExpression separated(QStringLiteral(
        R"(^(\d{1,2})[/.\-](\d{1,2})[/.\-](\d{4}|\d{2})(?:\s+(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    static const QRegularExpression compact(QStringLiteral(R"(^(\d{2})(\d{2})(\d{4}|\d{2})$)"));
    static const QRegularExpression iso(QStringLiteral(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)"));
    const QString t = text.trimmed();
    int day = 0, month = 0, year = 0;
    QString yearText;
    QTime time(0, 0);
    // Day and month may have one or two digits with any mix of "/", "." and "-"; a time, when
    // given, needs minutes, and its seconds are optional. An hour of 25 makes an invalid time and
    // no result.
    if (const auto m = separated.match(t); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = m.captured(2).toInt();
        yearText = m.captured(3);
        if (m.hasCaptured(4) && !m.captured(4).isEmpty()) {
            time = QTime(m.captured(4).toInt(), m.captured(5).toInt(),
                         m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
            if (!time.isValid())
                return std::nullopt;
        }
    } else if (const auto c = compact.match(t); c.hasMatch()) {
        // The compact form needs exactly two digits for the day and for the month.
        day = c.captured(1).toInt();
        month = c.captured(2).toInt();
        yearText = c.captured(3);
    } else if (const auto i = iso.match(t); i.hasMatch()) {
        // The ISO form takes no time.
        year = i.captured(1).toInt();
        month = i.captured(2).toInt();
        day = i.captured(3).toInt();
    } else {
        return std::nullopt;
    }
    if (!yearText.isEmpty()) {
        year = yearText.toInt();
        // Two digits: 30-99 are the 1900s, 00-29 the 2000s.
        if (yearText.size() == 2)
            year += year < 30 ? 2000 : 1900;
    }
    // A date that does not exist, such as month 13 or day 31 in a 30-day month, gives no result.
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return calendarDateTime(date, time);
}

void DateEdit::storeValue()
{
    Field* f = field();
    const QString t = text().trimmed();
    if (t.isEmpty()) {
        f->Clear();
        return;
    }
    std::optional<QDateTime> value = parse(t);
    if (!value) {
        // Never emptied, never another date: the text stays for correcting.
        showMessage(MsgKind::Error, Format(SInvalidDate, QStringList{f->DisplayName(), t}));
        Abort();
    }
    // A date-only field stores midnight, even when a time was typed.
    if (!m_saveTime)
        value->setTime(QTime(0, 0));
    f->setAsDateTime(*value);
}

void DateEdit::chooseToday()
{
    // The edit is started first; if it is refused, the text stays as it was.
    if (!userChanged())
        return;
    const QDateTime now =
        calendarDateTime(QDate::currentDate(), m_saveTime ? QTime::currentTime() : QTime(0, 0));
    setText(now.toString(DisplayFormat()));
    commit();
}

void DateEdit::chooseClear()
{
    // Never for a required field, and only once the edit has started.
    if (!m_clearAllowed || !userChanged())
        return;
    clear();
    commit();
}

void DateEdit::showCalendar()
{
    if (isReadOnly())
        return;
    // A popup child of the editor that deletes itself when closed.
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("DatePopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::Box);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* calendar = new QCalendarWidget(popup);
    calendar->setGridVisible(true);
    // Read back with the display format only; text in one of parse's other forms leaves the
    // calendar on its default date.
    const QDateTime shown = calendarFromString(text().trimmed(), DisplayFormat(), QLocale::c());
    if (shown.isValid())
        calendar->setSelectedDate(shown.date());
    layout->addWidget(calendar);
    auto* row = new QHBoxLayout;
    auto* today = new QPushButton(SDateToday, popup);
    today->setObjectName(QStringLiteral("BtnToday"));
    row->addWidget(today);
    // The clear button exists only where clearing is allowed.
    if (m_clearAllowed) {
        auto* clearButton = new QPushButton(SDateClear, popup);
        clearButton->setObjectName(QStringLiteral("BtnClear"));
        row->addWidget(clearButton);
        connect(clearButton, &QPushButton::clicked, popup, [this, popup] {
            popup->close();
            chooseClear();
        });
    }
    row->addStretch(1);
    layout->addLayout(row);
    connect(today, &QPushButton::clicked, popup, [this, popup] {
        // Each choice closes the popup before the value changes.
        popup->close();
        chooseToday();
    });
    connect(calendar, &QCalendarWidget::activated, popup, [this, popup](QDate date) {
        popup->close();
        if (!userChanged())
            return;
        const QDateTime current =
            calendarFromString(text().trimmed(), DisplayFormat(), QLocale::c());
        // A field that saves the time keeps the time already shown; otherwise, or when the text
        // cannot be read, midnight.
        const QTime time = m_saveTime && current.isValid() ? current.time() : QTime(0, 0);
        setText(calendarDateTime(date, time).toString(DisplayFormat()));
        commit();
    });
    popup->adjustSize();
    popup->move(mapToGlobal(QPoint(width() - popup->width(), height())));
    popup->show();
}

} // namespace tenrod
