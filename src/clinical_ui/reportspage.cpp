// IndicatorsPage and WorkListsPage.
#include "clinical_ui/reportspage.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/tableexport.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "reports/indicators.h"
#include "reports/worklists.h"
#include "ui/shellwindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// Yields the engine only when the data module exists and its database is connected; otherwise it
// yields null, and the callers then show tables with headers but no rows.
EngineDatabase* database()
{
    return DmData && DmData->DAODatabase()->Connected() ? DmData->DAODatabase()->EngineDatabase()
                                                         : nullptr;
}

// An invalid or null date gives an empty cell rather than text.
QString dayText(const QDate& d)
{
    return d.isValid() ? d.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// Builds a read-only table with single selection and no row numbers, shared by both pages.
QTableWidget* newTable(QWidget* parent, const char* name)
{
    auto* t = new QTableWidget(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    // One line per row, as in the lists.
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 8);
    t->setWordWrap(false);
    return t;
}

// Each shown cell of a keyed row carries the row's hidden first value under this role, kept apart
// from `TableValueRole`.
constexpr int KeyRole = Qt::UserRole + 1;

} // namespace

// --- Shared ---------------------------------------------------------------------------------

QString ReportTablePage::text(const char* key, const char* english) const
{
    // Keys are looked up under a "Reports." prefix in the active language; an empty result falls
    // back to the English text. Example: "SExport" is looked up as "Reports.SExport".
    const QString t = TranslationStore::instance().text(
        QStringLiteral("Reports.") + QString::fromLatin1(key), activeLanguage());
    return t.isEmpty() ? QString::fromUtf8(english) : t;
}

void ReportTablePage::fill(QTableWidget* table, const QStringList& heads,
                           const QList<QVariantList>& rows, bool keyed)
{
    // With `keyed`, value 0 of each row is not shown and every other value moves one column left.
    // Example: {17, "A", date} becomes cells "A" and the formatted date in columns 0 and 1, each
    // carrying 17 under `KeyRole`.
    table->clear();
    table->setColumnCount(int(heads.size()));
    table->setHorizontalHeaderLabels(heads);
    table->setRowCount(int(rows.size()));
    const int skip = keyed ? 1 : 0;
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = skip; c < rows[r].size(); ++c) {
            const QVariant& v = rows[r][c];
            auto* item = new QTableWidgetItem(v.typeId() == QMetaType::QDate ? dayText(v.toDate())
                                                                             : v.toString());
            // Only Int and LongLong values are right-aligned; every cell keeps its raw value under
            // `TableValueRole`.
            if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            item->setData(TableValueRole, v);
            if (keyed)
                item->setData(KeyRole, rows[r][0]);
            table->setItem(r, c - skip, item);
        }
    }
    table->resizeColumnsToContents();
}

// Returns false when there is no shell or the key is not positive; otherwise it returns what the
// shell's `OpenRecord` returns.
bool ReportTablePage::OpenPatient(qint64 patient)
{
    ShellWindow* shell = Shell();
    return shell && patient > 0 && shell->OpenRecord(QStringLiteral("ActPageDataPatient"), patient);
}

// --- Indicators -----------------------------------------------------------------------------

