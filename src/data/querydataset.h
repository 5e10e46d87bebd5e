// QueryDataset, the live SQL query dataset over the engine: SQL text with parameters,
// a master datasource, field objects, the states browse/edit/insert, navigation,
// locate, and insert/edit/post/cancel/delete/refresh with their before/after events.
// Rows are read lazily from the engine into a compact store, so a million-row query
// opens at once; FetchAll ("load all") reads the rest. A query that is requested live
// and reads one table (no join) with its key column "FdxReference" writes its changes
// back to that table by key; any other query is read-only.
//
// SqlDataset (sqldataset.h) adds the application's rules on top through the virtual
// Do* notifications, Post, Cancel, Locate and the post/delete error reactions.
//
// For item models: RecordCount() is the number of rows loaded so far, CanFetchMore()
// and FetchMore(n) read further, ValueAt(row, field) and Field::ValueAt(row) read any
// loaded row without moving the cursor, and the signals below report every change of
// rows in Qt's before/after pairs. Datasources receive dataEvent() notifications,
// which DisableControls() holds back (one DataEvent::DataSetChange is sent when re-enabled).
//
//     QueryDataset q;
//     q.setDatabase(&db);
//     q.setSQL("SELECT * FROM TbCity WHERE FdsCountry = :Country ORDER BY FdsName");
//     q.params().ParamByName("Country").setAsString("FR");
//     q.setRequestLive(true);
//     q.Open();
//     while (!q.Eof()) { qDebug() << q.FieldByName("FdsName")->AsString(); q.Next(); }
#pragma once

#include "data/field.h"
#include "data/params.h"
#include "data/rowstore.h"
#include "database/database.h"
#include "database/engine.h"

#include <QFlags>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tenrod {

class Datasource;
class QueryDataset;

enum class DatasetState
{
    Inactive,
    Browse,
    Edit,
    Insert,
    SetKey
};

// What a dataset tells its datasources.
enum class DataEvent
{
    FieldChange,     // a field of the current record received a value
    RecordChange,    // the current record's values changed (post, cancel, edit start)
    DataSetChange,   // opened, closed, refreshed, re-read, or controls re-enabled
    DataSetScroll,   // another record became current
    UpdateRecord,    // editors should write their pending text into the fields
    UpdateState,     // the state changed
    CheckBrowseMode, // the dataset is about to leave edit or insert mode
};

enum class LocateOption
{
    CaseInsensitive = 1,
    PartialKey = 2
};
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

using DatasetNotifyEvent = std::function<void(QueryDataset* dataSet)>;

// States and transitions (DatasetState). Every change of state emits stateChanged() and
// sends DataEvent::UpdateState to the datasources; SetKey is declared for the field
// family's sake and never entered.
//
//   from          call                  to        events, in order
//   ------------  --------------------  --------  ----------------------------------------
//   Inactive      Open()                Browse    BeforeOpen, AfterOpen (datasetReset and
//                                                 DataSetChange between them)
//   any           Close()               Inactive  BeforeClose, AfterClose; an edit in
//                                                 progress is dropped, not posted
//   Browse        Edit()                Edit      BeforeEdit, AfterEdit (RecordChange); on
//                                                 an empty dataset Edit() inserts
//   Browse        Insert(), Append()    Insert    BeforeInsert, BeforeScroll, OnNewRecord,
//                                                 AfterInsert, AfterScroll; the new row goes
//                                                 at the current row (Append: at the end);
//                                                 if OnNewRecord throws, the row goes and
//                                                 the state stays Browse
//   Edit, Insert  Post()                Browse    BeforePost, AfterPost (RecordChange); an
//                                                 engine error keeps the state (PostError,
//                                                 then the error is thrown)
//   Edit, Insert  Cancel()              Browse    BeforeCancel, AfterCancel; a cancelled
//                                                 insert removes its row and the row current
//                                                 before it is current again
//   Browse        Delete()              Browse    BeforeDelete, BeforeScroll, AfterDelete,
//                                                 AfterScroll; the next row is current; in
//                                                 Insert, Delete() cancels
//   Browse        Refresh()             Browse    BeforeRefresh, AfterRefresh; the row
//                                                 position is kept
//   Browse        First(), Next(), ...  Browse    BeforeScroll, AfterScroll (DataSetScroll)
//                 Locate()
//   Edit, Insert  CheckBrowseMode()     Browse    the details first, then Post() when
//                                                 modified, else Cancel()
//
// Edit(), Insert(), Append(), Refresh(), the moves and Locate() call CheckBrowseMode()
// first, so leaving a record posts or cancels it; a refused post (BeforePost throwing)
// leaves the record in Edit or Insert with its values.
class QueryDataset : public QObject
{
    Q_OBJECT
public:
    explicit QueryDataset(QObject* owner = nullptr);
    ~QueryDataset() override;

