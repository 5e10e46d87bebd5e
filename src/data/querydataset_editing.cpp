// The query dataset's navigation, editing and writing back, and its master link (the
// rest of the class is in querydataset.cpp).
#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "data/querydataset.h"
#include "data/querydataset_p.h"
#include "database/database.h"
#include "database/server/serverdatabase.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tenrod {

using data::constantDefault;
using data::FlagGuard;
using data::isNull;

// --- Navigation ----------------------------------------------------------------

void QueryDataset::First()
{
    checkActive();
    // A pending edit is posted if modified, or cancelled if not, before the cursor moves; active
    // detail datasets are checked first.
    CheckBrowseMode();
    DoBeforeScroll();
    // The cursor goes to row 0, or to -1 when there are no rows; bof is always set, and eof only
    // when the dataset is empty.
    m_current = m_rows.count() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows.count() == 0;
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetScroll);
    DoAfterScroll();
}

void QueryDataset::Last()
{
    checkActive();
    CheckBrowseMode();
    DoBeforeScroll();
    // Every remaining row is fetched first, so the cursor lands on the true last row and not just
    // the last row fetched so far.
    FetchAll();
    m_current = m_rows.count() - 1;
    m_eof = true;
    // bof is also set when there are no rows; m_current is then -1.
    m_bof = m_rows.count() == 0;
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetScroll);
    DoAfterScroll();
}

int QueryDataset::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    // A zero distance returns before the scroll hooks run, so nothing is notified.
    if (distance == 0)
        return 0;
    DoBeforeScroll();
    int moved = 0;
    // Forward moves are refused once eof is set, and backward moves once bof is set; moved then
    // stays 0.
    if (distance > 0 && !m_eof) {
        m_bof = false;
        int target = m_current + distance;
        // When ensureRow cannot supply the target, the cursor stops on the last row held and eof
        // is set. With current 3, distance 10 and 8 rows in all, target becomes 7 and 4 is
        // returned.
        if (!ensureRow(target)) {
            target = m_rows.count() - 1;
            m_eof = true;
        }
        moved = target - m_current;
        m_current = target;
    } else if (distance < 0 && !m_bof) {
        m_eof = false;
        int target = m_current + distance;
        // Backward moves past the start clamp to row 0, or to -1 when empty. With current 2 and
        // distance -5, target is 0 and -2 is returned.
        if (target < 0) {
            target = m_rows.count() > 0 ? 0 : -1;
            m_bof = true;
        }
        moved = target - m_current;
        m_current = target;
    }
    // Views are told only about real moves; the after-scroll hook runs either way.
    if (moved != 0) {
        emit currentRowChanged(m_current);
        notify(DataEvent::DataSetScroll);
    }
    DoAfterScroll();
    // The result is the distance actually travelled, which may be shorter than asked.
    return moved;
}

void QueryDataset::MoveTo(int row)
{
    checkActive();
    // Rows that ensureRow cannot supply, and the current row itself, are ignored silently.
    if (row == m_current || !ensureRow(row))
        return;
    const int distance = row - m_current;
    // The flag that would make MoveBy refuse this direction is cleared. The row is already known
    // to exist, so MoveBy lands on it exactly. For example, after Last a forward MoveTo still
    // moves.
    if (distance > 0)
        m_eof = false;
    else
        m_bof = false;
    MoveBy(distance);
}

// Jumps without checkActive or CheckBrowseMode; the caller must already have done both, as Locate
// does. Both edge flags are cleared even for the first or last row.
void QueryDataset::scrollTo(int row)
{
    DoBeforeScroll();
    m_current = row;
    m_bof = m_eof = false;
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetScroll);
    DoAfterScroll();
}

