// The SQL the filter box gives its dataset: the text for each template and for heads
// with and without WHERE, then the rows that text selects from a fixture table.
#include "data/filter_export_fixture.h"
#include "data/filtermodel.h"
#include "data/filtersql.h"

#include <QRandomGenerator>
#include <QSet>

using namespace tenrod;

using namespace tenrod::filter;

namespace tenrod::test {
namespace {

// Checks the template catalogue as a whole: sixty templates, the count of each category, no Id
// repeated within a category, and that a category's name maps back to that category.
TEST(FilterTemplates, ExactlySixtyWithUniqueIdsPerCategory)
{
    EXPECT_EQ(allTemplates().size(), 60);
    // The counts add up to the total checked above: 7+7+6+17+2+4+9+4+4 = 60.
    const QList<std::pair<FilterCategory, int>> counts = {
        {FilterCategory::Memo, 7},   {FilterCategory::Text, 7},    {FilterCategory::Time, 6},
        {FilterCategory::Date, 17},  {FilterCategory::Unknown, 2}, {FilterCategory::Boolean, 4},
        {FilterCategory::Number, 9}, {FilterCategory::Code, 4},    {FilterCategory::Lookup, 4},
    };
    for (const auto& [category, count] : counts) {
        const auto list = templatesOf(category);
        EXPECT_EQ(list.size(), count) << categoryName(category).toStdString();
        // A set drops repeated Ids, so its size equals the list's size only when every Id in the
        // category is distinct.
        QSet<QString> unique;
        for (const FilterTemplate* t : list)
            unique.insert(t->Id);
        EXPECT_EQ(unique.size(), count) << categoryName(category).toStdString();
        // Round trip: turning a category into its name and back must give the same category.
        EXPECT_EQ(categoryFromName(categoryName(category)), category);
    }
    // ValueCount is how many values a line of this template takes: two bounds for between, one for
    // contains, none for isEmpty.
    EXPECT_EQ(findTemplate(FilterCategory::Date, S("between"))->ValueCount, 2);
    EXPECT_EQ(findTemplate(FilterCategory::Text, S("contains"))->ValueCount, 1);
    EXPECT_EQ(findTemplate(FilterCategory::Code, S("isEmpty"))->ValueCount, 0);
    EXPECT_EQ(findTemplate(FilterCategory::Date, S("thisMonth"))->PlainCaption(),
              S("is in this month"));
}

// splitOrderBy cuts the text before its top-level ORDER BY, and hasWhere looks for a top-level
// WHERE. Neither may be fooled by the keywords inside quotes, bracketed names, #dates#,
// :parameters or parenthesised subqueries.
TEST(FilterSql, TokenScanIgnoresTextsNamesAndSubqueries)
{
    // One text to scan, with its expected head and whether it has a top-level WHERE.
    struct Case
    {
        const char* sql;
        // Null when the text has no top-level ORDER BY, so that the whole text is its head.
        const char* head;
        bool where;
    };
    // In the first case the head keeps the space before ORDER BY and the tail starts at ORDER. The
    // doubled quote in 'it''s where' must not end the text literal early, or the scan would read
    // its "where" as a keyword.
    const Case cases[] = {
        {"SELECT * FROM TbVisit ORDER BY FdsId", "SELECT * FROM TbVisit ", false},
        {"SELECT * FROM TbVisit", "SELECT * FROM TbVisit", false},
        {"select * from TbVisit where FdnCount > 1 order by FdsId",
         "select * from TbVisit where FdnCount > 1 ", true},
        // ORDER BY or WHERE inside a subquery, a text, a bracketed name, a date.
        {"SELECT * FROM (SELECT TOP 2 * FROM TbVisit WHERE FdnCount > 1 ORDER BY FdsId) AS T "
         "ORDER BY FdsName",
         "SELECT * FROM (SELECT TOP 2 * FROM TbVisit WHERE FdnCount > 1 ORDER BY FdsId) AS T ",
         false},
        {"SELECT 'x ORDER BY y' AS [Where], \"WHERE\" AS T FROM TbVisit", nullptr, false},
        {"SELECT * FROM TbVisit WHERE FddVisit > #2024-01-01#", nullptr, true},
        {"SELECT FdsId AS [order by] FROM TbVisit", nullptr, false},
        {"SELECT * FROM TbVisit WHERE FdsName = 'it''s where' ORDER BY FdsId",
         "SELECT * FROM TbVisit WHERE FdsName = 'it''s where' ", true},
        {"SELECT :Where FROM TbVisit", nullptr, false},
    };
    for (const Case& c : cases) {
        const SqlSplit split = splitOrderBy(S(c.sql));
        // A null head stands for the whole text, with an empty tail.
        const QString head = c.head ? S(c.head) : S(c.sql);
        EXPECT_EQ(split.head, head) << c.sql;
        // Joining head and tail must give back the input, so the split neither drops nor adds a
        // character, not even the space before ORDER BY.
        EXPECT_EQ(split.head + split.tail, S(c.sql)) << "the split keeps every character";
        // Every case here has a WHERE only at the top level or nowhere, so the result is a plain
        // yes or no.
        EXPECT_EQ(hasWhere(S(c.sql)), c.where) << c.sql;
    }
}

// Each literal builder must keep a typed value inside its delimiters, so that no text the user
// types can end the literal and become SQL.
TEST(FilterSql, LiteralsNeverLeaveTheirQuotes)
{
    // Each single quote inside is doubled, so O'Brien cannot close the literal after the O.
    EXPECT_EQ(textLiteral(S("O'Brien")), S("'O''Brien'"));
    // The classic injection text stays one literal, because each of its five quotes is doubled.
    EXPECT_EQ(textLiteral(S("x' OR '1'='1")), S("'x'' OR ''1''=''1'"));
    QString withNul = S("a");
    withNul.append(QChar(0));
    withNul.append(u'b');
    // A NUL character is dropped: "a", NUL, "b" gives 'ab'.
    EXPECT_EQ(textLiteral(withNul), S("'ab'"));
    // The second and third arguments go before and after the value as they are, so the stars stay
    // wildcards. The user's % is bracketed and matches only itself.
    EXPECT_EQ(likeLiteral(S("50%"), S("*"), S("*")), S("'*50[%]*'"));
    // Each of * ? # [ typed by the user is bracketed. With an empty prefix, only the trailing * is
    // a wildcard.
    EXPECT_EQ(likeLiteral(S("a*b?c#d[e"), S(""), S("*")), S("'a[*]b[?]c[#]d[[]e*'"));
    // Dates are written as #yyyy-MM-dd#, zero-padded.
    EXPECT_EQ(dateLiteral(QDate(2024, 5, 1)), S("#2024-05-01#"));
    // Seconds are written even when they are zero.
    EXPECT_EQ(dateTimeLiteral(QDateTime(QDate(2024, 5, 1), QTime(14, 30))),
              S("#2024-05-01 14:30:00#"));
    // Numbers use the shortest form with a point: 70.1 stays 70.1, and -3.0 loses its ".0".
    EXPECT_EQ(numberLiteral(70.1), S("70.1"));
    EXPECT_EQ(numberLiteral(-3.0), S("-3"));
}

// dateMacros maps each SYS name to its date for a given today.
TEST(FilterSql, DateMacrosCountWeeksFromMonday)
{
    // Sunday 19 May 2024 still belongs to the week of Monday 13.
    for (const QDate today : {QDate(2024, 5, 15), QDate(2024, 5, 19), QDate(2024, 5, 13)}) {
        const auto m = dateMacros(today);
        EXPECT_EQ(m[S("SYSThisWeek1")], QDate(2024, 5, 13)) << today.toString().toStdString();
        EXPECT_EQ(m[S("SYSLastWeek1")], QDate(2024, 5, 6));
        EXPECT_EQ(m[S("SYSNextWeek1")], QDate(2024, 5, 20));
        // The number after the week name counts days from that week's Monday: 1 is Monday 20 May,
        // and 8 is seven days later, the 27th.
        EXPECT_EQ(m[S("SYSNextWeek8")], QDate(2024, 5, 27));
    }
    // The last day of the year makes the offsets below cross into 2025.
    const auto m = dateMacros(QDate(2024, 12, 31));
    EXPECT_EQ(m[S("SYSTODAY")], QDate(2024, 12, 31));
    EXPECT_EQ(m[S("SYSYESTERDAY")], QDate(2024, 12, 30));
    EXPECT_EQ(m[S("SYSTOMORROW")], QDate(2025, 1, 1));
    // SYSTODP2 lands two days after 31 December, and SYSTODM7 seven days before it.
    EXPECT_EQ(m[S("SYSTODP2")], QDate(2025, 1, 2));
    EXPECT_EQ(m[S("SYSTODM7")], QDate(2024, 12, 24));
    EXPECT_EQ(m[S("SYSTODP8")], QDate(2025, 1, 8));
    EXPECT_EQ(m[S("SYSThisMon1")], QDate(2024, 12, 1));
    EXPECT_EQ(m[S("SYSLastMon1")], QDate(2024, 11, 1));
    EXPECT_EQ(m[S("SYSNextMon1")], QDate(2025, 1, 1));
    // The number after the month name counts days from the first of the month: 1 January plus 31
    // days gives 1 February.
    EXPECT_EQ(m[S("SYSNextMon32")], QDate(2025, 2, 1));
}

// --- The SQL of the model, and the rows it selects ---------------------------------------

class FilterSqlTest : public VisitTest
{
protected:
    // Opens the program list, then the visit list built with it, before the box reads the list's
    // fields and splits its SQL. Today is pinned to fixedToday() so that the date templates give
    // the dates written in the tests below.
    void SetUp() override
    {
        VisitTest::SetUp();
        programList = programs();
        programList->Open();
        list = visits(programList.get());
        list->Open();
        box.RefreshFilterFields(list.get());
        box.SplitSql(list->SQL());
        box.setToday(fixedToday());
        // The filter starts switched on. HeadsWithAndWithoutWhere shows that with it off, the
        // conditions leave the SQL as it was.
        box.setFiltered(true);
    }

