// Building the clinical datasets from their declarations, and the handlers that work
// across them (details opened after the main dataset, copying the last treatments).
#include "clinical/clinicaldatasets.h"

#include "app/errors.h"
#include "clinical/datasetdecl.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"

#include <QDateTime>
#include <QHash>

namespace tenrod {

namespace {

using namespace tenrod::clinical;

// Binds a dataset name from the declarations to a pointer-to-member of ClinicalDatasets. The same
// table can then store a newly built dataset into its member field and read it back by name.
struct DatasetMember
{
    const char* name;
    SqlDataset* ClinicalDatasets::*member;
};

struct DatasourceMember
{
    const char* name;
    Datasource* ClinicalDatasets::*member;
};

using C = ClinicalDatasets;

// The name-to-member table for datasets. BuildDatasets, Dataset, FieldComponent and Datasets all
// walk it in this order. A declared dataset missing here, or an entry here with no declaration,
// makes BuildDatasets throw.
constexpr DatasetMember kDatasetMembers[] = {
    {"QrPatient", &C::QrPatient},
    {"QrPatientDiagnosis", &C::QrPatientDiagnosis},
    {"QrPatientDrug", &C::QrPatientDrug},
    {"QrPatientFollowUp", &C::QrPatientFollowUp},
    {"QrPatientPregnancy", &C::QrPatientPregnancy},
    {"QrFollowUp", &C::QrFollowUp},
    {"QrFollowUpDiagnosis", &C::QrFollowUpDiagnosis},
    {"QrFollowUpDrug", &C::QrFollowUpDrug},
    {"QrFollowUpDrugs", &C::QrFollowUpDrugs},
    {"QrFollowUpTb", &C::QrFollowUpTb},
    {"QrPregnancy", &C::QrPregnancy},
    {"QrPregnancyBabies", &C::QrPregnancyBabies},
    {"QrProfession", &C::QrProfession},
    {"QrModeEntry", &C::QrModeEntry},
    {"QrOrigin", &C::QrOrigin},
    {"QrStatus", &C::QrStatus},
    {"QrDrug", &C::QrDrug},
    {"QrDiagnosis", &C::QrDiagnosis},
    {"QrLocation", &C::QrLocation},
    {"QrProgram", &C::QrProgram},
    {"QrReferred", &C::QrReferred},
    {"QrIntolerance", &C::QrIntolerance},
    {"QrRegime", &C::QrRegime},
};

// The name-to-member table for datasources, with the same two-way check in BuildDatasets as the
// dataset table.
constexpr DatasourceMember kDatasourceMembers[] = {
    {"DsPatient", &C::DsPatient},
    {"DsFollowUp", &C::DsFollowUp},
    {"DsFollowUpTb", &C::DsFollowUpTb},
    {"DsPregnancy", &C::DsPregnancy},
    {"DsProfession", &C::DsProfession},
    {"DsModeEntry", &C::DsModeEntry},
    {"DsOrigin", &C::DsOrigin},
    {"DsStatus", &C::DsStatus},
    {"DsDrug", &C::DsDrug},
    {"DsDiagnosis", &C::DsDiagnosis},
    {"DsLocation", &C::DsLocation},
    {"DsProgram", &C::DsProgram},
    {"DsReferred", &C::DsReferred},
    {"DsIntolerance", &C::DsIntolerance},
    {"DsRegime", &C::DsRegime},
};

::tenrod::Alignment alignment(clinical::Alignment a)
{
    // Right and Center map to their platform values. Left, and any value outside the listed cases,
    // ends at LeftJustify.
    switch (a) {
    case clinical::Alignment::Right:
        return ::tenrod::Alignment::RightJustify;
    case clinical::Alignment::Center:
        return ::tenrod::Alignment::Center;
    case clinical::Alignment::Left:
        break;
    }
    return ::tenrod::Alignment::LeftJustify;
}

// The properties every class of the family carries.
template <typename F> F* createField(SqlDataset& q, const DatasetFieldDecl& d, const C& owner)
{
    // The field is created with the Lookup kind when the declaration is a lookup and with the Data
    // kind otherwise. The same properties follow for every field class.
    F* f = q.template CreateField<F>(d.fieldName, d.isLookup() ? ::tenrod::FieldKind::Lookup
                                                               : ::tenrod::FieldKind::Data);
    f->setDisplayLabel(d.displayLabel);
    f->setNameDomain(d.nameDomain);
    f->setFieldNameDBase(d.fieldNameDBase);
    f->setHint(d.hint);
    f->setAlignment(alignment(d.alignment));
    f->setVisible(d.visible);
    f->setColumnVisible(d.columnVisible);
    f->setColumnWidth(d.columnWidth);
    f->setColumnCalc(d.columnCalc);
    f->setRequired(d.required);
    f->setReadOnly(d.readOnly);
    // The lookup dataset is resolved by name through owner.Dataset. This succeeds for a dataset
    // declared later because BuildDatasets fills every dataset member before any field is added.
    // An unknown name throws, for example "QrFollowUpDrug.FdsReferenceDrug: no lookup dataset
    // QrX".
    if (d.isLookup()) {
        SqlDataset* source = owner.Dataset(d.lookupDataset);
        if (!source)
            throw tenrod::Error(QStringLiteral("%1.%2: no lookup dataset %3")
                                    .arg(q.objectName(), d.fieldName, d.lookupDataset));
        f->setKeyFields(d.keyFields);
        f->setLookupDataset(source);
        f->setLookupKeyFields(d.lookupKeyFields);
        f->setLookupResultField(d.lookupResultField);
        f->setLookupResultFields(d.lookupResultFields);
        f->setLookupResultIndex(d.lookupResultIndex);
        f->setLookupCache(d.lookupCache);
        f->setLookupSorted(d.lookupSorted);
    }
    return f;
}

// Sets the range and display format shared by the smallint, integer and float classes. The float
// class then adds its precision.
template <typename F> void numeric(F* f, const DatasetFieldDecl& d)
{
    f->setMinValue(d.minValue);
    f->setMaxValue(d.maxValue);
    f->setDisplayFormat(d.displayFormat);
}

void addField(SqlDataset& q, const DatasetFieldDecl& d, const C& owner)
{
    // Each case creates the field through createField and then sets only the properties its own
    // class has. The boolean case sets the same three values as numeric, plus its display values.
    switch (d.fieldClass) {
    case FieldClass::DomainStringField:
        createField<DomainStringField>(q, d, owner)->setSize(d.size);
        break;
    case FieldClass::DomainMemoField:
        createField<DomainMemoField>(q, d, owner)->setSize(d.size);
        break;
    case FieldClass::DomainSmallintField:
        numeric(createField<DomainSmallintField>(q, d, owner), d);
        break;
    case FieldClass::DomainIntegerField:
        numeric(createField<DomainIntegerField>(q, d, owner), d);
        break;
    case FieldClass::DomainFloatField: {
        auto* f = createField<DomainFloatField>(q, d, owner);
        numeric(f, d);
        f->setPrecision(d.precision);
        break;
    }
    case FieldClass::DomainBooleanField: {
        auto* f = createField<DomainBooleanField>(q, d, owner);
        f->setDisplayValues(d.displayValues);
        f->setMinValue(d.minValue);
        f->setMaxValue(d.maxValue);
        f->setDisplayFormat(d.displayFormat);
        break;
    }
    case FieldClass::DomainDateTimeField: {
        auto* f = createField<DomainDateTimeField>(q, d, owner);
        f->setDisplayFormat(d.displayFormat);
        f->setSaveTime(d.saveTime);
        f->setDescription(d.description);
        f->setDescriptionShort(d.descriptionShort);
        break;
    }
    }
}

void configureDataset(SqlDataset& q, const DatasetDecl& d, const C& owner)
{
    q.setSQL(d.sql);
    // Each declared parameter is looked up by name in the dataset's parameters, after the SQL text
    // is set, and given its data type.
    for (const DatasetParamDecl& p : d.params)
        q.params().ParamByName(p.name).setDataType(p.dataType);
    q.setRequestLive(d.requestLive);
    // The declared options are converted to an int and then to the dataset's option set.
    q.setOptions(SqlDatasetOptions(static_cast<int>(d.options.toInt())));

    // The declaration's field roles are copied one by one into the dataset's autoField.
    AutoField& roles = q.autoField();
    roles.Categorie = d.autoField.categorie;
    roles.Lookup = d.autoField.lookup;
    roles.LookupShort = d.autoField.lookupShort;
    roles.RecordDateCreated = d.autoField.recordDateCreated;
    roles.RecordDateModified = d.autoField.recordDateModified;
    roles.RecordIsDefault = d.autoField.recordIsDefault;
    roles.RecordIsDeletable = d.autoField.recordIsDeletable;
    roles.RecordIsEditable = d.autoField.recordIsEditable;
    roles.RecordReference = d.autoField.recordReference;
    roles.Value = d.autoField.value;
    q.setCategorie(d.categorie);

    // A master link is made only when one is declared. The datasource must be one of the named
    // ones, and all of them exist before any dataset is configured. An unknown name throws
    // "<dataset>: no datasource <name>".
    if (!d.masterSource.isEmpty()) {
        Datasource* master = owner.datasource(d.masterSource);
        if (!master)
            throw tenrod::Error(QStringLiteral("%1: no datasource %2").arg(d.name, d.masterSource));
        q.setDataSource(master);
    }
    q.setFieldMaster(d.fieldMaster);
    q.setFieldNameDetail(d.fieldNameDetail);

    // The declared params type is converted through int. This relies on both enums having the same
    // numeric values.
    q.setParamsType(static_cast<::tenrod::ParamsType>(static_cast<int>(d.paramsType)));
    for (const DatasetParamDecl& p : d.paramsUsers)
        q.ParamsUsers().CreateParam(p.dataType, p.name);
    q.setParamTemplate(d.paramTemplate);

    q.setAlias(d.alias);
    q.setAliasDBase(d.aliasDBase);
    q.setDescription(d.description);
    q.setDescriptionShort(d.descriptionShort);
    q.setHint(d.hint);
    q.setHintShort(d.hintShort);
    q.setLabelEditBtn(d.labelEditBtn);
    q.setLabelEditPageForm(d.labelEditPageForm);
    q.setLabelEditPageList(d.labelEditPageList);
    q.setLabelInsertBtn(d.labelInsertBtn);
    q.setLabelInsertPageForm(d.labelInsertPageForm);

    // Fields are added last, after every dataset setting. Each lookup field resolves its dataset
    // at this point.
    for (const DatasetFieldDecl& f : d.fields)
        addField(q, f, owner);
}

// The fields that name a record in the questions about it (the delete question).
QStringList recordCaptionFields(const QString& dataset)
{
    // Built once, on the first call. The key is the dataset's object name.
    static const QHash<QString, QStringList> fields = {
        {QStringLiteral("QrPatient"), {QStringLiteral("FdsId")}},
        {QStringLiteral("QrFollowUp"),
         {QStringLiteral("FdsReferencePatient"), QStringLiteral("FddVisit")}},
        {QStringLiteral("QrFollowUpTb"),
         {QStringLiteral("FdsReferencePatient"), QStringLiteral("FddTreatmentFrom")}},
        {QStringLiteral("QrPregnancy"),
         {QStringLiteral("FdsReferencePatient"), QStringLiteral("FddReferredBy")}},
        {QStringLiteral("QrPregnancyBabies"), {QStringLiteral("FdsReferencePatient")}},
        {QStringLiteral("QrPatientFollowUp"), {QStringLiteral("FddVisit")}},
        {QStringLiteral("QrPatientPregnancy"), {QStringLiteral("FddIssue")}},
        {QStringLiteral("QrPatientDiagnosis"), {QStringLiteral("FdsReferenceDiagnosis")}},
        {QStringLiteral("QrFollowUpDiagnosis"), {QStringLiteral("FdsReferenceDiagnosis")}},
        {QStringLiteral("QrPatientDrug"), {QStringLiteral("FdsReferenceDrug")}},
        {QStringLiteral("QrFollowUpDrug"), {QStringLiteral("FdsReferenceDrug")}},
    };
    // A dataset that is not listed gets an empty list.
    return fields.value(dataset);
}

// A lookup field reads the rows of its lookup dataset, so opening a dataset opens the
// datasets its lookups read first (as the field binding of the platform dataset did).
void openLookupDatasetsBeforeOpen(SqlDataset& q)
{
    // Collects each distinct lookup dataset of q, leaving out q itself. Example: three lookup
    // fields reading QrDrug, QrDrug and QrStatus give [QrDrug, QrStatus].
    QList<QueryDataset*> sources;
    for (Field* f : q.FieldList())
        if (f->Lookup() && f->LookupDataset() && f->LookupDataset() != &q &&
            !sources.contains(f->LookupDataset()))
            sources.append(f->LookupDataset());
    // A dataset with no lookups keeps whatever BeforeOpen it already had.
    if (sources.isEmpty())
        return;
    // The lambda captures the list by value, so it stays valid for the dataset's lifetime. It
    // opens the lookup datasets in the order their first field appears, every time q is opened.
    q.BeforeOpen = [sources](QueryDataset*) {
        for (QueryDataset* s : sources)
            s->Open();
    };
}

} // namespace

ClinicalDatasets::ClinicalDatasets() = default;

// m_objects holds the datasources at the front, each inserted at the beginning, so they are reset
// in the reverse of their declaration order. The datasets follow in their declaration order.
ClinicalDatasets::~ClinicalDatasets()
{
    // Datasources first, then the datasets in declaration order.
    for (auto& object : m_objects)
        object.reset();
}

void ClinicalDatasets::BuildDatasets(QObject* owner, Database* database, SchemaDomains* domains,
                                     SchemaRelations* relations, SchemaTables* tableDefs)
{
    // The build runs in two passes. First every dataset and datasource object is created and
    // stored in its member. Then each dataset is configured.
    const DatasetDeclarations& decl = clinicalDatasets();

    // Every dataset exists before any is configured: lookups and master links name
    // datasets declared after them.
    QList<QPair<SqlDataset*, const DatasetDecl*>> built;
    for (const DatasetDecl& d : decl.datasets) {
        auto q = std::make_unique<SqlDataset>(owner);
        q->setObjectName(d.name);
        q->setDatabase(database);
        q->setDAODomains(domains);
        q->setDAORelations(relations);
        q->setDAOTableDefs(tableDefs);
        // built keeps each new dataset paired with its declaration for the configuring pass.
        built.append({q.get(), &d});
        bool named = false;
        // The declared name must match an entry of the table. Otherwise the build stops with
        // "Unknown dataset".
        for (const DatasetMember& m : kDatasetMembers)
            if (d.name == QLatin1String(m.name)) {
                this->*m.member = q.get();
                named = true;
            }
        if (!named)
            throw tenrod::Error(QStringLiteral("Unknown dataset %1").arg(d.name));
        m_objects.push_back(std::move(q));
    }
    // Every dataset member is set by now, so Dataset(d.dataset) can resolve any declared dataset.
    for (const DatasourceDecl& d : decl.datasources) {
        auto ds = std::make_unique<Datasource>(owner);
        ds->setObjectName(d.name);
        ds->setDataSet(Dataset(d.dataset));
        bool named = false;
        for (const DatasourceMember& m : kDatasourceMembers)
            if (d.name == QLatin1String(m.name)) {
                this->*m.member = ds.get();
                named = true;
            }
        // Throws when the datasource name is not in the table or when the dataset it names does
        // not resolve.
        if (!named || !ds->DataSet())
            throw tenrod::Error(QStringLiteral("Unknown datasource %1").arg(d.name));
        // Freed before the datasets (see the destructor).
        m_objects.insert(m_objects.begin(), std::move(ds));
    }
    // Every table entry must have been declared. Together with the checks above, this makes the
    // declarations and the two tables match exactly.
    for (const DatasetMember& m : kDatasetMembers)
        if (!(this->*m.member))
            throw tenrod::Error(QStringLiteral("Dataset %1 is not declared").arg(m.name));
    for (const DatasourceMember& m : kDatasourceMembers)
        if (!(this->*m.member))
            throw tenrod::Error(QStringLiteral("Datasource %1 is not declared").arg(m.name));

    // Configuring needs every dataset and datasource to exist, because lookups and master links
    // are resolved by name here.
    for (const auto& [q, d] : built) {
        configureDataset(*q, *d, *this);
        q->setRecordCaptionFields(recordCaptionFields(d->name));
        openLookupDatasetsBeforeOpen(*q);
        // The after-open handler is chosen by its declared name. An empty name assigns none, and
        // any other name throws.
        if (d->afterOpen == QLatin1String("QrPatientAfterOpen"))
            q->AfterOpen = [this](QueryDataset* s) { QrPatientAfterOpen(s); };
        else if (d->afterOpen == QLatin1String("QrFollowUpAfterOpen"))
            q->AfterOpen = [this](QueryDataset* s) { QrFollowUpAfterOpen(s); };
        else if (d->afterOpen == QLatin1String("QrPregnancyAfterOpen"))
            q->AfterOpen = [this](QueryDataset* s) { QrPregnancyAfterOpen(s); };
        else if (!d->afterOpen.isEmpty())
            throw tenrod::Error(
                QStringLiteral("%1: unknown handler %2").arg(d->name, d->afterOpen));
    }

    // dynamic_cast leaves the pointer null if the field has another class.
    QrPatientFddBirth = dynamic_cast<DomainDateTimeField*>(QrPatient->FindField("FddBirth"));
    QrPatientFdnAge = dynamic_cast<DomainSmallintField*>(QrPatient->FindField("FdnAge"));
    QrPatientFdnAgeUnit = dynamic_cast<DomainSmallintField*>(QrPatient->FindField("FdnAgeUnit"));
    QrPatientFddAgeDate = dynamic_cast<DomainDateTimeField*>(QrPatient->FindField("FddAgeDate"));
}

// This is a linear search of the table. It returns null for an unknown name, and for every name
// before BuildDatasets has run.
SqlDataset* ClinicalDatasets::Dataset(const QString& name) const
{
    for (const DatasetMember& m : kDatasetMembers)
        if (name == QLatin1String(m.name))
            return this->*m.member;
    return nullptr;
}

Datasource* ClinicalDatasets::datasource(const QString& name) const
{
    for (const DatasourceMember& m : kDatasourceMembers)
        if (name == QLatin1String(m.name))
            return this->*m.member;
    return nullptr;
}

// Example: "QrFollowUpDrugFdsReferenceDrug" first matches QrFollowUp with the rest
// "DrugFdsReferenceDrug". It then matches QrFollowUpDrug with the rest "FdsReferenceDrug", which
// wins if that field exists. QrFollowUpDrugs does not match, because the next character is 'F'.
Field* ClinicalDatasets::FieldComponent(const QString& name) const
{
    // "QrPatientFollowUp..." also starts with "QrPatient": the longest dataset name
    // that leaves a field name wins.
    Field* best = nullptr;
    qsizetype bestLength = 0;
    for (const DatasetMember& m : kDatasetMembers) {
        const QLatin1String prefix(m.name);
        SqlDataset* q = this->*m.member;
        // Skips prefixes no longer than the best match so far. Because of this, a shorter dataset
        // name never replaces a longer one.
        if (!q || prefix.size() <= bestLength || !name.startsWith(prefix))
            continue;
        for (Field* f : q->FieldList())
            if (f->FieldName() == name.mid(prefix.size())) {
                best = f;
                bestLength = prefix.size();
            }
    }
    return best;
}

// Members still null, as before BuildDatasets, are left out.
QList<SqlDataset*> ClinicalDatasets::Datasets() const
{
    QList<SqlDataset*> out;
    for (const DatasetMember& m : kDatasetMembers)
        if (SqlDataset* q = this->*m.member)
            out.append(q);
    return out;
}

// --- After open -------------------------------------------------------------------

void ClinicalDatasets::QrPatientAfterOpen(QueryDataset* dataSet)
{
    // Reads the whole list; the generic after-open step then returns to the first row.
    dataSet->Last();
    // The details are opened only after the patient list has been read to its end.
    QrPatientDiagnosis->Open();
    QrPatientDrug->Open();
    QrPatientFollowUp->Open();
    QrPatientPregnancy->Open();
}

void ClinicalDatasets::QrFollowUpAfterOpen(QueryDataset*)
{
    QrFollowUpDiagnosis->Open();
    QrFollowUpDrug->Open();
    // Its parameter is set by CopyLastTreatments; until then it has no rows.
    QrFollowUpDrugs->Open();
}

void ClinicalDatasets::QrPregnancyAfterOpen(QueryDataset*)
{
    QrPregnancyBabies->Open();
}

// --- Copying treatments -------------------------------------------------------------

void ClinicalDatasets::CopyLastTreatments()
{
    // With no active or non-empty follow-up list, nothing is read or written.
    if (!QrFollowUp->Active() || QrFollowUp->IsEmpty())
        return;
    const QVariant visitValue = QrFollowUp->FieldByName(QStringLiteral("FddVisit"))->Value();
    const QVariant patient =
        QrFollowUp->FieldByName(QStringLiteral("FdxReferencePatient"))->Value();
    // A visit without date or patient has no earlier visit (and a null parameter would
    // be refused on opening).
    if (visitValue.isNull() || !visitValue.isValid() || patient.isNull() || !patient.isValid())
        return;
    const QDateTime visit = calendarValue(visitValue);

    // The patient parameter can change only while closed, so the list is closed, given the patient
    // and opened again.
    QrFollowUpDrugs->Close();
    QrFollowUpDrugs->params()
        .ParamByName(QStringLiteral("FdxReferencePatient"))
        .setAsInteger(patient.toInt());
    QrFollowUpDrugs->Open();
    Field* rowVisit = QrFollowUpDrugs->FieldByName(QStringLiteral("FddVisit"));
    Field* rowFollowUp = QrFollowUpDrugs->FieldByName(QStringLiteral("FdxReferenceFollowUp"));
    Field* rowDrug = QrFollowUpDrugs->FieldByName(QStringLiteral("FdxReferenceDrug"));
    Field* rowPrescription = QrFollowUpDrugs->FieldByName(QStringLiteral("FdnPrescription"));
    Field* drug = QrFollowUpDrug->FieldByName(QStringLiteral("FdxReferenceDrug"));
    Field* prescription = QrFollowUpDrug->FieldByName(QStringLiteral("FdnPrescription"));

    // Each drug key is bracketed so that "[1]" cannot match inside "[12]". The keys come from rows
    // dated on the current visit, which the latest-first order puts before any earlier row.
    QString present; // "[12],[40]," the drugs of the current visit
    bool sourceSet = false;
    qint64 source = 0;
    for (QrFollowUpDrugs->First(); !QrFollowUpDrugs->Eof(); QrFollowUpDrugs->Next()) {
        const QDateTime when = rowVisit->AsDateTime();
        const QString key = u'[' + QString::number(rowDrug->AsInteger()) + u']';
        // Any row with the same date counts as present, whatever follow-up it belongs to.
        if (when == visit) {
            present += key + u',';
            continue;
        }
        if (when > visit)
            continue;
        // Rows are latest visit first: the first earlier row is the source visit, and
        // the rows of any older visit end the copy.
        if (!sourceSet) {
            source = rowFollowUp->AsInteger();
            sourceSet = true;
        }
        // Example: rows of follow-ups 40, 40, 31 (all earlier) copy from 40 and stop at the first
        // row of 31.
        if (rowFollowUp->AsInteger() != source)
            break;
        if (present.contains(key))
            continue;
        const qint64 was = rowPrescription->AsInteger();
        // Worked values: a prescription of 4 or more is skipped. 2 is copied as 2, and 1 or 3 is
        // copied as 1.
        if (was > 3)
            continue; // stopped: not copied
        // Each line is posted before the next row is read. If Post throws, the lines already
        // posted remain.
        QrFollowUpDrug->Insert();
        drug->setAsInteger(rowDrug->AsInteger());
        // Begun, continued and restarted continue; continued with intolerance stays so.
        prescription->setAsInteger(was == 2 ? 2 : 1);
        QrFollowUpDrug->Post();
    }
}

// --- Language -------------------------------------------------------------------------

void ClinicalDatasets::RefreshOpenDatasets(Database* database)
{
    // Inactive datasets are skipped. Only SilentAbort is caught per dataset; any other error stops
    // the loop.
    for (QueryDataset* q : QueryDataset::DataSetsOf(database)) {
        if (!q->Active())
            continue;
        try {
            q->Refresh();
        } catch (const tenrod::SilentAbort&) {
            // The user kept pending changes (or was told why they cannot be saved).
        }
    }
}

} // namespace tenrod