bool QueryDataset::Locate(const QString& keyFields, const QVariantList& keyValues,
                          LocateOptions options)
{
    checkActive();
    CheckBrowseMode();
    QList<Field*> fields;
    // Field names are separated by ';' and trimmed, so "Name; City" names two fields.
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts))
        fields.append(FieldByName(name.trimmed()));
    // Each key field needs exactly one value; an empty name list also throws.
    if (fields.isEmpty() || fields.size() != keyValues.size())
        throw Error(QStringLiteral("%1: Locate needs one value per key field").arg(objectName()));
    const Qt::CaseSensitivity cs =
        options.testFlag(LocateOption::CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QList<QVariant> wanted;
    QList<bool> asText;
    for (int i = 0; i < fields.size(); ++i) {
        Field* f = fields[i];
        // String and Memo fields are compared as text, with the case and prefix options. Other
        // fields are converted once through the field's own convert and compared by value.
        const bool text = f->DataType() == FieldType::String || f->DataType() == FieldType::Memo;
        asText.append(text);
        if (isNull(keyValues[i]))
            wanted.append(QVariant());
        else if (text)
            wanted.append(keyValues[i].toString());
        else
            wanted.append(f->convert(keyValues[i]));
    }
    auto matches = [&](int row) {
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant v = fields[i]->ValueAt(row);
            // A null key matches only a null cell, and a null cell matches only a null key.
            if (isNull(wanted[i]) || isNull(v)) {
                if (isNull(wanted[i]) != isNull(v))
                    return false;
                continue;
            }
            if (asText[i]) {
                const QString s = v.toString();
                const QString w = wanted[i].toString();
                // With PartialKey the cell only has to start with the key. For example, "sm" with
                // CaseInsensitive matches "Smith".
                const bool ok = options.testFlag(LocateOption::PartialKey) ? s.startsWith(w, cs)
                                                                           : s.compare(w, cs) == 0;
                if (!ok)
                    return false;
            } else if (v != wanted[i]) {
                return false;
            }
        }
        return true;
    };
    // Rows are scanned from the first, fetched as needed, and the first match becomes current. On
    // no match the cursor stays where it was.
    for (int row = 0; ensureRow(row); ++row)
        if (matches(row)) {
            scrollTo(row);
            return true;
        }
    return false;
}

QVariant QueryDataset::Lookup(const QString& keyFields, const QVariantList& keyValues,
                              const QString& resultFields)
{
    // Unlike Locate, every bad input gives a null QVariant rather than an exception: inactive
    // dataset, unknown key field, or a count mismatch.
    if (!Active())
        return QVariant();
    QList<Field*> keys;
    for (const QString& name : keyFields.split(u';', Qt::SkipEmptyParts)) {
        Field* f = FindField(name.trimmed());
        if (!f)
            return QVariant();
        keys.append(f);
    }
    if (keys.isEmpty() || keys.size() != keyValues.size())
        return QVariant();
    FetchAll();
    // Indexes are cached per lowercased key-field string, so "A;B" and "a;b" share one index. The
    // cache is dropped whenever rows change.
    LookupIndex& index = m_lookupIndexes[keyFields.toLower()];
    // Indexing resumes from indexedRows, so repeated calls only hash rows added since the last
    // call.
    for (; index.indexedRows < m_rows.count(); ++index.indexedRows) {
        QVariantList values;
        for (Field* k : keys)
            values.append(k->ValueAt(index.indexedRows));
        const QString key = data::lookupKey(values);
        // Only the first row with a given key is kept, so duplicate keys resolve to the earliest
        // row, as Locate does.
        if (!index.rows.contains(key))
            index.rows.insert(key, index.indexedRows);
    }
    QVariantList wanted;
    for (int i = 0; i < keys.size(); ++i)
        wanted.append(keys[i]->convert(keyValues[i]));
    const auto it = index.rows.constFind(data::lookupKey(wanted));
    if (it == index.rows.constEnd())
        return QVariant();
    const QStringList results = resultFields.split(u';', Qt::SkipEmptyParts);
    // One result field gives its value directly; several give a QVariantList in the order named.
    // Unknown result fields yield null entries.
    if (results.size() == 1) {
        Field* r = FindField(results.first().trimmed());
        return r ? r->ValueAt(it.value()) : QVariant();
    }
    QVariantList out;
    for (const QString& name : results) {
        Field* r = FindField(name.trimmed());
        out.append(r ? r->ValueAt(it.value()) : QVariant());
    }
    return out;
}

