// The data-bound choosers and flags: the look-up list, the memo, the check box and the
// option group (the text editors are in dataeditors.cpp).
#include "app/errors.h"
#include "data/domainfields.h"
#include "ui/action.h"
#include "ui/dataeditors.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDateTime>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTreeView>

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tenrod {

namespace {

// Splits a comma-separated list, with double quotes shielding commas: a,"b,c",d gives a, b,c and
// d. The quote marks themselves are dropped. An empty input gives an empty list, while a,  gives a
// and an empty last item.
QStringList splitQuoted(const QString& list)
{
    QStringList out;
    QString current;
    bool quoted = false;
    for (QChar c : list) {
        if (c == u'"')
            quoted = !quoted;
        else if (c == u',' && !quoted) {
            out.append(current);
            current.clear();
        } else
            current.append(c);
    }
    // Appends the last item even when it is empty, so a trailing comma still yields a final entry.
    // The empty-input check keeps "" from becoming one empty item.
    if (!list.isEmpty())
        out.append(current);
    return out;
}

// Glyphs with an indexed colour table: 0 transparent, 1 frame, 2 face, 3 mark, 4 grey.
QImage indexedGlyphs(int count)
{
    // The strip holds count glyphs of 13×13 pixels side by side, so glyph g starts at x = 13·g.
    // Callers pick a glyph by that offset.
    QImage img(13 * count, 13, QImage::Format_Indexed8);
    img.setColorTable({qRgba(0, 0, 0, 0), qRgb(0x4a, 0x6f, 0x9e), qRgb(0xff, 0xff, 0xff),
                       qRgb(0x1f, 0x5f, 0xaa), qRgb(0xb7, 0xca, 0xe3)});
    // Every pixel starts at index 0, so any pixel a glyph builder leaves unset stays transparent.
    img.fill(0);
    return img;
}

} // namespace

// Compares like a person reads: runs of digits compare by value and other characters compare
// case-folded. For example, file9 sorts before file10, and a007 equals a7. The result is always
// -1, 0 or 1.
int naturalCompare(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ie = i, je = j;
            while (ie < a.size() && a[ie].isDigit())
                ++ie;
            while (je < b.size() && b[je].isDigit())
                ++je;
            // Compare the values: leading zeros dropped, then length, then digits.
            qsizetype is = i, js = j;
            // Leading zeros are skipped but the last digit of the run is kept, so 000 compares as
            // 0 rather than as an empty run.
            while (is + 1 < ie && a[is] == u'0')
                ++is;
            while (js + 1 < je && b[js] == u'0')
                ++js;
            // Without leading zeros, a longer run is a larger number: 9 has one digit and 10 has
            // two, so 9 < 10 without converting to an integer. This also means runs too long for
            // any integer type cannot overflow.
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            // Runs of equal length compare digit by digit, which for equal lengths matches numeric
            // order.
            if (const int c =
                    QStringView(a).mid(is, ie - is).compare(QStringView(b).mid(js, je - js)))
                return c < 0 ? -1 : 1;
            i = ie;
            j = je;
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One string is a prefix of the other: the shorter one sorts first, so ab comes before abc.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

// --- TypeAhead --------------------------------------------------------------------------------

int TypeAhead::rowFor(const QKeyEvent* event, const QAbstractItemModel* model, int column)
{
    // Keys that type nothing printable, or that carry Ctrl, Alt or Meta, return -1 without
    // touching the typed buffer or its timer.
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return -1;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A pause of more than one second starts a new search. Typing b then e quickly searches "be",
    // while a slow e searches "e" alone.
    if (now - m_last > 1000)
        m_typed.clear();
    m_last = now;
    m_typed += text;
    // Returns the first row whose text in the given column begins with the typed text, ignoring
    // case. If nothing matches it returns -1, and the buffer keeps the text.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, column).data().toString().startsWith(m_typed, Qt::CaseInsensitive))
            return r;
    return -1;
}

// --- LookupComboBox
// ---------------------------------------------------------------------------

LookupComboBox::LookupComboBox(QWidget* parent)
    : QComboBox(parent), DataControl(this, QStringLiteral("Lookup"))
{
    // A tree view with hidden header and no root decoration shows the list as a multi-column
    // table, one model column per entry of m_listColumns.
    auto* view = new QTreeView(this);
    view->setRootIsDecorated(false);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(true);
    view->setAllColumnsShowFocus(true);
    setModel(new QStandardItemModel(this));
    setView(view);
    setMaxVisibleItems(12);
    // Only a user's pick reaches this handler. It is ignored while the list is being refilled, and
    // a pick that userChanged() refuses is not committed.
    connect(this, &QComboBox::activated, this, [this] {
        if (m_filling)
            return;
        if (userChanged())
            commit();
    });
}

// Shift+Delete clears the choice only for a field that is not required. Otherwise no shortcut is
// offered.
QKeySequence LookupComboBox::ClearShortcut() const
{
    return m_clearAllowed ? QKeySequence(Qt::SHIFT | Qt::Key_Delete) : QKeySequence();
}

// Returns null when no field is bound. For a lookup field, the key field is looked up by the
// KeyFields name in the field's own dataset.
Field* LookupComboBox::keyField() const
{
    Field* f = field();
    if (!f)
        return nullptr;
    // A lookup field writes its key field; another field holds the key itself.
    return f->Lookup() ? f->DataSet()->FindField(f->KeyFields()) : f;
}

void LookupComboBox::applyFieldSettings()
{
    DataControl::applyFieldSettings();
    Field* f = field();
    m_dropDownWidth = FieldColumnWidth(f);
    m_clearAllowed = f && !f->Required();
    // The shown columns come from a semicolon-separated setting, with empty parts skipped. When
    // that setting is empty, the single lookup result field is used.
    QStringList columns = FieldLookupResultFields(f).split(u';', Qt::SkipEmptyParts);
    if (columns.isEmpty() && f && !f->LookupResultField().isEmpty())
        columns = {f->LookupResultField()};
    if (columns != m_listColumns) {
        m_listColumns = columns;
        // An empty model makes the next loadValue, showPopup or typed key call RefreshList, so a
        // change of columns rebuilds the list lazily.
        static_cast<QStandardItemModel*>(model())->clear();
    }
}

void LookupComboBox::RefreshList()
{
    Field* f = field();
    auto* items = static_cast<QStandardItemModel*>(model());
    // m_filling and the signal blocker together keep the refill from reaching the activated
    // handler or any other listener.
    m_filling = true;
    const QSignalBlocker block(this);
    items->clear();
    QueryDataset* list = f ? f->LookupDataset() : nullptr;
    if (list) {
        guarded([&] {
            if (!list->Active())
                list->Open();
            list->FetchAll();
            // Only the first key field of a semicolon-separated key list is used to identify rows.
            Field* key = list->FindField(f->LookupKeyFields().section(u';', 0, 0));
            QList<Field*> shown;
            for (const QString& c : m_listColumns)
                if (Field* lf = list->FindField(c))
                    shown.append(lf);
            // Without a key field or any column that exists in the lookup dataset, the list stays
            // empty.
            if (!key || shown.isEmpty())
                return;
            // The closed combo shows the lookup result column if it is among the listed columns,
            // otherwise the first column.
            const qsizetype result = m_listColumns.indexOf(f->LookupResultField());
            const int column = result >= 0 ? int(result) : 0;
            Field* own = keyField();
            const QVariant current = own ? own->Value() : QVariant();
            // A row is kept when there is no RowFilter, when the filter accepts it, or when its
            // key equals the field's current non-null value. The current choice therefore stays
            // displayable even when the filter would hide it.
            std::vector<int> rows;
            for (int row = 0; row < list->RecordCount(); ++row)
                if (!RowFilter || RowFilter(list, row) ||
                    (current.isValid() && !current.isNull() && key->ValueAt(row) == current))
                    rows.push_back(row);
            // A stable sort keeps dataset order among equal texts and uses naturalCompare, so
            // "Item 2" comes before "Item 10".
            if (f->LookupSorted())
                std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
                    return naturalCompare(shown[column]->DisplayTextAt(a),
                                          shown[column]->DisplayTextAt(b)) < 0;
                });
            for (int row : rows) {
                QList<QStandardItem*> cells;
                for (Field* lf : shown) {
                    auto* cell = new QStandardItem(lf->DisplayTextAt(row));
                    // Every cell of a row carries the key in Qt::UserRole, so loadValue and
                    // storeValue can read it from column 0 whichever column is shown.
                    cell->setData(key->ValueAt(row), Qt::UserRole);
                    cells.append(cell);
                }
                items->appendRow(cells);
            }
            setModelColumn(column);
        });
    }
    m_filling = false;
}