    // --- Connection and query ------------------------------------------------
    Database* database() const { return m_database.data(); }
    // Datasets close when their database disconnects.
    void setDatabase(Database* database);
    QString DatabaseName() const { return m_databaseName; }
    void setDatabaseName(const QString& value) { m_databaseName = value; }
    QString SQL() const { return m_sql; }
    // Closes the dataset and rebuilds Params from the text's ":Name" markers (a
    // parameter that stays keeps its type and value).
    void setSQL(const QString& sql);
    Params& params() { return m_params; }
    const Params& params() const { return m_params; }
    bool RequestLive() const { return m_requestLive; }
    void setRequestLive(bool value);
    // Master datasource: parameters named like a field of the master's dataset take
    // that field's value on the master's current record, and the dataset is read again
    // when the master moves to another record, is refreshed, reopened or closed.
    Datasource* DataSource() const;
    void setDataSource(Datasource* source);
    // The dataset shown by the master datasource, if any.
    QueryDataset* MasterDataSet() const;
    // The datasets (open or not) whose master datasource shows this one.
    QList<QueryDataset*> DetailDataSets() const;

    // --- Fields ----------------------------------------------------------------
    // Adopts a field (declared fields, in order). While the dataset has declared
    // fields, only they are offered; without any, opening creates one plain field per
    // column, kept until the SQL text changes or the columns differ.
    Field* AddField(std::unique_ptr<Field> field);
    template <typename F> F* CreateField(const QString& fieldName, FieldKind kind = FieldKind::Data)
    {
        auto f = std::make_unique<F>();
        f->setFieldName(fieldName);
        f->setFieldKind(kind);
        return static_cast<F*>(AddField(std::move(f)));
    }
    void RemoveField(Field* field);
    int FieldCount() const { return int(m_fields.size()); }
    Field* Fields(int index) const { return m_fields[static_cast<size_t>(index)].get(); }
    QList<Field*> FieldList() const;
    Field* FindField(const QString& name) const;   // ignoring case; null when none
    Field* FieldByName(const QString& name) const; // throws Error when none

    // --- State -----------------------------------------------------------------
    bool Active() const { return m_state != DatasetState::Inactive; }
    void setActive(bool value);
    void Open() { setActive(true); }
    void Close() { setActive(false); }
    DatasetState State() const { return m_state; }
    bool IsEditing() const
    {
        return m_state == DatasetState::Edit || m_state == DatasetState::Insert;
    }
    bool Modified() const { return m_modified; }
    // Live, reading one table with its key, on a connected writable database.
    bool CanModify() const;
    // The table changes are written to; empty for a read-only query.
    QString UpdateTableName() const { return m_updateTable; }
    bool IsEmpty() const;
    // After First (or a move that hit the first row) / Last (or a move past the end).
    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    // Whether the current row is the first / the last one of the whole result.
    bool AtFirstRow() const;
    bool AtLastRow();

    // --- Navigation ------------------------------------------------------------
    void First();
    void Last(); // reads every row
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    int MoveBy(int distance);
    // Makes a loaded row (0-based) current.
    void MoveTo(int row);
    int CurrentRow() const { return m_current; }
    // Finds the first row whose fields (names separated by ";") equal the values,
    // reading further rows as needed; string fields match by prefix with
    // loPartialKey and ignore case with loCaseInsensitive. Values are compared in
    // memory, never put into SQL. The cursor stays put when nothing matches.
    virtual bool Locate(const QString& keyFields, const QVariantList& keyValues,
                        LocateOptions options = {});
    // The result fields of the first row whose key fields equal the values, without
    // moving the cursor: one value, or a list for several result fields.
    QVariant Lookup(const QString& keyFields, const QVariantList& keyValues,
                    const QString& resultFields);