    // Builds one condition line. By default it is joined with And, at level 0, with no values.
    static FilterCondition line(const char* field, const char* id, QVariantList values = {},
                                FilterJoin join = FilterJoin::And, int level = 0)
    {
        return {join, level, S(field), S(id), std::move(values)};
    }

    // The condition expression of the lines, with the fixture's names shortened to
    // G, N, C, W, A, D, P so that the expected texts stay readable.
    QString expression(const QList<FilterCondition>& lines)
    {
        box.setConditions(lines);
        // The expression names each column as [TbVisit].[Field].
        QString e = box.WhereExpression();
        const QList<std::pair<const char*, const char*>> names = {
            {"[TbVisit].[FdnGender]", "G"},
            {"[TbVisit].[FdsName]", "N"},
            {"[TbVisit].[FdnCount]", "C"},
            {"[TbVisit].[FdrWeight]", "W"},
            {"[TbVisit].[FdbActive]", "A"},
            {"[TbVisit].[FddVisit]", "D"},
            {"[TbVisit].[FdxReferenceProgram]", "P"},
        };
        // A lookup line on FdsProgram is written on the key column FdxReferenceProgram, so that
        // name is shortened to P as well.
        for (const auto& [name, letter] : names)
            e.replace(S(name), S(letter));
        return e;
    }