void QueryDataset::invalidateLookupIndexes()
{
    m_lookupIndexes.clear();
}

void QueryDataset::lookupSourceChanged()
{
    // Old connections are dropped first, so calling this again never connects a source twice.
    for (const auto& c : m_lookupConnections)
        disconnect(c);
    m_lookupConnections.clear();
    QList<QueryDataset*> sources;
    // Each distinct lookup dataset other than this one is followed once, however many lookup
    // fields use it.
    for (const auto& f : m_fields)
        if (f->Lookup() && f->LookupDataset() && f->LookupDataset() != this &&
            !sources.contains(f->LookupDataset()))
            sources.append(f->LookupDataset());
    // Rows read later do not change values already shown (Lookup reads every row
    // first), so only resets, edits and deletions are followed.
    auto changed = [this] { lookupDataChanged(); };
    for (QueryDataset* s : sources) {
        m_lookupConnections.append(connect(s, &QueryDataset::datasetReset, this, changed));
        m_lookupConnections.append(connect(s, &QueryDataset::rowsChanged, this, changed));
        m_lookupConnections.append(connect(s, &QueryDataset::rowsRemoved, this, changed));
    }
}

void QueryDataset::lookupDataChanged()
{
    // Two datasets looking each other up would otherwise echo for ever.
    if (!Active() || m_lookupEcho)
        return;
    // m_lookupEcho is held by the guard while this runs, so a change that comes back from the
    // other dataset returns early.
    FlagGuard echo(m_lookupEcho);
    invalidateLookupIndexes();
    // All rows are reported changed so views redraw their lookup columns; with no rows the range
    // 0..-1 would be invalid, so it is skipped.
    if (m_rows.count() > 0)
        emit rowsChanged(0, m_rows.count() - 1);
    notify(DataEvent::RecordChange);
}

// --- Editing -------------------------------------------------------------------

void QueryDataset::Edit()
{
    checkActive();
    if (IsEditing())
        return;
    // Editing an empty dataset starts an insert instead.
    if (IsEmpty()) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify())
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    DoBeforeEdit();
    // DoBeforeEdit may already have put the dataset into an editing state, so the buffer is not
    // loaded twice.
    if (IsEditing())
        return;
    // The current row is copied into the edit buffer; m_rows is left untouched until the record is
    // posted.
    loadBuffer(m_current);
    m_modified = false;
    setState(DatasetState::Edit);
    notify(DataEvent::RecordChange);
    DoAfterEdit();
}

void QueryDataset::Insert()
{
    beginInsertAppend(false);
}

void QueryDataset::Append()
{
    beginInsertAppend(true);
}

void QueryDataset::beginInsertAppend(bool append)
{
    checkActive();
    CheckBrowseMode();
    if (!CanModify())
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    // Append fetches every row so the new row really goes at the end. Insert places it at the
    // current row, or at 0 when there is none.
    DoBeforeInsert();
    DoBeforeScroll();
    if (append)
        FetchAll();
    const int pos = append ? m_rows.count() : std::max(m_current, 0);
    // The earlier row is kept so that a cancel or a failing new-record rule can return to it.
    m_previousRow = m_current;
    initNewBuffer();
    // The freshly initialised buffer is encoded and placed in m_rows at once, so views show the
    // new row while it is being entered.
    RowEncoder enc;
    encodeBuffer(enc);
    emit rowsAboutToBeInserted(pos, pos);
    m_rows.insert(pos, enc);
    m_current = pos;
    emit rowsInserted(pos, pos);
    invalidateLookupIndexes();
    m_bof = false;
    // Only an append sits at the end, so only it sets eof.
    m_eof = append;
    setState(DatasetState::Insert);
    try {
        DoOnNewRecord();
    } catch (...) {
        emit rowsAboutToBeRemoved(pos, pos);
        m_rows.remove(pos);
        emit rowsRemoved(pos, pos);
        m_current = std::min(m_previousRow, m_rows.count() - 1);
        m_buffer.clear();
        m_changed.clear();
        m_modified = false;
        setState(DatasetState::Browse);
        emit currentRowChanged(m_current);
        notify(DataEvent::DataSetScroll);
        throw;
    }
    // Values given by the new-record rules do not count as the user's changes.
    m_modified = false;
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetScroll);
    DoAfterInsert();
    DoAfterScroll();
}

