// The data-bound editors of the form views. Each shows one field of the dataset its
// datasource shows, puts the dataset in edit mode when the user changes the value,
// writes the value into the field when focus leaves, on Enter, and when the dataset
// asks its editors to (before a record action), and reloads it whenever the record
// or the field changes. All of them take their hint from the field (FieldHint), and
// with TabOnEnter (the default) Enter moves the focus to the next control.
//
//   DataEdit            text                 PickEdit        editable pick list
//   MaskEdit        text with edit mask  PopupEdit       text + pop-up control
//   ButtonEdit      text + button        DateEdit        date, calendar pop-up
//   CalcEdit        number + calculator  LookupComboBox  lookup list drop-down
//   MruEdit         recently used values MemoEdit            several lines
//   SpinEdit        number + spin arrows CheckEdit           tri-state check box
//                                             OptionGroup     radio buttons
//
//     auto* e = new DateEdit(panel);
//     e->setDataSource(&page->DataSource);
//     e->setDataField("FddBirth");
#pragma once

#include "data/datasource.h"
#include "ui/colorscheme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <optional>

class QButtonGroup;
class QKeyEvent;
class QCalendarWidget;
class QPushButton;
class QToolButton;

namespace tenrod {

// The link of one editor to its field; the editor classes derive from it next to
// their Qt widget.
class DataControl
{
public:
    explicit DataControl(QWidget* self, QString prefix);
    virtual ~DataControl();
    DataControl(const DataControl&) = delete;
    DataControl& operator=(const DataControl&) = delete;

    Datasource* DataSource() const { return m_source; }
    void setDataSource(Datasource* source);
    QString DataField() const { return m_dataField; }
    void setDataField(const QString& name);
    // The field shown; null without datasource, dataset or such a field.
    Field* field() const;

    bool AutoRename = true;
    bool TabOnEnter = true;
    // The name an editor takes after its field: prefix, then the field name without
    // its first three characters when it starts with "Fd" ("FdsComment" → "EdtComment").
    static QString RenameFor(const QString& prefix, const QString& fieldName);
    QString Prefix() const { return m_prefix; }

    // Writes a pending change into the field now (what DataEvent::UpdateRecord asks).
    void UpdateRecord();
    // Whether the value shown differs from the field's.
    bool isModified() const { return m_modified; }
    // Editing is possible: a writable field of an open, modifiable dataset.
    bool CanWrite() const;

protected:
    // Shows the field's value (or nothing without a field).
    virtual void loadValue() = 0;
    // Writes the shown value into the field (the dataset is editing).
    virtual void storeValue() = 0;
    // The settings taken from the field each time the editor is bound.
    virtual void applyFieldSettings();
    virtual void setEditorReadOnly(bool readOnly) = 0;

    // The user changed the value: starts editing the record; false when refused
    // (the value shown is then reloaded).
    bool userChanged();
    // Focus left or Enter: writes a pending change; false when the field refused it
    // (the user has been told; the text stays for correcting).
    bool commit();
    // Enter: writes, then moves the focus on when TabOnEnter is set.
    bool handleEnter(QKeyEvent* event);
    void reload();

    QWidget* m_self;

private:
    void rebind();

    QString m_prefix;
    QPointer<Datasource> m_source;
    QString m_dataField;
    QList<QMetaObject::Connection> m_connections;
    bool m_modified = false;
    bool m_loading = false;
};

class DataEdit : public QLineEdit, public DataControl
{
    Q_OBJECT
public:
    explicit DataEdit(QWidget* parent = nullptr, const QString& prefix = QStringLiteral("Edt"));

protected:
    void loadValue() override;
    void storeValue() override;
    void setEditorReadOnly(bool readOnly) override { setReadOnly(readOnly); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// Delphi edit masks ("!99/99/0000;1;_") become Qt input masks.
class MaskEdit : public DataEdit
{
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);
    static QString QtInputMask(const QString& delphiMask);

protected:
    void applyFieldSettings() override;
};

class ButtonEdit : public DataEdit
{
    Q_OBJECT
public:
    explicit ButtonEdit(QWidget* parent = nullptr,
                        const QString& prefix = QStringLiteral("EdtButton"));
    QAction* Button() const { return m_button; }

signals:
    void buttonClicked();

protected:
    QAction* m_button = nullptr;
};

class CalcEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit CalcEdit(QWidget* parent = nullptr);
    // Significant digits of the calculator.
    int Precision() const { return m_precision; }
    bool AutoSize = true;
    bool BeepOnError = true;
    int ButtonStyle = 1;
    bool QuickClose = true;
    bool ShowButtonFrame = false;

protected:
    void applyFieldSettings() override;

private:
    void showCalculator();
    int m_precision = 15;
};

class MruEdit : public QComboBox, public DataControl
{
    Q_OBJECT
public:
    explicit MruEdit(QWidget* parent = nullptr, const QString& prefix = QStringLiteral("EdtMRU"));
    static constexpr int MaxItems = 10;

protected:
    void loadValue() override;
    void storeValue() override;
    void setEditorReadOnly(bool readOnly) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The MRU list remembers what was written; the pick list does not.
    bool m_remember = true;
};

class PickEdit : public MruEdit
{
    Q_OBJECT
public:
    explicit PickEdit(QWidget* parent = nullptr);
    void setItems(const QStringList& items);
};

class SpinEdit : public QDoubleSpinBox, public DataControl
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);
    bool isNull() const { return value() == minimum(); }