    // Sets the lines, runs ApplyFilter so that the dataset reopens on the filtered text, and
    // returns the ids of the rows it then holds.
    QStringList rowsOf(const QList<FilterCondition>& lines)
    {
        box.setConditions(lines);
        box.ApplyFilter();
        return ids(*list);
    }

    std::unique_ptr<SqlDataset> programList;
    std::unique_ptr<SqlDataset> list;
    // Holds the lines, the split SQL, today and the on/off switch that WhereExpression, FilterSql
    // and ApplyFilter read.
    FilterModel box;
};

// One line with the expression it must write and the rows of the fixture that expression must
// select.
struct ExpressionCase
{
    FilterCondition condition;
    QString sql;          // with the shortened names
    QStringList selected; // visit ids
};

TEST_F(FilterSqlTest, EachCategorysTemplatesWriteTheirSqlAndSelectTheirRows)
{
    // The lookup cases compare against the program key written as a number, not against the
    // program's shown text.
    const QString a = QString::number(programA);
    // In the text cases, a typed * is bracketed and matches a literal star, which no name holds,
    // so nothing is selected. In the date cases, ranges are half-open, from the first day's start
    // to the end bound's start: yesterday is [14 May, 15 May), and last7Days [8, 15) leaves today
    // out. An "on" or "between" end date gets +1 so its whole day counts. onOrBefore drops the
    // 09:00 of its value, so the 12:00 visit of 8 May is kept. The text 15/05/2024 is read as 15
    // May.
    const QList<ExpressionCase> cases = {
        // Code: "is empty" is the code 99 (not specified), never NULL.
        {line("FdnGender", "equals", {0}), S("G = 0"), {S("V1"), S("V4"), S("V7")}},
        {line("FdnGender", "equals", {S("Female=0")}), S("G = 0"), {S("V1"), S("V4"), S("V7")}},
        {line("FdnGender", "notEqual", {1}),
         S("G <> 1"),
         {S("V1"), S("V3"), S("V4"), S("V6"), S("V7")}},
        {line("FdnGender", "isEmpty"), S("G = 99"), {S("V3"), S("V6")}},
        {line("FdnGender", "isNotEmpty"),
         S("G <> 99"),
         {S("V1"), S("V2"), S("V4"), S("V5"), S("V7")}},
        // Text: "*" wildcards around the value; characters the user types match
        // themselves; quotes stay inside the literal.
        {line("FdsName", "contains", {S("an")}), S("N LIKE '*an*'"), {S("V1")}},
        {line("FdsName", "contains", {S("%")}), S("N LIKE '*[%]*'"), {S("V4")}},
        {line("FdsName", "contains", {S("*")}), S("N LIKE '*[*]*'"), {}},
        {line("FdsName", "beginsWith", {S("o'b")}), S("N LIKE 'o''b*'"), {S("V2")}},
        {line("FdsName", "endsWith", {S("='1")}), S("N LIKE '*=''1'"), {S("V3")}},
        {line("FdsName", "contains", {S("O'Brien")}), S("N LIKE '*O''Brien*'"), {S("V2")}},
        {line("FdsName", "contains", {S("x' OR '1'='1")}),
         S("N LIKE '*x'' OR ''1''=''1*'"),
         {S("V3")}},
        {line("FdsName", "contains", {S("' OR 'a'='a")}), S("N LIKE '*'' OR ''a''=''a*'"), {}},
        {line("FdsName", "notContains", {S("o")}), S("NOT (N LIKE '*o*')"), {S("V1"), S("V7")}},
        {line("FdsName", "isEmpty"), S("N IS NULL"), {S("V6")}},
        {line("FdsName", "isBlankOrEmpty"), S("(N = '' or N IS NULL)"), {S("V6"), S("V7")}},
        {line("FdsName", "isNotEmpty"),
         S("N <> NULL"),
         {S("V1"), S("V2"), S("V3"), S("V4"), S("V5"), S("V7")}},
        // Number.
        {line("FdnCount", "equals", {5}), S("C = 5"), {S("V1")}},
        {line("FdnCount", "notEqual", {S("5")}),
         S("C <> 5"),
         {S("V2"), S("V4"), S("V5"), S("V6"), S("V7")}},
        {line("FdnCount", "atMost", {3}), S("C <= 3"), {S("V6"), S("V7")}},
        {line("FdnCount", "atLeast", {15}), S("C >= 15"), {S("V4"), S("V5")}},
        {line("FdrWeight", "moreThan", {70.1}), S("W > 70.1"), {S("V2"), S("V4")}},
        {line("FdrWeight", "lessThan", {S("55.2")}), S("W < 55.2"), {S("V6")}},
        {line("FdnCount", "between", {5, 10}), S("((C >= 5) and (C <= 10))"), {S("V1"), S("V2")}},
        {line("FdnCount", "isEmpty"), S("C IS NULL"), {S("V3")}},
        {line("FdrWeight", "isNotEmpty"),
         S("W <> NULL"),
         {S("V1"), S("V2"), S("V4"), S("V6"), S("V7")}},
        // Boolean.
        {line("FdbActive", "equals", {true}), S("A = True"), {S("V1"), S("V4"), S("V5"), S("V7")}},
        {line("FdbActive", "notEqual", {true}), S("A <> True"), {S("V2"), S("V3"), S("V6")}},
        {line("FdbActive", "isEmpty"), S("A IS NULL"), {}}, // Yes/No columns hold no null
        // Lookup: the key column, not the shown text.
        {line("FdsProgram", "equals", {programA}), S("P = ") + a, {S("V1"), S("V4"), S("V6")}},
        {line("FdsProgram", "notEqual", {programA}), S("P <> ") + a, {S("V2"), S("V5"), S("V7")}},
        {line("FdsProgram", "isEmpty"), S("P IS NULL"), {S("V3")}},
        {line("FdsProgram", "isNotEmpty"),
         S("P <> NULL"),
         {S("V1"), S("V2"), S("V4"), S("V5"), S("V6"), S("V7")}},
        // Date, today being Wednesday 15 May 2024; visits at 06:00, 12:00 or 18:00.
        {line("FddVisit", "yesterday"),
         S("((D >= CDATE(#2024-05-14#)) and (D < CDATE(#2024-05-15#)))"),
         {S("V2")}},
        {line("FddVisit", "today"),
         S("((D >= CDATE(#2024-05-15#)) and (D < CDATE(#2024-05-16#)))"),
         {S("V1")}},
        {line("FddVisit", "tomorrow"),
         S("((D >= CDATE(#2024-05-16#)) and (D < CDATE(#2024-05-17#)))"),
         {}},
        {line("FddVisit", "last7Days"),
         S("((D < CDATE(#2024-05-15#)) and (D >= CDATE(#2024-05-08#)))"),
         {S("V2"), S("V3")}},
        {line("FddVisit", "next7Days"),
         S("((D >= CDATE(#2024-05-16#)) and (D < CDATE(#2024-05-23#)))"),
         {S("V6")}},
        {line("FddVisit", "lastWeek"),
         S("((D < CDATE(#2024-05-13#)) and (D >= CDATE(#2024-05-06#)))"),
         {S("V3")}},
        {line("FddVisit", "thisWeek"),
         S("((D < CDATE(#2024-05-20#)) and (D >= CDATE(#2024-05-13#)))"),
         {S("V1"), S("V2")}},
        {line("FddVisit", "nextWeek"),
         S("((D < CDATE(#2024-05-27#)) and (D >= CDATE(#2024-05-20#)))"),
         {S("V6")}},
        {line("FddVisit", "lastMonth"),
         S("((D < CDATE(#2024-05-01#)) and (D >= CDATE(#2024-04-01#)))"),
         {S("V4")}},
        {line("FddVisit", "thisMonth"),
         S("((D < CDATE(#2024-06-01#)) and (D >= CDATE(#2024-05-01#)))"),
         {S("V1"), S("V2"), S("V3"), S("V5"), S("V6")}},
        {line("FddVisit", "nextMonth"),
         S("((D < CDATE(#2024-07-01#)) and (D >= CDATE(#2024-06-01#)))"),
         {S("V7")}},
        {line("FddVisit", "on", {QDate(2024, 5, 31)}),
         S("((D >= CDATE(#2024-05-31#)) and (D < CDATE(#2024-05-31#)+1))"),
         {S("V5")}},
        {line("FddVisit", "onOrAfter", {S("2024-05-31")}),
         S("D >= CDATE(#2024-05-31#)"),
         {S("V5"), S("V7")}},
        // The visit of 8 May at 12:00 is on or before 8 May.
        {line("FddVisit", "onOrBefore", {QDateTime(QDate(2024, 5, 8), QTime(9, 0))}),
         S("D < CDATE(#2024-05-08#)+1"),
         {S("V3"), S("V4")}},
        {line("FddVisit", "between", {QDate(2024, 5, 14), S("15/05/2024")}),
         S("((D >= CDATE(#2024-05-14#)) and (D < CDATE(#2024-05-15#)+1))"),
         {S("V1"), S("V2")}},
        {line("FddVisit", "isEmpty"), S("D IS NULL"), {}},
    };
    // Each case is one line alone, run through the SQL text and then through the engine.
    for (const ExpressionCase& c : cases) {
        // Names the failing case by its field and template.
        const QString what = c.condition.Field + u' ' + c.condition.Template;
        // The written text is checked before the rows, so a wrong row list can be traced to its
        // expression.
        EXPECT_EQ(expression({c.condition}), c.sql) << what.toStdString();
        EXPECT_EQ(rowsOf({c.condition}), c.selected) << what.toStdString();
    }
}

// The level of a line opens parentheses when it rises and closes them when it falls. The join of
// each line goes before it, so the first line's join is never written.
TEST_F(FilterSqlTest, IndentLevelsBecomeParentheses)
{
    const QList<FilterCondition> nested = {
        line("FdnGender", "equals", {0}),
        line("FdnCount", "atLeast", {10}, FilterJoin::And, 1),
        line("FdbActive", "equals", {true}, FilterJoin::Or, 2),
        line("FdrWeight", "moreThan", {70}, FilterJoin::And, 2),
        line("FdsName", "isEmpty", {}, FilterJoin::Or, 1),
        line("FddVisit", "lastMonth", {}, FilterJoin::And, 0),
    };
    // Level 0 to 1 opens "(C >= 10", 1 to 2 opens "(A = True", 2 to 1 closes after W > 70, and 1
    // to 0 closes after N IS NULL.
    EXPECT_EQ(expression(nested), S("G = 0 and (C >= 10 or (A = True and W > 70) or N IS NULL) and "
                                    "((D < CDATE(#2024-05-01#)) and (D >= CDATE(#2024-04-01#)))"));
    EXPECT_EQ(rowsOf(nested), QStringList({S("V4")}));

    // Without its level "and" binds first and other rows come in.
    QList<FilterCondition> grouped = {
        line("FdnGender", "equals", {1}),
        line("FdnCount", "atLeast", {15}, FilterJoin::And, 1),
        line("FdbActive", "equals", {false}, FilterJoin::Or, 1),
    };
    // G = 1 matches V2 and V5. C >= 15 matches V4 and V5, and A = False matches V2, V3 and V6, so
    // the group keeps V2 and V5.
    EXPECT_EQ(expression(grouped), S("G = 1 and (C >= 15 or A = False)"));
    EXPECT_EQ(rowsOf(grouped), QStringList({S("V2"), S("V5")}));
    grouped[1].Level = grouped[2].Level = 0;
    // With every level at 0, "and" binds first: (G = 1 and C >= 15) gives V5, and "or A = False"
    // adds V2, V3 and V6.
    EXPECT_EQ(expression(grouped), S("G = 1 and C >= 15 or A = False"));
    EXPECT_EQ(rowsOf(grouped), QStringList({S("V2"), S("V3"), S("V5"), S("V6")}));

    const QList<FilterCondition> startIndented = {
        line("FdnGender", "equals", {1}, FilterJoin::And, 1),
        line("FdnCount", "equals", {5}, FilterJoin::Or, 1),
        line("FdbActive", "equals", {true}, FilterJoin::And, 0),
    };
    // A first line above level 0 opens its parenthesis at the very start, and the And of that
    // first line is not written.
    EXPECT_EQ(expression(startIndented), S("(G = 1 or C = 5) and A = True"));
    EXPECT_EQ(rowsOf(startIndented), QStringList({S("V1"), S("V5")}));

    const QList<FilterCondition> twoSteps = {
        line("FdnGender", "equals", {1}),
        line("FdnCount", "equals", {5}, FilterJoin::Or, 2),
        line("FdbActive", "equals", {true}, FilterJoin::And, 2),
    };
    // A jump from level 0 to 2 opens two parentheses at once, and both close at the end. C = 5 and
    // A = True is only V1, so the result is V1 with V2 and V5.
    EXPECT_EQ(expression(twoSteps), S("G = 1 or ((C = 5 and A = True))"));
    EXPECT_EQ(rowsOf(twoSteps), QStringList({S("V1"), S("V2"), S("V5")}));

    // Lines not filled in are left out, with their levels.
    const QList<FilterCondition> unfinished = {
        line("FdnGender", "equals", {1}),
        line("FdnCount", "equals", {}, FilterJoin::Or, 1),
        line("", "", {}, FilterJoin::Or, 3),
        line("FdnCount", "between", {5}, FilterJoin::Or),
        line("FdbActive", "equals", {true}, FilterJoin::And),
    };
    // A line with no value, an empty field and template, and a between with one value of two are
    // all dropped, with their levels and joins. The last line's And then joins G = 1.
    EXPECT_EQ(expression(unfinished), S("G = 1 and A = True"));
    EXPECT_EQ(rowsOf(unfinished), QStringList({S("V5")}));
}

// FilterSql adds the conditions to the split head. It writes a new WHERE when the head has none at
// the top level, and otherwise appends "and (...)". The tail, ORDER BY included, goes back on
// after a line break.
TEST_F(FilterSqlTest, HeadsWithAndWithoutWhere)
{
    const FilterCondition female = line("FdnGender", "equals", {0});
    // Expected SQL uses the full column names here, since FilterSql is compared without
    // shortening.
    const QString g = S("[TbVisit].[FdnGender] = 0");
    struct Case
    {
        const char* sql;
        QList<FilterCondition> lines;
        bool filtered;
        QString expected;
    };
    // The first three cases add nothing: no lines, the filter off, or a line without its value.
    // When a WHERE is added, the head's trailing space is dropped before the line break. A
    // top-level OR in the head's WHERE is wrapped in parentheses, while an AND, or an OR inside a
    // subquery, is left as it is. A WHERE inside a joined subquery does not count, so a new WHERE
    // is written after the join.
    const QList<Case> cases = {
        // Nothing to add: the text stays exactly as it was.
        {"SELECT * FROM TbVisit ORDER BY FdsId",
         {},
         true,
         S("SELECT * FROM TbVisit ORDER BY FdsId")},
        {"SELECT * FROM TbVisit ORDER BY FdsId",
         {female},
         false,
         S("SELECT * FROM TbVisit ORDER BY FdsId")},
        {"SELECT * FROM TbVisit ORDER BY FdsId",
         {line("FdnGender", "equals")},
         true,
         S("SELECT * FROM TbVisit ORDER BY FdsId")},
        {"SELECT * FROM TbVisit ORDER BY FdsId",
         {female},
         true,
         S("SELECT * FROM TbVisit\nWHERE ") + g + S("\nORDER BY FdsId")},
        {"SELECT * FROM TbVisit", {female}, true, S("SELECT * FROM TbVisit\nWHERE ") + g},
        // A reference list's head already has its WHERE.
        {"SELECT * FROM TbVisit WHERE FdsId <> \"V9\"",
         {female},
         true,
         S("SELECT * FROM TbVisit WHERE FdsId <> \"V9\"\nand (") + g + u')'},
        {"SELECT * FROM TbVisit WHERE (FdnCount > 1) AND (FdnCount < 99) ORDER BY FdsId",
         {female, line("FdnGender", "equals", {1}, FilterJoin::Or)},
         true,
         S("SELECT * FROM TbVisit WHERE (FdnCount > 1) AND (FdnCount < 99)\nand (") + g +
             S(" or [TbVisit].[FdnGender] = 1)\nORDER BY FdsId")},
        // Its OR is enclosed so that the added "and" applies to all of it.
        {"SELECT * FROM TbVisit WHERE FdnCount = 5 OR FdnCount = 20 ORDER BY FdsId",
         {female},
         true,
         S("SELECT * FROM TbVisit WHERE (FdnCount = 5 OR FdnCount = 20)\nand (") + g +
             S(")\nORDER BY FdsId")},
        // A WHERE of a subquery is not the head's.
        {"SELECT * FROM TbVisit WHERE FdxReferenceProgram IN (SELECT FdxReference FROM "
         "TbReference WHERE FdnValue = 1 OR FdnValue = 2)",
         {female},
         true,
         S("SELECT * FROM TbVisit WHERE FdxReferenceProgram IN (SELECT FdxReference FROM "
           "TbReference WHERE FdnValue = 1 OR FdnValue = 2)\nand (") +
             g + u')'},
        {"SELECT TbVisit.* FROM TbVisit INNER JOIN (SELECT FdxReference AS K FROM TbReference "
         "WHERE FdsGroup = 'KPRG') AS R ON TbVisit.FdxReferenceProgram = R.K ORDER BY FdsId",
         {female},
         true,
         S("SELECT TbVisit.* FROM TbVisit INNER JOIN (SELECT FdxReference AS K FROM TbReference "
           "WHERE FdsGroup = 'KPRG') AS R ON TbVisit.FdxReferenceProgram = R.K\nWHERE ") +
             g + S("\nORDER BY FdsId")},
    };
    for (const Case& c : cases) {
        // Each case splits its own text, so no head from an earlier case remains.
        box.SplitSql(S(c.sql));
        box.setFiltered(c.filtered);
        box.setConditions(c.lines);
        EXPECT_EQ(box.FilterSql(), c.expected) << c.sql;
    }

    // The texts run on the engine and select the expected rows.
    const QList<std::pair<const char*, QStringList>> runs = {
        {"SELECT * FROM TbVisit WHERE FdnCount = 5 OR FdnCount = 20 ORDER BY FdsId",
         {S("V1"), S("V4")}},
        {"SELECT * FROM TbVisit WHERE FdxReferenceProgram IN (SELECT FdxReference FROM "
         "TbReference WHERE FdnValue = 1 OR FdnValue = 3)",
         {S("V1"), S("V4")}},
        {"SELECT TbVisit.* FROM TbVisit INNER JOIN (SELECT FdxReference AS K FROM TbReference "
         "WHERE FdsGroup = 'KPRG' AND FdnValue = 2) AS R ON TbVisit.FdxReferenceProgram = R.K "
         "ORDER BY FdsId",
         {S("V7")}},
    };
    box.setFiltered(true);
    for (const auto& [sql, expected] : runs) {
        // The list is closed and given the new text, and the box splits that same text, so the
        // filter builds on the SQL the dataset runs.
        list->Close();
        list->setSQL(S(sql));
        box.SplitSql(S(sql));
        box.setConditions({female});
        // ApplyFilter returns true here because the text differs from the one the dataset holds.
        ASSERT_TRUE(box.ApplyFilter()) << sql;
        EXPECT_EQ(ids(*list), expected) << sql;
    }
}

// In a grouped head, the conditions must go before GROUP BY and apply to the rows, while HAVING
// stays after it and applies to the groups.
TEST_F(FilterSqlTest, GroupedHeadGetsItsConditionsBeforeGroupBy)
{
    box.SplitSql(S("SELECT FdnGender, COUNT(*) AS N FROM TbVisit GROUP BY FdnGender "
                   "HAVING COUNT(*) > 1 ORDER BY FdnGender"));
    box.setConditions({line("FdbActive", "equals", {true})});
    const QString sql = box.FilterSql();
    EXPECT_EQ(sql, S("SELECT FdnGender, COUNT(*) AS N FROM TbVisit\nWHERE "
                     "[TbVisit].[FdbActive] = True\nGROUP BY FdnGender HAVING COUNT(*) > 1\n"
                     "ORDER BY FdnGender"));
    // The built text is run on the engine to prove it is valid SQL, not only the expected string.
    EngineStatement st = engine().prepare(sql);
    QList<int> genders;
    while (st.next())
        genders.append(st.value(0).toInt());
    // Of the active visits, sex 0 has three and sex 1 has one, so HAVING COUNT(*) > 1 keeps only
    // 0.
    EXPECT_EQ(genders, QList<int>({0})) << "three active visits of sex 0, one of sex 1";
}

// ApplyFilter reopens the dataset and returns true only when the filtered text differs from the
// dataset's SQL or the dataset is closed.
TEST_F(FilterSqlTest, ApplyFilterReopensOnlyWhenTheSqlChanged)
{
    const QString original = list->SQL();
    Spy resets;
    // Counts datasetReset signals, to show when a call did not reopen the dataset.
    listen(resets, list.get(), &QueryDataset::datasetReset);

    // With the filter on but no line, FilterSql gives back the original text, so nothing changes.
    EXPECT_FALSE(box.ApplyFilter()) << "filter on without a condition: the SQL stays";
    EXPECT_EQ(list->SQL(), original);

    box.Add(line("FdnGender", "equals", {1}));
    EXPECT_TRUE(box.ApplyFilter());
    EXPECT_TRUE(list->Active());
    EXPECT_EQ(list->SQL(), box.FilterSql());
    EXPECT_EQ(ids(*list), QStringList({S("V2"), S("V5")}));
    // Controls must not be left disabled after the reopen.
    EXPECT_FALSE(list->ControlsDisabled());
    const int afterFirst = resets.count();

    // An identical text on an open dataset returns false and sends no reset.
    EXPECT_FALSE(box.ApplyFilter()) << "same SQL, dataset open";
    EXPECT_EQ(resets.count(), afterFirst);

    list->Close();
    EXPECT_TRUE(box.ApplyFilter()) << "a closed dataset is opened again";
    EXPECT_TRUE(list->Active());

    // Switching the filter off is a change of text, and it must give back the original SQL
    // character for character, with all seven visits.
    box.setFiltered(false);
    EXPECT_TRUE(box.ApplyFilter());
    EXPECT_EQ(list->SQL(), original) << "switching off restores the text exactly";
    EXPECT_EQ(ids(*list).size(), 7);
}

// The head is not valid SQL, so the engine refuses the filtered text. The error reaches the
// caller, the dataset stays closed and its controls are enabled again.
TEST_F(FilterSqlTest, RefusedSqlLeavesTheDatasetClosedAndThrows)
{
    box.SplitSql(S("SELECT * FROM TbVisit WHERE FdnCount >  ORDER BY FdsId"));
    box.Add(line("FdnGender", "equals", {1}));
    EXPECT_THROW(box.ApplyFilter(), tenrod::EngineError);
    EXPECT_FALSE(list->Active());
    EXPECT_FALSE(list->ControlsDisabled());
}

// A generated cohort filtered on "Sex equals Female" and "Date of visit is in this
// month" gives exactly the rows of the hand-written SQL.
TEST_F(FilterSqlTest, CohortFilterMatchesHandWrittenSql)
{
    // A fixed seed makes the 600 generated visits the same on every run, so a failure can be
    // repeated.
    QRandomGenerator random(20240515);
    // All the inserts go in one transaction, committed before the filter runs.
    engine().beginTrans();
    for (int i = 0; i < 600; ++i) {
        // Days fall from 1 March to 149 days later, so some land in May and many do not.
        const QDate day = QDate(2024, 3, 1).addDays(random.bounded(150));
        const int hour = QList<int>{6, 12, 18}[random.bounded(3)];
        addVisit(QStringLiteral("C%1").arg(i).toLatin1().constData(),
                 QStringLiteral("Cohort %1").arg(i), QList<int>{0, 1, 99}[random.bounded(3)],
                 random.bounded(30), QVariant(), random.bounded(2) == 1,
                 at(day.year(), day.month(), day.day(), hour), QVariant());
    }
    engine().commitTrans();

    // Today is fixedToday(), so "this month" is May 2024, as in the date cases above.
    box.setConditions({line("FdnGender", "equals", {S("Female=0")}),
                       line("FddVisit", "thisMonth", {}, FilterJoin::And)});
    box.ApplyFilter();
    const QStringList filtered = ids(*list);

    QStringList expected;
    // The expected rows come from a query written by hand with bound parameters, independent of
    // the filter's text.
    EngineStatement st = engine().prepare(
        S("SELECT FdsId FROM TbVisit WHERE FdnGender = 0 AND FddVisit >= :from AND "
          "FddVisit < :to"));
    // The bounds are half-open, [1 May, 1 June), like the thisMonth expression.
    st.bind(S("from"), QDateTime(QDate(2024, 5, 1), QTime(0, 0)));
    st.bind(S("to"), QDateTime(QDate(2024, 6, 1), QTime(0, 0)));
    while (st.next())
        expected.append(st.value(0).toString());
    // Sorted here and compared with ids(*list) as it comes, so the check does not depend on the
    // order the engine returns rows in.
    expected.sort();
    // It guards against a pass where both lists are empty. About a third of the 600 visits are sex
    // 0, and 31 of the 150 days are in May, which gives roughly 40.
    EXPECT_GT(expected.size(), 20);
    EXPECT_EQ(filtered, expected);
}

} // namespace
} // namespace tenrod::test
