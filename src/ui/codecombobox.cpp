// CodeComboBox: fixed coded choices in a drop-down, bound to a field.
#include "ui/codecombobox.h"

#include <QKeyEvent>
#include <QSignalBlocker>

namespace tenrod {

CodeComboBox::CodeComboBox(QWidget* parent)
    : QComboBox(parent), DataControl(this, QStringLiteral("EdtImage"))
{
    setEditable(false);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only on a user's choice. If userChanged() refuses an edit, reload() puts the
    // field's value back into the box.
    connect(this, &QComboBox::activated, this, [this] {
        if (m_filling)
            return;
        if (userChanged())
            commit();
        else
            reload();
    });
}

void CodeComboBox::setItems(const QStringList& items)
{
    m_items = items;
    rebuild();
}

void CodeComboBox::setValues(const QList<int>& values)
{
    m_values = values;
    rebuild();
}

void CodeComboBox::rebuild()
{
    // The flag and the signal blocker keep clear() and addItem() from being taken for a user's
    // choice; reload() then selects the field's value in the new list.
    m_filling = true;
    {
        const QSignalBlocker block(this);
        clear();
        // The list follows m_values: captions beyond it are dropped and a missing caption shows
        // the number, so values {1, 2, 99} with two captions show "99" third.
        for (int i = 0; i < m_values.size(); ++i)
            addItem(i < m_items.size() ? m_items[i] : QString::number(m_values[i]), m_values[i]);
    }
    m_filling = false;
    reload();
}

std::optional<int> CodeComboBox::CurrentValue() const
{
    const int i = currentIndex();
    if (i < 0 || i >= m_values.size())
        return std::nullopt;
    return m_values[i];
}

bool CodeComboBox::chooseValue(int value)
{
    const int i = int(m_values.indexOf(value));
    if (i < 0 || !userChanged())
        return false;
    {
        const QSignalBlocker block(this);
        setCurrentIndex(i);
    }
    commit();
    return true;
}

void CodeComboBox::loadValue()
{
    Field* f = field();
    int index = -1;
    if (f && !f->IsNull()) {
        bool ok = false;
        // The field is read as text; a null, non-numeric or unlisted value gives index -1, an
        // empty box.
        const int v = f->AsString().toInt(&ok);
        if (ok)
            index = int(m_values.indexOf(v));
    }
    const QSignalBlocker block(this);
    setCurrentIndex(index);
}

void CodeComboBox::storeValue()
{
    Field* f = field();
    if (!f)
        return;
    // With no choice shown the field is left as it is, so an unlisted stored value survives a
    // commit.
    if (const auto v = CurrentValue())
        f->setAsInteger(*v);
}

void CodeComboBox::keyPressEvent(QKeyEvent* event)
{
    if (handleEnter(event))
        return;
    QComboBox::keyPressEvent(event);
}

void CodeComboBox::focusOutEvent(QFocusEvent* event)
{
    // Leaving the box commits the choice shown.
    commit();
    QComboBox::focusOutEvent(event);
}

} // namespace tenrod
