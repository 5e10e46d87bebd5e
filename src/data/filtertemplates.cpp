// The sixty condition templates of the filter box.
#include "data/filtertemplates.h"

#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <QRegularExpression>

namespace tenrod {

// The translation key is "Template." plus the Id alone, so templates of different categories that
// share an id, like the Memo and Text "contains", share one translation. The English Caption is
// the fallback. Every "~" is removed afterwards, so "is ~today~" shows as "is today".
QString FilterTemplate::PlainCaption() const
{
    return filter::boxText(QStringLiteral("Template.") + Id, Caption).remove(u'~');
}

namespace filter {

// Looks up "RxFltBox." plus the key in the active language. An empty translation counts as
// missing, so a blank entry in the data also falls back to the English text.
QString boxText(const QString& key, const QString& english)
{
    const QString t =
        TranslationStore::instance().text(QStringLiteral("RxFltBox.") + key, activeLanguage());
    return t.isEmpty() ? english : t;
}

namespace {

// One line of the template table, as constant C strings that allTemplates() turns into
// FilterTemplate values. Prefix and suffix stay empty for templates whose value is not wrapped
// with wildcards.
struct Row
{
    FilterCategory category;
    // Each id appears only once per category in the table, so a category and id pair names exactly
    // one row.
    const char* id;
    const char* caption;
    const char* pattern;
    // Memo rows wrap their LIKE values with "%" and Text rows with "*". Apart from that, the
    // "contains", "beginsWith", "endsWith" and "notContains" rows of the two categories are
    // identical.
    const char* prefix = "";
    const char* suffix = "";
};

// Three patterns differ from the box's historic ones, which gave wrong rows:
// "is on the last week" ended at today instead of at the start of this week, and
// "is on or before" and the end of "between" compared with midnight, leaving out the
// records of the last day (visits are stored with a time of day).
const Row kRows[] = {
    {FilterCategory::Memo, "contains", "contains", ":Field LIKE :Value", "%", "%"},
    {FilterCategory::Memo, "beginsWith", "begins with", ":Field LIKE :Value", "", "%"},
    {FilterCategory::Memo, "endsWith", "ends with", ":Field LIKE :Value", "%", ""},
    {FilterCategory::Memo, "isExactly", "is (exactly)", ":Field = :Value"},
    {FilterCategory::Memo, "notContains", "doesn't contain", "NOT (:Field LIKE :Value)", "%", "%"},
    {FilterCategory::Memo, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Memo, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Text, "contains", "contains", ":Field LIKE :Value", "*", "*"},
    {FilterCategory::Text, "beginsWith", "begins with", ":Field LIKE :Value", "", "*"},
    {FilterCategory::Text, "endsWith", "ends with", ":Field LIKE :Value", "*", ""},
    {FilterCategory::Text, "notContains", "doesn't contain", "NOT (:Field LIKE :Value)", "*", "*"},
    {FilterCategory::Text, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Text, "isBlankOrEmpty", "is ~blank or empty~",
     "(:Field = '' or :Field IS NULL)"},
    {FilterCategory::Text, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Time, "isExactly", "is (exactly)", ":Field = :Value"},
    {FilterCategory::Time, "after", "after", ":Field >= :Value"},
    {FilterCategory::Time, "before", "before", ":Field <= :Value"},
    {FilterCategory::Time, "between", "between", "((:Field >= :Value1) and (:Field <= :Value2))"},
    {FilterCategory::Time, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Time, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Date, "yesterday", "is ~yesterday~",
     "((:Field >= CDATE(:SYSYESTERDAY)) and (:Field < CDATE(:SYSTODAY)))"},
    {FilterCategory::Date, "today", "is ~today~",
     "((:Field >= CDATE(:SYSTODAY)) and (:Field < CDATE(:SYSTOMORROW)))"},
    {FilterCategory::Date, "tomorrow", "is ~tomorrow~",
     "((:Field >= CDATE(:SYSTOMORROW)) and (:Field < CDATE(:SYSTODP2)))"},
    {FilterCategory::Date, "last7Days", "is in the ~last 7 days~",
     "((:Field < CDATE(:SYSTODAY)) and (:Field >= CDATE(:SYSTODM7)))"},
    {FilterCategory::Date, "next7Days", "is in the ~next 7 days~",
     "((:Field >= CDATE(:SYSTOMORROW)) and (:Field < CDATE(:SYSTODP8)))"},
    {FilterCategory::Date, "lastWeek", "is on the ~last week~",
     "((:Field < CDATE(:SYSThisWeek1)) and (:Field >= CDATE(:SYSLastWeek1)))"},
    {FilterCategory::Date, "thisWeek", "is in ~this week~",
     "((:Field < CDATE(:SYSNextWeek1)) and (:Field >= CDATE(:SYSThisWeek1)))"},
    {FilterCategory::Date, "nextWeek", "is on the ~next week~",
     "((:Field < CDATE(:SYSNextWeek8)) and (:Field >= CDATE(:SYSNextWeek1)))"},
    {FilterCategory::Date, "lastMonth", "is in ~last month~",
     "((:Field < CDATE(:SYSThisMon1)) and (:Field >= CDATE(:SYSLastMon1)))"},
    {FilterCategory::Date, "thisMonth", "is in ~this month~",
     "((:Field < CDATE(:SYSNextMon1)) and (:Field >= CDATE(:SYSThisMon1)))"},
    {FilterCategory::Date, "nextMonth", "is in the ~next month~",
     "((:Field < CDATE(:SYSNextMon32)) and (:Field >= CDATE(:SYSNextMon1)))"},
    {FilterCategory::Date, "on", "is ~on~",
     "((:Field >= CDATE(:Value)) and (:Field < CDATE(:Value)+1))"},
    {FilterCategory::Date, "onOrAfter", "is ~on or after~", ":Field >= CDATE(:Value)"},
    {FilterCategory::Date, "onOrBefore", "is ~on or before~", ":Field < CDATE(:Value)+1"},
    {FilterCategory::Date, "between", "between",
     "((:Field >= CDATE(:Value1)) and (:Field < CDATE(:Value2)+1))"},
    {FilterCategory::Date, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Date, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Unknown, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Unknown, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Boolean, "equals", "equals", ":Field = :Value"},
    {FilterCategory::Boolean, "notEqual", "not equal to", ":Field <> :Value"},
    {FilterCategory::Boolean, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Boolean, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {FilterCategory::Number, "equals", "equals", ":Field = :Value"},
    {FilterCategory::Number, "notEqual", "not equal to", ":Field <> :Value"},
    {FilterCategory::Number, "atMost", "at most", ":Field <= :Value"},
    {FilterCategory::Number, "atLeast", "at least", ":Field >= :Value"},
    {FilterCategory::Number, "moreThan", "more than", ":Field > :Value"},
    {FilterCategory::Number, "lessThan", "less than", ":Field < :Value"},
    {FilterCategory::Number, "between", "between", "((:Field >= :Value1) and (:Field <= :Value2))"},
    {FilterCategory::Number, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Number, "isNotEmpty", "is not empty", ":Field <> NULL"},

    // 99 is the code "not specified" of every code list.
    {FilterCategory::Code, "equals", "equals", ":Field = :Value"},
    {FilterCategory::Code, "notEqual", "not equal to", ":Field <> :Value"},
    {FilterCategory::Code, "isEmpty", "is empty", ":Field = 99"},
    {FilterCategory::Code, "isNotEmpty", "is not empty", ":Field <> 99"},

    {FilterCategory::Lookup, "equals", "equals", ":Field = :Value"},
    {FilterCategory::Lookup, "notEqual", "not equal to", ":Field <> :Value"},
    {FilterCategory::Lookup, "isEmpty", "is empty", ":Field IS NULL"},
    {FilterCategory::Lookup, "isNotEmpty", "is not empty", ":Field <> NULL"},
};

// Returns the highest value index the pattern names, with a bare ":Value" counting as 1. For
// example, "((:Field >= :Value1) and (:Field <= :Value2))" gives 2, ":Field LIKE :Value" gives 1
// and ":Field IS NULL" gives 0.
int valueCount(const QString& pattern)
{
    // The trailing \b means a longer name such as ":ValueX" does not match, even by backtracking
    // over the optional digit.
    static const QRegularExpression value(QStringLiteral(":Value(\\d?)\\b"));
    int count = 0;
    for (auto it = value.globalMatch(pattern); it.hasNext();) {
        const QString index = it.next().captured(1);
        // Taking the maximum rather than counting matches matters for the "on" pattern: it names
        // ":Value" twice but needs only one entered value, so it gives 1.
        count = std::max(count, index.isEmpty() ? 1 : index.toInt());
    }
    return count;
}

} // namespace

// Built once, on the first call, by the lambda that initialises the function-local static. The
// list is const and never changes afterwards, so the pointers that templatesOf() and
// findTemplate() hand out stay valid for the rest of the program.
const QList<FilterTemplate>& allTemplates()
{
    static const QList<FilterTemplate> all = [] {
        QList<FilterTemplate> out;
        for (const Row& r : kRows) {
            FilterTemplate t;
            t.Category = r.category;
            t.Id = QString::fromLatin1(r.id);
            // Captions are read as UTF-8 and the other columns as Latin-1. The table as written
            // holds only ASCII, so both readings give the same text.
            t.Caption = QString::fromUtf8(r.caption);
            t.Pattern = QString::fromLatin1(r.pattern);
            t.Prefix = QString::fromLatin1(r.prefix);
            t.Suffix = QString::fromLatin1(r.suffix);
            // The number of values to enter is derived from the pattern, so it cannot disagree
            // with the placeholders the SQL actually uses.
            t.ValueCount = valueCount(t.Pattern);
            out.append(t);
        }
        return out;
    }();
    return all;
}

// A linear scan that keeps the table order within the category. No row has FilterCategory::None,
// so that category gives an empty list.
QList<const FilterTemplate*> templatesOf(FilterCategory category)
{
    QList<const FilterTemplate*> out;
    for (const FilterTemplate& t : allTemplates())
        if (t.Category == category)
            out.append(&t);
    return out;
}

// Ids repeat across categories ("isEmpty" appears in nine of them), so both keys are compared. The
// id comparison is case-sensitive, and an id absent from the table, such as one from an unknown
// saved filter, gives nullptr.
const FilterTemplate* findTemplate(FilterCategory category, const QString& id)
{
    for (const FilterTemplate& t : allTemplates())
        if (t.Category == category && t.Id == id)
            return &t;
    return nullptr;
}

namespace {
// Indexed by the enum's integer value, so the order must match the FilterCategory declaration:
// index 0 is None's empty name and index 9 is Lookup.
const char* const kCategoryNames[] = {"",        "Memo",    "Text",   "Time", "Date",
                                      "Unknown", "Boolean", "Number", "Code", "Lookup"};
}

QString categoryName(FilterCategory category)
{
    // The array is indexed directly, so the argument must be one of the ten declared enumerators.
    return QString::fromLatin1(kCategoryNames[static_cast<int>(category)]);
}

// Only Memo through Lookup are tried, case-insensitively, so "text" gives Text. An empty or
// unknown name falls through to None, because index 0 is never compared.
FilterCategory categoryFromName(const QString& name)
{
    for (int i = static_cast<int>(FilterCategory::Memo);
         i <= static_cast<int>(FilterCategory::Lookup); ++i)
        if (name.compare(QLatin1String(kCategoryNames[i]), Qt::CaseInsensitive) == 0)
            return FilterCategory(i);
    return FilterCategory::None;
}

} // namespace filter

} // namespace tenrod
