// CSV, JSON and DHIS2 outputs of the indicator table, and the --indicators command.
#include "reports/indicatoroutput.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "database/engine.h"
#include "reports/indicators.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace tenrod {

namespace reports {

// Writes one CSV row per cell, in the table's own order, so the rows follow the fixed shape
// computeIndicators builds. The header row is written even when the table has no cells, and each
// row is converted to UTF-8 separately before it is appended.
QByteArray indicatorsCsv(const IndicatorTable& table)
{
    // The labels hold no comma nor quote: nothing needs quoting.
    QByteArray out = "indicator,sex,ageband,value\n";
    for (const IndicatorCell& c : table.cells)
        out += (c.indicator + u',' + c.sex + u',' + c.ageBand + u',' + QString::number(c.value) +
                u'\n')
                   .toUtf8();
    return out;
}

// The definitions are listed from indicatorDefinitions() rather than from the table's cells, so
// every indicator has its English and French title and description once, however many cells it has
// in "values".
QByteArray indicatorsJson(const IndicatorTable& table)
{
    QJsonArray definitions;
    for (const IndicatorDefinition& d : indicatorDefinitions()) {
        // An empty denominator becomes JSON null rather than an empty string, so a consumer can
        // test for its absence.
        definitions.append(QJsonObject{
            {"id", d.id},
            {"group", d.group},
            {"denominator", d.denominator.isEmpty() ? QJsonValue() : QJsonValue(d.denominator)},
            {"title", QJsonObject{{"en", indicatorTitle(d.id, Language::English)},
                                  {"fr", indicatorTitle(d.id, Language::French)}}},
            {"description", QJsonObject{{"en", indicatorDescription(d.id, Language::English)},
                                        {"fr", indicatorDescription(d.id, Language::French)}}},
        });
    }
    QJsonArray values;
    for (const IndicatorCell& c : table.cells)
        values.append(QJsonObject{{"indicator", c.indicator},
                                  {"sex", c.sex},
                                  {"ageband", c.ageBand},
                                  {"value", double(c.value)}});
    // The period bounds are written in ISO form, for example 2025-01-31.
    const QJsonObject document{{"from", table.from.toString(Qt::ISODate)},
                               {"to", table.to.toString(Qt::ISODate)},
                               {"definitions", definitions},
                               {"values", values}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

namespace {

// A missing or null field throws only when it is required and otherwise yields an empty string. A
// field that is present must be a string that is not blank after trimming, or it throws even when
// optional. `where` is appended to the messages to locate a dataValues entry and is empty at the
// top level.
QString textField(const QJsonObject& o, const char* name, bool required, const QString& where)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull()) {
        if (required)
            throw Error(QStringLiteral("The DHIS2 mapping has no \"%1\"%2.")
                            .arg(QLatin1String(name), where));
        return {};
    }
    if (!v.isString() || v.toString().trimmed().isEmpty())
        throw Error(QStringLiteral("The DHIS2 mapping's \"%1\"%2 is not a text.")
                        .arg(QLatin1String(name), where));
    return v.toString().trimmed();
}

} // namespace

// Each check throws on the first problem, so a file that is only partly valid yields no mapping.
// An empty "dataValues" array is accepted and gives a mapping with no values.
Dhis2Mapping readDhis2Mapping(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // The offset is the position that QJsonParseError reports for the first parse error.
    if (error.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("The DHIS2 mapping is not valid JSON (%1 at offset %2).")
                        .arg(error.errorString())
                        .arg(error.offset));
    if (!doc.isObject())
        throw Error(QStringLiteral("The DHIS2 mapping is not a JSON object."));
    const QJsonObject root = doc.object();
    Dhis2Mapping m;
    m.orgUnit = textField(root, "orgUnit", true, {});
    m.dataSet = textField(root, "dataSet", false, {});
    m.attributeOptionCombo = textField(root, "attributeOptionCombo", false, {});
    m.period = textField(root, "period", false, {});
    const QJsonValue list = root.value(QLatin1String("dataValues"));
    if (!list.isArray())
        throw Error(QStringLiteral("The DHIS2 mapping has no \"dataValues\" list."));
    // Entries are counted from 1, so messages call the first entry "entry 1".
    int n = 0;
    for (const QJsonValue& entry : list.toArray()) {
        ++n;
        const QString where = QStringLiteral(" in entry %1 of \"dataValues\"").arg(n);
        if (!entry.isObject())
            throw Error(QStringLiteral("The DHIS2 mapping's entry %1 of \"dataValues\" is not "
                                       "an object.")
                            .arg(n));
        const QJsonObject o = entry.toObject();
        Dhis2Value v;
        v.indicator = textField(o, "indicator", true, where);
        v.sex = textField(o, "sex", false, where);
        v.ageBand = textField(o, "ageband", false, where);
        v.dataElement = textField(o, "dataElement", true, where);
        v.categoryOptionCombo = textField(o, "categoryOptionCombo", false, where);
        // A missing sex or age band becomes "all" before validation, so an entry giving only
        // indicator and dataElement maps that indicator's total cell.
        if (v.sex.isEmpty())
            v.sex = allLabel();
        if (v.ageBand.isEmpty())
            v.ageBand = allLabel();
        // These checks use the same label lists from which computeIndicators builds every
        // (indicator, sex or all, band or all) cell. A validated entry therefore finds its cell in
        // indicatorsDhis2, and errors here can name the entry.
        if (!findIndicator(v.indicator))
            throw Error(QStringLiteral("The DHIS2 mapping names an unknown indicator \"%1\"%2.")
                            .arg(v.indicator, where));
        if (v.sex != allLabel() && !sexLabels().contains(v.sex))
            throw Error(QStringLiteral("The DHIS2 mapping names an unknown sex \"%1\"%2 (use "
                                       "%3 or all).")
                            .arg(v.sex, where, sexLabels().join(QStringLiteral(", "))));
        if (v.ageBand != allLabel() && !ageBandLabels().contains(v.ageBand))
            throw Error(QStringLiteral("The DHIS2 mapping names an unknown age band \"%1\"%2 "
                                       "(use %3 or all).")
                            .arg(v.ageBand, where, ageBandLabels().join(QStringLiteral(", "))));
        // Duplicate entries are not rejected: each entry becomes one data value.
        m.values.append(v);
    }
    return m;
}

// The cases are tried in order: a single day, then a Monday-to-Sunday ISO week, then whole months
// of one year. Invalid or reversed dates give an empty string.
QString dhis2Period(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid() || to < from)
        return {};
    if (from == to)
        return from.toString(QStringLiteral("yyyyMMdd"));
    // Here 2025-01-06 (a Monday) to 2025-01-12 gives "2025W2", and the week is not zero-padded.
    // weekYear is used instead of from.year() because the week from 2024-12-30 belongs to ISO year
    // 2025 and gives "2025W1".
    if (from.dayOfWeek() == Qt::Monday && to == from.addDays(6)) {
        int weekYear = 0;
        const int week = from.weekNumber(&weekYear);
        return QStringLiteral("%1W%2").arg(weekYear).arg(week);
    }
    const int year = from.year();
    // Whole months of one year: from a first day to a last day.
    if (from.day() != 1 || to.year() != year || to.addDays(1).day() != 1)
        return {};
    const int months = to.month() - from.month() + 1;
    const int first = from.month();
    if (months == 1)
        return from.toString(QStringLiteral("yyyyMM"));
    // A quarter must start in January, April, July or October. For 2025-04-01 to 2025-06-30,
    // months is 3, first is 4, (4 - 1) % 3 is 0, and the quarter is 3 / 3 + 1 = 2, giving
    // "2025Q2". A February–April span falls through.
    if (months == 3 && (first - 1) % 3 == 0)
        return QStringLiteral("%1Q%2").arg(year).arg((first - 1) / 3 + 1);
    if (months == 6 && (first == 1 || first == 7))
        return QStringLiteral("%1S%2").arg(year).arg(first == 1 ? 1 : 2);
    // Twelve whole months within one year can only be January 1 to December 31.
    if (months == 12)
        return QString::number(year);
    // Other spans, such as two months, give an empty string, and indicatorsDhis2 then requires
    // "period" in the mapping.
    return {};
}