    // --- Editing -------------------------------------------------------------------
    void Edit();
    void Insert(); // a new record before the current one
    void Append(); // a new record after the last one (reads every row)
    virtual void Post();
    virtual void Cancel();
    void Delete();
    void Refresh();
    // Reads the current record again as the database holds it, dropping an edit in
    // progress (after another workstation's change refused this one's).
    void RefreshRecord();
    // Posts a modified record, cancels an unmodified one; details first.
    void CheckBrowseMode();
    // Asks the editors to write their pending text; throws SilentAbort when one of them
    // could not (its field refused the value and the user was told), so that a save or
    // a move never goes on with the old value.
    void UpdateRecord();
    // Called by an editor, during UpdateRecord, whose value its field refused.
    void RefuseUpdate() { m_updateRefused = true; }

    // --- Controls ------------------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // --- Lazy reading (item models) ------------------------------------------------
    int RecordCount() const { return m_rows.count(); }
    bool CanFetchMore() const { return Active() && !m_exhausted; }
    // Reads up to `rows` more rows; the number read.
    int FetchMore(int rows);
    void FetchAll();
    bool IsFullyLoaded() const { return !CanFetchMore(); }
    // A field's value on a loaded row (the edit buffer on the record being edited).
    QVariant ValueAt(int row, const Field* field) const;
    // Bytes the loaded rows take.
    qint64 MemoryUsed() const { return m_rows.memoryUsed(); }

    // Rows read by opening and by each step past the loaded rows.
    static constexpr int kFetchBatch = 50;

    // --- Events --------------------------------------------------------------------
    DatasetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    DatasetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    DatasetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    DatasetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    DatasetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord;

    // The datasets attached to a database, in order of attachment.
    static QList<QueryDataset*> DataSetsOf(const Database* database);

signals:
    // Datasource notifications (held back while controls are disabled).
    void dataEvent(tenrod::DataEvent event, tenrod::Field* field);
    // Item-model notifications, always sent.
    void datasetAboutToReset();
    void datasetReset();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsChanged(int first, int last);
    void currentRowChanged(int row);
    void stateChanged(tenrod::DatasetState state);
    void fetchProgress(int rowsLoaded);

protected:
    // The notifications the application's rules extend; each base version raises the
    // matching event.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();
    virtual void DoOnNewRecord();
    // Re-reads the rows for Refresh; the base keeps the row number.
    virtual void InternalRefresh();
    // Reactions to an engine failure while writing; the error goes on to the caller
    // when they return (the base does nothing).
    virtual void PostError(const EngineError& error);
    virtual void DeleteError(const EngineError& error);
    // The key column changes are written back by.
    virtual QString KeyFieldName() const;
    // The statement an opening reads (the base prepares SQL()); SQL() stays the key
    // that decides when it is prepared again.
    virtual EngineStatement PrepareStatement(EngineDatabase* database);
    // False for datasets that never write, whatever RequestLive says.
    virtual bool AllowsUpdates() const { return true; }
    // What a data field reads on a row (the edit buffer on the record being edited) from
    // the value stored there; the base reads it as stored. Writes only ever take what
    // was stored or assigned, never this.
    virtual QVariant shownValue(const Field* field, int row, const QVariant& stored) const
    {
        Q_UNUSED(field);
        Q_UNUSED(row);
        return stored;
    }

    // Posts without the detail handling a derived Post adds.
    void PostRecord();
    void CancelRecord();
    // True while this dataset runs its own post (its master then leaves it alone).
    bool IsPosting() const { return m_posting; }
    // Assigns a field as the dataset's own rules do, through a read-only flag.
    void AssignInternal(Field* field, const QVariant& value);
    // The engine's default expression of a field's column, empty when none.
    QString ColumnDefault(const Field* field) const;
    // Whether a parameter takes its value from the master's current record.
    bool IsMasterParam(const Param& param) const;

private:
    friend class Field;

