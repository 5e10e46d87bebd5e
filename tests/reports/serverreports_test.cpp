// The reports read the same from a database file and from its copy on a server: the
// per-patient facts column by column, the indicator tables, the work lists, the
// data-quality checks and the patient summaries of a generated cohort.
#include "reports/indicators.h"
#include "reports/patientfacts_p.h"
#include "reports/worklists.h"

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/dataquality.h"
#include "clinical/patientsummary.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/pgcluster.h"
#include "support/testenv.h"
#include "tools/cohort.h"

#include <gtest/gtest.h>

using namespace tenrod;

namespace {

// The end date of the generated cohort, and the day for which the patient summaries below are
// taken.
const QDate kEnd(2025, 6, 30);

// Each row of a statement as text, numbers written alike whatever type the backend
// gives them.
QStringList rowsOf(EngineStatement& st)
{
    // Every cell is turned into text so that two backends that return different types for the same
    // value compare equal. For example, 12 as an integer and 12.0 as a double both print as "12".
    QStringList rows;
    while (st.next()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i) {
            QVariant v = st.value(i);
            // The file reads a date column picked by a subquery as a date.
            if (v.typeId() == QMetaType::QDateTime)
                v = toOleDate(v.toDateTime());
            // After the conversion above, a date column holds a number, so it takes the numeric
            // branch just like a date that the backend returns as a number.
            bool number = false;
            const double d = v.toDouble(&number);
            // Null becomes the word null. A non-string number is printed with 15 significant
            // digits, enough for a double read from either side to print the same. A string stays
            // as it is even when it parses as a number, so "007" is not turned into 7.
            cells << (v.isNull() ? QStringLiteral("null")
                      : number && v.typeId() != QMetaType::QString
                          ? QString::number(d, 'g', 15)
                          : v.toString());
        }
        rows << cells.join(u'|');
    }
    return rows;
}

// Each result is written as date=value, joined by commas in the order of the list, so both the
// order and the values take part in the comparison.
QString dates(const QList<clinical::ResultPoint>& points)
{
    QStringList out;
    for (const auto& p : points)
        out << p.date.toString(Qt::ISODate) + u'=' + QString::number(p.value);
    return out.join(u',');
}

// The whole summary is flattened into one text, one field or list entry per line, so that a single
// comparison covers every field. A difference in the order of visits, regimen lines, TB episodes
// or pregnancies also shows up as a difference.
QString summaryText(const clinical::PatientSummary& s)
{
    QStringList out = {s.id,
                       s.sex,
                       s.birth.toString(Qt::ISODate),
                       s.deathDate.toString(Qt::ISODate),
                       s.transferDate.toString(Qt::ISODate),
                       s.artStart.toString(Qt::ISODate),
                       s.currentRegimen.join(u'+'),
                       s.lastVisit.toString(Qt::ISODate),
                       s.nextAppointment.toString(Qt::ISODate),
                       QString::number(s.daysLate),
                       dates(s.cd4),
                       dates(s.viralLoad),
                       dates(s.weight)};
    for (const auto& v : s.visits)
        out << v.date.toString(Qt::ISODate) + QString::number(v.type);
    for (const auto& l : s.lines)
        out << l.drugs.join(u'+') + l.start.toString(Qt::ISODate) + l.end.toString(Qt::ISODate) +
                   l.endReason;
    for (const auto& e : s.tb)
        out << e.start.toString(Qt::ISODate) + e.end.toString(Qt::ISODate) + e.outcome;
    for (const auto& g : s.pregnancies)
        out << g.admission.toString(Qt::ISODate) + g.babies.join(u'+');
    return out.join(u'\n');
}

} // namespace

