// PatientSummaryView.
#include "clinical_ui/patientsummaryview.h"

#include "app/errors.h"
#include "app/filedialogs.h"
#include "app/messages.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/patientsummary.h"
#include "data/export.h"
#include "database/database.h"
#include "ui/gridprint.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPdfWriter>
#include <QPushButton>
#include <QScatterSeries>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>

namespace tenrod {

using clinical::PatientSummary;
using clinical::ResultPoint;

namespace {

QString day(const QDate& d)
{
    // Invalid dates, such as a missing appointment, print as an empty string. The episode sort
    // below parses this same dd/MM/yyyy form back.
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

qint64 ms(const QDate& d)
{
    // Each date is placed at noon UTC, so its point sits mid-day on its date rather than on a day
    // boundary.
    return QDateTime(d, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
}

// A chart of one or two series against time; `log` for viral loads, with `thresholds`
// drawn as dashed lines across the period.
QChartView* chartOf(const QString& title,
                    const QList<std::pair<QString, QList<ResultPoint>>>& series, bool log,
                    const QList<double>& thresholds)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    // The legend appears only for two or more series, e.g. CD4 count and CD4 %. The threshold
    // lines added later do not count here.
    chart->legend()->setVisible(series.size() > 1);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM/yyyy"));
    x->setTickCount(5);
    chart->addAxis(x, Qt::AlignBottom);
    QAbstractAxis* y = nullptr;
    if (log) {
        auto* axis = new QLogValueAxis;
        axis->setBase(10);
        axis->setLabelFormat(QStringLiteral("%g"));
        // The log axis starts at 10, which is why values below 10 are drawn at 10 further down.
        axis->setMin(10);
        y = axis;
    } else {
        auto* axis = new QValueAxis;
        axis->setLabelFormat(QStringLiteral("%g"));
        y = axis;
    }
    chart->addAxis(y, Qt::AlignLeft);
    QDate first, last;
    // top starts at 100 on a log axis and 1 otherwise, so an empty or all-zero chart still gets a
    // usable range.
    double top = log ? 100 : 1;
    for (const auto& [name, points] : series) {
        auto* line = new QLineSeries;
        line->setName(name);
        line->setPointsVisible(true);
        for (const ResultPoint& p : points) {
            // The log scale has no room for 0 (an undetectable load).
            line->append(double(ms(p.date)), log ? std::max(p.value, 10.0) : p.value);
            // top follows the raw value, not the value raised to 10.
            top = std::max(top, p.value);
            if (!first.isValid() || p.date < first)
                first = p.date;
            if (!last.isValid() || p.date > last)
                last = p.date;
        }
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    // With no points at all the axis centres on today, and a single date is widened to one month,
    // so the range is never empty.
    if (!first.isValid())
        first = last = QDate::currentDate();
    if (first == last)
        last = first.addMonths(1);
    // 15 days of padding on each side keep the first and last points off the axis edges. For
    // example, points from 01/03 to 01/06 in a non-leap year give an axis from 14/02 to 16/06.
    x->setRange(QDateTime(first.addDays(-15), QTime(), Qt::UTC),
                QDateTime(last.addDays(15), QTime(), Qt::UTC));
    // Each threshold is a dashed red line named by its value, spanning the same padded period. top
    // becomes at least twice each threshold.
    for (double t : thresholds) {
        auto* line = new QLineSeries;
        line->setName(QString::number(t));
        QPen pen(Qt::red);
        pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        line->append(double(ms(first.addDays(-15))), t);
        line->append(double(ms(last.addDays(15))), t);
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
        top = std::max(top, t * 2);
    }
    // The log maximum is doubled again. For viral loads with thresholds 1000 and 50 and no result
    // above 2000, top is 2000 and the axis ends at 4000. A linear axis instead gets 15% headroom,
    // then rounding by applyNiceNumbers.
    if (log)
        static_cast<QLogValueAxis*>(y)->setMax(top * 2);
    else {
        static_cast<QValueAxis*>(y)->setRange(0, top * 1.15);
        static_cast<QValueAxis*>(y)->applyNiceNumbers();
    }
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(300, 220);
    return view;
}

QTableWidget* tableOf(const QStringList& heads, const QList<QStringList>& rows)
{
    // Cells are read-only text items; a row shorter than heads leaves its trailing cells empty.
    auto* t = new QTableWidget(int(rows.size()), int(heads.size()));
    t->setHorizontalHeaderLabels(heads);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            t->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
    // The height fits the header, plus one default-height slot per row (at least one even for an
    // empty table), plus 4, capped at 260. For example, a 25 px header and three 30 px rows give
    // 119; beyond the cap the table scrolls.
    const int height = t->horizontalHeader()->sizeHint().height() +
                       std::max(1, int(rows.size())) * t->verticalHeader()->defaultSectionSize() +
                       4;
    t->setFixedHeight(std::min(height, 260));
    return t;
}

} // namespace

// m_text provides every caption. rebuild(nullptr) at the end needs BtnPdf and m_content to exist,
// so it comes last.
PatientSummaryView::PatientSummaryView(TextFn text, QWidget* parent)
    : QWidget(parent), m_text(std::move(text))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 0);
    BtnPdf = new QPushButton(this);
    BtnPdf->setObjectName(QStringLiteral("BtnPdf"));
    bar->addWidget(BtnPdf);
    bar->addStretch(1);
    outer->addLayout(bar);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("SummaryContent"));
    m_content->setAutoFillBackground(true);
    QPalette pal = m_content->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_content->setPalette(pal);
    // The layout is not kept in a member; rebuild reaches it through m_content->layout().
    new QVBoxLayout(m_content);
    scroll->setWidget(m_content);
    connect(BtnPdf, &QPushButton::clicked, this, [this] {
        // A cancelled prompt ends here; otherwise the chosen name is read from ChosenFileName.
        if (!PromptSaveFile(m_text(QStringLiteral("SSavePdf"), QStringLiteral("Save as PDF")),
                            m_text(QStringLiteral("SFileName"), QStringLiteral("Patient summary")),
                            {SFilterPDF}))
            return;
        guarded([&] {
            // A false result from savePdf becomes an Error with the export message, raised inside
            // guarded.
            if (!savePdf(ChosenFileName.fileName))
                throw Error(SErrorExport5);
        });
    });
    rebuild(nullptr);
}

