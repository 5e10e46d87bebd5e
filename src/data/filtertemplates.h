// The condition templates of the filter box: for each category of field, the captions a
// condition line shows and the SQL pattern it is written with. Patterns name the field
// ":Field", the entered values ":Value", ":Value1", ":Value2", and the dates computed
// from today ":SYSTODAY", ":SYSThisWeek1", ... (see filtersql.h).
//
// Templates are identified in files by their category and id, never by their caption,
// so that a saved filter survives a change of interface language.
#pragma once

#include <QList>
#include <QString>

namespace tenrod {

enum class FilterCategory
{
    None, // the field cannot be filtered on
    Memo,
    Text,
    Time,
    Date,
    Unknown,
    Boolean,
    Number,
    Code,
    Lookup
};

struct FilterTemplate
{
    FilterCategory Category = FilterCategory::None;
    QString Id;      // stable within the category: "contains", "thisMonth"
    QString Caption; // in English; "~" marks the part shown as a link
    QString Pattern; // SQL with the macros
    QString Prefix;  // written before a text value ("*" for "contains")
    QString Suffix;
    int ValueCount = 0; // 0, 1 or 2 values to enter

    // The caption in the interface language ("RxFltBox.Template.<Id>" of the
    // translation data), without its "~" marks.
    QString PlainCaption() const;
};

namespace filter {

// Every template, by category in the order of FilterCategory, each category's in the
// order the box offers them.
const QList<FilterTemplate>& allTemplates();
QList<const FilterTemplate*> templatesOf(FilterCategory category);
const FilterTemplate* findTemplate(FilterCategory category, const QString& id);

// A text of the filter box in the interface language: "RxFltBox.<key>" of the
// translation data, `english` when the data has none.
QString boxText(const QString& key, const QString& english);

// "Text", "Code", ... as files write them; empty for FilterCategory::None.
QString categoryName(FilterCategory category);
FilterCategory categoryFromName(const QString& name); // FilterCategory::None when unknown

} // namespace filter

} // namespace tenrod