IndicatorsPage::IndicatorsPage(QWidget* parent)
    : ReportTablePage(QStringLiteral("FrmVevuIndicators"), parent)
{
    // A bar sits above a vertical splitter, with the counts table over the patient list in a 3:2
    // ratio.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    CbxPeriod = new QComboBox(this);
    CbxPeriod->setObjectName(QStringLiteral("CbxPeriod"));
    EdtFrom = new QDateEdit(this);
    EdtFrom->setObjectName(QStringLiteral("EdtFrom"));
    EdtTo = new QDateEdit(this);
    EdtTo->setObjectName(QStringLiteral("EdtTo"));
    for (QDateEdit* e : {EdtFrom, EdtTo}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
    }
    BtnCompute = new QPushButton(this);
    BtnExport = new QPushButton(this);
    BtnPrint = new QPushButton(this);
    bar->addWidget(CbxPeriod);
    bar->addWidget(EdtFrom);
    bar->addWidget(EdtTo);
    bar->addWidget(BtnCompute);
    bar->addStretch(1);
    bar->addWidget(BtnExport);
    bar->addWidget(BtnPrint);
    layout->addLayout(bar);
    auto* split = new QSplitter(Qt::Vertical, this);
    Table = newTable(split, "Table");
    // Selecting single cells lets one count, not a whole row, become the current cell that
    // `ShowPatients` reads.
    Table->setSelectionBehavior(QAbstractItemView::SelectItems);
    auto* lower = new QWidget(split);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 4, 0, 0);
    auto* lowerBar = new QHBoxLayout;
    LblPatients = new QLabel(lower);
    LblPatients->setWordWrap(true);
    BtnExportPatients = new QPushButton(lower);
    lowerBar->addWidget(LblPatients, 1);
    lowerBar->addWidget(BtnExportPatients);
    lowerLayout->addLayout(lowerBar);
    Patients = newTable(lower, "Patients");
    Patients->setSelectionBehavior(QAbstractItemView::SelectRows);
    lowerLayout->addWidget(Patients, 1);
    split->addWidget(Table);
    split->addWidget(lower);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    // The page starts on the quarter that held the date three months back. Example: in May that
    // date falls in February, so the period is January to March.
    SetPeriod(Period::Quarter, QDate::currentDate().addMonths(-3));
    // The combo's index is cast straight to `Period`, so its items must stay in the enum's order:
    // Month, Quarter, Year, Custom.
    connect(CbxPeriod, &QComboBox::activated, this,
            [this](int index) { SetPeriod(Period(index), EdtFrom->date()); });
    // A start typed for a month, quarter or year moves to that period; an end typed by
    // hand makes the period custom.
    connect(EdtFrom, &QDateEdit::editingFinished, this, [this] {
        if (Period(CbxPeriod->currentIndex()) != Period::Custom)
            SetPeriod(Period(CbxPeriod->currentIndex()), EdtFrom->date());
    });
    // The end is checked by re-applying the current period from the start. Example: with Month
    // from the 1st and the 20th typed as the end, re-applying resets the end to the month's last
    // day; since that differs, the period becomes Custom and the typed 20th is put back.
    connect(EdtTo, &QDateEdit::editingFinished, this, [this] {
        const Period period = Period(CbxPeriod->currentIndex());
        const QDate to = EdtTo->date();
        SetPeriod(period, EdtFrom->date());
        if (EdtTo->date() != to) {
            SetPeriod(Period::Custom, EdtFrom->date());
            EdtTo->setDate(to);
        }
    });
    connect(BtnCompute, &QPushButton::clicked, this, [this] { guarded([&] { Compute(); }); });
    // The list follows the chosen count, by mouse or by the arrow keys; a patient opens
    // by a double click or Enter (both activate).
    connect(Table, &QTableWidget::currentCellChanged, this,
            [this](int r, int c) { guarded([&] { ShowPatients(r, c); }); });
    // The patient key is read from `KeyRole` on the row's first cell.
    auto open = [this](int r, int) {
        if (QTableWidgetItem* item = Patients->item(r, 0))
            guarded([&] { OpenPatient(item->data(KeyRole).toLongLong()); });
    };
    connect(Patients, &QTableWidget::cellActivated, this, open);
    connect(BtnExport, &QPushButton::clicked, this,
            [this] { guarded([&] { exportTable(*Table, title()); }); });
    connect(BtnPrint, &QPushButton::clicked, this,
            [this] { guarded([&] { previewTable(this, *Table, title()); }); });
    connect(BtnExportPatients, &QPushButton::clicked, this,
            [this] { guarded([&] { exportTable(*Patients, LblPatients->text()); }); });
    // A change of language rebuilds every text on the page; the single translated string passed in
    // is not used.
    translate(QStringLiteral("SCompute"), QStringLiteral("&Compute"),
              [this](const QString&) { retranslate(); });
}

void IndicatorsPage::retranslate()
{
    // Signals are blocked while the combo is refilled, and its index is then restored from
    // `m_period`, not from the emptied list.
    const QSignalBlocker block(CbxPeriod);
    CbxPeriod->clear();
    CbxPeriod->addItems({text("SMonth", "Month"), text("SQuarter", "Quarter"),
                         text("SYear", "Year"), text("SCustom", "Custom")});
    CbxPeriod->setCurrentIndex(int(m_period));
    BtnCompute->setText(text("SCompute", "&Compute"));
    BtnExport->setText(text("SExport", "E&xport..."));
    BtnPrint->setText(text("SPrint", "&Print..."));
    BtnExportPatients->setText(text("SExportPatients", "Export the &list..."));
    LblPatients->setText(text("SPatientsHint", "Click a count to list the patients behind it; "
                                              "double-click a patient to open the record."));
    // After a first computation, the table is computed again so indicator titles and headers
    // follow the new language.
    if (m_computed)
        guarded([&] { Compute(); });
}