PatientSummaryView::~PatientSummaryView() = default;

void PatientSummaryView::showPatient(qint64 patient)
{
    // The id is stored even when no summary can be built, so patient() still returns it and a
    // later showPatient(patient()) tries again.
    m_patient = patient;
    std::optional<PatientSummary> s;
    // No summary is built for ids of 0 or below or without a connected database; the view then
    // shows its empty state.
    if (patient > 0 && DmData && DmData->DAODatabase()->Connected())
        s = clinical::patientSummary(*DmData->DAODatabase()->EngineDatabase(), patient,
                                     QDate::currentDate());
    rebuild(s ? &*s : nullptr);
}

void PatientSummaryView::rebuild(const PatientSummary* s)
{
    BtnPdf->setText(m_text(QStringLiteral("SSavePdfButton"), QStringLiteral("Save as PDF...")));
    // The PDF button is enabled only while a summary is shown.
    BtnPdf->setEnabled(s != nullptr);
    QLayout* layout = m_content->layout();
    // Every item of the content layout is taken out, and its widget deleted, before new content is
    // added. This covers headings, stretches and the empty-state label.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Gone at once: the new content must not share the panel with the old.
        delete item->widget();
        delete item;
    }
    // These members pointed into the widgets just deleted, so they are reset. They stay null when
    // no patient is shown.
    Status = nullptr;
    Lines = Episodes = nullptr;
    Charts = nullptr;
    auto* v = static_cast<QVBoxLayout*>(layout);
    v->setContentsMargins(16, 10, 16, 16);
    v->setSpacing(8);
    auto t = [this](const char* key, const char* english) {
        return m_text(QString::fromLatin1(key), QString::fromUtf8(english));
    };
    auto heading = [&](const QString& text) {
        auto* l = new QLabel(text, m_content);
        l->setStyleSheet(QStringLiteral("color: #1d4f91; font-size: 14px; font-weight: bold;"));
        v->addWidget(l);
    };
    if (!s) {
        auto* none = new QLabel(t("SNoPatient", "No patient is selected."), m_content);
        v->addWidget(none);
        v->addStretch(1);
        return;
    }
    heading(t("SStatus", "Identification and status"));
    QStringList status;
    // Identifiers and translated texts are HTML-escaped because Status uses rich text; day()
    // output holds only digits and slashes.
    status << QStringLiteral("<b>%1</b> %2 — %3 — %4 %5")
                  .arg(s->id.toHtmlEscaped(), s->idOther.toHtmlEscaped(), s->sex.toHtmlEscaped(),
                       t("SBorn", "born on").toHtmlEscaped(), day(s->birth));
    // With no ART start date the regimen is not mentioned; an empty regimen list reads as "none".
    if (s->artStart.isValid())
        status << t("SOnArt", "On ART since %1; current regimen: %2")
                      .arg(day(s->artStart), s->currentRegimen.isEmpty()
                                                 ? t("SNone", "none")
                                                 : s->currentRegimen.join(QStringLiteral(" + ")))
                      .toHtmlEscaped();
    else
        status << t("SNoArt", "Never started on ART").toHtmlEscaped();
    status << t("SLastVisit", "Last visit: %1; next appointment: %2")
                  .arg(day(s->lastVisit), day(s->nextAppointment))
                  .toHtmlEscaped();
    // The lateness, death and transfer lines are added only when they apply, and the first two are
    // shown in red.
    if (s->daysLate > 0)
        status << QStringLiteral("<span style='color:#b00020'>%1</span>")
                      .arg(t("SDaysLate", "%1 days late").arg(s->daysLate).toHtmlEscaped());
    if (s->dead)
        status << QStringLiteral("<span style='color:#b00020'>%1 %2</span>")
                      .arg(t("SDead", "Deceased").toHtmlEscaped(), day(s->deathDate));
    if (s->transferred)
        status << t("STransferred", "Transferred out %1").arg(day(s->transferDate)).toHtmlEscaped();
    Status = new QLabel(status.join(QStringLiteral("<br>")), m_content);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setTextFormat(Qt::RichText);
    Status->setWordWrap(true);
    v->addWidget(Status);

    heading(t("SLines", "Treatment lines"));
    QList<QStringList> lines;
    for (const clinical::TreatmentLine& l : s->lines)
        lines << QStringList{l.drugs.join(QStringLiteral(" + ")), day(l.start), day(l.end),
                             l.endReason};
    // tableOf returns a table without a parent; setParent hands it to m_content, so the next
    // rebuild deletes it with the rest.
    Lines = tableOf({t("SRegimen", "Regimen"), t("SStart", "Start date"), t("SEnd", "End"),
                     t("SReason", "Reason for change")},
                    lines);
    Lines->setParent(m_content);
    Lines->setObjectName(QStringLiteral("Lines"));
    v->addWidget(Lines);

    heading(t("SResults", "Results over time"));
    Charts = new QWidget(m_content);
    auto* charts = new QHBoxLayout(Charts);
    charts->setContentsMargins(0, 0, 0, 0);
    // Three charts stand side by side: CD4 count and percentage on a linear axis, viral load on a
    // log axis with dashed lines at 1000 and 50, and weight.
    charts->addWidget(chartOf(
        t("SCd4", "CD4"),
        {{t("SCd4Count", "CD4 (cells/mm³)"), s->cd4}, {t("SCd4Percent", "CD4 %"), s->cd4Percent}},
        false, {}));
    charts->addWidget(chartOf(t("SViralLoad", "Viral load (copies/ml)"),
                              {{t("SViralLoad", "Viral load (copies/ml)"), s->viralLoad}}, true,
                              {1000, 50}));
    charts->addWidget(chartOf(t("SWeight", "Weight (kg)"),
                              {{t("SWeight", "Weight (kg)"), s->weight}}, false, {}));
    v->addWidget(Charts);

    heading(t("SEpisodes", "Visits, TB episodes and pregnancies"));
    QList<QStringList> rows;
    // Visits, TB episodes and pregnancies are merged into one table, each row keyed by the date in
    // its first column.
    for (const clinical::SummaryVisit& visit : s->visits)
        rows << QStringList{day(visit.date),
                            visit.type == 1 ? t("SHospitalisation", "Hospitalisation")
                                            : t("SConsultation", "Consultation"),
                            t("SNext", "next appointment %1").arg(day(visit.next))};
    for (const clinical::SummaryEpisode& e : s->tb)
        rows << QStringList{day(e.start), t("STb", "TB treatment"),
                            QStringLiteral("%1 → %2 %3").arg(day(e.start), day(e.end), e.outcome)};
    for (const clinical::SummaryPregnancy& g : s->pregnancies)
        rows << QStringList{day(g.admission), t("SPregnancy", "Pregnancy"),
                            t("SDelivery", "delivery %1; babies: %2")
                                .arg(day(g.delivery), g.babies.join(QStringLiteral(", ")))};
    // Rows are ordered by parsing back the dd/MM/yyyy text. The sort is stable, so records with
    // equal dates keep the order visits, TB, pregnancies.
    std::stable_sort(rows.begin(), rows.end(), [](const QStringList& a, const QStringList& b) {
        return QDate::fromString(a[0], QStringLiteral("dd/MM/yyyy")) <
               QDate::fromString(b[0], QStringLiteral("dd/MM/yyyy"));
    });
    Episodes = tableOf({t("SDate", "Date"), t("SWhat", "Kind of record"), t("SDetail", "Detail")}, rows);
    Episodes->setParent(m_content);
    Episodes->setObjectName(QStringLiteral("Episodes"));
    v->addWidget(Episodes);
    v->addStretch(1);
}