void LookupComboBox::loadValue()
{
    // An empty model is filled on first use.
    if (model()->rowCount() == 0)
        RefreshList();
    Field* key = keyField();
    const QVariant v = key ? key->Value() : QVariant();
    int found = -1;
    // Keys are compared as strings, so an integer 5 in the field matches a stored key that reads
    // "5". A null or unknown value leaves index -1, which shows no choice.
    if (v.isValid() && !v.isNull()) {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 0).data(Qt::UserRole).toString() == v.toString()) {
                found = r;
                break;
            }
    }
    // The index changes silently, because loading a value is not a user edit and must not commit
    // back.
    const QSignalBlocker block(this);
    setCurrentIndex(found);
}

void LookupComboBox::storeValue()
{
    Field* key = keyField();
    if (!key)
        return;
    // Index -1 means no choice and clears the key field. Otherwise the key stored with the row is
    // written.
    const int r = currentIndex();
    if (r < 0)
        key->Clear();
    else
        key->setValue(model()->index(r, 0).data(Qt::UserRole));
}

void LookupComboBox::showPopup()
{
    if (model()->rowCount() == 0)
        RefreshList();
    auto* tree = static_cast<QTreeView*>(view());
    // Columns are sized to their contents each time the list opens. The popup is at least as wide
    // as the combo and at least the configured drop-down width.
    for (int c = 0; c < model()->columnCount(); ++c)
        tree->resizeColumnToContents(c);
    tree->setMinimumWidth(std::max(m_dropDownWidth, width()));
    QComboBox::showPopup();
}

