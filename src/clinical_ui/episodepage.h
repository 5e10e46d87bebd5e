// EpisodePage: what the tuberculosis and PMTCT pages share. Both record
// an episode of one registered patient, so both open with the patient's two
// identifications, lay their sections out on one grid so that labels line up from
// section to section, and close with the ten free variables (captions kept in
// "settings.ini") and the notes.
//
//   ┌ Section title ─────────────────────────────────────────────────────────┐
//   │ label :  [editor]            label :  [editor]                          │
//   │ (col 0)  (col 1)     (gap)   (col 3)  (col 4)              (stretch)    │
//   └───────────────────────────────────────────────────────────────────────┘
//
// Tab order follows the layout: section by section, the left column top to bottom,
// then the right column.
#pragma once

#include "ui/databasepage.h"

#include <utility>

class QGridLayout;
class QLabel;

namespace tenrod {

class LookupComboBox;
class DataEdit;
class DateEdit;
class CodeComboBox;
class MemoEdit;
class OptionGroup;

class EpisodePage : public DatabasePage
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuDatabaseEpisode")
public:
    // A choice of a coded editor: caption and stored value.
    using Choice = std::pair<QString, int>;

    // Reads the ten free-variable captions of `section` ("Description Free Variable
    // 01" … "10", defaults "1" … "10") into the caption labels and writes all ten
    // back, so that the file always holds them.
    void ReadFreeVariableCaptions();
    QString FreeVariableSection() const { return m_freeSection; }

    QLabel* LblPatient = nullptr;
    QLabel* LblIdCohort = nullptr;
    QLabel* LblIdOther = nullptr;
    LookupComboBox* LookupReferencePatient = nullptr;
    LookupComboBox* LookupReferencePatientOther = nullptr;
    QLabel* LblFreeVariables = nullptr;
    QList<QLabel*> LblFreeVars; // LblFreeVar<Section>01 … 10
    QList<DataEdit*> EdtVars;   // bound to FdsVar1 … FdsVar10
    QLabel* LblNotes = nullptr;
    MemoEdit* EdtMemoComment = nullptr;

protected:
    EpisodePage(const QString& name, QWidget* parent);

    // A section title over the whole width, with its rule; starts a new grid row.
    QLabel* addSection(const char* name, const QString& caption);
    // A translated label in column 0 or 3 of the current row, buddy of `editor`.
    QLabel* addLabel(const char* name, const QString& caption, QWidget* editor, int row, int column,
                     Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter);
    // A translated label that is not in the grid.
    QLabel* makeLabel(const char* name, const QString& caption, QWidget* buddy = nullptr);
    // Binds an editor to a field of the page's data source.
    template <class E> E* bind(E* editor, const char* field)
    {
        bindEditor(editor, field);
        return editor;
    }
    CodeComboBox* makeImageCombo(const char* field, const QList<Choice>& choices);
    OptionGroup* makeOptionGroup(const char* field, const QList<Choice>& choices, int columns);
    DateEdit* makeDate(const char* field);
    // One label and editor pair of a two-column section.
    struct Row
    {
        const char* label;
        QString caption;
        QWidget* editor;
    };
    // Lays out a two-column section: `left` in columns 0-1, `right` in columns 3-4,
    // top to bottom from the next grid row.
    void addColumns(const QList<Row>& left, const QList<Row>& right);
    // The identification row: `caption` ("&Patient :"), then the lookup of the cohort
    // number and the lookup of the other identification, each followed by its label.
    void addPatientRow(const QString& caption);
    // The "User data" section: free variables (caption labels named `labelPrefix`
    // and the number) and the notes memo.
    void addUserData(const QString& variablesCaption, const QString& labelPrefix,
                     const QString& settingsSection);
    // Sets the tab order from the editors in the order they were added.
    void finishLayout();

    int nextRow() { return m_row++; }
    QGridLayout* Grid = nullptr;
    // Editors in tab order.
    QList<QWidget*> TabChain;

private:
    void bindEditor(QWidget* editor, const char* field);

    int m_row = 0;
    QString m_freeSection;
};

} // namespace tenrod
