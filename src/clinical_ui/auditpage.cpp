// AuditPage.
#include "clinical_ui/auditpage.h"

#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/tableexport.h"
#include "database/engine.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tenrod {

namespace {

// Retranslate reads this word back and rebuilds each Action cell's text from it, not from the text
// already shown in that cell.
constexpr int ActionRole = Qt::UserRole + 3; // the trail's own word, kept for a new language
// The order here matches actionTexts and the indices of m_actions. A trail word not in this list
// is shown as it stands.
const char* const kActions[] = {"insert", "update", "delete", "refused"};

} // namespace

// Returns false both for a null database and for one whose trail cannot be read.
bool offerAuditPage(EngineDatabase* db)
{
    return db && db->canReadTrail();
}

// Builds the filter bar, the count label and the read-only table of trail lines. It then registers
// a translation callback for every caption and message, and most of these callbacks call
// retranslate.
AuditPage::AuditPage(QWidget* parent) : Page(QStringLiteral("FrmVevuAudit"), parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* bar = new QHBoxLayout;
    CbxTable = new QComboBox(this);
    CbxTable->setObjectName(QStringLiteral("CbxTable"));
    // This empty first item has no data, so choosing it sends an empty table name to the filter.
    // Retranslate sets its text, and setDatabase never removes it.
    CbxTable->addItem(QString());
    EdtRole = new QLineEdit(this);
    EdtRole->setObjectName(QStringLiteral("EdtRole"));
    EdtRole->setClearButtonEnabled(true);
    EdtFrom = new QDateEdit(this);
    EdtFrom->setObjectName(QStringLiteral("EdtFrom"));
    EdtTo = new QDateEdit(this);
    EdtTo->setObjectName(QStringLiteral("EdtTo"));
    for (QDateEdit* e : {EdtFrom, EdtTo}) {
        e->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        e->setCalendarPopup(true);
    }
    // By default the range runs from thirty days back to today.
    const QDate today = QDate::currentDate();
    EdtFrom->setDate(today.addDays(-30));
    EdtTo->setDate(today);
    BtnRefresh = new QPushButton(this);
    BtnRefresh->setObjectName(QStringLiteral("BtnRefresh"));
    BtnExport = new QPushButton(this);
    BtnExport->setObjectName(QStringLiteral("BtnExport"));
    bar->addWidget(CbxTable);
    bar->addWidget(EdtRole);
    bar->addWidget(EdtFrom);
    bar->addWidget(EdtTo);
    bar->addWidget(BtnRefresh);
    bar->addStretch(1);
    bar->addWidget(BtnExport);
    layout->addLayout(bar);
    LblCount = new QLabel(this);
    LblCount->setObjectName(QStringLiteral("LblCount"));
    layout->addWidget(LblCount);
    Entries = new QTableWidget(this);
    Entries->setObjectName(QStringLiteral("Entries"));
    Entries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    Entries->setSelectionMode(QAbstractItemView::SingleSelection);
    Entries->verticalHeader()->hide();
    Entries->setWordWrap(false);
    // Eight columns, one for each caption below and for each of the eight texts that Refresh puts
    // in a row.
    Entries->setColumnCount(8);
    Entries->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Entries, 1);

    connect(BtnRefresh, &QPushButton::clicked, this, [this] { guarded([&] { Refresh(); }); });
    // Pressing Enter in the user field refreshes, just as the button does.
    connect(EdtRole, &QLineEdit::returnPressed, this, [this] { guarded([&] { Refresh(); }); });
    connect(BtnExport, &QPushButton::clicked, this, [this] {
        guarded([&] { exportTable(*Entries, m_title); });
    });

    // Each caption's index is its column, and the callback for index i writes m_captions[i].
    const struct
    {
        const char* key;
        const char* english;
    } captions[] = {{"STime", "Time"},     {"SRole", "User"},   {"SAction", "Action"},
                    {"STable", "Table"},   {"SRecord", "Record"}, {"SField", "Field"},
                    {"SOld", "Old value"}, {"SNew", "New value"}};
    // The list is sized before any callback is registered, so the index in each callback is in
    // range whenever it runs.
    m_captions.resize(std::size(captions));
    for (int i = 0; i < int(std::size(captions)); ++i)
        translate(QString::fromLatin1(captions[i].key), QString::fromLatin1(captions[i].english),
                  [this, i](const QString& t) {
                      m_captions[i] = t;
                      retranslate();
                  });
    // The keys are built from the trail words, for example "SAction_insert" with "Addition" as the
    // default text.
    const char* const actionTexts[] = {"Addition", "Change", "Deletion", "Refusal"};
    m_actions.resize(std::size(kActions));
    for (int i = 0; i < int(std::size(kActions)); ++i)
        translate(QStringLiteral("SAction_%1").arg(QLatin1String(kActions[i])),
                  QString::fromLatin1(actionTexts[i]), [this, i](const QString& t) {
                      m_actions[i] = t;
                      retranslate();
                  });
    // The title does not call retranslate, because it is read only when the table is exported.
    translate(QStringLiteral("STitle"), QStringLiteral("Audit trail"),
              [this](const QString& t) { m_title = t; });
    translate(QStringLiteral("SAllTables"), QStringLiteral("All tables"), [this](const QString& t) {
        m_allTables = t;
        retranslate();
    });
    translate(QStringLiteral("SLines"), QStringLiteral("%1 lines, newest first."),
              [this](const QString& t) {
                  m_lines = t;
                  retranslate();
              });
    translate(QStringLiteral("SMore"),
              QStringLiteral("The newest %1 lines; narrow the filters to see older ones."),
              [this](const QString& t) {
                  m_more = t;
                  retranslate();
              });
    translate(QStringLiteral("SRoleHint"), QStringLiteral("User"),
              [this](const QString& t) { EdtRole->setPlaceholderText(t); });
    translate(QStringLiteral("SRefresh"), QStringLiteral("&Refresh"),
              [this](const QString& t) { BtnRefresh->setText(t); });
    translate(QStringLiteral("SExport"), QStringLiteral("E&xport..."),
              [this](const QString& t) { BtnExport->setText(t); });
}