void QueryDataset::UpdateRecord()
{
    if (!IsEditing())
        return;
    // Editors answer through a signal: they report a refusal rather than throw across it.
    m_updateRefused = false;
    // Editors flush their values in answer to this notification; a refusal is only recorded, in
    // m_updateRefused.
    notify(DataEvent::UpdateRecord);
    // The flag is read and reset in one step, so the next call starts clean.
    if (std::exchange(m_updateRefused, false))
        Abort();
}

void QueryDataset::CheckBrowseMode()
{
    checkActive();
    // Details are brought to browse mode first, so their pending records are posted or cancelled
    // before the master's own edit is.
    for (QueryDataset* detail : DetailDataSets())
        if (detail->Active())
            detail->CheckBrowseMode();
    notify(DataEvent::CheckBrowseMode);
    if (IsEditing()) {
        UpdateRecord();
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

void QueryDataset::Post()
{
    PostRecord();
}

void QueryDataset::PostRecord()
{
    checkActive();
    // Editors flush first; this may abort the edit, hence the check that follows.
    UpdateRecord();
    if (!IsEditing())
        return;
    FlagGuard posting(m_posting);
    DoBeforePost();
    // DoBeforePost may have cancelled the edit.
    if (!IsEditing())
        return;
    try {
        if (m_state == DatasetState::Insert)
            writeInsert();
        else
            writeUpdate();
    } catch (const EngineError& e) {
        PostError(e);
        throw;
    }
    // The posted values are already in m_rows through readBack, so the buffer can be dropped.
    m_modified = false;
    m_buffer.clear();
    m_changed.clear();
    invalidateLookupIndexes();
    setState(DatasetState::Browse);
    emit rowsChanged(m_current, m_current);
    notify(DataEvent::RecordChange);
    DoAfterPost();
}

void QueryDataset::Cancel()
{
    CancelRecord();
}

void QueryDataset::CancelRecord()
{
    checkActive();
    if (!IsEditing())
        return;
    DoBeforeCancel();
    const bool inserting = m_state == DatasetState::Insert;
    // Cancelling an insert removes its placeholder row. The cursor returns to the earlier row,
    // clamped: an earlier row of -1 gives 0, and if that leaves no rows the cursor is -1.
    if (inserting) {
        const int pos = m_current;
        emit rowsAboutToBeRemoved(pos, pos);
        m_rows.remove(pos);
        emit rowsRemoved(pos, pos);
        m_current = std::min(m_previousRow < 0 ? 0 : m_previousRow, m_rows.count() - 1);
    }
    m_buffer.clear();
    m_changed.clear();
    m_modified = false;
    invalidateLookupIndexes();
    setState(DatasetState::Browse);
    if (inserting) {
        m_bof = m_current <= 0;
        m_eof = m_rows.count() == 0;
        emit currentRowChanged(m_current);
        notify(DataEvent::DataSetScroll);
    } else {
        // A cancelled edit never touched m_rows, so a repaint of the row restores the shown
        // values.
        emit rowsChanged(m_current, m_current);
        notify(DataEvent::RecordChange);
    }
    DoAfterCancel();
}

void QueryDataset::Delete()
{
    checkActive();
    // A record being inserted or in SetKey state is discarded rather than deleted.
    if (m_state == DatasetState::Insert || m_state == DatasetState::SetKey) {
        Cancel();
        return;
    }
    if (IsEmpty())
        throw Error(QStringLiteral("%1: Cannot perform this operation on an empty dataset")
                        .arg(objectName()));
    // Editors are only notified here; an edit in progress is neither posted nor cancelled before
    // the row is removed.
    notify(DataEvent::CheckBrowseMode);
    if (!CanModify())
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    DoBeforeDelete();
    DoBeforeScroll();
    // The key is taken before the row leaves m_rows.
    const qint64 key = rowKey(m_current);
    try {
        writeDelete();
    } catch (const EngineError& e) {
        DeleteError(e);
        throw;
    }
    // While rows are still unfetched, the deleted key is remembered in m_touchedKeys.
    if (!m_exhausted && key >= 0)
        m_touchedKeys.insert(key);
    const int pos = m_current;
    emit rowsAboutToBeRemoved(pos, pos);
    m_rows.remove(pos);
    emit rowsRemoved(pos, pos);
    // After deleting the last row held, one more row is fetched if possible so the cursor keeps
    // its position. Otherwise it clamps: with 10 rows held, deleting row 9 leaves the cursor on
    // row 8.
    if (m_current >= m_rows.count())
        ensureRow(m_current);
    m_current = std::min(m_current, m_rows.count() - 1);
    m_buffer.clear();
    m_changed.clear();
    m_modified = false;
    invalidateLookupIndexes();
    setState(DatasetState::Browse);
    m_bof = m_current <= 0;
    m_eof = m_rows.count() == 0;
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetScroll);
    DoAfterDelete();
    DoAfterScroll();
}

void QueryDataset::Refresh()
{
    checkActive();
    CheckBrowseMode();
    DoBeforeRefresh();
    InternalRefresh();
    DoAfterRefresh();
}

void QueryDataset::InternalRefresh()
{
    // The position is kept by index, not by key, so a refresh that reorders rows may land on a
    // different record.
    const int row = m_current;
    emit datasetAboutToReset();
    try {
        execute();
    } catch (...) {
        // The reset signal is still sent on failure, so views always see datasetAboutToReset
        // paired with datasetReset.
        emit datasetReset();
        throw;
    }
    // Rows are fetched up to the old position, then clamped. With the old row 7 and 5 rows now,
    // the cursor goes to 4; an old -1 becomes 0 when rows exist.
    ensureRow(row);
    m_current = std::min(row, m_rows.count() - 1);
    if (m_current < 0 && m_rows.count() > 0)
        m_current = 0;
    m_bof = m_current <= 0;
    m_eof = m_rows.count() == 0;
    emit datasetReset();
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetChange);
}