bool PatientSummaryView::savePdf(const QString& fileName)
{
    // On paper a table cannot scroll: each shows its rows without a scroll bar, the most
    // recent ones when they are many, so that the summary stays within two pages.
    constexpr int kPrintedRows = 40;
    // Records each table's height before printing, so it can be restored afterwards.
    struct Shown
    {
        QTableWidget* table;
        int height;
    };
    QList<Shown> restore;
    // Each table in the content is resized to show at most kPrintedRows rows. For example, a
    // 55-row table prints rows 15 to 54, the latest ones since the episode table is in date order.
    for (QTableWidget* t : m_content->findChildren<QTableWidget*>()) {
        restore.append({t, t->height()});
        const int rows = std::min(t->rowCount(), kPrintedRows);
        // The height is the header plus both frame borders, then the actual heights of the rows
        // kept, so rows of any height fit.
        int height = t->horizontalHeader()->height() + 2 * t->frameWidth();
        for (int r = t->rowCount() - rows; r < t->rowCount(); ++r)
            height += t->rowHeight(r);
        t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        t->setFixedHeight(height);
        // scrollToBottom brings the kept rows into view, since the new height fits only those.
        t->scrollToBottom();
    }
    // The guard restores scroll bars and heights when savePdf returns, whether writing succeeded
    // or not, then resizes the panel back.
    const auto shownAgain = qScopeGuard([&] {
        for (const Shown& s : restore) {
            s.table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            s.table->setFixedHeight(s.height);
        }
        m_content->adjustSize();
    });
    // Resizing the panel before printing lets it take the new table heights.
    m_content->adjustSize();
    const QString title = m_text(QStringLiteral("STitle"), QStringLiteral("Patient summary"));
    // A referral letter is health data: written as the exports are, for its owner only.
    return writePrivateFile(fileName, [&](QIODevice& file) {
        QPdfWriter pdf(&file);
        // Prints on an A4 page with 12 mm margins on every side.
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        return print::printWidget(*m_content, pdf, title) > 0;
    });
}

} // namespace tenrod
