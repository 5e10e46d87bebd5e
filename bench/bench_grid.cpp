// Grid speed on the follow-up visits of a generated cohort (50,000 patients, about
// 1,000,000 visits, made once by tenrod-demo into $TENROD_BENCH_DIR, default the
// temporary folder): choosing the page until its first rows are painted, going to the
// end of the list, loading every row, sorting by the visit date, grouping by patient,
// and the memory after load all. Each figure is printed beside the plain sqlite3_step
// loop over the same SQL (and the dataset's own open) as ratios.
//
//     ninja -C <build> bench_grid tenrod-demo && <build>/bin/bench_grid
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "database/database.h"
#include "database/engine_bench.h"
#include "language/languagemodule.h"
#include "ui/databasepage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScrollBar>

#include <sqlite3.h>

#include <cstdio>
#include <functional>

using namespace tenrod;

namespace {

constexpr int kPatients = 50000;

double timed(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

double best(int runs, const std::function<double()>& run)
{
    double b = 1e300;
    for (int i = 0; i < runs; ++i)
        b = std::min(b, run());
    return b;
}

// Resident and peak resident memory of the process (kB), from /proc.
qint64 procStatus(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The plain loop: prepare the SQL the engine runs, step, read every cell.
int plainLoop(Database* db, const QString& sql, int rows)
{
    tenrod::EngineDatabase* e = db->EngineDatabase();
    const QByteArray text = e->translate(sql).toUtf8();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(BenchAccess::rawHandle(*e), text.constData(), int(text.size()), &st,
                       nullptr);
    const int columns = sqlite3_column_count(st);
    int read = 0;
    volatile qint64 sink = 0;
    while ((rows < 0 || read < rows) && sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                sink = sink + sqlite3_column_int64(st, i);
                break;
            case SQLITE_FLOAT:
                sink = sink + qint64(sqlite3_column_double(st, i));
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                sink = sink + sqlite3_column_bytes(st, i);
                break;
            default:
                break;
            }
        }
        ++read;
    }
    sqlite3_finalize(st);
    return read;
}

QString cohortFile()
{
    QString dir = qEnvironmentVariable("TENROD_BENCH_DIR");
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("grid-cohort-%1.tenrod").arg(kPatients));
}

bool makeCohort(const QString& file)
{
    if (QFileInfo::exists(file))
        return true;
    QString tool = qEnvironmentVariable("TENROD_DEMO");
    if (tool.isEmpty())
        tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tenrod-demo"));
    if (!QFileInfo(tool).isExecutable()) {
        std::fprintf(stderr, "bench_grid: the cohort generator %s is missing (build tenrod-demo)\n",
                     qPrintable(tool));
        return false;
    }
    std::printf("Generating %s with %s (once) ...\n", qPrintable(file), qPrintable(tool));
    std::fflush(stdout);
    QProcess demo;
    demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    demo.start(tool, {QStringLiteral("--patients"), QString::number(kPatients),
                      QStringLiteral("--seed"), QStringLiteral("1"), file});
    return demo.waitForFinished(-1) && demo.exitCode() == 0 && QFileInfo::exists(file);
}

int columnOf(DataGrid* grid, const char* field)
{
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        if (grid->model()->column(c)->field->FieldName() == QLatin1String(field))
            return c;
    return -1;
}

void paint(DatabasePage* page)
{
    QApplication::processEvents();
    page->DbTree->view()->viewport()->repaint();
}