void LookupComboBox::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    // Shift+Delete is always consumed, but it clears and commits only when clearing is allowed and
    // userChanged() agrees.
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ShiftModifier) {
        if (m_clearAllowed && userChanged()) {
            setCurrentIndex(-1);
            commit();
        }
        return;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typing searches the shown column; a text nothing begins with keeps the choice.
        if (model()->rowCount() == 0)
            RefreshList();
        // The search uses the displayed column. When it lands on a new row, emitting activated
        // sends the choice through the same commit path as a mouse pick.
        const int row = m_typeAhead.rowFor(event, model(), modelColumn());
        if (row >= 0 && row != currentIndex()) {
            setCurrentIndex(row);
            emit activated(row);
        }
        // The key is accepted even when nothing matched, so QComboBox's own keyboard search does
        // not also run.
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// --- MemoEdit ---------------------------------------------------------------------------------

MemoEdit::MemoEdit(QWidget* parent)
    : QPlainTextEdit(parent), DataControl(this, QStringLiteral("EdtMemo"))
{
    // Tab moves focus instead of inserting a tab character, so the memo behaves like the other
    // editors in a tab order.
    setTabChangesFocus(true);
    // Each text change reports an edit through userChanged(); the return value is not used here.
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userChanged(); });
}

void MemoEdit::loadValue()
{
    Field* f = field();
    setPlainText(f ? f->AsString() : QString());
}

void MemoEdit::storeValue()
{
    Field* f = field();
    const QString t = toPlainText();
    // An empty text clears the field, so it becomes null rather than an empty string.
    if (t.isEmpty())
        f->Clear();
    else
        f->setAsString(t);
}

void MemoEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    QPlainTextEdit::keyPressEvent(event);
}

void MemoEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the memo commits the text before Qt's own focus-out handling runs.
    commit();
    QPlainTextEdit::focusOutEvent(event);
}

// --- CheckEdit ---------------------------------------------------------------------------------

