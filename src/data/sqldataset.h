// SqlDataset: the live query dataset with the rules every clinical table shares.
// It decides whether the user may edit, insert or delete (options, per-row flags,
// detail datasets), asks for confirmation, fills the creation and modification stamps
// and the group and labels of code-list rows, links a detail to its master and saves
// the master first, refuses a post while a required field is empty, turns the engine's
// integrity errors into messages, and carries the texts and search parameters the
// pages show. Every refusal shows its message and ends in a silent abort
// (SilentAbort), leaving the record as it was.
//
//     SqlDataset qr;
//     qr.setDatabase(&db);
//     qr.setSQL("SELECT * FROM TbPatientDrug WHERE FdxReferencePatient = :FdxReference");
//     qr.setRequestLive(true);
//     qr.setDataSource(&dsPatient);
//     qr.setFieldMaster("FdxReference");
//     qr.setFieldNameDetail("FdxReferencePatient");
//     qr.setAlias("Background drug");
//     qr.setOptions(qoAllowEdit | qoAllowInsert | qoAllowDelete | qoConfirmDelete);
//     qr.autoField().RecordDateModified = "FddModified";
#pragma once

#include "data/querydataset.h"
#include "schema/schemadomains.h"
#include "schema/schemarelations.h"
#include "schema/schematables.h"

#include <QDateTime>
#include <QFlags>
#include <QPointer>