// Finds the word's position in kActions and returns the translated text at that position. The text
// is empty until that translation has arrived. A word that is not in the list comes back
// unchanged.
QString AuditPage::actionText(const QString& action) const
{
    for (int i = 0; i < int(std::size(kActions)); ++i) {
        if (action == QLatin1String(kActions[i]))
            return m_actions.value(i);
    }
    return action;
}

// Runs after every translation and at the end of Refresh. It updates the headers, the all-tables
// item and the Action cells from their stored words, and it sets the count message.
void AuditPage::retranslate()
{
    Entries->setHorizontalHeaderLabels(m_captions);
    CbxTable->setItemText(0, m_allTables);
    for (int r = 0; r < Entries->rowCount(); ++r) {
        if (QTableWidgetItem* item = Entries->item(r, 2))
            item->setText(actionText(item->data(ActionRole).toString()));
    }
    // When the count has reached MaxLines, the query limit may have cut off older lines, so the
    // "newest %1" message is shown instead of the plain count. With no database the label is
    // empty.
    LblCount->setText(m_db ? (m_shown >= MaxLines ? m_more : m_lines).arg(m_shown)
                               : QString());
}

// Rebuilds the table list from the database's non-system tables and keeps the earlier choice where
// it still exists, then refreshes.
void AuditPage::setDatabase(EngineDatabase* db)
{
    m_db = db;
    // This is read before the items are removed, because removing the current item changes the
    // selection.
    const QString chosen = CbxTable->currentData().toString();
    while (CbxTable->count() > 1)
        CbxTable->removeItem(1);
    if (db) {
        for (const EngineTableDef& t : db->tableDefs()) {
            if (!t.isSystemObject())
                CbxTable->addItem(t.name(), t.name());
        }
    }
    // If the chosen table is gone, findData gives -1, which becomes 0, the all-tables item.
    CbxTable->setCurrentIndex(std::max(0, CbxTable->findData(chosen)));
    Refresh();
}

// Looks at the connection again each time the page is shown. The table list is rebuilt only when
// the database object has changed; otherwise the page simply refreshes.
void AuditPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    EngineDatabase* db = DmData && DmData->DAODatabase()->Connected()
                             ? DmData->DAODatabase()->EngineDatabase()
                             : nullptr;
    guarded([&] {
        if (db != m_db)
            setDatabase(db); // refreshes
        else
            Refresh();
    });
}

void AuditPage::Refresh()
{
    // The table and the count start empty before the query runs, and they stay that way when there
    // is no database.
    Entries->setRowCount(0);
    m_shown = 0;
    if (m_db) {
        // The upper bound is midnight after the chosen To day, so the whole of that day is
        // covered. With From on day 1 and To on day 3, the range runs from day 1 at 00:00 to day 4
        // at 00:00. The user text is trimmed, so a field of only spaces counts as empty.
        const AuditFilter filter{.table = CbxTable->currentData().toString(),
                                 .role = EdtRole->text().trimmed(),
                                 .from = EdtFrom->date().startOfDay(),
                                 .to = EdtTo->date().addDays(1).startOfDay(),
                                 .limit = MaxLines};
        const QList<AuditEntry> entries = m_db->trailEntries(filter);
        // The query returns at most MaxLines entries. A count equal to that is what retranslate
        // treats as a possibly cut-off list.
        m_shown = int(entries.size());
        Entries->setRowCount(m_shown);
        for (int r = 0; r < m_shown; ++r) {
            const AuditEntry& e = entries[r];
            const QStringList texts = {e.at.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                                       e.role,
                                       actionText(e.action),
                                       e.table,
                                       e.record,
                                       e.field,
                                       e.oldValue,
                                       e.newValue};
            for (int c = 0; c < texts.size(); ++c) {
                auto* item = new QTableWidgetItem(texts[c]);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
                Entries->setItem(r, c, item);
            }
            // The time exports as a date and time; the values stay the trail's text.
            Entries->item(r, 0)->setData(TableValueRole, e.at.toLocalTime());
            // The raw trail word is kept so that a later language change can translate the cell
            // again.
            Entries->item(r, 2)->setData(ActionRole, e.action);
        }
        // Columns are sized after every row is filled, so the widths fit the longest values.
        Entries->resizeColumnsToContents();
    }
    retranslate();
}

} // namespace tenrod