void printRatio(const char* what, double value, double base, const char* goal)
{
    std::printf("%-52s %10.1f ms  %10.1f ms  %8.2f  %s\n", what, value, base,
                base > 0 ? value / base : 0.0, goal);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrod"));
    const QString file = cohortFile();
    if (!makeCohort(file))
        return 1;

    LanguageModule translateRoot;
    ClinicalDataModule data;
    Database* db = data.DAODatabase();
    if (!db->OpenPath(file) || !db->Connected()) {
        std::fprintf(stderr, "bench_grid: cannot open %s\n", qPrintable(file));
        return 1;
    }
    SqlDataset* visits = data.QrFollowUp;
    const QString sql = visits->SQL();
    const qint64 rssStart = procStatus("VmRSS:");

    // Baselines: the plain loop and the dataset's own open (first 50 rows read).
    const double plain50 = best(5, [&] { return timed([&] { plainLoop(db, sql, 50); }); });
    const double datasetOpen = best(5, [&] {
        visits->Close();
        return timed([&] {
            visits->Open();
            for (int row = 0; row < 50 && row < visits->RecordCount(); ++row)
                for (Field* f : visits->FieldList())
                    (void)f->DisplayTextAt(row);
        });
    });
    int total = 0;
    const double plainAll = best(2, [&] { return timed([&] { total = plainLoop(db, sql, -1); }); });
    visits->Close();

    // Choosing the page: the form is created, bound and its first rows painted.
    std::unique_ptr<DatabasePage> page;
    const double firstRows = timed([&] {
        page.reset(Form::create<DatabasePage>());
        page->resize(1100, 700);
        page->SetPageDataset(visits);
        page->SetViewMode(DatabasePage::ViewMode::List);
        page->show();
        paint(page.get());
    });
    DataGrid* grid = page->DbTree;
    const int rowsShown = grid->model()->rowCount();
    // Coming back to the page: the form exists; the list is bound and painted again.
    const double firstRowsAgain = best(3, [&] {
        page->SetPageDataset(static_cast<SqlDataset*>(nullptr));
        visits->Close();
        return timed([&] {
            page->SetPageDataset(visits);
            page->SetViewMode(DatabasePage::ViewMode::List);
            paint(page.get());
        });
    });

    // Going to the end of a partly read list reads the rest.
    const double toEnd = timed([&] {
        page->ActionsUpdate();
        page->ActDataSetLast->trigger();
        paint(page.get());
    });

    // Load all on a freshly bound list, then the memory it holds.
    page->SetPageDataset(static_cast<SqlDataset*>(nullptr));
    visits->Close();
    page->SetPageDataset(visits);
    page->SetViewMode(DatabasePage::ViewMode::List);
    paint(page.get());
    const qint64 rssBefore = procStatus("VmRSS:");
    tenrod::ScriptedDialogService dialogs; // the memory question: Yes
    dialogs.queueAnswer(tenrod::MsgButton::Yes);
    const double loadAll = timed([&] {
        page->SwitchToLoadAll();
        paint(page.get());
    });
    const qint64 rssAfter = procStatus("VmRSS:");

    const double sort = timed([&] {
        grid->SortBy(columnOf(grid, "FddVisit"), Qt::DescendingOrder);
        paint(page.get());
    });
    const double scrollSorted = timed([&] {
        grid->view()->scrollToBottom();
        paint(page.get());
    });
    grid->ClearSort();
    int patient = columnOf(grid, "FdsReferencePatient");
    if (patient < 0)
        patient = columnOf(grid, "FdxReferencePatient");
    const double group = timed([&] {
        grid->GroupBy(patient);
        paint(page.get());
    });
    const int groups = grid->model()->rowCount();
    const qint64 peak = procStatus("VmHWM:");

    std::printf("\nGrid on %d follow-up visits (%d patients); %d rows painted at first\n", total,
                kPatients, rowsShown);
    std::printf("%-52s %13s  %13s  %8s  %s\n", "", "grid", "baseline", "ratio", "goal");
    printRatio("choose the page: first rows painted / dataset open", firstRows, datasetOpen,
               "<= 2");
    printRatio("choose the page again (form kept) / dataset open", firstRowsAgain, datasetOpen,
               "<= 2");
    printRatio("choose the page: first rows painted / plain 50 rows", firstRows, plain50, "-");
    printRatio("go to the end (reads every row) / plain loop", toEnd, plainAll, "-");
    printRatio("load all / plain loop over every row", loadAll, plainAll, "-");
    printRatio("sort by visit date after load all / plain loop", sort, plainAll, "-");
    printRatio("scroll a sorted list to its end", scrollSorted, plainAll, "-");
    printRatio("group by patient / plain loop", group, plainAll, "-");
    std::printf("%-52s %10d groups\n", "patients grouped", groups);
    std::printf("%-52s %10.1f MB\n", "resident memory added by load all",
                double(rssAfter - rssBefore) / 1024.0);
    std::printf("%-52s %10.1f MB (%.1f MB at start)\n", "peak resident memory",
                double(peak) / 1024.0, double(rssStart) / 1024.0);
    std::printf("Work over 100 ms (going to the end, load all, sort, group) runs under the busy "
                "cursor.\n");
    page.reset();
    db->setConnected(false);
    return 0;
}