QImage CheckEdit::DefaultGlyphs()
{
    // Three glyphs: 0 is unchecked (frame and face), 1 is checked (face and mark) and 2 is grey
    // (grey face and mark). paintEvent relies on this order.
    QImage img = indexedGlyphs(3);
    const int mark[][2] = {{3, 6}, {3, 7}, {4, 7}, {4, 8}, {5, 8}, {5, 9}, {6, 8},
                           {6, 7}, {7, 6}, {7, 5}, {8, 5}, {8, 4}, {9, 4}, {9, 3},
                           {4, 6}, {5, 7}, {6, 9}, {7, 7}, {8, 6}, {9, 5}};
    for (int g = 0; g < 3; ++g) {
        const int x0 = g * 13;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                // The outer ring of each 13×13 cell is frame. Inside it is face, or grey for glyph
                // 2.
                const bool edge = x == 0 || y == 0 || x == 12 || y == 12;
                img.setPixel(x0 + x, y, edge ? 1 : (g == 2 ? 4 : 2));
            }
        // The mark is drawn one pixel right of its listed coordinates, on both the checked and the
        // grey glyph.
        if (g == 1 || g == 2)
            for (const auto& p : mark)
                img.setPixel(x0 + p[0] + 1, p[1], 3);
    }
    return img;
}

CheckEdit::CheckEdit(QWidget* parent) : QCheckBox(parent), DataControl(this, QStringLiteral("Chk"))
{
    // Whenever the colour scheme reports a change, the box repaints, because paintEvent draws from
    // the scheme's glyph strip.
    m_colorize = new ColorScheme(this);
    connect(m_colorize, &ColorScheme::changed, this, [this] { update(); });
    m_colorize->setGlyph(DefaultGlyphs());
    // The box starts tristate. applyFieldSettings narrows this once a field is bound.
    setTristate(true);
}

void CheckEdit::applyFieldSettings()
{
    DataControl::applyFieldSettings();
    Field* f = field();
    // The grey state means "no value", which a required field cannot hold.
    setTristate(!f || !f->Required());
}

void CheckEdit::loadValue()
{
    Field* f = field();
    const QSignalBlocker block(this);
    // A null value shows as grey when the box is tristate, and as unchecked for a required field,
    // which cannot show grey.
    if (!f || f->IsNull())
        setCheckState(isTristate() ? Qt::PartiallyChecked : Qt::Unchecked);
    else
        setCheckState(f->AsBoolean() ? Qt::Checked : Qt::Unchecked);
    update();
}

void CheckEdit::storeValue()
{
    Field* f = field();
    // Grey writes null. Otherwise the field gets true for checked and false for unchecked.
    if (checkState() == Qt::PartiallyChecked)
        f->Clear();
    else
        f->setAsBoolean(checkState() == Qt::Checked);
}

void CheckEdit::nextCheckState()
{
    // When userChanged() refuses the edit, the click leaves the state as it is and nothing is
    // committed.
    if (!userChanged())
        return;
    // The new state is set before commit(), so storeValue reads the clicked state.
    QCheckBox::nextCheckState();
    commit();
}

void CheckEdit::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    QCheckBox::keyPressEvent(event);
}

void CheckEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Checked maps to glyph 1, grey to glyph 2 and unchecked to glyph 0, matching the strip order
    // from DefaultGlyphs.
    const int glyph =
        checkState() == Qt::Checked ? 1 : (checkState() == Qt::PartiallyChecked ? 2 : 0);
    const QImage& img = m_colorize->Glyph();
    // The 13-pixel glyph is centred vertically. For a 21-pixel-high box, y = (21 - 13) / 2 = 4.
    const int y = (height() - 13) / 2;
    if (!isEnabled())
        p.setOpacity(0.55);
    p.drawImage(QPoint(0, y), img, QRect(glyph * 13, 0, 13, 13));
    p.setOpacity(1);
    // The text starts at x = 19, leaving 6 pixels after the 13-pixel glyph.
    const QRect textRect(19, 0, width() - 19, height());
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    // Ampersands are removed so that mnemonic markers do not show as literal characters.
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text().remove(u'&'));
    if (hasFocus()) {
        // A focus mark around the text only.
        const QRect t = p.fontMetrics().boundingRect(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                                                     text().remove(u'&'));
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DotLine));
        p.drawRect(t.adjusted(-2, 0, 1, 0));
    }
}

