// DuplicatesPage.
#include "clinical_ui/duplicatespage.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/duplicates.h"
#include "clinical/patientsummary.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "database/engine.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tenrod {

using clinical::DuplicatePair;

namespace {

// Indexes into m_texts; the order must match the texts list in the constructor, since the i-th
// translation is stored at m_texts[i], and TCount gives the size of that list.
enum Text
{
    TNote,
    TMerge,
    TFirst,
    TSecond,
    TBirth,
    TVisits,
    TConfirm,
    TKeep,
    TRemove,
    TId,
    TOther,
    TSex,
    TAge,
    TDead,
    TDeath,
    TLast,
    TVisitsSecond,
    TCount
};

// Empty for a null or invalid value, otherwise the day as dd/MM/yyyy.
QString dateText(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toDate().toString(QStringLiteral("dd/MM/yyyy"))
                                      : QString();
}

// One patient's row as the confirmation shows it: label, then the value of each record.
QString patientTable(EngineDatabase& db, qint64 keep, qint64 remove, const QStringList& heads)
{
    // One statement serves both patients, selected by reference key: their ids, sex, birth, age,
    // death details, and the count and latest date of their follow-up visits.
    EngineStatement st = db.prepare(QStringLiteral(
        "SELECT p.FdsId, p.FdsIdOther, p.FdnGender, p.FddBirth, p.FdnAge, p.FdbDead, p.FddDead, "
        "p.FdnAgeUnit, "
        "(SELECT Count(*) FROM TbFollowUp AS v WHERE v.FdxReferencePatient = p.FdxReference), "
        "(SELECT Max(v.FddVisit) FROM TbFollowUp AS v WHERE v.FdxReferencePatient = "
        "p.FdxReference) FROM TbPatient AS p WHERE p.FdxReference = :k"));
    QList<QStringList> columns;
    // The kept patient comes first, so its values fill the left column.
    for (qint64 key : {keep, remove}) {
        // The statement is reset before each new binding so that it runs again.
        st.reset();
        st.bind(QStringLiteral("k"), key);
        QStringList values;
        // A key with no patient row leaves its list empty and its cells blank; the age reads as
        // the number followed by its AGE_UNIT text, and deceased as a check mark.
        if (st.next())
            values = {st.value(0).toString(),
                      st.value(1).toString(),
                      clinical::codeText(QStringLiteral("GENDER"), st.value(2)),
                      dateText(st.value(3)),
                      st.value(4).isNull() ? QString()
                                           : QStringLiteral("%1 %2").arg(
                                                 st.value(4).toString(),
                                                 clinical::codeText(QStringLiteral("AGE_UNIT"), st.value(7))),
                      st.value(5).toBool() ? QStringLiteral("✔") : QString(),
                      dateText(st.value(6)),
                      st.value(8).toString(),
                      dateText(st.value(9))};
        columns.append(values);
    }
    // heads holds the two column headings first, then one label per row; the eleven heads
    // MergePair passes give nine rows, one per value in the order listed above.
    QString html = QStringLiteral("<table cellpadding=3><tr><th></th><th>%1</th><th>%2</th></tr>")
                       .arg(heads.value(0).toHtmlEscaped(), heads.value(1).toHtmlEscaped());
    for (int i = 0; i < heads.size() - 2; ++i)
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(heads[i + 2].toHtmlEscaped(), columns[0].value(i).toHtmlEscaped(),
                         columns[1].value(i).toHtmlEscaped());
    return html + QStringLiteral("</table>");
}

} // namespace

DuplicatesPage::DuplicatesPage(QWidget* parent) : Page(QStringLiteral("FrmVevuDuplicates"), parent)
{
    // m_texts is sized before the translations fill it, so every index of Text exists.
    m_texts.resize(TCount);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);
    layout->addWidget(Note);
    Pairs = new QTableWidget(this);
    Pairs->setObjectName(QStringLiteral("Pairs"));
    Pairs->setColumnCount(5);
    Pairs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Pairs->setSelectionBehavior(QAbstractItemView::SelectRows);
    Pairs->setSelectionMode(QAbstractItemView::SingleSelection);
    Pairs->verticalHeader()->hide();
    layout->addWidget(Pairs, 1);
    auto* buttons = new QHBoxLayout;
    BtnMerge = new QPushButton(this);
    BtnMerge->setObjectName(QStringLiteral("BtnMerge"));
    buttons->addWidget(BtnMerge);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The merge takes the current row of the pairs table.
    connect(BtnMerge, &QPushButton::clicked, this,
            [this] { guarded([&] { MergePair(Pairs->currentRow()); }); });
    // Merge is enabled only while a row is current.
    connect(Pairs, &QTableWidget::itemSelectionChanged, this,
            [this] { BtnMerge->setEnabled(Pairs->currentRow() >= 0); });

    const QList<std::pair<const char*, const char*>> texts = {
        {"SNote", "Pairs of patients with the same sex and date of birth (or an estimated age "
                  "within a year) whose numbers differ by at most two characters. Merging a pair "
                  "moves every visit, episode, pregnancy and history line of the patient with "
                  "fewer visits onto the other one and deletes the emptied record; a copy of the "
                  "file is made first."},
        {"SMerge", "&Merge..."},
        {"SFirst", "Patient"},
        {"SSecond", "Possible duplicate"},
        {"SBirth", "Date of birth"},
        {"SVisits", "Visits"},
        {"SConfirm", "Merge these two patient records? Every detail of the record on the right "
                     "goes to the record on the left, and the record on the right is deleted."},
        {"SKeep", "Kept"},
        {"SRemove", "Deleted"},
        {"SId", "Identification cohort"},
        {"SOther", "Other identification"},
        {"SSex", "Sex"},
        {"SAge", "Age"},
        {"SDead", "Deceased"},
        {"SDeath", "Date of death"},
        {"SLast", "Last visit"},
        {"SVisitsSecond", "Visits of the duplicate"},
    };
    // Each callback stores its text at its own index and reapplies every visible text.
    for (int i = 0; i < texts.size(); ++i)
        translate(QString::fromLatin1(texts[i].first), QString::fromUtf8(texts[i].second),
                  [this, i](const QString& t) {
                      m_texts[i] = t;
                      retranslate();
                  });
}

