// FormKit: builds the clinical forms the way the paper forms read. One grid per panel
// keeps every label of every section in one column (right-aligned, next to its
// editor), sections are a blue title with a rule under it and their link buttons on
// the right, and widgets are created in reading order so that Tab follows the layout.
//
//   column 0          1 ........... 3      4
//   ── Section title ─────────────── New  Delete ──
//   "&Label :"   [editor]  "Label :" [editor]   (stretch)
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class QAction;
class QBoxLayout;
class QGridLayout;
class QLabel;
class QToolButton;
class QWidget;

namespace tenrod {

class DataEdit;
class Datasource;
class MemoEdit;
class OptionGroup;

namespace formkit {

// Binds a data-bound editor to `field` of `source`.
template <class E> E* bound(E* editor, Datasource* source, const char* field)
{
    editor->setDataSource(source);
    editor->setDataField(QString::fromLatin1(field));
    return editor;
}

// The form's text binding (Form::translate): key, design text, setter.
using Translate = std::function<void(const QString& key, const QString& design,
                                     std::function<void(const QString&)> setter)>;

class FormKit
{
public:
    // Lays `panel` out with a fresh grid (margins included).
    FormKit(QWidget* panel, Translate translate);

    QWidget* panel() const { return m_panel; }
    QGridLayout* grid() const { return m_grid; }
    int row() const { return m_row; }
    // Starts the next grid row.
    int nextRow() { return ++m_row; }

    // A section title over the whole width, with `links` at its right end.
    QLabel* section(const char* name, const QString& caption,
                    const QList<QToolButton*>& links = {});
    // A sentence over the whole width (grey, wrapping).
    QLabel* note(const char* name, const QString& text);
    // A translated label, not placed; its accelerator focuses `buddy`.
    QLabel* label(const char* name, const QString& caption, QWidget* buddy = nullptr);
    // A label in column 0 of the current row, aligned right.
    QLabel* rowLabel(const char* name, const QString& caption, QWidget* buddy = nullptr);
    // Places `widget` over the whole width on a row of its own.
    void wide(QWidget* widget);
    // A horizontal line of widgets in `column`, spanning `span` columns.
    QBoxLayout* line(int column, int span = 1);

    // A flat button drawn as a link; its text, enabling and click follow `action`.
    QToolButton* link(const char* name, QAction* action);
    // Same with its own translated caption and handler.
    QToolButton* link(const char* name, const QString& caption, std::function<void()> onClick);

    // A radio group without frame or title. `items` holds the captions joined by ";"
    // (translated as one text under "<name>.Items"); `values` the stored values.
    OptionGroup* options(const char* name, const QString& items, const QStringList& values,
                         int columns);

    // The "User data" section that closes a clinical form: the ten free variables
    // FdsVar1..10 under their captions (<captionPrefix>01..10, texts set later from
    // settings.ini) in two rows of five, then the notes FdsComment; the rest of the
    // panel stretches below.
    void userData(Datasource* source, const char* captionPrefix, const QString& freeCaption,
                  std::array<QLabel*, 10>& captions, std::array<DataEdit*, 10>& editors,
                  MemoEdit*& notes, int notesWidth);

    // Gives column 0 of every grid the width of the widest label among them, so that
    // labels of separate panels line up (again after a language change).
    static void alignLabelColumns(const QList<QGridLayout*>& grids);

private:
    QWidget* m_panel;
    Translate m_translate;
    QGridLayout* m_grid;
    int m_row = 0;
};

// The ten captions of a form's free variables from section `section` of settings.ini
// ("Description Free Variable 01" ... "10", default the number); reading writes every key
// back, so the file always offers the ten keys to edit.
QStringList readFreeVariableCaptions(const QString& section);

// The scroll range must hold the laid-out form: never less than its layout asks.
void keepFormHeight(QWidget* panel);

} // namespace formkit

} // namespace tenrod