QString IndicatorsPage::title() const
{
    return QStringLiteral("%1, %2 – %3")
        .arg(text("STitle", "Programme indicators"), dayText(EdtFrom->date()),
             dayText(EdtTo->date()));
}

// Only the first show computes; later shows keep the table as it is until Compute is pressed.
void IndicatorsPage::showEvent(QShowEvent* event)
{
    ReportTablePage::showEvent(event);
    if (!m_computed)
        guarded([&] { Compute(); });
}

// Computes the start and end for `period` from `day`. Quarter example: month 8 gives (8-1)/3*3+1 =
// 7, so the period runs from the 1st of month 7 to the last day of month 9. Custom keeps `day` and
// the current end.
void IndicatorsPage::SetPeriod(Period period, const QDate& day)
{
    QDate from = day, to = EdtTo->date();
    switch (period) {
    case Period::Month:
        from = QDate(day.year(), day.month(), 1);
        to = from.addMonths(1).addDays(-1);
        break;
    case Period::Quarter:
        from = QDate(day.year(), (day.month() - 1) / 3 * 3 + 1, 1);
        to = from.addMonths(3).addDays(-1);
        break;
    case Period::Year:
        from = QDate(day.year(), 1, 1);
        to = QDate(day.year(), 12, 31);
        break;
    case Period::Custom:
        break;
    }
    m_period = period;
    // With signals blocked, setting the combo index does not trigger this page's handlers again.
    const QSignalBlocker block(CbxPeriod);
    CbxPeriod->setCurrentIndex(int(period));
    EdtFrom->setDate(from);
    // An invalid end, or one before the start, is replaced by the start.
    EdtTo->setDate(to.isValid() && to >= from ? to : from);
}

void IndicatorsPage::Compute()
{
    EngineDatabase* db = database();
    // The flag is set before the query, so a show after a failed computation does not run it
    // again.
    m_computed = true;
    Patients->clear();
    Patients->setRowCount(0);
    QStringList heads{text("SIndicator", "Indicator"), text("SAll", "All")};
    // Each data column is coded "sex|band": first all/all, then each sex across all bands, then
    // all sexes for each age band. `m_columns[i]` belongs to table column i+1, since column 0 is
    // the title.
    m_columns = {reports::allLabel() + u'|' + reports::allLabel()};
    for (const QString& sex : reports::sexLabels()) {
        heads << text(qPrintable(QStringLiteral("Sex.") + sex), qPrintable(sex));
        m_columns << sex + u'|' + reports::allLabel();
    }
    for (const QString& band : reports::ageBandLabels()) {
        heads << (band == QLatin1String("unknown") ? text("SAgeUnknown", "Age unknown") : band);
        m_columns << reports::allLabel() + u'|' + band;
    }
    QList<QVariantList> rows;
    // With no database the table keeps its headers and has no rows.
    if (db) {
        const reports::IndicatorTable table =
            reports::computeIndicators(*db, EdtFrom->date(), EdtTo->date());
        for (const reports::IndicatorDefinition& d : reports::indicatorDefinitions()) {
            // The indicator id is the hidden key; the title and then one value per coded column
            // follow it.
            QVariantList row{d.id, reports::indicatorTitle(d.id, activeLanguage())};
            for (const QString& cell : m_columns)
                row << table.value(d.id, cell.section(u'|', 0, 0), cell.section(u'|', 1, 1));
            rows << row;
        }
    }
    fill(Table, heads, rows, true);
    // Each title cell's tooltip is looked up from the hidden id.
    for (int r = 0; r < Table->rowCount(); ++r)
        Table->item(r, 0)->setToolTip(reports::indicatorDescription(
            Table->item(r, 0)->data(KeyRole).toString(), activeLanguage()));
}