DuplicatesPage::~DuplicatesPage() = default;

void DuplicatesPage::retranslate()
{
    Note->setText(m_texts[TNote]);
    BtnMerge->setText(m_texts[TMerge]);
    // Five headings for the five columns: both ids, the birth date, and each patient's visit
    // count.
    Pairs->setHorizontalHeaderLabels(
        {m_texts[TFirst], m_texts[TSecond], m_texts[TBirth], m_texts[TVisits],
         m_texts[TVisitsSecond]});
}

void DuplicatesPage::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // Running on every show keeps the pairs in step with edits made elsewhere.
    guarded([&] { Refresh(); });
}

void DuplicatesPage::Refresh()
{
    // Without a connected database the list stays empty.
    m_pairs.clear();
    if (DmData && DmData->DAODatabase()->Connected())
        m_pairs = clinical::findDuplicatePatients(*DmData->DAODatabase()->EngineDatabase());
    Pairs->setRowCount(int(m_pairs.size()));
    for (int r = 0; r < m_pairs.size(); ++r) {
        const DuplicatePair& p = m_pairs[r];
        // The birth shown is the first patient's, or the second's when the first has none.
        const QStringList cells = {
            p.first.id, p.second.id,
            dateText(p.first.birth.isValid() ? p.first.birth : p.second.birth),
            QString::number(p.first.visits), QString::number(p.second.visits)};
        for (int c = 0; c < cells.size(); ++c)
            Pairs->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    Pairs->resizeColumnsToContents();
    // Rebuilding the rows may leave no current row, so the button state is set again.
    BtnMerge->setEnabled(Pairs->currentRow() >= 0);
}

bool DuplicatesPage::MergePair(int row)
{
    // Returns false without asking anything for a bad row or when no database is connected.
    if (row < 0 || row >= m_pairs.size() || !DmData || !DmData->DAODatabase()->Connected())
        return false;
    const DuplicatePair& p = m_pairs[row];
    // The record with more visits stays.
    const bool firstStays = p.first.visits >= p.second.visits;
    const qint64 keep = firstStays ? p.first.key : p.second.key;
    const qint64 remove = firstStays ? p.second.key : p.first.key;
    Database* database = DmData->DAODatabase();
    EngineDatabase& db = *database->EngineDatabase();
    // When mergeConflicts reports anything, no confirmation is shown and no copy is made; the
    // merge is called so its refusal message can be shown as an error, and false is returned.
    const QStringList conflicts = clinical::mergeConflicts(db, keep, remove);
    if (!conflicts.isEmpty()) {
        try {
            clinical::mergePatients(db, keep, remove); // refuses with its message
        } catch (const Error& e) {
            showMessage(MsgKind::Error, QString::fromUtf8(e.what()));
        }
        return false;
    }
    const QStringList heads = {m_texts[TKeep],  m_texts[TRemove], m_texts[TId],  m_texts[TOther],
                               m_texts[TSex],   m_texts[TBirth],  m_texts[TAge], m_texts[TDead],
                               m_texts[TDeath], m_texts[TVisits], m_texts[TLast]};
    const QString question = QStringLiteral("<p>%1</p>").arg(m_texts[TConfirm].toHtmlEscaped()) +
                             patientTable(db, keep, remove, heads);
    // No is the default button, and any answer but Yes stops before the file is touched.
    if (showMessage(MsgKind::Confirmation, question, YesNo, MsgButton::No) != MsgButton::Yes)
        return false;
    // A failed safety copy also stops here, so a merge only follows a successful copy.
    if (!database->SafetyCopy())
        return false;
    clinical::mergePatients(db, keep, remove);
    // Open datasets of patients, visits, TB visits and pregnancies are refreshed to drop the
    // removed record; null or inactive ones are skipped.
    for (SqlDataset* q :
         {DmData->QrPatient, DmData->QrFollowUp, DmData->QrFollowUpTb, DmData->QrPregnancy})
        if (q && q->Active())
            q->Refresh();
    // The pairs are searched again in the database after the merge.
    Refresh();
    return true;
}

} // namespace tenrod
