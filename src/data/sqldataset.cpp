// The rules every clinical dataset shares: permissions, confirmations, stamps, master
// link, code-list rows, required fields, engine refusals, texts and search parameters.
#include "data/sqldataset.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datamessages.h"
#include "data/domainfields.h"
#include "database/database.h"
#include "language/languagemodule.h"

#include <QStringList>

namespace tenrod {

namespace {

// The replaceable clock lives in a function-local static, so it exists before its first use. While
// the function is empty, Now falls back to the system time.
std::function<QDateTime()>& stampClock()
{
    static std::function<QDateTime()> c;
    return c;
}

// A detail counts as having unsaved work only while it is open and in an editing state. Post and
// Cancel use this to decide which details they carry along.
bool pending(const QueryDataset* q)
{
    return q->Active() && q->IsEditing();
}

// Restores a detail's options after it was posted without its confirmations.
class OptionsGuard
{
public:
    // Clears the given flags for the guard's lifetime. The destructor puts the saved set back, so
    // the flags return even when the detail's Post throws its silent abort. Copying is deleted so
    // that the restore happens only once.
    OptionsGuard(SqlDataset* q, SqlDatasetOptions without) : m_q(q), m_saved(q->Options())
    {
        q->setOptions(m_saved & ~without);
    }
    ~OptionsGuard() { m_q->setOptions(m_saved); }
    OptionsGuard(const OptionsGuard&) = delete;
    OptionsGuard& operator=(const OptionsGuard&) = delete;

private:
    SqlDataset* m_q;
    SqlDatasetOptions m_saved;
};

// What the engine says about a failure: its most specific description (for a broken
// validation rule, the column's validation text).
QString engineText(const EngineError& error)
{
    // The top-level message wins. Otherwise each non-empty item description is joined, one per
    // line, so an error with no texts at all gives an empty string.
    if (!error.message().isEmpty())
        return error.message();
    QStringList lines;
    for (const EngineErrorItem& item : error.errors())
        if (!item.description.isEmpty())
            lines.append(item.description);
    return lines.join(u'\n');
}

} // namespace

SqlDataset::SqlDataset(QObject* owner) : QueryDataset(owner) {}

SqlDataset::~SqlDataset() = default;

QDateTime SqlDataset::Now()
{
    // A test clock's value is returned as it is. The system time is instead rebuilt from its date,
    // hour, minute and second, so 14:05:33.870 becomes 14:05:33.
    if (stampClock())
        return stampClock()();
    const QDateTime now = QDateTime::currentDateTime();
    return calendarDateTime(now.date(),
                            QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

void SqlDataset::setClock(std::function<QDateTime()> c)
{
    stampClock() = std::move(c);
}

void SqlDataset::setDAODomains(SchemaDomains* value)
{
    m_domains = value;
}

QVariant SqlDataset::shownValue(const Field* field, int row, const QVariant& stored) const
{
    // Only the Lookup role column is translated. Domains must be set and the stored value, group
    // and code value must all be non-null; any missing piece returns the stored value unchanged.
    if (!m_domains || m_autoField.Lookup.isEmpty() || stored.isNull() ||
        field->FieldName().compare(m_autoField.Lookup, Qt::CaseInsensitive) != 0)
        return stored;
    const Field* group = RoleField(m_autoField.Categorie);
    const Field* value = RoleField(m_autoField.Value);
    if (!group || !value)
        return stored;
    const QVariant g = group->ValueAt(row);
    const QVariant v = value->ValueAt(row);
    if (g.isNull() || v.isNull())
        return stored;
    // The group text, the code as a 64-bit integer and the stored text all go to CodeLabel, which
    // produces the shown value.
    return m_domains->CodeLabel(g.toString(), v.toLongLong(), stored.toString());
}

void SqlDataset::setDAORelations(SchemaRelations* value)
{
    m_relations = value;
}

void SqlDataset::setDAOTableDefs(SchemaTables* value)
{
    m_tableDefs = value;
}

// --- Texts -------------------------------------------------------------------

void SqlDataset::setAlias(const QString& value)
{
    // Every text setter ends in MakeAutoLabels. With AutoLabel set, the alias therefore rebuilds
    // the five labels whichever text was assigned.
    m_alias = value;
    MakeAutoLabels();
}

QString SqlDataset::RecordCaption() const
{
    // Named caption fields contribute their trimmed display text in order, and blank ones are
    // skipped. The Lookup role serves only when no caption field is named at all. For example,
    // alias "Visit" with texts "12" and "A" gives "Visit: 12, A", and without an alias just "12,
    // A".
    if (!Active() || IsEmpty())
        return {};
    QStringList parts;
    for (const QString& name : m_recordCaptionFields)
        if (Field* f = FindField(name); f && !f->DisplayText().trimmed().isEmpty())
            parts << f->DisplayText().trimmed();
    if (m_recordCaptionFields.isEmpty())
        if (Field* f = RoleField(m_autoField.Lookup); f && !f->DisplayText().trimmed().isEmpty())
            parts << f->DisplayText().trimmed();
    if (parts.isEmpty())
        return {};
    const QString joined = parts.join(QStringLiteral(", "));
    // French puts a no-break space before the colon.
    const QString colon = activeLanguage() == Language::French ? QStringLiteral("\u00a0: ")
                                                               : QStringLiteral(": ");
    return m_alias.isEmpty() ? joined : m_alias + colon + joined;
}

void SqlDataset::setAliasDBase(const QString& value)
{
    m_aliasDBase = value;
    MakeAutoLabels();
}

void SqlDataset::setDescription(const QString& value)
{
    m_description = value;
    MakeAutoLabels();
}

void SqlDataset::setDescriptionShort(const QString& value)
{
    m_descriptionShort = value;
    MakeAutoLabels();
}

void SqlDataset::setHint(const QString& value)
{
    m_hint = value;
    MakeAutoLabels();
}

void SqlDataset::setHintShort(const QString& value)
{
    m_hintShort = value;
    MakeAutoLabels();
}

void SqlDataset::setLabelEditBtn(const QString& value)
{
    // With AutoLabel set, the label just stored is replaced at once by the one built from the
    // alias.
    m_labelEditBtn = value;
    MakeAutoLabels();
}

void SqlDataset::setLabelEditPageForm(const QString& value)
{
    m_labelEditPageForm = value;
    MakeAutoLabels();
}

void SqlDataset::setLabelEditPageList(const QString& value)
{
    m_labelEditPageList = value;
    MakeAutoLabels();
}

void SqlDataset::setLabelInsertBtn(const QString& value)
{
    m_labelInsertBtn = value;
    MakeAutoLabels();
}

void SqlDataset::setLabelInsertPageForm(const QString& value)
{
    m_labelInsertPageForm = value;
    MakeAutoLabels();
}

void SqlDataset::MakeAutoLabels()
{
    // Without AutoLabel the labels stay as assigned. With it, all five come from the alias: alias
    // "drug" gives "Modify drug...", "New drug..." and "...the list of the drugs".
    if (!m_options.testFlag(SqlDatasetOption::AutoLabel))
        return;
    m_labelEditBtn = QStringLiteral("Modify ") + m_alias + QStringLiteral("...");
    m_labelEditPageForm = QStringLiteral("Display or modify an existing ") + m_alias;
    m_labelEditPageList =
        QStringLiteral("Display or modify the list of the ") + m_alias + QStringLiteral("s");
    m_labelInsertBtn = QStringLiteral("New ") + m_alias + QStringLiteral("...");
    m_labelInsertPageForm = QStringLiteral("New ") + m_alias;
}

QString SqlDataset::ParamText() const
{
    // Only the query's own parameters fill the template; ParamsUsers plays no part here.
    return params().ReplaceNames(m_paramTemplate);
}

QString SqlDataset::ProperCase(const QString& text)
{
    // Empty and one-character strings return unchanged.
    if (text.size() <= 1)
        return text;
    static const QString separators = QStringLiteral("\r !,-.;?");
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        // A character is capitalised when it comes first or follows a carriage return, blank, "!",
        // ",", "-", ".", ";" or "?". Everything else is lower-cased, so "ACUTE-PHASE drug" becomes
        // "Acute-Phase Drug" and "o'NEAL" becomes "O'neal".
        const bool capital = i == 0 || separators.contains(out[i - 1]);
        out[i] = capital ? out[i].toUpper() : out[i].toLower();
    }
    return out;
}

// --- Roles and details ---------------------------------------------------------

Field* SqlDataset::RoleField(const QString& columnName) const
{
    // An empty role name gives null without a field search, so each role check only has to test
    // the returned pointer.
    return columnName.isEmpty() ? nullptr : FindField(columnName);
}

Field* SqlDataset::MasterKeyField() const
{
    QueryDataset* master = MasterDataSet();
    // Null when there is no master dataset or no FieldMaster name; also null when the master has
    // no field of that name.
    if (!master || m_fieldMaster.isEmpty())
        return nullptr;
    return master->FindField(m_fieldMaster);
}

QList<SqlDataset*> SqlDataset::details() const
{
    QList<SqlDataset*> out;
    // Only details that are SqlDatasets take part in the cascading predicates and in Post and
    // Cancel; other detail datasets are skipped.
    for (QueryDataset* d : DetailDataSets())
        if (auto* q = qobject_cast<SqlDataset*>(d))
            out.append(q);
    return out;
}

QString SqlDataset::KeyFieldName() const
{
    // A named RecordReference role overrides the inherited key field name.
    return m_autoField.RecordReference.isEmpty() ? QueryDataset::KeyFieldName()
                                                 : m_autoField.RecordReference;
}

// --- Predicates ----------------------------------------------------------------

bool SqlDataset::CanCancel()
{
    // Cancelling is offered exactly when posting is, including when only a detail has pending
    // changes.
    return CanPost();
}

bool SqlDataset::CanDelete()
{
    // Deleting needs an open, modifiable, non-empty dataset with AllowDelete. A RecordIsDeletable
    // role column then decides row by row. Unlike edit and insert, no detail can make this true.
    if (!Active() || !CanModify() || IsEmpty() ||
        !m_options.testFlag(SqlDatasetOption::AllowDelete))
        return false;
    if (Field* deletable = RoleField(m_autoField.RecordIsDeletable))
        return deletable->AsBoolean();
    return true;
}

bool SqlDataset::CanEdit()
{
    // This record is editable with AllowEdit when the RecordIsEditable flag, if that role exists,
    // is true. Failing that, any detail that can edit makes this true, so DoBeforeEdit does not
    // refuse a master whose details can still be edited.
    if (Active() && CanModify() && m_options.testFlag(SqlDatasetOption::AllowEdit) && !IsEmpty()) {
        Field* editable = RoleField(m_autoField.RecordIsEditable);
        if (!editable || editable->AsBoolean())
            return true;
    }
    for (SqlDataset* d : details())
        if (d->CanEdit())
            return true;
    return false;
}

bool SqlDataset::CanInsert()
{
    // Same cascade as editing: AllowInsert here, or any detail that may insert.
    if (Active() && CanModify() && m_options.testFlag(SqlDatasetOption::AllowInsert))
        return true;
    for (SqlDataset* d : details())
        if (d->CanInsert())
            return true;
    return false;
}

bool SqlDataset::CanAddDetail()
{
    // Without a resolving master link a detail may always be added. Otherwise the master must hold
    // a record that is neither empty nor still being inserted.
    Field* key = MasterKeyField();
    if (!key)
        return true;
    QueryDataset* master = key->DataSet();
    return !(master->State() == DatasetState::Insert || master->IsEmpty());
}

bool SqlDataset::CanFirst()
{
    // Both first and prior only require not being on row zero; last and next only require not
    // being at the end.
    return Active() && CurrentRow() > 0;
}

bool SqlDataset::CanPrior()
{
    return Active() && CurrentRow() > 0;
}

bool SqlDataset::CanLast()
{
    return Active() && !Eof() && !AtLastRow();
}

bool SqlDataset::CanNext()
{
    return Active() && !Eof() && !AtLastRow();
}

bool SqlDataset::CanPost()
{
    // SetKey counts as postable alongside Edit and Insert. A detail that can post also makes its
    // master postable, which is how Post and CanCancel reach the details.
    if (Active() && CanModify() &&
        (State() == DatasetState::Edit || State() == DatasetState::Insert ||
         State() == DatasetState::SetKey))
        return true;
    for (SqlDataset* d : details())
        if (d->CanPost())
            return true;
    return false;
}

// --- Operations --------------------------------------------------------------

void SqlDataset::Post()
{
    // Details are posted before the master. A detail already in the middle of posting is skipped,
    // so its post is not re-entered.
    for (SqlDataset* d : details())
        if (pending(d) && !d->IsPosting()) {
            // The user is asked once, for the master.
            OptionsGuard quiet(d, SqlDatasetOption::ConfirmEdit | SqlDatasetOption::ConfirmInsert);
            d->Post();
        }
    // Pending changes mean IsEditing, so a master with nothing of its own to save only posts its
    // details.
    if (hasPendingChanges())
        PostRecord();
}

void SqlDataset::Cancel()
{
    // The details are cancelled first. Without pending changes of its own, the silent abort then
    // ends the call before CancelRecord.
    for (SqlDataset* d : details())
        if (pending(d))
            d->Cancel();
    if (!hasPendingChanges())
        Abort();
    CancelRecord();
}

bool SqlDataset::Locate(const QString& keyFields, const QVariantList& keyValues,
                        LocateOptions options)
{
    // AfterLocate fires whether or not a row was found; the search result is returned after the
    // handler has run.
    const bool found = QueryDataset::Locate(keyFields, keyValues, options);
    if (AfterLocate)
        AfterLocate(this);
    return found;
}

void SqlDataset::RefreshLookupLists()
{
    for (Field* f : FieldList())
        if (f->Lookup() && f->LookupCache())
            f->RefreshLookupList();
}

void SqlDataset::CheckRequiredFields()
{
    for (Field* f : FieldList()) {
        // Required fields that are read-only, or of any kind other than data, are skipped. A value
        // that is null or converts to an empty string fails the check.
        if (!f->Required() || f->ReadOnly() || f->fieldKind() != FieldKind::Data)
            continue;
        if (f->IsNull() || f->AsString().isEmpty()) {
            showMessage(MsgKind::Warning,
                        data::requiredFieldText(f->DisplayName()) + data::cancelPostSuffix(),
                        MsgButton::Cancel);
            // The abort ends the loop at the first failing field, so only that field is reported.
            Abort();
        }
    }
}

void SqlDataset::refuse(const QString& message)
{
    // Every refusal shows an OK-only warning and then aborts silently, so the caller never
    // continues past it.
    showMessage(MsgKind::Warning, message, OkOnly);
    Abort();
}

// --- Notifications -----------------------------------------------------------

void SqlDataset::checkNullParams(const Params& params)
{
    for (int i = 0; i < params.Count(); ++i) {
        const Param& p = params.Items(i);
        // Parameters fed by the master are null while it has no record: no refusal.
        if (p.IsExplicitNull() && !IsMasterParam(p))
            refuse(SParamNull);
    }
}

void SqlDataset::DoBeforeOpen()
{
    // Both the query's parameters and the user parameters are checked before the inherited handler
    // runs.
    checkNullParams(params());
    checkNullParams(m_paramsUsers);
    QueryDataset::DoBeforeOpen();
}

void SqlDataset::DoAfterOpen()
{
    QueryDataset::DoAfterOpen();
    // Each open marks the dataset AutoActive and moves to the first row.
    m_options |= SqlDatasetOption::AutoActive;
    First();
}

void SqlDataset::DoBeforeEdit()
{
    // Pending changes, here or in a detail, are saved before editing starts. The permission check
    // comes only after that save.
    if (CanPost())
        Post();
    if (!CanEdit())
        refuse(SEditingThisRecordIsNotAllowed);
    QueryDataset::DoBeforeEdit();
}

void SqlDataset::DoBeforeInsert()
{
    if (!CanInsert())
        refuse(SInsertingThisRecordIsNotAllowed);
    QueryDataset::DoBeforeInsert();
}

void SqlDataset::DoBeforeDelete()
{
    if (!CanDelete())
        refuse(SDeletingThisRecordIsNotAllowed);
    // The record caption is appended to the question after a blank line when there is one. Any
    // answer but Yes aborts the delete.
    if (m_options.testFlag(SqlDatasetOption::ConfirmDelete)) {
        const QString caption = RecordCaption();
        const QString question =
            caption.isEmpty() ? SConfirmDelete : SConfirmDelete + QStringLiteral("\n\n") + caption;
        if (showMessage(MsgKind::Confirmation, question, YesNo) != MsgButton::Yes)
            Abort();
    }
    QueryDataset::DoBeforeDelete();
}

void SqlDataset::DoAfterDelete()
{
    QueryDataset::DoAfterDelete();
    // After a delete the whole dataset is refreshed.
    Refresh();
}

void SqlDataset::DoOnNewRecord()
{
    // Inherited defaults run first. Every data field with class code 6 whose column default reads
    // "Now()" (blanks and case ignored) then takes the same instant as the two stamps, which are
    // excluded here and set last. The Categorie role column takes the dataset's Categorie value.
    QueryDataset::DoOnNewRecord();
    Field* created = RoleField(m_autoField.RecordDateCreated);
    Field* modified = RoleField(m_autoField.RecordDateModified);
    const QDateTime now = Now();
    for (Field* f : FieldList())
        if (FieldClassCode(f) == 6 && f->fieldKind() == FieldKind::Data && f != created &&
            f != modified &&
            ColumnDefault(f).trimmed().compare(QLatin1String("Now()"), Qt::CaseInsensitive) == 0)
            AssignInternal(f, now);
    if (Field* group = RoleField(m_autoField.Categorie))
        AssignInternal(group, m_categorie);
    AssignInternal(created, now);
    AssignInternal(modified, now);
}

void SqlDataset::DoBeforePost()
{
    // 1. Confirmation.
    if (State() == DatasetState::Edit && m_options.testFlag(SqlDatasetOption::ConfirmEdit)) {
        // The alias names the record in the question. Anything but Yes aborts before the master
        // post and the stamps.
        if (showMessage(MsgKind::Confirmation, Format(SConfirmEdit, m_alias),
                        MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
            Abort();
    } else if (State() == DatasetState::Insert &&
               m_options.testFlag(SqlDatasetOption::ConfirmInsert)) {
        if (showMessage(MsgKind::Confirmation, Format(SConfirmInsert, m_alias),
                        MsgButton::Yes | MsgButton::Cancel) != MsgButton::Yes)
            Abort();
    }

    // 2. Master link: a new master is saved first, then its key is copied.
    if (Field* masterKey = MasterKeyField()) {
        QueryDataset* master = masterKey->DataSet();
        if (master->State() == DatasetState::Insert)
            master->Post();
        if (Field* link = FindField(m_fieldNameDetail)) {
            const QVariant key = masterKey->Value();
            // The link column always receives the master key as an integer, or null when the
            // master key is null or invalid.
            AssignInternal(link, key.isValid() && !key.isNull() ? QVariant(masterKey->AsInteger())
                                                                : QVariant());
        }
    }

    // 3. Modification stamp.
    AssignInternal(RoleField(m_autoField.RecordDateModified), Now());

    // 4. Code-list rows: short label upper-cased and trimmed, long label from it.
    Field* shortLabel = RoleField(m_autoField.LookupShort);
    // A short label " chronic pain " is stored as "CHRONIC PAIN".
    if (shortLabel && !shortLabel->IsNull())
        AssignInternal(shortLabel, shortLabel->AsString().toUpper().trimmed());
    if (Field* label = RoleField(m_autoField.Lookup)) {
        // An empty long label is built from the short one, for example "Chronic Pain".
        if ((label->IsNull() || label->AsString().isEmpty()) && shortLabel && !shortLabel->IsNull())
            AssignInternal(label, ProperCase(shortLabel->AsString()));
        // Only a real change is written: an untouched built-in label keeps its stored
        // form rather than taking the interface language's.
        if (const QString text = label->AsString(); !label->IsNull() && text.trimmed() != text)
            AssignInternal(label, text.trimmed());
    }

    // 5. Required fields.
    CheckRequiredFields();

    // 6. The application's rules.
    QueryDataset::DoBeforePost();
}

void SqlDataset::DoAfterPost()
{
    // AfterPosting reports true only during the inherited after-post. The flag is reset on both
    // the normal and the exceptional exit.
    m_afterPosting = true;
    try {
        QueryDataset::DoAfterPost();
    } catch (...) {
        m_afterPosting = false;
        throw;
    }
    m_afterPosting = false;
}

void SqlDataset::InternalRefresh()
{
    // A refresh is a full close and reopen, with controls disabled meanwhile. They are re-enabled
    // on both the normal and the exceptional path.
    DisableControls();
    try {
        Close();
        Open();
    } catch (...) {
        EnableControls();
        throw;
    }
    EnableControls();
}

void SqlDataset::DoAfterRefresh()
{
    QueryDataset::DoAfterRefresh();
    // Cached lookup lists are reloaded after every refresh, so they follow the reloaded rows.
    RefreshLookupLists();
}

void SqlDataset::PostError(const EngineError& error)
{
    // A write conflict offers a reload. A key violation shows the duplicate text. A missing
    // required value and a missing master record share the foreign-key text, formatted with an
    // empty argument. Any other code shows the engine's own text.
    switch (error.code()) {
    case dao::errWriteConflict:
        offerReload(error);
        break;
    case dao::errKeyViolation:
        ShowEngineRefusal(data::duplicateText());
        break;
    case dao::errRequiredMissing:
    case dao::errMasterMissing:
        ShowEngineRefusal(Format(SPostErrorForeignKey, QString()));
        break;
    default:
        // A broken validation rule shows the column's validation text; any other
        // failure (related records, a full disk) shows what the engine said.
        ShowEngineRefusal(engineText(error));
        break;
    }
    // Every case, including an accepted reload, ends in the silent abort.
    Abort();
}

void SqlDataset::DeleteError(const EngineError& error)
{
    // Existing detail records give the integrity message; other failures follow the same pattern
    // as PostError.
    if (error.code() == dao::errWriteConflict)
        offerReload(error);
    else if (error.code() == dao::errDetailsExist)
        ShowEngineRefusal(SDeleteErrorIntegrity);
    else
        ShowEngineRefusal(engineText(error));
    Abort();
}

void SqlDataset::offerReload(const EngineError& error)
{
    // Nothing is written over another user's change: the user sees it and may take it.
    if (showMessage(MsgKind::Warning,
                    engineText(error) + QStringLiteral("\n\n") +
                        Format(SReloadRecord, QStringList()),
                    YesNo) == MsgButton::Yes)
        RefreshRecord();
}

} // namespace tenrod
