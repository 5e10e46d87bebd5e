// Dates are calendar values: read, typed and exported the same in every time zone,
// including days whose local midnight does not exist (or that a zone skipped whole).
#include "data/export.h"
#include "datatest.h"

#include <QBuffer>

#include <cstdlib>
#include <ctime>

using tenrod::test::S;

namespace {

// Sets the process's time zone for its life, then puts the previous one back.
class TimeZone
{
public:
    explicit TimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool m_had = false;
    std::string m_previous;
};

// Days whose local midnight is missing: Santiago and Cairo moved their clocks forward
// at midnight; Samoa skipped 30 December 2011 altogether.
const char* const kZones[] = {"UTC", "America/Santiago", "Africa/Cairo", "Pacific/Apia"};

class Calendar : public test::DataTest
{
protected:
    // Every date as the dataset reads it, then the list exported to CSV.
    QByteArray readAndExport()
    {
        auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdxReference");
        q->Open();
        QByteArray out;
        for (; !q->Eof(); q->Next()) {
            Field* taken = q->FieldByName(S("FddTaken"));
            out += taken->AsString().toUtf8() + '|' +
                   QByteArray::number(taken->AsFloat(), 'f', 6) + '|' +
                   taken->AsDateTime().toString(Qt::ISODate).toUtf8() + '\n';
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        const auto writer = createExportWriter(ExportFormat::Csv);
        EXPECT_TRUE(exportDataset(*q, *writer, buffer, {}));
        return out + buffer.data();
    }
};

} // namespace

TEST_F(Calendar, DatesReadTypedAndExportedTheSameInEveryTimeZone)
{
    const QList<QDateTime> days = {
        calendarDateTime(QDate(2011, 8, 21)), calendarDateTime(QDate(2010, 4, 30)),
        calendarDateTime(QDate(2011, 12, 30)), calendarDateTime(QDate(2011, 12, 30), QTime(12, 30)),
        calendarDateTime(QDate(1899, 12, 29), QTime(6, 0))};
    for (const QDateTime& d : days)
        engine().execute(S("INSERT INTO TbMeasure (FdsName, FddTaken) VALUES ('stored', :d)"),
                         {{S("d"), d}});
    QByteArray reference;
    {
        const TimeZone utc("UTC");
        reference = readAndExport();
    }
    EXPECT_TRUE(reference.contains("21/08/2011")) << reference.toStdString();
    EXPECT_TRUE(reference.contains("2011-12-30T12:30:00")) << reference.toStdString();
    for (const char* zone : kZones) {
        const TimeZone tz(zone);
        EXPECT_EQ(readAndExport().toStdString(), reference.toStdString()) << zone;
    }

    // Typed in a zone where the day has no midnight, stored as that day.
    {
        const TimeZone santiago("America/Santiago");
        auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdxReference");
        q->Open();
        q->Append();
        q->FieldByName(S("FdsName"))->setAsString(S("typed"));
        q->FieldByName(S("FddTaken"))->setAsString(S("21/08/2011"));
        dialogs.queueAnswer(MsgButton::Yes); // the question before a new record is saved
        q->Post();
    }
    EngineStatement st =
        engine().prepare(S("SELECT FddTaken FROM TbMeasure WHERE FdsName = 'typed'"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(toOleDate(calendarValue(st.value(0))), toOleDate(QDate(2011, 8, 21)));
}

// The exports' date text is the text Qt gives for the same pattern, including the years
// Qt pads or signs and the patterns only Qt reads.
TEST(CalendarText, IsWhatQtWritesForThePattern)
{
    const QList<QDateTime> values = {
        calendarDateTime(QDate(1899, 12, 30)),
        calendarDateTime(QDate(2024, 2, 29), QTime(12, 34, 56, 789)),
        calendarDateTime(QDate(1, 1, 1), QTime(0, 0, 1)),
        calendarDateTime(QDate(999, 5, 6), QTime(7, 8, 9)),
        calendarDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
        calendarDateTime(QDate(10000, 1, 1)),
        calendarDateTime(QDate(-44, 3, 15), QTime(10, 0)),
        QDateTime(QDate(2011, 8, 21), QTime(1, 2, 3), Qt::LocalTime),
        fromOleDate(40000.25),
        QDateTime(),
    };
    const QStringList patterns = {
        S("dd/MM/yyyy"),
        S("dd/MM/yyyy HH:mm:ss"),
        S("yyyy-MM-dd HH:mm:ss"),
        S("yyyy-MM-ddTHH:mm:ss"),
        S("yyyyMMdd"),
        S("dd.MM.yyyy"),
        S("d/M/yy"),
        S("dd MMM yyyy"),
        S("hh:mm ap"),
    };
    for (const QString& pattern : patterns) {
        for (const QDateTime& value : values) {
            SCOPED_TRACE(qPrintable(pattern + u' ' + value.toString(Qt::ISODateWithMs)));
            EXPECT_EQ(calendarText(value, pattern), value.toString(pattern));
            EXPECT_EQ(calendarText(value.date(), pattern), value.date().toString(pattern));
        }
    }
}

// An OLE date is its day counted from 1899-12-30 and the fraction its time of day,
// forward from midnight even before 1899-12-30; the time rounds to the millisecond.
TEST(CalendarText, OleDatesGiveTheirDayAndTimeOfDay)
{
    const QDate epoch(1899, 12, 30);
    const QList<std::pair<double, QDateTime>> cases = {
        {0, calendarDateTime(epoch)},
        {40000.25, calendarDateTime(epoch.addDays(40000), QTime(6, 0))},
        {-1.25, calendarDateTime(epoch.addDays(-1), QTime(6, 0))},
        {-700000.5, calendarDateTime(epoch.addDays(-700000), QTime(12, 0))},
        {2958465.999999, calendarDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 914))},
        {45000.9999999999, calendarDateTime(epoch.addDays(45001))},
        {-2.9999999999, calendarDateTime(epoch.addDays(-3))},
        {0.5 / 86400000, calendarDateTime(epoch, QTime(0, 0, 0, 1))},
        {5e12, calendarDateTime(epoch.addDays(qint64(5e12)))},
    };
    for (const auto& [ole, expected] : cases) {
        SCOPED_TRACE(ole);
        const QDateTime d = fromOleDate(ole);
        EXPECT_EQ(d, expected);
        EXPECT_EQ(d.timeSpec(), Qt::UTC);
        EXPECT_EQ(calendarText(d, u"yyyy-MM-dd HH:mm:ss"),
                  expected.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
}
