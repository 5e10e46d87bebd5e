// The outputs of the indicator table for other programs: DHIS2's period notation, the
// mapping file's checks, the data value set built from it, and the CSV columns.
#include "reports/indicatoroutput.h"

#include "app/errors.h"
#include "reports/indicators.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tenrod;
using namespace tenrod::reports;

// Each case pairs a date range with the DHIS2 period string expected for it. A day gives yyyyMMdd,
// a Monday-to-Sunday week gives its ISO week, and whole months, quarters, halves and calendar
// years give their own forms. Ranges that only come close are expected to give an empty string: a
// Tuesday start, February cut a day short, February to April, or July to June.
TEST(Dhis2Output, PeriodNotation)
{
    struct Case
    {
        QDate from, to;
        const char* period; // empty: not one of DHIS2's periods
    };
    // The week case shows that the year in a week period is the ISO week-year of the range. 30
    // December 2024 is a Monday that falls in ISO week 1 of 2025, so the expected string is
    // 2025W1, not one labelled 2024.
    const Case cases[] = {
        {QDate(2025, 3, 14), QDate(2025, 3, 14), "20250314"},
        {QDate(2024, 12, 30), QDate(2025, 1, 5), "2025W1"}, // ISO week of the next year
        {QDate(2025, 2, 3), QDate(2025, 2, 9), "2025W6"},
        {QDate(2025, 2, 4), QDate(2025, 2, 10), ""}, // seven days from a Tuesday
        {QDate(2024, 2, 1), QDate(2024, 2, 29), "202402"},
        {QDate(2024, 2, 1), QDate(2024, 2, 28), ""},
        {QDate(2025, 4, 1), QDate(2025, 6, 30), "2025Q2"},
        {QDate(2025, 2, 1), QDate(2025, 4, 30), ""}, // three months, not a quarter
        {QDate(2025, 7, 1), QDate(2025, 12, 31), "2025S2"},
        {QDate(2025, 1, 1), QDate(2025, 12, 31), "2025"},
        {QDate(2024, 7, 1), QDate(2025, 6, 30), ""}, // a year across two calendar years
        {QDate(2025, 1, 1), QDate(2025, 2, 28), ""},
    };
    // A failing case prints its two ISO dates, so the range that broke can be found without
    // counting cases.
    for (const Case& c : cases)
        EXPECT_EQ(dhis2Period(c.from, c.to), QLatin1String(c.period))
            << c.from.toString(Qt::ISODate).toStdString() << " "
            << c.to.toString(Qt::ISODate).toStdString();
}

// Each case holds a mapping text and a fragment that the thrown message must contain. The checks
// cover the JSON syntax, the top-level object, orgUnit, the dataValues list, each entry's shape
// and dataElement, and whether indicator, sex and age band are known.
TEST(Dhis2Output, MappingFileChecks)
{
    struct Case
    {
        const char* json;
        const char* error; // empty: accepted
    };
    const Case cases[] = {
        {R"({"orgUnit": "OU", "dataValues": [{"indicator": "art_curr", "dataElement": "DE"}]})",
         ""},
        {R"({"orgUnit": "OU", "dataValues": [)", "not valid JSON"},
        {R"([1, 2])", "not a JSON object"},
        {R"({"dataValues": []})", "no \"orgUnit\""},
        {R"({"orgUnit": 12, "dataValues": []})", "\"orgUnit\" is not a text"},
        {R"({"orgUnit": "OU"})", "no \"dataValues\" list"},
        {R"({"orgUnit": "OU", "dataValues": ["art_curr"]})", "entry 1 of \"dataValues\""},
        {R"({"orgUnit": "OU", "dataValues": [{"indicator": "art_curr"}]})",
         "no \"dataElement\" in entry 1"},
        {R"({"orgUnit": "OU", "dataValues": [{"indicator": "tx_curr", "dataElement": "DE"}]})",
         "unknown indicator \"tx_curr\""},
        {R"({"orgUnit": "OU", "dataValues": [{"indicator": "art_curr", "sex": "F",
             "dataElement": "DE"}]})",
         "unknown sex \"F\""},
        {R"({"orgUnit": "OU", "dataValues": [{"indicator": "art_curr", "ageband": "15-24",
             "dataElement": "DE"}]})",
         "unknown age band \"15-24\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // An empty error string marks a mapping that must be read without throwing.
        if (*c.error == 0) {
            EXPECT_NO_THROW(readDhis2Mapping(c.json));
            continue;
        }
        // ADD_FAILURE records the failure without leaving the loop, so a mapping that is wrongly
        // accepted does not hide the cases after it. Only tenrod::Error is caught, so any other
        // exception fails the whole test.
        try {
            readDhis2Mapping(c.json);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // The match is on a substring, so the full message may carry more text around the
            // fragment, such as the entry number.
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.error)))
                << e.what();
        }
    }
}