void QueryDataset::DisableControls()
{
    // Calls nest: only the first disable clears the pending flag, and only the matching last
    // enable can flush it.
    if (m_disableCount++ == 0)
        m_eventPending = false;
}

void QueryDataset::EnableControls()
{
    // An unbalanced EnableControls is ignored instead of making the count negative.
    if (m_disableCount == 0)
        return;
    // Notifications held back while disabled are replaced by one UpdateState and one
    // DataSetChange.
    if (--m_disableCount == 0 && m_eventPending) {
        m_eventPending = false;
        notify(DataEvent::UpdateState);
        notify(DataEvent::DataSetChange);
    }
}

// --- Writing -----------------------------------------------------------------

QString QueryDataset::quoteName(const QString& name) const
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // Plain identifiers pass unchanged; anything else is bracketed, so "Order Date" becomes
    // "[Order Date]".
    return plain.match(name).hasMatch() ? name : u'[' + name + u']';
}

// names must be non-null. It receives the quoted source names, in the same order as the returned
// column positions.
QList<int> QueryDataset::writtenColumns(QStringList* names) const
{
    QList<int> positions;
    for (int i = 0; i < m_columns.size(); ++i)
        if (writesColumn(i)) {
            names->append(quoteName(m_columns[i].origin));
            positions.append(i);
        }
    return positions;
}

bool QueryDataset::writesColumn(int column) const
{
    const Column& c = m_columns[column];
    // Only columns that come from the update table, compared case-insensitively, are written;
    // computed columns and columns of joined tables are skipped.
    return !c.origin.isEmpty() && c.table.compare(m_updateTable, Qt::CaseInsensitive) == 0;
}