    struct Column
    {
        QString name;
        QString table;
        QString origin;
        ColumnType type = ColumnType::Text;
        bool autoIncrement = false;
        bool required = false;
        int size = 0;
    };

    void checkActive() const;
    void checkEditing() const;
    void notify(DataEvent event, Field* field = nullptr);
    void setState(DatasetState state);

    // Cursor.
    void openCursor();
    void closeCursor();
    void execute();
    void readColumns();
    void bindFields();
    void createDefaultFields();
    void removeDefaultFields();
    void findUpdateTable();
    int fetch(int rows);
    bool ensureRow(int row);
    qint64 rowKey(int row) const;

    // Values.
    QVariant columnValue(int row, int column) const;
    QVariant cellToValue(const RowCell& cell, ColumnType type) const;
    QVariant fieldDataAt(const Field* field, int row) const;
    void setFieldData(Field* field, const QVariant& value);
    void loadBuffer(int row);
    void initNewBuffer();
    void encodeBuffer(RowEncoder& encoder) const;
    void readDefaults();

    // Writing.
    void writeInsert();
    void writeUpdate();
    void writeDelete();
    void readBack(qint64 key);
    // On a server: throws dao::errWriteConflict, saying what changed, when the row no
    // longer holds what this dataset read (another workstation changed or deleted it).
    // To be called inside the transaction that writes the row.
    void checkUnchanged(qint64 key, bool deleting);
    // Runs write in a transaction after checkUnchanged; a refusal is kept in the server's
    // audit trail.
    void writeChecked(qint64 key, bool deleting, const std::function<void()>& write);
    bool writesColumn(int column) const;
    // The columns the update table holds: their positions, and their names quoted.
    QList<int> writtenColumns(QStringList* names) const;
    QString quoteName(const QString& name) const;

    // Master link.
    void masterDataChanged(bool reset);
    QVariantList masterValues() const;
    void bindParams();

    // A field was added, removed or renamed: names found before may no longer hold.
    void fieldListChanged();
    void beginInsertAppend(bool append);
    void scrollTo(int row);
    void lookupSourceChanged();
    void lookupDataChanged();
    void invalidateLookupIndexes();

    QPointer<Database> m_database;
    QString m_databaseName = QStringLiteral("Database");
    QString m_sql;
    bool m_readsSeveralTables = false; // a join, a list of tables, a union
    Params m_params;
    bool m_requestLive = false;
    QPointer<Datasource> m_masterSource;
    QVariantList m_masterValues;
    QList<QMetaObject::Connection> m_masterConnections;

    std::vector<std::unique_ptr<Field>> m_fields;
    quint64 m_fieldsVersion = 0; // unique among datasets, renewed at each change of m_fields
    QList<QMetaObject::Connection> m_lookupConnections; // to the datasets lookups read

    DatasetState m_state = DatasetState::Inactive;
    std::optional<EngineStatement> m_statement;
    QString m_preparedSql;
    bool m_exhausted = true;
    QList<Column> m_columns;
    quint64 m_columnsVersion = 0;      // counts the readings of m_columns
    quint64 m_boundColumnsVersion = 0; // the reading the fields were last bound to
    QStringList m_columnDefaults;      // the engine's default expression of each column
    bool m_defaultsRead = false;
    bool m_resetting = false; // rows read now are announced by a reset
    QString m_updateTable;
    int m_keyColumn = -1;
    RowStore m_rows;
    // Keys of rows written while the statement was still being read; the statement
    // may return them again (or return a deleted one) and they are then skipped.
    QSet<qint64> m_touchedKeys;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;

    QList<QVariant> m_buffer;
    QList<bool> m_changed;
    bool m_modified = false;
    int m_previousRow = -1; // current row before an insert

    int m_disableCount = 0;
    bool m_eventPending = false;
    bool m_posting = false;
    bool m_updateRefused = false;
    bool m_lookupEcho = false;

    struct LookupIndex
    {
        QHash<QString, int> rows; // key text → first row
        int indexedRows = 0;
    };
    mutable QHash<QString, LookupIndex> m_lookupIndexes;
};

} // namespace tenrod
