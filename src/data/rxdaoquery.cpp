// The rules every clinical dataset shares: permissions, confirmations, stamps, master
// link, code-list rows, required fields, engine refusals, texts and search parameters.
#include "data/rxdaoquery.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datamessages.h"
#include "data/rxfieldfamily.h"
#include "database/rxdaodatabase.h"

#include <QStringList>

namespace {

// One clock shared by every TRxDAOQuery, held in a function-local static. It stays empty until
// setClock, so Now reads the system time by default.
std::function<QDateTime()>& stampClock()
{
    static std::function<QDateTime()> c;
    return c;
}

// Pending means the dataset is open and editing; Post and Cancel use this to choose which details
// to handle.
bool pending(const TRxCustomQuery* q)
{
    return q->Active() && q->IsEditing();
}

// Restores a detail's options after it was posted without its confirmations.
class OptionsGuard
{
public:
    // Clears the given option bits for the guard's scope. The destructor restores the saved
    // options, also when the detail's Post throws.
    OptionsGuard(TRxDAOQuery* q, TRxDAODatasetOptions without) : m_q(q), m_saved(q->Options())
    {
        q->setOptions(m_saved & ~without);
    }
    ~OptionsGuard() { m_q->setOptions(m_saved); }
    OptionsGuard(const OptionsGuard&) = delete;
    OptionsGuard& operator=(const OptionsGuard&) = delete;

private:
    TRxDAOQuery* m_q;
    TRxDAODatasetOptions m_saved;
};

// What the engine says about a failure: its most specific description (for a broken
// validation rule, the column's validation text).
QString engineText(const tenrod::EngineError& error)
{
    // The error's own message wins. Otherwise every non-empty item description is joined with
    // newlines, which gives an empty text when there is none.
    if (!error.message().isEmpty())
        return error.message();
    QStringList lines;
    for (const tenrod::EngineErrorItem& item : error.errors())
        if (!item.description.isEmpty())
            lines.append(item.description);
    return lines.join(u'\n');
}

} // namespace

TRxDAOQuery::TRxDAOQuery(QObject* owner) : TRxCustomQuery(owner) {}

TRxDAOQuery::~TRxDAOQuery() = default;

QDateTime TRxDAOQuery::Now()
{
    if (stampClock())
        return stampClock()();
    const QDateTime now = QDateTime::currentDateTime();
    // Milliseconds are dropped: a time of 10:15:42.731 gives 10:15:42.
    return QDateTime(now.date(),
                     QTime(now.time().hour(), now.time().minute(), now.time().second()));
}

void TRxDAOQuery::setClock(std::function<QDateTime()> c)
{
    stampClock() = std::move(c);
}

void TRxDAOQuery::setDAODomains(TRxDAODomains* value)
{
    m_domains = value;
}

void TRxDAOQuery::setDAORelations(TRxDAORelations* value)
{
    m_relations = value;
}

void TRxDAOQuery::setDAOTableDefs(TRxDAOTableDefs* value)
{
    m_tableDefs = value;
}

// --- Texts -------------------------------------------------------------------