// --- OptionGroup
// -------------------------------------------------------------------------------

namespace {

// A radio button drawn with the group's tinted glyphs.
class OptionButton : public QRadioButton
{
public:
    // The glyph scheme is shared with the group and is not owned by the button.
    OptionButton(const QString& text, ColorScheme* glyphs, QWidget* parent)
        : QRadioButton(text, parent), m_glyphs(glyphs)
    {
    }
    // When false, the button draws with the standard style instead of the group's glyphs.
    bool custom = true;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!custom) {
            QRadioButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        const int y = (height() - 13) / 2;
        if (!isEnabled())
            p.setOpacity(0.55);
        // Glyph 0 (x offset 0) is the empty circle and glyph 1 (x offset 13) is the checked
        // circle.
        p.drawImage(QPoint(0, y), m_glyphs->Glyph(), QRect(isChecked() ? 13 : 0, 0, 13, 13));
        p.setOpacity(1);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        p.drawText(QRect(19, 0, width() - 19, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text().remove(u'&'));
    }

private:
    ColorScheme* m_glyphs;
};

} // namespace

QImage OptionGroup::DefaultGlyphs()
{
    QImage img = indexedGlyphs(2);
    for (int g = 0; g < 2; ++g)
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                // Each pixel's distance from the centre (6, 6) decides its index. For example, (0,
                // 6) at distance 6 is frame, (0, 0) at distance about 8.5 is transparent, and (6,
                // 6) is face or the dot.
                const double d = std::hypot(x - 6.0, y - 6.0);
                int index = 0;
                // Distances up to 6.3 are inside the circle: from 5.2 to 6.3 is the frame ring,
                // and anything closer is face.
                if (d <= 6.3)
                    index = d >= 5.2 ? 1 : 2;
                // Only the checked glyph gets the centre dot, within a radius of 2.6.
                if (g == 1 && d <= 2.6)
                    index = 3;
                img.setPixel(g * 13 + x, y, uint(index));
            }
    return img;
}

OptionGroup::OptionGroup(QWidget* parent)
    : QGroupBox(parent), DataControl(this, QStringLiteral("Opt"))
{
    m_colorize = new ColorScheme(this);
    m_colorize->setGlyph(DefaultGlyphs());
    // Buttons get ids equal to their item index, and the exclusive group allows at most one
    // checked button.
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    // The group box itself takes focus, while its buttons never do (see rebuildButtons). Arrow
    // keys therefore reach keyPressEvent here.
    setFocusPolicy(Qt::StrongFocus);
    new QGridLayout(this);
    connect(m_colorize, &ColorScheme::changed, this, [this] {
        for (QAbstractButton* b : m_group->buttons())
            b->update();
    });
    // A click that userChanged() refuses is undone by reloading the field's value, which re-checks
    // the previous button.
    connect(m_group, &QButtonGroup::idClicked, this, [this] {
        if (userChanged())
            commit();
        else
            reload();
    });
}

void OptionGroup::setItems(const QStringList& items)
{
    m_items = items;
    rebuildButtons();
}

// The values only change how the field maps to buttons, so the buttons stay and only the checked
// one is recomputed.
void OptionGroup::setValues(const QStringList& values)
{
    m_values = values;
    reload();
}

// The column count is clamped to at least 1, which keeps the division in rebuildButtons safe.
void OptionGroup::setColumns(int columns)
{
    m_columns = std::max(1, columns);
    rebuildButtons();
}

// Labels and values are reset first, so a field without a code list leaves the group empty rather
// than holding stale items.
void OptionGroup::setOptionField(const QString& name)
{
    m_items.clear();
    m_values.clear();
    setDataField(name);
    if (Field* f = field(); HasCodeList(f)) {
        m_items = splitQuoted(CodeLabelList(f));
        m_values = splitQuoted(CodeValueList(f));
    }
    rebuildButtons();
}

