// DataQualityPage.
#include "clinical_ui/dataqualitypage.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/dataquality.h"
#include "data/querydataset.h"
#include "database/database.h"
#include "database/engine.h"
#include "clinical_ui/tableexport.h"
#include "ui/shellwindow.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tenrod {

using clinical::QualityCheck;
using clinical::qualityChecks;

namespace {

// Turns a query value into cell text: invalid or null gives an empty cell, dates and date-times
// show only the day as dd/MM/yyyy, and doubles keep at most six significant digits in the current
// locale, so 3.14159265 shows as 3.14159 with the locale's decimal separator.
QString cellText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (v.typeId() == QMetaType::Double)
        return QLocale().toString(v.toDouble(), 'g', 6);
    return v.toString();
}

} // namespace

// The checks list fills the upper pane of a vertical splitter; the lower pane holds the
// description, the two buttons and the findings table, and gets twice the stretch.
DataQualityPage::DataQualityPage(QWidget* parent)
    : Page(QStringLiteral("FrmVevuDataQuality"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, this);
    Checks = new QTreeWidget(split);
    Checks->setObjectName(QStringLiteral("Checks"));
    Checks->setRootIsDecorated(false);
    Checks->setColumnCount(2);
    Checks->header()->setStretchLastSection(false);
    Checks->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    Checks->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(8, 6, 8, 0);
    auto* bar = new QHBoxLayout;
    Description = new QLabel(lower);
    Description->setObjectName(QStringLiteral("Description"));
    Description->setWordWrap(true);
    BtnExport = new QPushButton(lower);
    BtnExport->setObjectName(QStringLiteral("BtnExport"));
    BtnPrint = new QPushButton(lower);
    BtnPrint->setObjectName(QStringLiteral("BtnPrint"));
    bar->addWidget(Description, 1);
    bar->addWidget(BtnExport, 0, Qt::AlignTop);
    bar->addWidget(BtnPrint, 0, Qt::AlignTop);
    lowerLayout->addLayout(bar);
    Findings = new QTableWidget(lower);
    Findings->setObjectName(QStringLiteral("Findings"));
    Findings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Findings->setSelectionBehavior(QAbstractItemView::SelectRows);
    Findings->setSelectionMode(QAbstractItemView::SingleSelection);
    Findings->verticalHeader()->hide();
    lowerLayout->addWidget(Findings, 1);
    split->addWidget(Checks);
    split->addWidget(lower);
    split->setStretchFactor(1, 2);
    layout->addWidget(split);

    // Choosing a check fills the findings from the rows cached by Refresh; a null item, as when
    // the list is cleared, is skipped.
    connect(Checks, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowCheck(Checks->indexOfTopLevelItem(item));
    });
    // A double click or Enter (both activate).
    connect(Findings, &QTableWidget::cellActivated, this,
            [this](int row, int) { guarded([&] { OpenFinding(row); }); });
    // Export and print both take the table as displayed, titled with the current check.
    connect(BtnExport, &QPushButton::clicked, this,
            [this] { guarded([&] { exportTable(*Findings, currentTitle()); }); });
    connect(BtnPrint, &QPushButton::clicked, this,
            [this] { guarded([&] { previewTable(this, *Findings, currentTitle()); }); });
    translate(QStringLiteral("SExport"), QStringLiteral("E&xport..."),
              [this](const QString& t) { BtnExport->setText(t); });
    translate(QStringLiteral("SPrint"), QStringLiteral("&Print..."),
              [this](const QString& t) { BtnPrint->setText(t); });
    // The check titles follow the language with the captions.
    translate(QStringLiteral("SCheck"), QStringLiteral("Check"), [this](const QString& t) {
        // m_captions holds the two column headings; each translation updates its slot and
        // reapplies headings, titles and the shown check.
        m_captions[0] = t;
        retranslate();
    });
    translate(QStringLiteral("SRecords"), QStringLiteral("Records"), [this](const QString& t) {
        m_captions[1] = t;
        retranslate();
    });
}

// Titles are reset only for items that exist, so before the first Refresh there are none; the
// current check is shown again so its description and column headings follow the language.
void DataQualityPage::retranslate()
{
    Checks->setHeaderLabels(m_captions);
    for (int i = 0; i < Checks->topLevelItemCount() && i < qualityChecks().size(); ++i)
        Checks->topLevelItem(i)->setText(0, qualityChecks()[i].title());
    if (m_current >= 0)
        ShowCheck(m_current);
}

void DataQualityPage::showEvent(QShowEvent* event)
{
    // The base handler runs first; then every check's query runs again each time the page appears.
    Page::showEvent(event);
    Refresh();
}

