// The indicator table written for other programs: CSV and JSON with stable column
// names (indicator, sex, ageband, value), and a DHIS2 data value set built from a
// mapping file the site provides; and the command line that writes them:
//
//     tenrod --indicators DATABASE --from YYYY-MM-DD --to YYYY-MM-DD
//            [--format csv|json|dhis2] [--mapping FILE]
//
// The mapping file (JSON; the user guide shows an example):
//
//     {"orgUnit": "DiszpKrYNg8",             required: the site's organisation unit
//      "dataSet": "pBOMPrpg1QX",             optional, copied to the data value set
//      "attributeOptionCombo": "HllvX50cXC0", optional, copied
//      "period": "2025Q1",                   optional: else derived from the dates
//      "dataValues": [                       one entry per value sent
//        {"indicator": "art_curr", "sex": "female", "ageband": "15-19",
//         "dataElement": "Hz3YGAEb1Tm", "categoryOptionCombo": "k1Y9y3DMdZw"}]}
//
// "sex" and "ageband" default to "all"; "categoryOptionCombo" may be left out (DHIS2
// then takes its default combination).
#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tenrod {

namespace reports {

struct IndicatorTable;

QByteArray indicatorsCsv(const IndicatorTable& table);
// {"from", "to", "definitions": [{"id", "group", "denominator", "title": {"en", "fr"},
// "description": {"en", "fr"}}], "values": [{"indicator", "sex", "ageband", "value"}]}
QByteArray indicatorsJson(const IndicatorTable& table);

struct Dhis2Value
{
    QString indicator;
    QString sex;
    QString ageBand;
    QString dataElement;
    QString categoryOptionCombo; // empty: DHIS2's default
};

struct Dhis2Mapping
{
    QString orgUnit;
    QString dataSet;
    QString attributeOptionCombo;
    QString period;
    QList<Dhis2Value> values;
};

// Throws tenrod::Error naming what is wrong (not JSON, a missing field, an unknown
// indicator, sex or age band).
Dhis2Mapping readDhis2Mapping(const QByteArray& json);

// DHIS2's notation of a period that is a day (20250131), an ISO week (2025W5), a month
// (202501), a quarter (2025Q1), a half year (2025S1) or a year (2025); empty otherwise.
QString dhis2Period(const QDate& from, const QDate& to);

struct Dhis2Document
{
    QByteArray json;      // the dataValueSets document
    QStringList unmapped; // indicators the mapping does not name, in table order
};

// Throws tenrod::Error when the mapping gives no period and the table's is not one of
// DHIS2's.
Dhis2Document indicatorsDhis2(const IndicatorTable& table, const Dhis2Mapping& mapping);

// The command line after "--indicators"; returns the exit status (0 done, 1 failed,
// 2 wrong arguments). The table goes to standard output, problems to standard error.
int indicatorsCommand(const QStringList& arguments);

} // namespace reports

} // namespace tenrod
