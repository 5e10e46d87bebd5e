// FilterModel: what a filter box holds and does without its widget. It keeps the
// filter fields of the page dataset, the condition lines (connector, indent level,
// field, template, values), the SQL head and tail around them and the "filtered"
// flag; it writes the conditions as a WHERE clause, re-opens the dataset with it, and
// saves conditions to ".flt" files (JSON) and to named memory slots.
//
// A condition line is written into the SQL only once it is complete: a known field, a
// template of that field's category and every value the template needs, each of the
// field's kind. Lines still being filled in (the "< Click here to add a condition >"
// line) are left out. Indent levels become parentheses: one opens for each step the
// level rises, one closes for each step it falls.
//
//     FilterModel box;
//     box.RefreshFilterFields(&qrFollowUp);         // its fields
//     box.SplitSql(qrFollowUp.SQL());               // head and tail
//     box.Add({.Field = "FdnGender", .Template = "equals", .Values = {0}});
//     box.Add({.Join = FilterJoin::And, .Field = "FddVisit", .Template = "thisMonth"});
//     box.setFiltered(true);
//     box.ApplyFilter();                            // re-opens qrFollowUp when the SQL changed
#pragma once

#include "data/filterfields.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tenrod {

class QueryDataset;

enum class FilterJoin
{
    And,
    Or
};

struct FilterCondition
{
    FilterJoin Join = FilterJoin::And; // to the previous line; the first line's is not used
    int Level = 0;                     // indent level, 0 or more
    QString Field;                     // DataField of a filter field
    QString Template;                  // template id within the field's category
    QVariantList Values;               // as many as the template needs

    bool operator==(const FilterCondition& other) const = default;
};

class FilterModel : public QObject
{
    Q_OBJECT
public:
    explicit FilterModel(QObject* parent = nullptr);
    ~FilterModel() override;

    // --- Fields --------------------------------------------------------------------
    // Attaches the dataset, rebuilds the fields from its visible fields and empties the
    // conditions. Head and tail are set apart (SplitSql), from the unfiltered SQL.
    void RefreshFilterFields(QueryDataset* dataset);
    QueryDataset* DataSet() const { return m_dataSet.data(); }
    const QList<FilterField>& Fields() const { return m_fields; }
    const FilterField* FindField(const QString& dataField) const;
    // The templates offered for a field (none for a field without category).
    QList<const FilterTemplate*> TemplatesFor(const QString& dataField) const;

    // --- SQL around the conditions ------------------------------------------------------
    QString SqlHead() const { return m_head; }
    void setSqlHead(const QString& value) { m_head = value; }
    QString SqlTail() const { return m_tail; }
    void setSqlTail(const QString& value) { m_tail = value; }
    // Head and tail from a dataset's SQL: split before its last ORDER BY; without one
    // the head is the whole text and the tail is empty.
    void SplitSql(const QString& sql);

    // --- The filter flag ---------------------------------------------------------------
    bool Filtered() const { return m_filtered; }
    void setFiltered(bool value);

    // --- Condition lines ---------------------------------------------------------------
    int Count() const { return int(m_conditions.size()); }
    bool IsEmpty() const { return m_conditions.isEmpty(); }
    const FilterCondition& Condition(int index) const { return m_conditions.at(index); }
    const QList<FilterCondition>& Conditions() const { return m_conditions; }
    // Appends a line (an empty one by default); its values are normalised to the
    // field's kind. Returns its index.
    int Add(const FilterCondition& condition = {});
    void setCondition(int index, const FilterCondition& condition);
    void Delete(int index);
    void Clear();
    void setConditions(const QList<FilterCondition>& conditions);
    // A line can be indented one step deeper than the line before it, and outdented
    // while it is indented.
    bool CanIndent(int index) const;
    bool CanOutdent(int index) const;
    void Indent(int index);
    void Outdent(int index);
    bool IsComplete(const FilterCondition& condition) const;

    // --- Text and SQL ------------------------------------------------------------------
    // "Sex equals Female", "Date of Visit between 01 ... and ...", "Weight is empty".
    QString DisplayText(const FilterCondition& condition) const;
    // The line's SQL pattern with its macros replaced; empty when incomplete.
    QString ConditionSql(const FilterCondition& condition) const;
    // The complete lines joined by their connectors, with the indent parentheses.
    QString WhereExpression() const;
    // The SQL ApplyFilter gives the dataset: head and tail alone (exactly as split)
    // while the filter is off or no line is complete.
    QString FilterSql() const;
    // The day the date macros count from; an invalid date (the default) means the
    // clock's today.
    QDate Today() const;
    void setToday(const QDate& value) { m_today = value; }

    // --- Applying ----------------------------------------------------------------------
    // Re-opens the dataset with FilterSql, with its controls disabled meanwhile; does
    // nothing when it is open with that SQL already, or before any SQL was split.
    // Returns whether it re-opened. An SQL the engine refuses leaves the dataset closed
    // and throws the engine's error.
    bool ApplyFilter();

    // --- Files and memory slots --------------------------------------------------------
    // The conditions as a readable JSON document, and back. Loading checks every line
    // against the fields (a field this dataset lacks, a template its category lacks or
    // a value of the wrong kind is an error) and replaces the conditions only when the
    // whole document is sound; `source` names it in error messages.
    QByteArray SaveToJson() const;
    void LoadFromJson(const QByteArray& json, const QString& source = QString());
    // ".flt" files; errors throw tenrod::Error and leave the conditions unchanged.
    void SaveToFile(const QString& fileName) const;
    void LoadFromFile(const QString& fileName);
    // Named slots kept for the model's life, listed in name order.
    QStringList MemorySlots() const { return m_slots.keys(); }
    void SaveToMemory(const QString& name);
    void LoadFromMemory(const QString& name);
    void DeleteMemorySlot(const QString& name);

    // A value converted to the kind the field's category holds (QString, qint64 or
    // double, bool, QDate, QDateTime); an invalid QVariant when it cannot be.
    static QVariant NormalizeValue(const FilterField& field, const QVariant& value);

    // The extension of filter files, with its dot.
    static QString FileExtension() { return QStringLiteral(".flt"); }

signals:
    void fieldsChanged();
    // A line was appended (Add); a box may still take it back (Delete).
    void conditionAdded(int index);
    // Lines, their content or the filter flag changed.
    void conditionsChanged();

private:
    FilterCondition normalized(const FilterCondition& condition) const;
    QString valueLiteral(const FilterField& field, const FilterTemplate& t,
                         const QVariant& value) const;
    QString valueText(const FilterField& field, const QVariant& value) const;
    QList<FilterCondition> parseJson(const QByteArray& json, const QString& source) const;

    QPointer<QueryDataset> m_dataSet;
    QList<FilterField> m_fields;
    QList<FilterCondition> m_conditions;
    QString m_head;
    QString m_tail;
    bool m_filtered = false;
    QDate m_today;
    QMap<QString, QList<FilterCondition>> m_slots;
};

} // namespace tenrod