void DataQualityPage::Refresh()
{
    // m_rows and m_errors are rebuilt with one entry per check in the order of qualityChecks(), so
    // index i of either matches item i of the list.
    m_rows.clear();
    m_errors.clear();
    // Without a connected database no check runs: every check keeps an empty list of rows and its
    // count is left blank.
    EngineDatabase* db = DmData && DmData->DAODatabase()->Connected()
                             ? DmData->DAODatabase()->EngineDatabase()
                             : nullptr;
    for (const QualityCheck& c : qualityChecks()) {
        QList<QVariantList> rows;
        QString error;
        if (db) {
            try {
                // Each finding becomes one row: record key, patient key and patient name first,
                // then the check's own values; ShowCheck and OpenFinding rely on that layout.
                for (const clinical::QualityFinding& f : clinical::runQualityCheck(*db, c).rows)
                    rows.append(QVariantList{f.recordKey, f.patientKey, f.patient} + f.values);
            } catch (const EngineError& e) {
                error = e.message();
            }
        }
        m_rows.append(rows);
        m_errors.append(error);
    }
    // The chosen check survives the rebuild: -1 before any choice becomes 0, and an index past the
    // end is clamped below, so 5 with three checks gives 2.
    const int keep = std::max(0, m_current);
    Checks->clear();
    for (int i = 0; i < qualityChecks().size(); ++i) {
        auto* item = new QTreeWidgetItem(Checks);
        item->setText(0, qualityChecks()[i].title());
        // The count shows the number of findings, "!" when the check failed, or nothing without a
        // database.
        item->setText(1, db ? (m_errors[i].isEmpty() ? QString::number(m_rows[i].size())
                                                     : QStringLiteral("!"))
                            : QString());
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, qualityChecks()[i].description());
        QFont f = item->font(1);
        // A bold count marks the checks that found records.
        f.setBold(!m_rows[i].isEmpty());
        item->setFont(1, f);
    }
    // Making an item current emits currentItemChanged, which calls ShowCheck for it.
    if (Checks->topLevelItemCount() > 0)
        Checks->setCurrentItem(
            Checks->topLevelItem(std::min(keep, Checks->topLevelItemCount() - 1)));
}

// m_current is set even for an out-of-range index, which leaves an empty table; otherwise the
// headings are Patient followed by the check's own columns.
void DataQualityPage::ShowCheck(int index)
{
    m_current = index;
    Findings->clear();
    if (index < 0 || index >= qualityChecks().size() || index >= m_rows.size()) {
        Findings->setRowCount(0);
        return;
    }
    const QualityCheck& c = qualityChecks()[index];
    // A failed check shows the engine's message in place of its description.
    Description->setText(m_errors[index].isEmpty() ? c.description() : m_errors[index]);
    QStringList headers{QualityCheck::columnCaption(QStringLiteral("Patient"))};
    for (const QString& column : c.columns)
        headers << QualityCheck::columnCaption(column);
    Findings->setColumnCount(int(headers.size()));
    Findings->setHorizontalHeaderLabels(headers);
    const QList<QVariantList>& rows = m_rows[index];
    Findings->setRowCount(int(rows.size()));
    // Cells start at index 2 of each row, skipping the two keys, so the patient name lands in
    // table column 0 and the check's value k in column k+1.
    for (int r = 0; r < rows.size(); ++r)
        for (int col = 2; col < rows[r].size(); ++col)
        {
            auto* item = new QTableWidgetItem(cellText(rows[r][col]));
            const QVariant& v = rows[r][col];
            // The days the list shows are what it exports.
            item->setData(TableValueRole, v.typeId() == QMetaType::QDateTime ? QVariant(v.toDate()) : v);
            Findings->setItem(r, col - 2, item);
        }
    Findings->resizeColumnsToContents();
}

QString DataQualityPage::currentTitle() const
{
    // Empty when no check is chosen; used as the title of exports and print previews.
    return m_current >= 0 && m_current < qualityChecks().size() ? qualityChecks()[m_current].title()
                                                                : QString();
}

bool DataQualityPage::OpenFinding(int row)
{
    // Returns false for a missing check or row or when there is no shell; otherwise the shell
    // opens the check's page on the record key at index 0 of the row, and its answer is returned.
    if (m_current < 0 || m_current >= m_rows.size() || row < 0 || row >= m_rows[m_current].size())
        return false;
    ShellWindow* shell = Shell();
    return shell &&
           shell->OpenRecord(qualityChecks()[m_current].page, m_rows[m_current][row][0].toLongLong());
}

} // namespace tenrod