// A "period" in the mapping overrides the one derived from the table's dates. Each mapping entry
// gives one data value, in mapping order. table.value throws if a cell is missing, and that error
// reaches the caller.
Dhis2Document indicatorsDhis2(const IndicatorTable& table, const Dhis2Mapping& mapping)
{
    const QString period =
        mapping.period.isEmpty() ? dhis2Period(table.from, table.to) : mapping.period;
    if (period.isEmpty())
        throw Error(QStringLiteral("The period %1 to %2 is not a day, week, month, quarter, "
                                   "half year or year of DHIS2: give \"period\" in the mapping.")
                        .arg(table.from.toString(Qt::ISODate), table.to.toString(Qt::ISODate)));
    QJsonArray values;
    for (const Dhis2Value& v : mapping.values) {
        QJsonObject o{{"dataElement", v.dataElement}};
        if (!v.categoryOptionCombo.isEmpty())
            o.insert(QStringLiteral("categoryOptionCombo"), v.categoryOptionCombo);
        // DHIS2 carries values as text.
        o.insert(QStringLiteral("value"),
                 QString::number(table.value(v.indicator, v.sex, v.ageBand)));
        values.append(o);
    }
    // The optional keys are left out when empty rather than sent blank. orgUnit is always written,
    // since readDhis2Mapping requires it.
    QJsonObject document;
    if (!mapping.dataSet.isEmpty())
        document.insert(QStringLiteral("dataSet"), mapping.dataSet);
    document.insert(QStringLiteral("period"), period);
    document.insert(QStringLiteral("orgUnit"), mapping.orgUnit);
    if (!mapping.attributeOptionCombo.isEmpty())
        document.insert(QStringLiteral("attributeOptionCombo"), mapping.attributeOptionCombo);
    document.insert(QStringLiteral("dataValues"), values);

    Dhis2Document out;
    out.json = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // An indicator counts as mapped when any entry names it, whatever the entry's sex or band, and
    // the unmapped ids come out in definition order.
    for (const IndicatorDefinition& d : indicatorDefinitions()) {
        const bool mapped = std::any_of(mapping.values.begin(), mapping.values.end(),
                                        [&](const Dhis2Value& v) { return v.indicator == d.id; });
        if (!mapped)
            out.unmapped.append(d.id);
    }
    return out;
}

