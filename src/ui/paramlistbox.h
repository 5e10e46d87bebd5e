// ParamListBox: sentences whose parameter values are clickable and edited in place
// ("Seek the patient with number DEMO-000012"). Each line has a text template in which
// ":Name" marks where the value of the parameter slot of that name appears; clicking
// a value opens the editor of its type over it, Enter or leaving the editor keeps the
// new value, Escape drops it. Every kept change raises changed().
//
//     ParamListBox box;
//     const int line = box.AddLine(QStringLiteral("Visits after :Since"));
//     box.AddItem(line, QStringLiteral("Since"), ParamListItem::ValueType::Date);
//     connect(&box, &ParamListBox::changed, ...);
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tenrod {

// One parameter slot: a name, a value type and editor, an optional pick list and a
// value (an invalid QVariant while it has none).
class ParamListItem : public QObject
{
    Q_OBJECT
public:
    enum class ValueType
    {
        Text,
        Integer,
        Boolean,
        Float,
        Date,
        DateTime
    };
    Q_ENUM(ValueType)

    ParamListItem(const QString& name, ValueType type, QObject* parent = nullptr)
        : QObject(parent), Name(name), valueType(type)
    {
    }

    QString Name;
    ValueType valueType;
    // Entries offered instead of free input; an entry "label=value" shows the label
    // and gives the value.
    QStringList PickList;

    QVariant Value() const { return m_value; }
    // An empty text counts as no value.
    void setValue(const QVariant& value);
    bool HasValue() const { return m_value.isValid() && !m_value.isNull(); }
    void ClearValue() { m_value = QVariant(); }

    // Label and value of a pick-list entry.
    static QString PickLabel(const QString& entry);
    static QString PickValue(const QString& entry);
    // The entry whose value is `value`, or -1.
    int PickIndexOf(const QVariant& value) const;

private:
    QVariant m_value;
};

class ParamListBox : public QWidget
{
    Q_OBJECT
public:
    explicit ParamListBox(QWidget* parent = nullptr);
    ~ParamListBox() override;

    // --- Lines and slots ---------------------------------------------------------
    void Clear();
    // Adds a line and returns its index.
    int AddLine(const QString& textTemplate = QString());
    int LineCount() const { return int(m_lines.size()); }
    QString LineTemplate(int line) const;
    void setLineTemplate(int line, const QString& textTemplate);
    ParamListItem* AddItem(int line, const QString& name, ParamListItem::ValueType type);
    QList<ParamListItem*> Items(int line) const;
    // The first slot of the line with a value, or null.
    ParamListItem* FirstValue(int line) const;

    // --- Look ------------------------------------------------------------------------
    QColor TextColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor LinkColor() const { return m_linkColor; }
    void setLinkColor(const QColor& color);
    // Qt date pattern of date values (the list shows days first: "dd/MM/yyyy").
    QString DateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& format);
    // Shown for a slot without a value.
    QString EmptyValueText() const { return m_emptyText; }
    void setEmptyValueText(const QString& text);
    QString YesText() const { return m_yesText; }
    QString NoText() const { return m_noText; }
    void setBooleanTexts(const QString& yes, const QString& no);
    // Offered by lists that let the user add conditions; kept for them.
    QString NewItemText() const { return m_newItemText; }
    void setNewItemText(const QString& text) { m_newItemText = text; }

    // The text a slot's value shows.
    QString DisplayText(const ParamListItem* item) const;
    // The whole line as read: the template with each reference replaced.
    QString LineText(int line) const;

    // Rebuilds the shown sentences from the lines (after adding or changing slots).
    void Refresh();

    // --- Editing ---------------------------------------------------------------------
    // Opens the editor of a slot over its value (what a click does) and returns it.
    QWidget* EditItem(ParamListItem* item);
    // The open editor, null when none.
    QWidget* Editor() const { return m_editor.data(); }
    ParamListItem* EditedItem() const { return m_editedItem.data(); }
    // Closes the open editor, keeping its value or not.
    void FinishEdit(bool keep);
    // The clickable label showing a slot's value (null when the slot is not shown).
    QLabel* ValueLabel(const ParamListItem* item) const;

signals:
    // A value was changed by the user.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Line
    {
        QString textTemplate;
        QList<ParamListItem*> items;
        QWidget* row = nullptr;
    };
    struct Piece
    {
        QString text;
        ParamListItem* item = nullptr;
    };

    QList<Piece> pieces(const Line& line) const;
    QWidget* createEditor(ParamListItem* item);
    QVariant editorValue(QWidget* editor, const ParamListItem* item) const;
    void applyStyle();
    void updateLabel(const ParamListItem* item);

    QList<Line> m_lines;
    QVBoxLayout* m_layout = nullptr;
    QList<QPair<ParamListItem*, QLabel*>> m_valueLabels;
    QPointer<QWidget> m_editor;
    QPointer<ParamListItem> m_editedItem;
    bool m_finishing = false;
    QColor m_textColor = QColor(Qt::black);
    QColor m_linkColor = QColor(0x1d, 0x4f, 0x91);
    QString m_dateFormat = QStringLiteral("dd/MM/yyyy");
    QString m_emptyText = QStringLiteral("(none)");
    QString m_yesText = QStringLiteral("Yes");
    QString m_noText = QStringLiteral("No");
    QString m_newItemText;
};

} // namespace tenrod