protected:
    void loadValue() override;
    void storeValue() override;
    void applyFieldSettings() override;
    void setEditorReadOnly(bool readOnly) override { setReadOnly(readOnly); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A text editor whose button opens PopupControl under it.
class PopupEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit PopupEdit(QWidget* parent = nullptr);
    QWidget* PopupControl() const { return m_popupControl; }
    void setPopupControl(QWidget* control);
    void showPopup();

private:
    QPointer<QWidget> m_popupControl;
};

class DateEdit : public ButtonEdit
{
    Q_OBJECT
public:
    explicit DateEdit(QWidget* parent = nullptr);

    // Bound to a required field: "today" only; optional: "today" and "clear". An
    // unreadable date is refused with a message, its text kept for correcting.
    bool HasTodayButton() const { return true; }
    bool HasClearButton() const { return m_clearAllowed; }
    bool SaveTime() const { return m_saveTime; }
    QString DisplayFormat() const;
    // A typed date: d/m/yyyy, d/m/yy, ddmmyyyy or ddmmyy (separators "/", "." or
    // "-"), with an optional time, or yyyy-mm-dd; nullopt for anything else or for a
    // date that does not exist (31/02/1985).
    static std::optional<QDateTime> parse(const QString& text);
    void showCalendar();
    void chooseToday();
    void chooseClear();

protected:
    void loadValue() override;
    void storeValue() override;
    void applyFieldSettings() override;
    void changeEvent(QEvent* event) override;

private:
    bool m_clearAllowed = true;
    bool m_saveTime = false;
    bool m_required = false;
};

// Compares texts as people read them: letters without regard to case, runs of digits
// by their value ("KB-2" before "KB-10" before "KB-0412").
int naturalCompare(const QString& a, const QString& b);

// Letters typed in a drop-down within a second of each other make one prefix; the
// first row whose shown text begins with it, ignoring case, is chosen.
class TypeAhead
{
public:
    // The row to choose for a key press, -1 when the key is not a letter for the
    // search or nothing begins with the text typed (the choice then stays).
    int rowFor(const QKeyEvent* event, const QAbstractItemModel* model, int column);

private:
    QString m_typed;
    qint64 m_last = 0;
};

class LookupComboBox : public QComboBox, public DataControl
{
    Q_OBJECT
public:
    explicit LookupComboBox(QWidget* parent = nullptr);

    // Clearing: allowed for optional fields, with Shift+Del.
    bool ClearAllowed() const { return m_clearAllowed; }
    QKeySequence ClearShortcut() const;
    QStringList ListColumns() const { return m_listColumns; }
    int DropDownWidth() const { return m_dropDownWidth; }
    // Reads the list again from the lookup dataset.
    void RefreshList();
    void showPopup() override;
    // Rows of the lookup dataset the list offers (all without a filter); the row of
    // the value shown is always offered.
    std::function<bool(QueryDataset* list, int row)> RowFilter;

protected:
    void loadValue() override;
    void storeValue() override;
    void applyFieldSettings() override;
    void setEditorReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    void keyPressEvent(QKeyEvent* event) override;

private:
    Field* keyField() const;
    bool m_clearAllowed = true;
    QStringList m_listColumns;
    int m_dropDownWidth = 0;
    bool m_filling = false;
    TypeAhead m_typeAhead;
};

class MemoEdit : public QPlainTextEdit, public DataControl
{
    Q_OBJECT
public:
    explicit MemoEdit(QWidget* parent = nullptr);

protected:
    void loadValue() override;
    void storeValue() override;
    void setEditorReadOnly(bool readOnly) override { setReadOnly(readOnly); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class CheckEdit : public QCheckBox, public DataControl
{
    Q_OBJECT
public:
    explicit CheckEdit(QWidget* parent = nullptr);
    ColorScheme* Colorize() const { return m_colorize; }
    // The three glyphs (unchecked, checked, grey) side by side, palette-based.
    static QImage DefaultGlyphs();

protected:
    void loadValue() override;
    void storeValue() override;
    void applyFieldSettings() override;
    void setEditorReadOnly(bool readOnly) override { setEnabled(!readOnly); }
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void nextCheckState() override;

private:
    ColorScheme* m_colorize;
};

// Radio buttons whose choices are Items (captions) and Values (the field's values;
// the choice's position when Values is empty).
class OptionGroup : public QGroupBox, public DataControl
{
    Q_OBJECT
public:
    explicit OptionGroup(QWidget* parent = nullptr);
    ColorScheme* Colorize() const { return m_colorize; }
    bool UseCustomGlyphs = true;

    QStringList Items() const { return m_items; }
    void setItems(const QStringList& items);
    QStringList Values() const { return m_values; }
    void setValues(const QStringList& values);
    int Columns() const { return m_columns; }
    void setColumns(int columns);
    int ItemIndex() const;
    void setItemIndex(int index);
    // Assigning the field clears the choices and, for a field with a code list,
    // offers its labels and codes.
    void setOptionField(const QString& name);
    // The two glyphs (off, on) side by side, palette-based.
    static QImage DefaultGlyphs();

protected:
    void loadValue() override;
    void storeValue() override;
    void setEditorReadOnly(bool readOnly) override;
    // The group takes the focus as one control: the arrows move the choice, as in a
    // radio group, so that a form is entered with the keyboard alone.
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuildButtons();

    ColorScheme* m_colorize;
    QButtonGroup* m_group;
    QStringList m_items;
    QStringList m_values;
    int m_columns = 1;
};

} // namespace tenrod
