// The sixty condition templates of the filter box.
#include "data/filtertemplates.h"

#include <QRegularExpression>

namespace tenrod {

QString FilterTemplate::PlainCaption() const
{
    return QString(Caption).remove(u'~');
}

namespace filter {

namespace {

struct Row
{
    FilterCategory category;
    const char* id;
    const char* caption;
    const char* pattern;
    const char* prefix = "";
    const char* suffix = "";
};

// Three patterns differ from the box's historic ones, which gave wrong rows:
// "is on the last week" ended at today instead of at the start of this week, and
// "is on or before" and the end of "between" compared with midnight, leaving out the
// records of the last day (visits are stored with a time of day).
const Row kRows[] = {
    {fcMemo, "contains", "contains", ":Field LIKE :Value", "%", "%"},
    {fcMemo, "beginsWith", "begins with", ":Field LIKE :Value", "", "%"},
    {fcMemo, "endsWith", "ends with", ":Field LIKE :Value", "%", ""},
    {fcMemo, "isExactly", "is (exactly)", ":Field = :Value"},
    {fcMemo, "notContains", "doesn't contain", "NOT (:Field LIKE :Value)", "%", "%"},
    {fcMemo, "isEmpty", "is empty", ":Field IS NULL"},
    {fcMemo, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcText, "contains", "contains", ":Field LIKE :Value", "*", "*"},
    {fcText, "beginsWith", "begins with", ":Field LIKE :Value", "", "*"},
    {fcText, "endsWith", "ends with", ":Field LIKE :Value", "*", ""},
    {fcText, "notContains", "doesn't contain", "NOT (:Field LIKE :Value)", "*", "*"},
    {fcText, "isEmpty", "is empty", ":Field IS NULL"},
    {fcText, "isBlankOrEmpty", "is ~blank or empty~", "(:Field = '' or :Field IS NULL)"},
    {fcText, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcTime, "isExactly", "is (exactly)", ":Field = :Value"},
    {fcTime, "after", "after", ":Field >= :Value"},
    {fcTime, "before", "before", ":Field <= :Value"},
    {fcTime, "between", "between", "((:Field >= :Value1) and (:Field <= :Value2))"},
    {fcTime, "isEmpty", "is empty", ":Field IS NULL"},
    {fcTime, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcDate, "yesterday", "is ~yesterday~",
     "((:Field >= CDATE(:SYSYESTERDAY)) and (:Field < CDATE(:SYSTODAY)))"},
    {fcDate, "today", "is ~today~",
     "((:Field >= CDATE(:SYSTODAY)) and (:Field < CDATE(:SYSTOMORROW)))"},
    {fcDate, "tomorrow", "is ~tomorrow~",
     "((:Field >= CDATE(:SYSTOMORROW)) and (:Field < CDATE(:SYSTODP2)))"},
    {fcDate, "last7Days", "is in the ~last 7 days~",
     "((:Field < CDATE(:SYSTODAY)) and (:Field >= CDATE(:SYSTODM7)))"},
    {fcDate, "next7Days", "is in the ~next 7 days~",
     "((:Field >= CDATE(:SYSTOMORROW)) and (:Field < CDATE(:SYSTODP8)))"},
    {fcDate, "lastWeek", "is on the ~last week~",
     "((:Field < CDATE(:SYSThisWeek1)) and (:Field >= CDATE(:SYSLastWeek1)))"},
    {fcDate, "thisWeek", "is in ~this week~",
     "((:Field < CDATE(:SYSNextWeek1)) and (:Field >= CDATE(:SYSThisWeek1)))"},
    {fcDate, "nextWeek", "is on the ~next week~",
     "((:Field < CDATE(:SYSNextWeek8)) and (:Field >= CDATE(:SYSNextWeek1)))"},
    {fcDate, "lastMonth", "is in ~last month~",
     "((:Field < CDATE(:SYSThisMon1)) and (:Field >= CDATE(:SYSLastMon1)))"},
    {fcDate, "thisMonth", "is in ~this month~",
     "((:Field < CDATE(:SYSNextMon1)) and (:Field >= CDATE(:SYSThisMon1)))"},
    {fcDate, "nextMonth", "is in the ~next month~",
     "((:Field < CDATE(:SYSNextMon32)) and (:Field >= CDATE(:SYSNextMon1)))"},
    {fcDate, "on", "is ~on~", "((:Field >= CDATE(:Value)) and (:Field < CDATE(:Value)+1))"},
    {fcDate, "onOrAfter", "is ~on or after~", ":Field >= CDATE(:Value)"},
    {fcDate, "onOrBefore", "is ~on or before~", ":Field < CDATE(:Value)+1"},
    {fcDate, "between", "between", "((:Field >= CDATE(:Value1)) and (:Field < CDATE(:Value2)+1))"},
    {fcDate, "isEmpty", "is empty", ":Field IS NULL"},
    {fcDate, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcUnknown, "isEmpty", "is empty", ":Field IS NULL"},
    {fcUnknown, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcBoolean, "equals", "equals", ":Field = :Value"},
    {fcBoolean, "notEqual", "not equal to", ":Field <> :Value"},
    {fcBoolean, "isEmpty", "is empty", ":Field IS NULL"},
    {fcBoolean, "isNotEmpty", "is not empty", ":Field <> NULL"},

    {fcNumber, "equals", "equals", ":Field = :Value"},
    {fcNumber, "notEqual", "not equal to", ":Field <> :Value"},
    {fcNumber, "atMost", "at most", ":Field <= :Value"},
    {fcNumber, "atLeast", "at least", ":Field >= :Value"},
    {fcNumber, "moreThan", "more than", ":Field > :Value"},
    {fcNumber, "lessThan", "less than", ":Field < :Value"},
    {fcNumber, "between", "between", "((:Field >= :Value1) and (:Field <= :Value2))"},
    {fcNumber, "isEmpty", "is empty", ":Field IS NULL"},
    {fcNumber, "isNotEmpty", "is not empty", ":Field <> NULL"},

    // 99 is the code "not specified" of every code list.
    {fcCode, "equals", "equals", ":Field = :Value"},
    {fcCode, "notEqual", "not equal to", ":Field <> :Value"},
    {fcCode, "isEmpty", "is empty", ":Field = 99"},
    {fcCode, "isNotEmpty", "is not empty", ":Field <> 99"},

    {fcLookup, "equals", "equals", ":Field = :Value"},
    {fcLookup, "notEqual", "not equal to", ":Field <> :Value"},
    {fcLookup, "isEmpty", "is empty", ":Field IS NULL"},
    {fcLookup, "isNotEmpty", "is not empty", ":Field <> NULL"},
};

int valueCount(const QString& pattern)
{
    static const QRegularExpression value(QStringLiteral(":Value(\\d?)\\b"));
    int count = 0;
    for (auto it = value.globalMatch(pattern); it.hasNext();) {
        const QString index = it.next().captured(1);
        count = std::max(count, index.isEmpty() ? 1 : index.toInt());
    }
    return count;
}

} // namespace

const QList<FilterTemplate>& allTemplates()
{
    static const QList<FilterTemplate> all = [] {
        QList<FilterTemplate> out;
        for (const Row& r : kRows) {
            FilterTemplate t;
            t.Category = r.category;
            t.Id = QString::fromLatin1(r.id);
            t.Caption = QString::fromUtf8(r.caption);
            t.Pattern = QString::fromLatin1(r.pattern);
            t.Prefix = QString::fromLatin1(r.prefix);
            t.Suffix = QString::fromLatin1(r.suffix);
            t.ValueCount = valueCount(t.Pattern);
            out.append(t);
        }
        return out;
    }();
    return all;
}

QList<const FilterTemplate*> templatesOf(FilterCategory category)
{
    QList<const FilterTemplate*> out;
    for (const FilterTemplate& t : allTemplates())
        if (t.Category == category)
            out.append(&t);
    return out;
}

const FilterTemplate* findTemplate(FilterCategory category, const QString& id)
{
    for (const FilterTemplate& t : allTemplates())
        if (t.Category == category && t.Id == id)
            return &t;
    return nullptr;
}

namespace {
const char* const kCategoryNames[] = {"",        "Memo",    "Text",   "Time", "Date",
                                      "Unknown", "Boolean", "Number", "Code", "Lookup"};
}

QString categoryName(FilterCategory category)
{
    return QString::fromLatin1(kCategoryNames[category]);
}

FilterCategory categoryFromName(const QString& name)
{
    for (int i = fcMemo; i <= fcLookup; ++i)
        if (name.compare(QLatin1String(kCategoryNames[i]), Qt::CaseInsensitive) == 0)
            return FilterCategory(i);
    return fcNone;
}

} // namespace filter

} // namespace tenrod
