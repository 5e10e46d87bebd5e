// FilterBox: the filter box above the grid of a database page. It shows the condition
// lines of a FilterModel, one per line, indented by their level:
//
//     Sex equals Female
//     and  Date of visit is in this month
//     or     Weight at least 60
//     < Click here to add a condition >
//
// Every part of a line but the fixed words is a link: the connector, the field and the
// template open a menu of choices, a value opens the editor of its field (text, number,
// pick list, yes/no, date, lookup) over the line. The last line appends a condition.
// Keys: Up/Down choose the line, Left/Right its part, Enter/F2/Space edit the part,
// Insert appends, Delete removes, Ctrl+Right/Ctrl+Left indent and outdent.
//
// Menus open without blocking (ActivePopup) and editors are plain child widgets
// (ActiveEditor), committed with Enter or by leaving them and dropped with Escape.
#pragma once

#include "data/filtermodel.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QMenu>
#include <QPointer>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace tenrod {

class FilterBox : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Part
    {
        None,
        Connector,
        Field,
        Template,
        Value1,
        Value2,
        Add // the "< Click here to add a condition >" line
    };
    struct Hit
    {
        int line = -1;
        Part part = Part::None;
    };

    explicit FilterBox(QWidget* parent = nullptr);
    ~FilterBox() override;

    FilterModel* Model() const { return m_model; }
    // Attaches the dataset and rebuilds the fields; the lines are emptied.
    void RefreshFilterFields(QueryDataset* dataset);

    // --- Lines --------------------------------------------------------------------------
    // The condition lines and, when no line is waiting for its field, the add line.
    int LineCount() const;
    bool IsAddLine(int line) const;
    int LineHeight() const;
    // The selected line (-1 when none); the selected condition is -1 on the add line.
    int Current() const { return m_current; }
    int CurrentCondition() const;
    void setCurrent(int line);
    Part CurrentPart() const { return m_currentPart; }
    // The parts a line shows, in order, and where (viewport coordinates).
    QList<Part> Parts(int line) const;
    QRect PartRect(int line, Part part) const;
    QString PartText(int line, Part part) const;
    Hit HitTest(const QPoint& viewportPos) const;
    // Lines that do not fit in the box's height.
    bool HasHiddenLines() const;

    // --- Editing -------------------------------------------------------------------------
    // Opens the menu or editor of a part; the add line appends a condition and opens
    // the menu of its field.
    void EditPart(int line, Part part);
    QMenu* ActivePopup() const { return m_popup; }
    QWidget* ActiveEditor() const { return m_editor; }
    // Writes the open editor's value into its line (nothing when it holds none).
    void CommitEditor();
    void CancelEditor();
    // Appends an empty line (the model may take it back) and selects it.
    void AppendCondition();

    // Asked before the user changes the lines (a click, a key); false ignores it.
    std::function<bool()> OnConfirmChange;

    // Texts of the box in the active language.
    void RefreshLanguage();

signals:
    void doubleClicked();
    void popupRequested(const QPoint& globalPos);
    void currentChanged(int line);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct Segment
    {
        Part part = Part::None;
        QString text;
        bool link = false;
        bool missing = false; // a value still to enter
        QRect rect;
    };
    QList<Segment> segments(int line) const;
    QString valueDisplay(const FilterField& field, const QVariant& value) const;
    bool confirm();
    void openMenu(int line, Part part);
    void openEditor(int line, Part part);
    void closeEditor();
    void setValue(int condition, int valueIndex, const QVariant& value);
    void modelChanged();
    void updateScroll();
    void ensureVisible(int line);
    Part defaultPart(int line) const;

    FilterModel* m_model = nullptr;
    int m_current = -1;
    Part m_currentPart = Part::None;
    QPointer<QMenu> m_popup;
    QPointer<QWidget> m_editor;
    int m_editLine = -1;
    Part m_editPart = Part::None;
    bool m_closingEditor = false;
    QString m_addText;
    QString m_andText;
    QString m_orText;
};

// The dialog of the memory slots: the names kept, a name field, Ok, Cancel and Delete.
// Saving accepts a new or existing name; loading only an existing one.
class FilterMemoryDialog : public QDialog
{
    Q_OBJECT
public:
    FilterMemoryDialog(FilterModel* model, bool saving, QWidget* parent = nullptr);

    QString SlotName() const;
    QListWidget* List = nullptr;
    QLineEdit* EditName = nullptr;
    QPushButton* BtnOk = nullptr;
    QPushButton* BtnCancel = nullptr;
    QPushButton* BtnDelete = nullptr;

private:
    void refresh();
    void updateButtons();

    FilterModel* m_model;
    bool m_saving;
};

} // namespace tenrod
