// tenrod-demo: creates a demonstration database file filled with a fictional cohort.
//
//     tenrod-demo --patients 50000 --seed 1 demo.tenrod
#include "app/errors.h"
#include "app/paths.h"
#include "clinical/clinicaldatamodule.h"
#include "language/languagemodule.h"
#include "tools/cohort.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>

using namespace tenrod;

int main(int argc, char** argv)
{
    // The application object must exist before the parser processes its arguments; process()
    // prints the help text and quits on --help or an unknown option.
    QCoreApplication app(argc, argv);
    // The application's names, so that the new file is the one the application opens.
    QCoreApplication::setApplicationName(ApplicationTitle);
    QCoreApplication::setOrganizationName(QStringLiteral("Korvalden"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates a Tenrod database file holding a fictional cohort of patients "
                       "for demonstrations and benchmarks. The same seed gives the same rows."));
    parser.addHelpOption();
    const QCommandLineOption patients(QStringLiteral("patients"),
                                      QStringLiteral("Number of patients (default 1000)."),
                                      QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption seed(QStringLiteral("seed"),
                                  QStringLiteral("Seed of the generator (default 1)."),
                                  QStringLiteral("S"), QStringLiteral("1"));
    const QCommandLineOption visits(QStringLiteral("visits-per-patient"),
                                    QStringLiteral("Average visits per patient (default 20)."),
                                    QStringLiteral("V"), QStringLiteral("20"));
    const QCommandLineOption endDate(
        QStringLiteral("end-date"),
        QStringLiteral("Last day of the records, YYYY-MM-DD (default today)."),
        QStringLiteral("DATE"));
    parser.addOptions({patients, seed, visits, endDate});
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The database file to create (must not exist)."));
    parser.process(app);

    // Each flag records whether one number parsed; ok3 also takes the end date's validity, so an
    // end date that QDate cannot read as ISO falls into the same usage error as a bad count.
    bool ok1 = false, ok2 = false, ok3 = false;
    demo::CohortOptions options;
    // toInt gives 0 and clears the flag on text such as "abc", so both the flag and the lower
    // bound below reject it.
    options.patients = parser.value(patients).toInt(&ok1);
    options.seed = parser.value(seed).toULongLong(&ok2);
    options.visitsPerPatient = parser.value(visits).toInt(&ok3);
    if (parser.isSet(endDate)) {
        options.endDate = QDate::fromString(parser.value(endDate), Qt::ISODate);
        ok3 = ok3 && options.endDate.isValid();
    }
    const QStringList files = parser.positionalArguments();
    // Exactly one FILE is accepted; bad usage exits with 2, while run-time failures below exit
    // with 1.
    if (!ok1 || !ok2 || !ok3 || options.patients < 1 || options.visitsPerPatient < 1 ||
        files.size() != 1) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.helpText()));
        return 2;
    }
    // The absolute path is what the messages print and what the data module receives, whatever the
    // working directory.
    const QString path = QFileInfo(files.first()).absoluteFilePath();
    // Refusing an existing path keeps an earlier file from being overwritten.
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "tenrod-demo: %s exists; choose a new file name.\n", qPrintable(path));
        return 1;
    }

    try {
        LanguageModule root;
        ClinicalDataModule data;
        QElapsedTimer timer;
        timer.start();
        std::printf("Creating %s ...\n", qPrintable(path));
        std::fflush(stdout);
        // The callback reads the timer and options by reference; they outlive the call. Flushing
        // makes each progress line appear at once even when stdout is piped.
        const auto counts = demo::createCohortFile(data, path, options, [&](int done) {
            std::printf("  %d of %d patients (%.1f s)\n", done, options.patients,
                        timer.elapsed() / 1000.0);
            std::fflush(stdout);
        });
        // Disconnects the data module's database once filling has ended, before the summary is
        // printed.
        data.DAODatabase()->setConnected(false);
        std::printf("\nRows written (seed %llu):\n", static_cast<unsigned long long>(options.seed));
        // Each table name is left-aligned in 22 columns and its count right-aligned in 10, in the
        // order the cohort code returns them.
        for (const auto& [table, count] : counts)
            std::printf("  %-22s %10lld\n", qPrintable(table), static_cast<long long>(count));
        std::printf("Done in %.1f s.\n", timer.elapsed() / 1000.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenrod-demo: %s\n", qPrintable(tenrod::errorMessage(e)));
        return 1;
    }
    return 0;
}