void IndicatorsPage::ShowPatients(int row, int column)
{
    EngineDatabase* db = database();
    // Column 0 and clicks outside the coded columns list nothing. Example: column 1 maps to
    // `m_columns[0]`, the all/all cell.
    if (!db || row < 0 || column < 1 || column - 1 >= m_columns.size() || !Table->item(row, 0))
        return;
    const QString id = Table->item(row, 0)->data(KeyRole).toString();
    const QString cell = m_columns[column - 1];
    const QList<qint64> keys = reports::patientsBehind(*db, id, cell.section(u'|', 0, 0),
                                                       cell.section(u'|', 1, 1), EdtFrom->date(),
                                                       EdtTo->date());
    // One prepared statement is reset and rebound for each key; keys with no patient row are
    // dropped, so the list can be shorter than the keys.
    EngineStatement st = db->prepare(QStringLiteral(
        "SELECT FdsId, FdsIdOther, FddBirth FROM TbPatient WHERE FdxReference = :k"));
    QList<QVariantList> rows;
    for (qint64 key : keys) {
        st.reset();
        st.bind(QStringLiteral("k"), key);
        if (st.next())
            rows << QVariantList{key, st.value(0), st.value(1),
                                 st.value(2).isValid() ? QVariant(st.value(2).toDate()) : QVariant()};
    }
    fill(Patients,
         {text("SPatient", "Patient"), text("SOther", "Other identification"),
          text("SBirth", "Date of birth")},
         rows, true);
    // The caption names the indicator and the clicked column, with the number of patients actually
    // listed.
    LblPatients->setText(QStringLiteral("%1 — %2 (%3)")
                             .arg(reports::indicatorTitle(id, activeLanguage()),
                                  Table->horizontalHeaderItem(column)->text())
                             .arg(rows.size()));
}

// --- Work lists -----------------------------------------------------------------------------

WorkListsPage::WorkListsPage(QWidget* parent)
    : ReportTablePage(QStringLiteral("FrmVevuWorkLists"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    CbxList = new QComboBox(this);
    CbxList->setObjectName(QStringLiteral("CbxList"));
    BtnExport = new QPushButton(this);
    BtnPrint = new QPushButton(this);
    bar->addWidget(CbxList);
    bar->addStretch(1);
    bar->addWidget(BtnExport);
    bar->addWidget(BtnPrint);
    layout->addLayout(bar);
    Table = newTable(this, "Table");
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(Table, 1);
    // Picking a list refreshes the table at once.
    connect(CbxList, &QComboBox::activated, this, [this] { guarded([&] { Refresh(); }); });
    auto open = [this](int r, int) {
        if (QTableWidgetItem* item = Table->item(r, 0))
            guarded([&] { OpenPatient(item->data(KeyRole).toLongLong()); });
    };
    connect(Table, &QTableWidget::cellActivated, this, open);
    connect(BtnExport, &QPushButton::clicked, this,
            [this] { guarded([&] { exportTable(*Table, CbxList->currentText()); }); });
    connect(BtnPrint, &QPushButton::clicked, this,
            [this] { guarded([&] { previewTable(this, *Table, CbxList->currentText()); }); });
    translate(QStringLiteral("SMissed"), QStringLiteral("Missed appointments"),
              [this](const QString&) {
                  // The texts are rebuilt with the same selection kept (index 0 when none); the
                  // table is refreshed here only when visible, because `showEvent` refreshes it on
                  // open.
                  const int index = std::max(0, CbxList->currentIndex());
                  CbxList->clear();
                  CbxList->addItems({text("SMissed", "Missed appointments (1 to 28 days late)"),
                                     text("SInterrupted", "Interrupted treatment (more than 28 days late)"),
                                     text("SDueLoad", "Due for viral load"),
                                     text("SHighLoad", "High viral load (1,000 copies/ml or more)")});
                  CbxList->setCurrentIndex(index);
                  BtnExport->setText(text("SExport", "E&xport..."));
                  BtnPrint->setText(text("SPrint", "&Print..."));
                  if (isVisible())
                      guarded([&] { Refresh(); });
              });
}

void WorkListsPage::showEvent(QShowEvent* event)
{
    ReportTablePage::showEvent(event);
    guarded([&] { Refresh(); }); // refreshed on open
}

void WorkListsPage::Refresh()
{
    EngineDatabase* db = database();
    QList<QVariantList> rows;
    if (db) {
        // The combo index is cast to `reports::WorkList`, so the items must stay in that enum's
        // order; lateness is counted from today.
        const auto list = reports::WorkList(std::max(0, CbxList->currentIndex()));
        for (const reports::WorkListRow& w : reports::workList(*db, list, QDate::currentDate()))
            rows << QVariantList{w.patient,
                                 w.identification,
                                 w.otherIdentification,
                                 w.lastVisit,
                                 w.dueDate,
                                 qint64(w.daysLate),
                                 w.viralLoad ? QVariant(*w.viralLoad) : QVariant(),
                                 w.viralLoadDate.isValid() ? QVariant(w.viralLoadDate) : QVariant()};
    }
    fill(Table,
         {text("SPatient", "Patient"), text("SOther", "Other identification"),
          text("SLastVisit", "Last visit"), text("SDue", "Due"), text("SDaysLate", "Days late"),
          text("SLoad", "Last viral load"), text("SLoadDate", "Viral load date")},
         rows, true);
}

} // namespace tenrod