namespace {

// Prints the problem and the synopsis to standard error and returns 2, the status for wrong
// arguments. Callers return its result directly.
int usage(const QString& problem)
{
    std::fprintf(stderr,
                 "tenrod: %s\nusage: tenrod --indicators DATABASE --from YYYY-MM-DD --to "
                 "YYYY-MM-DD [--format csv|json|dhis2] [--mapping FILE]\n",
                 qPrintable(problem));
    return 2;
}

// Writes the bytes unchanged and flushes at once, so the output is on standard output before any
// later message on standard error.
void writeOut(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace

// The first argument must be the database path; option/value pairs follow in any order, and a
// repeated option keeps its last value. Argument errors return 2 before any file is read, and
// later failures return 1 through the catch.
int indicatorsCommand(const QStringList& arguments)
{
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1String("--")))
        return usage(QStringLiteral("--indicators needs the path of a database"));
    const QString path = arguments.first();
    QString from, to, format = QStringLiteral("csv"), mappingFile;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // Selects the variable that receives the option's value; any other word, including a
        // second positional argument, yields nullptr.
        QString* target = a == QLatin1String("--from")      ? &from
                          : a == QLatin1String("--to")      ? &to
                          : a == QLatin1String("--format")  ? &format
                          : a == QLatin1String("--mapping") ? &mappingFile
                                                            : nullptr;
        if (!target)
            return usage(QStringLiteral("unknown argument \"%1\"").arg(a));
        // The value is consumed with ++i, so the loop does not read it again as an option.
        if (i + 1 >= arguments.size())
            return usage(QStringLiteral("%1 needs a value").arg(a));
        *target = arguments[++i];
    }
    const QDate start = QDate::fromString(from, Qt::ISODate);
    const QDate end = QDate::fromString(to, Qt::ISODate);
    // An empty string parses to an invalid date, so the emptiness test comes before the validity
    // test to give the more specific message.
    if (from.isEmpty() || to.isEmpty())
        return usage(QStringLiteral("--indicators needs --from and --to"));
    if (!start.isValid() || !end.isValid())
        return usage(QStringLiteral("the dates are written YYYY-MM-DD"));
    if (end < start)
        return usage(QStringLiteral("the period ends before it starts"));
    if (format != QLatin1String("csv") && format != QLatin1String("json") &&
        format != QLatin1String("dhis2"))
        return usage(QStringLiteral("unknown format \"%1\" (csv, json or dhis2)").arg(format));
    // A mapping file is required with dhis2 and refused with the other formats.
    if (format == QLatin1String("dhis2") && mappingFile.isEmpty())
        return usage(QStringLiteral("--format dhis2 needs --mapping FILE"));
    if (format != QLatin1String("dhis2") && !mappingFile.isEmpty())
        return usage(QStringLiteral("--mapping goes with --format dhis2"));

    try {
        Dhis2Mapping mapping;
        // The mapping is read and validated before the database is opened, so a bad mapping file
        // fails without touching the database.
        if (!mappingFile.isEmpty()) {
            QFile file(mappingFile);
            if (!file.open(QIODevice::ReadOnly))
                throw Error(QStringLiteral("Cannot read the mapping file %1: %2")
                                .arg(mappingFile, file.errorString()));
            mapping = readDhis2Mapping(file.readAll());
        }
        // Only a path that is not a server address is checked for existence.
        if (!isServerAddress(path) && !QFileInfo::exists(path))
            throw Error(QStringLiteral("The database file %1 does not exist.").arg(path));
        auto db = dbEngine().openDatabase(path, false, true,
                                          connectText(ClinicalDataModule::DatabasePassword));
        db->setStepTimeLimit(toolStepTimeLimit());
        const IndicatorTable table = computeIndicators(*db, start, end);
        if (format == QLatin1String("csv")) {
            writeOut(indicatorsCsv(table));
        } else if (format == QLatin1String("json")) {
            writeOut(indicatorsJson(table));
        } else {
            const Dhis2Document document = indicatorsDhis2(table, mapping);
            writeOut(document.json);
            // The unmapped list goes to standard error after the document, so standard output
            // stays a single JSON document, and the exit status is still 0.
            if (!document.unmapped.isEmpty())
                std::fprintf(stderr, "tenrod: not mapped to DHIS2 (not sent): %s\n",
                             qPrintable(document.unmapped.join(QStringLiteral(", "))));
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenrod: %s\n", qPrintable(errorMessage(e)));
        return 1;
    }
}

} // namespace reports

} // namespace tenrod