namespace tenrod {

class SqlDataset;

enum class SqlDatasetOption
{
    AllowEdit = 0x001,
    AllowInsert = 0x002,
    AllowDelete = 0x004,
    AutoActive = 0x008,
    AutoRefresh = 0x010,
    AutoLabel = 0x020,
    ConfirmEdit = 0x040,
    ConfirmDelete = 0x080,
    ConfirmInsert = 0x100,
};
Q_DECLARE_FLAGS(SqlDatasetOptions, SqlDatasetOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(SqlDatasetOptions)

// Which columns play a role in the rules; a name that is empty or names no field of
// the dataset leaves the role absent.
struct AutoField
{
    QString Categorie;          // code-list group ("FdsGroup")
    QString Lookup;             // long label of a code-list row ("FdsLookup")
    QString LookupShort;        // short label ("FdsLookupShort")
    QString RecordDateCreated;  // creation stamp ("FddCreated")
    QString RecordDateModified; // modification stamp ("FddModified")
    QString RecordIsDefault;    // default-code flag ("FdbDefault")
    QString RecordIsDeletable;  // per-row permission to delete ("FdbDeletable")
    QString RecordIsEditable;   // per-row permission to edit ("FdbEditable")
    QString RecordReference;    // primary key ("FdxReference")
    QString Value;              // code value ("FdnValue")
};

using SqlDatasetEvent = std::function<void(SqlDataset* dataSet)>;
// item: the parameter slot of the main window's parameter sentence.
using ParamListCreateEvent = std::function<void(SqlDataset* dataSet, QObject* item)>;

class SqlDataset : public QueryDataset
{
    Q_OBJECT
public:
    explicit SqlDataset(QObject* owner = nullptr);
    ~SqlDataset() override;

    // --- Published properties --------------------------------------------------
    SqlDatasetOptions Options() const { return m_options; }
    void setOptions(SqlDatasetOptions value) { m_options = value; }
    AutoField& autoField() { return m_autoField; }
    const AutoField& autoField() const { return m_autoField; }
    QString Categorie() const { return m_categorie; }
    void setCategorie(const QString& value) { m_categorie = value; }
    QString FieldMaster() const { return m_fieldMaster; }
    void setFieldMaster(const QString& value) { m_fieldMaster = value; }
    QString FieldNameDetail() const { return m_fieldNameDetail; }
    void setFieldNameDetail(const QString& value) { m_fieldNameDetail = value; }

    SchemaDomains* DAODomains() const { return m_domains.data(); }
    void setDAODomains(SchemaDomains* value);
    SchemaRelations* DAORelations() const { return m_relations.data(); }
    void setDAORelations(SchemaRelations* value);
    SchemaTables* DAOTableDefs() const { return m_tableDefs.data(); }
    void setDAOTableDefs(SchemaTables* value);

    // The fields that tell the user which record a question is about (a patient's
    // number and a visit date); without any, the code-list label when there is one.
    QStringList RecordCaptionFields() const { return m_recordCaptionFields; }
    void setRecordCaptionFields(const QStringList& names) { m_recordCaptionFields = names; }
    // "Alias: text, text" of the current record, empty when nothing names it.
    QString RecordCaption() const;

    // Texts; assigning any of them runs MakeAutoLabels.
    QString Alias() const { return m_alias; }
    void setAlias(const QString& value);
    QString AliasDBase() const { return m_aliasDBase; }
    void setAliasDBase(const QString& value);
    QString Description() const { return m_description; }
    void setDescription(const QString& value);
    QString DescriptionShort() const { return m_descriptionShort; }
    void setDescriptionShort(const QString& value);
    QString Hint() const { return m_hint; }
    void setHint(const QString& value);
    QString HintShort() const { return m_hintShort; }
    void setHintShort(const QString& value);
    QString LabelEditBtn() const { return m_labelEditBtn; }
    void setLabelEditBtn(const QString& value);
    QString LabelEditPageForm() const { return m_labelEditPageForm; }
    void setLabelEditPageForm(const QString& value);
    QString LabelEditPageList() const { return m_labelEditPageList; }
    void setLabelEditPageList(const QString& value);
    QString LabelInsertBtn() const { return m_labelInsertBtn; }
    void setLabelInsertBtn(const QString& value);
    QString LabelInsertPageForm() const { return m_labelInsertPageForm; }
    void setLabelInsertPageForm(const QString& value);

    // Search parameters.
    ParamsType paramsType() const { return m_paramsType; }
    void setParamsType(ParamsType value) { m_paramsType = value; }
    Params& ParamsUsers() { return m_paramsUsers; }
    const Params& ParamsUsers() const { return m_paramsUsers; }
    void setParamsUsers(const Params& value) { m_paramsUsers.Assign(value); }
    QString ParamTemplate() const { return m_paramTemplate; }
    void setParamTemplate(const QString& value) { m_paramTemplate = value; }
    bool ParamDirty() const { return m_paramDirty; }
    void setParamDirty(bool value) { m_paramDirty = value; }
    // ParamTemplate with ":Name" of every parameter of Params replaced by its value.
    QString ParamText() const;

    // True while the application's AfterPost handler runs.
    bool AfterPosting() const { return m_afterPosting; }

    // --- Events ----------------------------------------------------------------
    SqlDatasetEvent AfterLocate;
    SqlDatasetEvent OnDeactivate;      // raised by the main window when a page is left
    SqlDatasetEvent OnParamListChange; // raised by the main window
    ParamListCreateEvent OnParamListCreate;
    // Declared for the declarations; nothing raises them.
    SqlDatasetEvent AfterCreateTable;
    SqlDatasetEvent OnActivate;
    SqlDatasetEvent OnNewParam;
    SqlDatasetEvent OnRecordExported;

    // --- Predicates --------------------------------------------------------------
    virtual bool CanCancel();
    virtual bool CanDelete();
    virtual bool CanEdit();
    virtual bool CanInsert();
    virtual bool CanAddDetail();
    virtual bool CanFirst();
    virtual bool CanLast();
    virtual bool CanNext();
    virtual bool CanPrior();
    virtual bool CanPost();

    // --- Operations ----------------------------------------------------------------
    // Posts the details with pending changes first (without their own confirmation),
    // then this dataset when it has pending changes.
    void Post() override;
    // Cancels the details with pending changes first; without pending changes of its
    // own the dataset aborts silently.
    void Cancel() override;
    bool Locate(const QString& keyFields, const QVariantList& keyValues,
                LocateOptions options = {}) override;
    void MakeAutoLabels();
    // Reloads the list of every lookup field that caches its list.
    void RefreshLookupLists();
    // The first required, writable data field that is null or empty gives the
    // required-field warning and a silent abort.
    void CheckRequiredFields();

    // The fields playing each role (null when the role is absent).
    Field* RoleField(const QString& columnName) const;
    // The master's key field (FieldMaster in the master dataset), null when the link
    // does not resolve.
    Field* MasterKeyField() const;

    // "Gérard dupont" -> "Gérard Dupont": a capital after a start, a line break, a
    // blank or one of ! , - . ; ? and lower case elsewhere.
    static QString ProperCase(const QString& text);

    // The clock of the stamps, whole seconds; tests may replace it (null restores).
    static QDateTime Now();
    static void setClock(std::function<QDateTime()> clock);

protected:
    void DoBeforeOpen() override;
    void DoAfterOpen() override;
    void DoBeforeEdit() override;
    void DoBeforeInsert() override;
    void DoBeforeDelete() override;
    void DoAfterDelete() override;
    void DoBeforePost() override;
    void DoAfterPost() override;
    void DoAfterRefresh() override;
    void DoOnNewRecord() override;
    void InternalRefresh() override;
    void PostError(const EngineError& error) override;
    void DeleteError(const EngineError& error) override;
    void offerReload(const EngineError& error);
    QString KeyFieldName() const override;
    // A code-list row's long label as SchemaDomains::CodeLabel shows it.
    QVariant shownValue(const Field* field, int row, const QVariant& stored) const override;

private:
    bool hasPendingChanges() const { return IsEditing(); }
    QList<SqlDataset*> details() const;
    [[noreturn]] void refuse(const QString& message);
    void checkNullParams(const Params& params);

    SqlDatasetOptions m_options;
    AutoField m_autoField;
    QString m_categorie;
    QString m_fieldMaster;
    QString m_fieldNameDetail;
    QPointer<SchemaDomains> m_domains;
    QPointer<SchemaRelations> m_relations;
    QPointer<SchemaTables> m_tableDefs;
    QString m_alias;
    QStringList m_recordCaptionFields;
    QString m_aliasDBase;
    QString m_description;
    QString m_descriptionShort;
    QString m_hint;
    QString m_hintShort;
    QString m_labelEditBtn;
    QString m_labelEditPageForm;
    QString m_labelEditPageList;
    QString m_labelInsertBtn;
    QString m_labelInsertPageForm;
    ParamsType m_paramsType = ParamsType::Standard;
    Params m_paramsUsers;
    QString m_paramTemplate;
    bool m_paramDirty = false;
    bool m_afterPosting = false;
};

} // namespace tenrod