void QueryDataset::writeInsert()
{
    if (!CanModify())
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    // readDefaults fills m_columnDefaults, which the skip rule below reads.
    readDefaults();
    QStringList names;
    QStringList marks;
    EngineParams params;
    for (int i = 0; i < m_columns.size(); ++i) {
        if (!writesColumn(i))
            continue;
        const QVariant& v = m_buffer[i];
        // An empty key is given by the engine, and so is an untouched empty column whose
        // default the engine computes ("Now()").
        if (isNull(v) && (m_columns[i].autoIncrement ||
                          (!m_changed.value(i) && !m_columnDefaults.value(i).trimmed().isEmpty() &&
                           !constantDefault(m_columnDefaults.value(i), m_columns[i].type))))
            continue;
        names.append(quoteName(m_columns[i].origin));
        // Parameters are numbered p1, p2 and so on in column order. For example, ID autoincrement
        // and null, Name "x", and an untouched null Created with default "Now()" give INSERT INTO
        // T (Name) VALUES (:p1).
        const QString mark = QStringLiteral("p%1").arg(params.size() + 1);
        marks.append(u':' + mark);
        params.append({mark, v});
    }
    EngineDatabase* db = m_database->EngineDatabase();
    // A row that gives the engine no column at all is refused instead of sending an empty INSERT.
    if (names.isEmpty())
        throw Error(QStringLiteral("%1: Nothing to insert").arg(objectName()));
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(quoteName(m_updateTable), names.join(QStringLiteral(", ")),
                                 marks.join(QStringLiteral(", ")));
    db->execute(sql, params, dao::dbFailOnError);
    const QVariant given = m_buffer.value(m_keyColumn);
    // A key the user supplied is used as is; otherwise the key the engine just generated is read
    // back.
    const qint64 key = isNull(given) ? db->lastInsertId() : given.toLongLong();
    readBack(key);
}

void QueryDataset::writeUpdate()
{
    if (!CanModify())
        throw Error(QStringLiteral("%1: Cannot modify a read-only dataset").arg(objectName()));
    const qint64 key = rowKey(m_current);
    if (key < 0)
        throw Error(QStringLiteral("%1: The record has no key").arg(objectName()));
    QStringList sets;
    EngineParams params;
    for (int i = 0; i < m_columns.size(); ++i) {
        // Only changed, writable columns are set, and never the key column, which is the WHERE
        // target.
        if (!m_changed.value(i) || !writesColumn(i) || i == m_keyColumn)
            continue;
        const QString mark = QStringLiteral("p%1").arg(params.size() + 1);
        sets.append(quoteName(m_columns[i].origin) + QStringLiteral(" = :") + mark);
        params.append({mark, m_buffer[i]});
    }
    // With nothing changed no UPDATE is sent, but the row is still read back from the table.
    if (!sets.isEmpty()) {
        params.append({QStringLiteral("k"), key});
        const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :k")
                                .arg(quoteName(m_updateTable), sets.join(QStringLiteral(", ")),
                                     quoteName(m_columns[m_keyColumn].origin));
        EngineDatabase* db = m_database->EngineDatabase();
        // On a server database the write goes through the conflict check; other databases write
        // directly.
        if (db->isServer())
            writeChecked(key, false, [&] { db->execute(sql, params, dao::dbFailOnError); });
        else
            db->execute(sql, params, dao::dbFailOnError);
    }
    readBack(key);
}

void QueryDataset::writeDelete()
{
    const qint64 key = rowKey(m_current);
    if (key < 0)
        throw Error(QStringLiteral("%1: The record has no key").arg(objectName()));
    const QString sql =
        QStringLiteral("DELETE FROM %1 WHERE %2 = :k")
            .arg(quoteName(m_updateTable), quoteName(m_columns[m_keyColumn].origin));
    EngineDatabase* db = m_database->EngineDatabase();
    if (db->isServer())
        writeChecked(key, true,
                     [&] { db->execute(sql, {{QStringLiteral("k"), key}}, dao::dbFailOnError); });
    else
        db->execute(sql, {{QStringLiteral("k"), key}}, dao::dbFailOnError);
}

