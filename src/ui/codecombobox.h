// CodeComboBox: a drop-down of fixed choices bound to a coded field. Each choice
// shows a text and stores its value ("Positive" stores 1, "Not specified" 99); the
// choices keep the order given, which need not follow the values. A stored value
// that no choice carries shows an empty box and stays in the field until the user
// picks another choice.
#pragma once

#include "ui/dataeditors.h"

#include <optional>

namespace tenrod {

class CodeComboBox : public QComboBox, public DataControl
{
    Q_OBJECT
public:
    explicit CodeComboBox(QWidget* parent = nullptr);

    // Captions and stored values, position by position; setting either rebuilds the
    // list (missing captions show the value, missing values are never stored).
    QStringList Items() const { return m_items; }
    void setItems(const QStringList& items);
    QList<int> Values() const { return m_values; }
    void setValues(const QList<int>& values);
    // The value of the choice shown, or nothing.
    std::optional<int> CurrentValue() const;
    // Picks the choice with `value` as the user would (starts editing, writes the
    // field); false when the record cannot be edited or no choice has that value.
    bool chooseValue(int value);

protected:
    void loadValue() override;
    void storeValue() override;
    void setEditorReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild();

    QStringList m_items;
    QList<int> m_values;
    bool m_filling = false;
};

} // namespace tenrod