void OptionGroup::rebuildButtons()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // Old buttons are removed from the group before deletion, so that ids restart from 0 for the
    // new items.
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    // The number of rows is the ceiling of items / columns. For example, 5 items in 2 columns
    // gives 3 rows.
    const int rows = int((m_items.size() + m_columns - 1) / m_columns);
    for (int i = 0; i < m_items.size(); ++i) {
        auto* b = new OptionButton(m_items[i], m_colorize, this);
        b->custom = UseCustomGlyphs;
        // Buttons take no focus, so keyboard focus and its frame stay on the group box.
        b->setFocusPolicy(Qt::NoFocus);
        m_group->addButton(b, i);
        // Items fill column by column: with 3 rows, items 0 to 2 go in column 0 and items 3 and 4
        // in column 1.
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
    }
    // The new buttons get their checked state from the field right away.
    reload();
}

int OptionGroup::ItemIndex() const
{
    return m_group->checkedId();
}

void OptionGroup::setItemIndex(int index)
{
    // A valid index checks its button, and exclusivity unchecks the others.
    if (QAbstractButton* b = m_group->button(index)) {
        b->setChecked(true);
        return;
    }
    // No choice: every button off.
    m_group->setExclusive(false);
    for (QAbstractButton* other : m_group->buttons())
        other->setChecked(false);
    m_group->setExclusive(true);
}

void OptionGroup::loadValue()
{
    Field* f = field();
    int index = -1;
    if (f && !f->IsNull()) {
        const QString v = f->AsString();
        // Without a values list the field holds the index itself: "2" selects item 2, and text
        // that is not a number selects nothing.
        if (m_values.isEmpty()) {
            bool ok = false;
            const int i = v.toInt(&ok);
            index = ok ? i : -1;
        } else {
            // With a values list the field's text is looked up. A value not in the list gives -1,
            // which leaves every button off.
            index = int(m_values.indexOf(v));
        }
    }
    setItemIndex(index);
}

void OptionGroup::storeValue()
{
    Field* f = field();
    const int index = ItemIndex();
    // No choice clears the field. Otherwise the field gets the index or the matching value,
    // mirroring loadValue.
    if (index < 0)
        f->Clear();
    else if (m_values.isEmpty())
        f->setAsInteger(index);
    else
        f->setAsString(m_values.value(index));
}

// Read-only mode disables the buttons. keyPressEvent skips disabled buttons, so arrows change
// nothing either.
void OptionGroup::setEditorReadOnly(bool readOnly)
{
    for (QAbstractButton* b : m_group->buttons())
        b->setEnabled(!readOnly);
}

void OptionGroup::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    // Left and Up step back and Right and Down step forward. Any other key goes to QGroupBox.
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        step = -1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        step = 1;
        break;
    default:
        QGroupBox::keyPressEvent(event);
        return;
    }
    const int count = int(m_group->buttons().size());
    const int current = ItemIndex();
    // With no choice, forward starts at item 0 and back at the last item. Otherwise the step is
    // clamped at the ends without wrapping: with 4 items, Down on item 3 stays on 3.
    const int next =
        current < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(current + step, 0, count - 1);
    // A click, as with the mouse: the same edit and commit path.
    if (QAbstractButton* b = m_group->button(next); b && b->isEnabled() && next != current)
        b->click();
    // Arrow keys are accepted even when nothing moved, so they do not travel on to parent widgets.
    event->accept();
}

void OptionGroup::paintEvent(QPaintEvent* event)
{
    QGroupBox::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    // The focus frame is drawn just inside the box's edge, because the box, not a button, holds
    // the focus.
    option.rect = rect().adjusted(1, 1, -1, -1);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

// The box repaints on both focus changes so that paintEvent adds or removes the focus frame.
void OptionGroup::focusInEvent(QFocusEvent* event)
{
    QGroupBox::focusInEvent(event);
    update();
}

void OptionGroup::focusOutEvent(QFocusEvent* event)
{
    QGroupBox::focusOutEvent(event);
    update();
}

} // namespace tenrod