namespace {

QString conflictText(const QVariant& v)
{
    // Null and invalid values show as empty text. A date-time at midnight shows as its date alone,
    // and other times to the minute.
    if (!v.isValid() || v.isNull())
        return QString();
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime d = v.toDateTime();
        return d.time() == QTime(0, 0) ? d.date().toString(Qt::ISODate)
                                       : d.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    return v.toString();
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    const bool nullA = !a.isValid() || a.isNull();
    const bool nullB = !b.isValid() || b.isNull();
    // A null equals only another null.
    if (nullA || nullB)
        return nullA == nullB;
    // Types are tried in order: date-time, then string, then bool, then number. For example, 5 and
    // 5.0 are equal, and "5" and 5 compare as the strings "5" and "5".
    if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime)
        return toOleDate(a.toDateTime()) == toOleDate(b.toDateTime());
    if (a.metaType().id() == QMetaType::QString || b.metaType().id() == QMetaType::QString)
        return a.toString() == b.toString();
    if (a.metaType().id() == QMetaType::Bool || b.metaType().id() == QMetaType::Bool)
        return a.toBool() == b.toBool();
    return a.toDouble() == b.toDouble();
}

} // namespace

void QueryDataset::writeChecked(qint64 key, bool deleting, const std::function<void()>& write)
{
    EngineDatabase* db = m_database->EngineDatabase();
    try {
        // The check and the write share one transaction, so the row cannot change between them.
        db->transaction([&] {
            checkUnchanged(key, deleting);
            write();
        });
    } catch (const EngineError& e) {
        // Only write conflicts are recorded; any other error passes through unchanged.
        if (e.code() != dao::errWriteConflict)
            throw;
        // The trail keeps the refused attempt too; it is written after the rollback.
        try {
            // The refusal is logged under the table's defined name when one is known, else under
            // m_updateTable.
            const auto table = db->tableDef(m_updateTable);
            db->server()->noteRefusal(table ? table->name() : m_updateTable,
                                      ServerDatabase::recordText({key}), e.message());
        } catch (const std::exception&) {
            // The refusal itself is what the user must see.
        }
        throw;
    }
}