// Everything is read twice, once from the database file and once from its copy on a server, and
// each pair must agree.
TEST(ServerReports, ReadTheSameAsTheFileTheyWereCopiedFrom)
{
    QString why;
    // An empty URI means no server is reachable. The test is then skipped with the reason given,
    // rather than failed.
    const QString uri = test::pgDatabaseUri(QStringLiteral("reports"), &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const QString path = test::freshFolder("serverreports") + "/cohort.tenrod";
    // A fixed seed makes the cohort the same on every run: 300 patients with 12 visits each,
    // ending on kEnd.
    demo::createCohortFile(data, path,
                           {.patients = 300, .seed = 5, .visitsPerPatient = 12, .endDate = kEnd});
    EngineDatabase& file = *data.DAODatabase()->EngineDatabase();
    // Something for each data-quality check to find.
    for (const char* fault :
         {"UPDATE TbPatient SET FddBirth = #2024-01-01# WHERE FdxReference = 2",
          "UPDATE TbFollowUp SET FddExamen = Date() + 30 WHERE FdxReference = 3",
          "UPDATE TbFollowUp SET FddVisitNext = FddVisit - 3 WHERE FdxReference IN (4, 5)",
          "UPDATE TbFollowUp SET FdrWeight = 190 WHERE FdxReference = 7",
          "UPDATE TbFollowUpTb SET FddTreatmentTo = FddTreatmentFrom - 9 WHERE FdxReference = 1",
          "UPDATE TbPregnancy SET FddIssue = DateAdd('m', 11, FddReferredBy) "
          "WHERE FdxReference = 1"})
        EXPECT_GE(file.execute(QString::fromLatin1(fault)), 1) << fault;
    // The server copy is made after the faulty updates, so both sides hold the same bad rows for
    // the data-quality checks to find. Each update must have changed at least one row, or a check
    // could pass by finding nothing on either side.
    const QString password = connectText(ClinicalDataModule::DatabasePassword);
    auto server = dbEngine().createServerDatabase(uri, path, password);
    ASSERT_TRUE(server->isServer());

    // Month ends run on into the next month alike (31 August + 6 months is 3 March).
    const QList<QPair<QDate, QDate>> periods = {
        {QDate(2024, 1, 1), QDate(2024, 12, 31)},
        {QDate(2025, 1, 1), QDate(2025, 3, 31)},
        {QDate(2024, 2, 29), QDate(2024, 8, 31)},
    };
    // Each period runs the facts query, the indicator table and one patient list. The trace shows
    // the start date of the period that failed.
    for (const auto& [from, to] : periods) {
        SCOPED_TRACE(from.toString(Qt::ISODate).toStdString());
        // The facts SQL is followed directly by a SELECT on facts. Ordering by patient gives both
        // backends the same row order, so the rows can be compared one index at a time.
        const QString sql = reports::detail::factsSql() +
                            QStringLiteral("SELECT * FROM facts ORDER BY patient");
        const auto parameters = reports::detail::factsParameters(from, to);
        EngineStatement onFile = reports::detail::prepareBound(file, sql, parameters);
        EngineStatement onServer = reports::detail::prepareBound(*server, sql, parameters);
        const QStringList fileRows = rowsOf(onFile), serverRows = rowsOf(onServer);
        // There must be at least one row per generated patient. Babies recorded in pregnancies add
        // more rows.
        ASSERT_GE(fileRows.size(), 300); // the patients and their babies
        // The sizes must match before the loop, so that the index comparison below never reads
        // past the shorter list.
        ASSERT_EQ(serverRows.size(), fileRows.size());
        for (int i = 0; i < fileRows.size(); ++i)
            EXPECT_EQ(serverRows[i].toStdString(), fileRows[i].toStdString());

        // Cells are compared by position, so both tables must list their cells in the same order.
        // A failure names the indicator.
        const auto fileTable = reports::computeIndicators(file, from, to);
        const auto serverTable = reports::computeIndicators(*server, from, to);
        ASSERT_EQ(serverTable.cells.size(), fileTable.cells.size());
        for (int i = 0; i < fileTable.cells.size(); ++i)
            EXPECT_EQ(serverTable.cells[i].value, fileTable.cells[i].value)
                << fileTable.cells[i].indicator.toStdString();
        // A positive art_curr count shows that the cohort actually reached the indicators, so the
        // equality above is not just 0 against 0.
        EXPECT_GT(fileTable.value("art_curr"), 0);
        // The list of patients behind one cell must also match, not only the count.
        EXPECT_EQ(reports::patientsBehind(*server, "art_interrupted", "female", "all", from, to),
                  reports::patientsBehind(file, "art_interrupted", "female", "all", from, to));
    }

    // Two days are used: one in the middle of the cohort's history and its last day. Each of the
    // four work lists is compared field by field.
    for (const QDate day : {QDate(2024, 9, 30), kEnd}) {
        for (const auto list : {reports::WorkList::MissedAppointment, reports::WorkList::Interrupted,
                                reports::WorkList::DueViralLoad, reports::WorkList::HighViralLoad}) {
            const auto onFile = reports::workList(file, list, day);
            const auto onServer = reports::workList(*server, list, day);
            // The enum is cast to int so that the failing list can be printed.
            ASSERT_EQ(onServer.size(), onFile.size()) << int(list);
            for (int i = 0; i < onFile.size(); ++i) {
                EXPECT_EQ(onServer[i].patient, onFile[i].patient);
                EXPECT_EQ(onServer[i].dueDate, onFile[i].dueDate);
                EXPECT_EQ(onServer[i].daysLate, onFile[i].daysLate);
                EXPECT_EQ(onServer[i].reason, onFile[i].reason);
                EXPECT_EQ(onServer[i].identification, onFile[i].identification);
            }
        }
    }

    // Counts what the file side finds across all checks, to show the comparisons were not made on
    // empty results.
    int findings = 0;
    for (const clinical::QualityCheck& check : clinical::qualityChecks()) {
        const auto onFile = clinical::runQualityCheck(file, check);
        const auto onServer = clinical::runQualityCheck(*server, check);
        ASSERT_EQ(onServer.rows.size(), onFile.rows.size()) << check.id.toStdString();
        findings += onFile.rows.size();
        for (int i = 0; i < onFile.rows.size(); ++i) {
            EXPECT_EQ(onServer.rows[i].recordKey, onFile.rows[i].recordKey) << check.id.toStdString();
            EXPECT_EQ(onServer.rows[i].values, onFile.rows[i].values) << check.id.toStdString();
        }
    }

    // Six faulty updates were made, so a total below six means at least one fault went unnoticed
    // on both sides.
    EXPECT_GE(findings, 6);

    // The first 40 patients are compared. A summary that is missing on one side must be missing on
    // the other, and only present summaries are compared as text.
    for (qint64 patient = 1; patient <= 40; ++patient) {
        const auto onFile = clinical::patientSummary(file, patient, kEnd);
        const auto onServer = clinical::patientSummary(*server, patient, kEnd);
        ASSERT_EQ(onServer.has_value(), onFile.has_value()) << patient;
        if (onFile) {
            EXPECT_EQ(summaryText(*onServer).toStdString(), summaryText(*onFile).toStdString());
        }
    }
}