TEST(Dhis2Output, DataValueSetFromTheMapping)
{
    // The table covers the first quarter of 2025. It has one all-sex, all-age cell per defined
    // indicator plus one art_curr cell for females aged 15-19, and every value starts at 0.
    IndicatorTable table{QDate(2025, 1, 1), QDate(2025, 3, 31), {}};
    for (const IndicatorDefinition& d : indicatorDefinitions())
        table.cells.append({d.id, allLabel(), allLabel(), 0});
    table.cells.append({"art_curr", "female", "15-19", 0});
    // The index relies on the order of indicatorDefinitions(). If that order changes, the 7 goes
    // into another indicator's cell and the value checks below fail.
    table.cells[2].value = 7; // visited
    table.cells.last().value = 3;
    const Dhis2Mapping mapping = readDhis2Mapping(R"({"orgUnit": "OU1",
        "attributeOptionCombo": "AOC", "dataValues": [
          {"indicator": "visited", "dataElement": "DE1"},
          {"indicator": "art_curr", "sex": "female", "ageband": "15-19",
           "dataElement": "DE2", "categoryOptionCombo": "COC2"}]})");
    // The period is not given in the mapping, so it has to come from the table's dates. 1 January
    // to 31 March gives 2025Q1.
    const Dhis2Document document = indicatorsDhis2(table, mapping);
    const QJsonObject set = QJsonDocument::fromJson(document.json).object();
    EXPECT_EQ(set.value("period").toString(), "2025Q1");
    EXPECT_EQ(set.value("orgUnit").toString(), "OU1");
    EXPECT_EQ(set.value("attributeOptionCombo").toString(), "AOC");
    // The mapping names no dataSet, and the document is expected to leave the key out rather than
    // write it empty.
    EXPECT_FALSE(set.contains("dataSet"));
    const QJsonArray values = set.value("dataValues").toArray();
    // Only the two mapped cells become data values. The other all/all cells are left out even
    // though they exist in the table with value 0.
    ASSERT_EQ(values.size(), 2);
    // Values are written as JSON strings ("7", not 7). An entry without a categoryOptionCombo has
    // no such key at all.
    EXPECT_EQ(values[0].toObject(), QJsonObject({{"dataElement", "DE1"}, {"value", "7"}}));
    EXPECT_EQ(
        values[1].toObject(),
        QJsonObject({{"dataElement", "DE2"}, {"categoryOptionCombo", "COC2"}, {"value", "3"}}));
    EXPECT_FALSE(document.unmapped.contains("visited"));
    EXPECT_FALSE(document.unmapped.contains("art_curr"));
    // Each defined indicator with no mapping entry is listed as unmapped, so the count is the
    // number of definitions minus the two that were mapped.
    EXPECT_EQ(document.unmapped.size(), indicatorDefinitions().size() - 2);

    // A period DHIS2 has no name for needs one in the mapping.
    table.to = QDate(2025, 3, 30);
    // 1 January to 30 March ends one day short of the quarter, so it has no DHIS2 name and the
    // document cannot be built without one.
    EXPECT_THROW(indicatorsDhis2(table, mapping), Error);
    Dhis2Mapping named = mapping;
    // A period set in the mapping is used as given, even though the table's dates no longer form
    // that quarter.
    named.period = "2025Q1";
    EXPECT_EQ(QJsonDocument::fromJson(indicatorsDhis2(table, named).json)
                  .object()
                  .value("period")
                  .toString(),
              "2025Q1");
}

TEST(IndicatorOutput, CsvColumns)
{
    // Each cell becomes one row, in the table's order, under a fixed header. The text "<1" is
    // written as it stands, and a value of 0 is still written.
    IndicatorTable table{QDate(2025, 1, 1), QDate(2025, 12, 31), {}};
    table.cells = {{"art_curr", "all", "all", 12}, {"art_curr", "male", "<1", 0}};
    EXPECT_EQ(indicatorsCsv(table),
              "indicator,sex,ageband,value\nart_curr,all,all,12\nart_curr,male,<1,0\n");
}