void QueryDataset::checkUnchanged(qint64 key, bool deleting)
{
    EngineDatabase* db = m_database->EngineDatabase();
    const QString keyColumn = m_columns[m_keyColumn].origin;
    // A row that cannot be locked is treated as deleted by another user.
    if (!db->lockRow(m_updateTable, keyColumn, key))
        throw EngineError(dao::errWriteConflict, Format(SRecordDeletedByOther, QStringList()),
                          QStringLiteral("DAO.Recordset"));
    QStringList names;
    const QList<int> positions = writtenColumns(&names);
    EngineStatement st = db->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :k")
                                         .arg(names.join(QStringLiteral(", ")),
                                              quoteName(m_updateTable), quoteName(keyColumn)));
    st.bind(QStringLiteral("k"), key);
    if (!st.next())
        throw EngineError(dao::errWriteConflict, Format(SRecordDeletedByOther, QStringList()),
                          QStringLiteral("DAO.Recordset"));
    QStringList changes;
    for (int j = 0; j < positions.size(); ++j) {
        const int i = positions[j];
        // The comparison uses the value as first read into m_rows, not the edit buffer, so only
        // changes made by others are reported.
        const QVariant read = cellToValue(m_rows.cell(m_current, i), m_columns[i].type);
        const QVariant now = st.value(j);
        if (sameValue(read, now))
            continue;
        const Field* f = FindField(m_columns[i].name);
        const QString label = f && !f->DisplayLabel().isEmpty() ? f->DisplayLabel()
                                                                  : m_columns[i].name;
        // Each changed column gives one line with its display label, the value first read and the
        // value stored now.
        changes.append(Format(SConflictField, {label, conflictText(read), conflictText(now)}));
    }
    // If nothing differs, the check passes and the write goes ahead inside the same transaction.
    if (changes.isEmpty())
        return;
    QString by;
    {
        // Who wrote the record last, as its stamp says (a file's too: two programs may
        // have it open).
        const auto table = db->tableDef(m_updateTable);
        const auto stamp = db->rowStamp(table ? table->name() : m_updateTable,
                                        ServerDatabase::recordText({key}));
        if (stamp)
            by = QStringLiteral("\n\n") +
                 Format(SConflictBy, {stamp->modifiedBy,
                                      stamp->modifiedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm"))});
    }
    throw EngineError(dao::errWriteConflict,
                      Format(deleting ? SDeleteConflict : SWriteConflict, QStringList()) +
                          QStringLiteral("\n\n") + changes.join(u'\n') + by,
                      QStringLiteral("DAO.Recordset"));
}

void QueryDataset::RefreshRecord()
{
    checkActive();
    if (IsEmpty())
        return;
    const qint64 key = rowKey(m_current);
    // A record being inserted, or one without a key, cannot be read from the table, so it is
    // cancelled instead.
    if (m_state == DatasetState::Insert || key < 0) {
        CancelRecord();
        return;
    }
    EngineDatabase* db = m_database->EngineDatabase();
    // If the row can no longer be locked, the whole query is read again.
    if (!db->lockRow(m_updateTable, m_columns[m_keyColumn].origin, key)) {
        // Deleted meanwhile: the list is read again without it.
        m_buffer.clear();
        m_changed.clear();
        m_modified = false;
        setState(DatasetState::Browse);
        InternalRefresh();
        return;
    }
    // loadBuffer first fills the buffer from the held row, so readBack keeps those values for
    // columns outside the table. Any pending edits are discarded.
    loadBuffer(m_current);
    readBack(key);
    m_buffer.clear();
    m_changed.clear();
    m_modified = false;
    invalidateLookupIndexes();
    setState(DatasetState::Browse);
    emit rowsChanged(m_current, m_current);
    notify(DataEvent::RecordChange);
}

void QueryDataset::readBack(qint64 key)
{
    // The row as the engine stored it (converted values, the new key); columns that
    // are not the table's keep the values of the edit buffer.
    QStringList names;
    const QList<int> positions = writtenColumns(&names);
    // positions[j] is the column for the j-th selected value, because writtenColumns fills both
    // lists together.
    QList<QVariant> values = m_buffer;
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :k")
                            .arg(names.join(QStringLiteral(", ")), quoteName(m_updateTable),
                                 quoteName(m_columns[m_keyColumn].origin));
    EngineStatement st = m_database->EngineDatabase()->prepare(sql);
    st.bind(QStringLiteral("k"), key);
    if (st.next()) {
        for (int j = 0; j < positions.size(); ++j)
            values[positions[j]] = st.value(j);
    } else {
        values[m_keyColumn] = key;
    }
    RowEncoder enc;
    for (const QVariant& v : values)
        enc.addVariant(v);
    m_rows.replace(m_current, enc);
    // While more rows remain to be fetched, the written key is recorded in m_touchedKeys.
    if (!m_exhausted)
        m_touchedKeys.insert(key);
}

// --- Master link -------------------------------------------------------------

bool QueryDataset::IsMasterParam(const Param& param) const
{
    QueryDataset* master = MasterDataSet();
    // A parameter is linked to the master when the master has a field of the same name.
    return master && master->FindField(param.Name());
}

QVariantList QueryDataset::masterValues() const
{
    QVariantList out;
    QueryDataset* master = MasterDataSet();
    if (!master)
        return out;
    // Values follow parameter order; parameters with no matching master field are skipped.
    for (int i = 0; i < m_params.Count(); ++i)
        if (Field* f = master->FindField(m_params.Items(i).Name()))
            out.append(f->Value());
    return out;
}

void QueryDataset::masterDataChanged(bool reset)
{
    if (!Active())
        return;
    const QVariantList values = masterValues();
    // Without a forced reset, an unchanged set of master values needs no requery.
    if (!reset && values == m_masterValues)
        return;
    if (IsEditing()) {
        // A record being entered keeps its place (its master may have just been saved
        // for it); the rows are read with the new values next time.
        m_masterValues = values;
        return;
    }
    emit datasetAboutToReset();
    try {
        execute();
    } catch (...) {
        emit datasetReset();
        throw;
    }
    // After a requery for the new master values, the cursor starts on the first row.
    m_current = m_rows.count() > 0 ? 0 : -1;
    m_bof = true;
    m_eof = m_rows.count() == 0;
    emit datasetReset();
    emit currentRowChanged(m_current);
    notify(DataEvent::DataSetChange);
}

} // namespace tenrod