void TRxDAOQuery::setAlias(const QString& value)
{
    // Every text setter rebuilds the automatic labels. With qoAutoLabel set, a label passed to one
    // of the label setters is overwritten at once by the generated text.
    m_alias = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setAliasDBase(const QString& value)
{
    m_aliasDBase = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setDescription(const QString& value)
{
    m_description = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setDescriptionShort(const QString& value)
{
    m_descriptionShort = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setHint(const QString& value)
{
    m_hint = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setHintShort(const QString& value)
{
    m_hintShort = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setLabelEditBtn(const QString& value)
{
    m_labelEditBtn = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setLabelEditPageForm(const QString& value)
{
    m_labelEditPageForm = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setLabelEditPageList(const QString& value)
{
    m_labelEditPageList = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setLabelInsertBtn(const QString& value)
{
    m_labelInsertBtn = value;
    MakeAutoLabels();
}

void TRxDAOQuery::setLabelInsertPageForm(const QString& value)
{
    m_labelInsertPageForm = value;
    MakeAutoLabels();
}

void TRxDAOQuery::MakeAutoLabels()
{
    // Example: alias "patient" gives "Modify patient...", "New patient" and "Display or modify the
    // list of the patients".
    if (!m_options.testFlag(qoAutoLabel))
        return;
    m_labelEditBtn = QStringLiteral("Modify ") + m_alias + QStringLiteral("...");
    m_labelEditPageForm = QStringLiteral("Display or modify an existing ") + m_alias;
    m_labelEditPageList =
        QStringLiteral("Display or modify the list of the ") + m_alias + QStringLiteral("s");
    m_labelInsertBtn = QStringLiteral("New ") + m_alias + QStringLiteral("...");
    m_labelInsertPageForm = QStringLiteral("New ") + m_alias;
}

QString TRxDAOQuery::ParamText() const
{
    // The parameter names in m_paramTemplate are replaced by Params().ReplaceNames.
    return Params().ReplaceNames(m_paramTemplate);
}

QString TRxDAOQuery::ProperCase(const QString& text)
{
    // Texts of zero or one character come back unchanged, not even upper-cased. Example: "HEART
    // RATE-LOW" becomes "Heart Rate-Low", because the space and the hyphen start new words.
    if (text.size() <= 1)
        return text;
    static const QString separators = QStringLiteral("\r !,-.;?");
    QString out = text;
    for (int i = 0; i < out.size(); ++i) {
        const bool capital = i == 0 || separators.contains(out[i - 1]);
        out[i] = capital ? out[i].toUpper() : out[i].toLower();
    }
    return out;
}

// --- Roles and details ---------------------------------------------------------

TField* TRxDAOQuery::RoleField(const QString& columnName) const
{
    // An empty role name means the role is unused and gives null. A named column that is not found
    // also gives null.
    return columnName.isEmpty() ? nullptr : FindField(columnName);
}

TField* TRxDAOQuery::MasterKeyField() const
{
    TRxCustomQuery* master = MasterDataSet();
    if (!master || m_fieldMaster.isEmpty())
        return nullptr;
    return master->FindField(m_fieldMaster);
}

QList<TRxDAOQuery*> TRxDAOQuery::details() const
{
    QList<TRxDAOQuery*> out;
    for (TRxCustomQuery* d : DetailDataSets())
        if (auto* q = qobject_cast<TRxDAOQuery*>(d))
            out.append(q);
    return out;
}

QString TRxDAOQuery::KeyFieldName() const
{
    // A configured RecordReference column takes the place of the base key field.
    return m_autoField.RecordReference.isEmpty() ? TRxCustomQuery::KeyFieldName()
                                                 : m_autoField.RecordReference;
}

// --- Predicates ----------------------------------------------------------------

bool TRxDAOQuery::CanCancel()
{
    // Cancelling is offered whenever there is something to post, here or in any detail.
    return CanPost();
}

bool TRxDAOQuery::CanDelete()
{
    // Unlike edit and insert, delete looks only at this dataset, never at its details. A
    // RecordIsDeletable column can forbid it row by row.
    if (!Active() || !CanModify() || IsEmpty() || !m_options.testFlag(qoAllowDelete))
        return false;
    if (TField* deletable = RoleField(m_autoField.RecordIsDeletable))
        return deletable->AsBoolean();
    return true;
}

bool TRxDAOQuery::CanEdit()
{
    // True when this record may be edited, or when any detail, checked recursively, may be edited.
    if (Active() && CanModify() && m_options.testFlag(qoAllowEdit) && !IsEmpty()) {
        TField* editable = RoleField(m_autoField.RecordIsEditable);
        if (!editable || editable->AsBoolean())
            return true;
    }
    for (TRxDAOQuery* d : details())
        if (d->CanEdit())
            return true;
    return false;
}

bool TRxDAOQuery::CanInsert()
{
    if (Active() && CanModify() && m_options.testFlag(qoAllowInsert))
        return true;
    for (TRxDAOQuery* d : details())
        if (d->CanInsert())
            return true;
    return false;
}

bool TRxDAOQuery::CanAddDetail()
{
    // A dataset without a master link may always add. A linked one needs a saved current master
    // record: not being inserted and not empty.
    TField* key = MasterKeyField();
    if (!key)
        return true;
    TRxCustomQuery* master = key->DataSet();
    return !(master->State() == dsInsert || master->IsEmpty());
}

bool TRxDAOQuery::CanFirst()
{
    return Active() && CurrentRow() > 0;
}

bool TRxDAOQuery::CanPrior()
{
    return Active() && CurrentRow() > 0;
}

bool TRxDAOQuery::CanLast()
{
    // CanLast and CanNext share one test, as CanFirst and CanPrior do.
    return Active() && !Eof() && !AtLastRow();
}

bool TRxDAOQuery::CanNext()
{
    return Active() && !Eof() && !AtLastRow();
}

bool TRxDAOQuery::CanPost()
{
    // dsSetKey counts as pending, like edit and insert.
    if (Active() && CanModify() &&
        (State() == dsEdit || State() == dsInsert || State() == dsSetKey))
        return true;
    for (TRxDAOQuery* d : details())
        if (d->CanPost())
            return true;
    return false;
}

// --- Operations --------------------------------------------------------------

void TRxDAOQuery::Post()
{
    // Pending details are posted first, each without its own confirmation. A detail already in its
    // own Post is skipped so it is not entered twice. The master posts its record only if it still
    // has changes.
    for (TRxDAOQuery* d : details())
        if (pending(d) && !d->IsPosting()) {
            // The user is asked once, for the master.
            OptionsGuard quiet(d, qoConfirmEdit | qoConfirmInsert);
            d->Post();
        }
    if (hasPendingChanges())
        PostRecord();
}

void TRxDAOQuery::Cancel()
{
    // Details are cancelled first. If the master has no changes of its own, Abort then stops
    // before CancelRecord.
    for (TRxDAOQuery* d : details())
        if (pending(d))
            d->Cancel();
    if (!hasPendingChanges())
        tenrod::Abort();
    CancelRecord();
}

bool TRxDAOQuery::Locate(const QString& keyFields, const QVariantList& keyValues,
                         TLocateOptions options)
{
    const bool found = TRxCustomQuery::Locate(keyFields, keyValues, options);
    // The handler runs whether or not the row was found.
    if (AfterLocate)
        AfterLocate(this);
    return found;
}

void TRxDAOQuery::RefreshLookupLists()
{
    for (TField* f : FieldList())
        if (f->Lookup() && f->LookupCache())
            f->RefreshLookupList();
}

void TRxDAOQuery::CheckRequiredFields()
{
    for (TField* f : FieldList()) {
        // Read-only fields and fields of any kind other than fkData are skipped. An empty string
        // counts as missing, and the first missing field aborts the post.
        if (!f->Required() || f->ReadOnly() || f->FieldKind() != fkData)
            continue;
        if (f->IsNull() || f->AsString().isEmpty()) {
            tenrod::showMessage(tenrod::MsgKind::Warning,
                                tenrod::data::requiredFieldText(f->DisplayName()) +
                                    tenrod::data::cancelPostSuffix(),
                                tenrod::Cancel);
            tenrod::Abort();
        }
    }
}

void TRxDAOQuery::refuse(const QString& message)
{
    tenrod::showMessage(tenrod::MsgKind::Warning, message, tenrod::OkOnly);
    // The warning is followed by Abort, which stops the operation that asked.
    tenrod::Abort();
}

// --- Notifications -----------------------------------------------------------

void TRxDAOQuery::checkNullParams(const TParams& params)
{
    for (int i = 0; i < params.Count(); ++i) {
        const TParam& p = params.Items(i);
        // Parameters fed by the master are null while it has no record: no refusal.
        if (p.IsExplicitNull() && !IsMasterParam(p))
            refuse(SParamNull);
    }
}

void TRxDAOQuery::DoBeforeOpen()
{
    // Both parameter sets are checked before the base handler, so a refusal stops the open.
    checkNullParams(Params());
    checkNullParams(m_paramsUsers);
    TRxCustomQuery::DoBeforeOpen();
}

void TRxDAOQuery::DoAfterOpen()
{
    TRxCustomQuery::DoAfterOpen();
    // Every successful open sets qoAutoActive and moves to the first row.
    m_options |= qoAutoActive;
    First();
}

void TRxDAOQuery::DoBeforeEdit()
{
    // Pending changes here or in a detail are posted before the permission is checked.
    if (CanPost())
        Post();
    if (!CanEdit())
        refuse(SEditingThisRecordIsNotAllowed);
    TRxCustomQuery::DoBeforeEdit();
}

void TRxDAOQuery::DoBeforeInsert()
{
    if (!CanInsert())
        refuse(SInsertingThisRecordIsNotAllowed);
    TRxCustomQuery::DoBeforeInsert();
}

void TRxDAOQuery::DoBeforeDelete()
{
    if (!CanDelete())
        refuse(SDeletingThisRecordIsNotAllowed);
    // The confirmation is asked only after the permission passed; any answer but Yes aborts.
    if (m_options.testFlag(qoConfirmDelete) &&
        tenrod::showMessage(tenrod::MsgKind::Confirmation, SConfirmDelete, tenrod::YesNo) !=
            tenrod::Yes)
        tenrod::Abort();
    TRxCustomQuery::DoBeforeDelete();
}

void TRxDAOQuery::DoAfterDelete()
{
    TRxCustomQuery::DoAfterDelete();
    // Refresh reloads the dataset after each delete.
    Refresh();
}

void TRxDAOQuery::DoOnNewRecord()
{
    TRxCustomQuery::DoOnNewRecord();
    TField* created = RoleField(m_autoField.RecordDateCreated);
    TField* modified = RoleField(m_autoField.RecordDateModified);
    const QDateTime now = Now();
    // Only fkData fields with class code 6 are set here, and only when their default is "Now()",
    // trimmed and in any case (" now() " matches). The two date stamps are skipped because they
    // get the same time below.
    for (TField* f : FieldList())
        if (FieldClassCode(f) == 6 && f->FieldKind() == fkData && f != created && f != modified &&
            ColumnDefault(f).trimmed().compare(QLatin1String("Now()"), Qt::CaseInsensitive) == 0)
            AssignInternal(f, now);
    if (TField* group = RoleField(m_autoField.Categorie))
        AssignInternal(group, m_categorie);
    AssignInternal(created, now);
    AssignInternal(modified, now);
}

void TRxDAOQuery::DoBeforePost()
{
    // 1. Confirmation.
    if (State() == dsEdit && m_options.testFlag(qoConfirmEdit)) {
        if (tenrod::showMessage(tenrod::MsgKind::Confirmation,
                                tenrod::Format(SConfirmEdit, m_alias),
                                tenrod::Yes | tenrod::Cancel) != tenrod::Yes)
            tenrod::Abort();
    } else if (State() == dsInsert && m_options.testFlag(qoConfirmInsert)) {
        if (tenrod::showMessage(tenrod::MsgKind::Confirmation,
                                tenrod::Format(SConfirmInsert, m_alias),
                                tenrod::Yes | tenrod::Cancel) != tenrod::Yes)
            tenrod::Abort();
    }

    // 2. Master link: a new master is saved first, then its key is copied.
    if (TField* masterKey = MasterKeyField()) {
        TRxCustomQuery* master = masterKey->DataSet();
        // A master still being inserted is posted first so its key exists. The link then gets that
        // key as an integer, or null when the key is null.
        if (master->State() == dsInsert)
            master->Post();
        if (TField* link = FindField(m_fieldNameDetail)) {
            const QVariant key = masterKey->Value();
            AssignInternal(link, key.isValid() && !key.isNull() ? QVariant(masterKey->AsInteger())
                                                                : QVariant());
        }
    }

    // 3. Modification stamp.
    AssignInternal(RoleField(m_autoField.RecordDateModified), Now());

    // 4. Code-list rows: short label upper-cased and trimmed, long label from it.
    TField* shortLabel = RoleField(m_autoField.LookupShort);
    // Example: short label " hta " becomes "HTA". An empty long label then becomes
    // ProperCase("HTA") = "Hta", and it is trimmed.
    if (shortLabel && !shortLabel->IsNull())
        AssignInternal(shortLabel, shortLabel->AsString().toUpper().trimmed());
    if (TField* label = RoleField(m_autoField.Lookup)) {
        if ((label->IsNull() || label->AsString().isEmpty()) && shortLabel && !shortLabel->IsNull())
            AssignInternal(label, ProperCase(shortLabel->AsString()));
        if (!label->IsNull())
            AssignInternal(label, label->AsString().trimmed());
    }

    // 5. Required fields.
    CheckRequiredFields();

    // 6. The application's rules.
    TRxCustomQuery::DoBeforePost();
}

void TRxDAOQuery::DoAfterPost()
{
    // The flag is true only while the base handler runs. It is reset before an exception is
    // rethrown.
    m_afterPosting = true;
    try {
        TRxCustomQuery::DoAfterPost();
    } catch (...) {
        m_afterPosting = false;
        throw;
    }
    m_afterPosting = false;
}

void TRxDAOQuery::InternalRefresh()
{
    // Controls are disabled across the close and reopen, and enabled again on both the normal and
    // the failing path.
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

void TRxDAOQuery::DoAfterRefresh()
{
    TRxCustomQuery::DoAfterRefresh();
    RefreshLookupLists();
}

void TRxDAOQuery::PostError(const tenrod::EngineError& error)
{
    namespace dao = tenrod::dao;
    // The duplicate key gets its own text. Both missing-key codes show a foreign-key text with an
    // empty argument: one from the data texts, one from SPostErrorForeignKey. Every branch ends in
    // Abort.
    switch (error.code()) {
    case dao::errKeyViolation:
        ShowEngineRefusal(tenrod::data::duplicateText());
        break;
    case dao::errRequiredMissing:
        ShowEngineRefusal(tenrod::Format(tenrod::data::postErrorForeignKeyEnglish(), QString()));
        break;
    case dao::errMasterMissing:
        ShowEngineRefusal(tenrod::Format(SPostErrorForeignKey, QString()));
        break;
    default:
        // A broken validation rule shows the column's validation text; any other
        // failure (related records, a full disk) shows what the engine said.
        ShowEngineRefusal(engineText(error));
        break;
    }
    tenrod::Abort();
}

void TRxDAOQuery::DeleteError(const tenrod::EngineError& error)
{
    // Existing details get the integrity text; any other failure shows what the engine said.
    if (error.code() == tenrod::dao::errDetailsExist)
        ShowEngineRefusal(SDeleteErrorIntegrity);
    else
        ShowEngineRefusal(engineText(error));
    tenrod::Abort();
}
