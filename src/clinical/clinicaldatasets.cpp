// Building the clinical datasets from their declarations, and the handlers that work
// across them (details opened after the main dataset, copying the last treatments).
#include "clinical/clinicaldatasets.h"

#include "app/errors.h"
#include "clinical/datasetdecl.h"
#include "data/rxdaoquery.h"
#include "data/rxdatasource.h"
#include "data/rxfieldfamily.h"

#include <QDateTime>

namespace {

using namespace tenrod::clinical;

struct DatasetMember
{
    const char* name;
    TRxDAOQuery* TClinicalDatasets::*member;
};

struct DatasourceMember
{
    const char* name;
    TRxDatasource* TClinicalDatasets::*member;
};

using C = TClinicalDatasets;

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

TAlignment alignment(Alignment a)
{
    switch (a) {
    case Alignment::Right:
        return taRightJustify;
    case Alignment::Center:
        return taCenter;
    case Alignment::Left:
        break;
    }
    return taLeftJustify;
}

// The properties every class of the family carries.
template <typename F> F* createField(TRxDAOQuery& q, const DatasetFieldDecl& d, const C& owner)
{
    F* f = q.template CreateField<F>(d.fieldName, d.isLookup() ? fkLookup : fkData);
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
    if (d.isLookup()) {
        TRxDAOQuery* source = owner.Dataset(d.lookupDataset);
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
    }
    return f;
}

template <typename F> void numeric(F* f, const DatasetFieldDecl& d)
{
    f->setMinValue(d.minValue);
    f->setMaxValue(d.maxValue);
    f->setDisplayFormat(d.displayFormat);
}

void addField(TRxDAOQuery& q, const DatasetFieldDecl& d, const C& owner)
{
    switch (d.fieldClass) {
    case FieldClass::TRxStringField:
        createField<TRxStringField>(q, d, owner)->setSize(d.size);
        break;
    case FieldClass::TRxMemoField:
        createField<TRxMemoField>(q, d, owner)->setSize(d.size);
        break;
    case FieldClass::TRxSmallIntField:
        numeric(createField<TRxSmallIntField>(q, d, owner), d);
        break;
    case FieldClass::TRxIntegerField:
        numeric(createField<TRxIntegerField>(q, d, owner), d);
        break;
    case FieldClass::TRxFloatField: {
        auto* f = createField<TRxFloatField>(q, d, owner);
        numeric(f, d);
        f->setPrecision(d.precision);
        break;
    }
    case FieldClass::TRxBooleanField: {
        auto* f = createField<TRxBooleanField>(q, d, owner);
        f->setDisplayValues(d.displayValues);
        f->setMinValue(d.minValue);
        f->setMaxValue(d.maxValue);
        f->setDisplayFormat(d.displayFormat);
        break;
    }
    case FieldClass::TRxDateTimeField: {
        auto* f = createField<TRxDateTimeField>(q, d, owner);
        f->setDisplayFormat(d.displayFormat);
        f->setSaveTime(d.saveTime);
        f->setDescription(d.description);
        f->setDescriptionShort(d.descriptionShort);
        break;
    }
    }
}

void configureDataset(TRxDAOQuery& q, const DatasetDecl& d, const C& owner)
{
    q.setSQL(d.sql);
    for (const DatasetParamDecl& p : d.params)
        q.Params().ParamByName(p.name).setDataType(p.dataType);
    q.setRequestLive(d.requestLive);
    q.setOptions(TRxDAODatasetOptions(static_cast<int>(d.options.toInt())));

    TRxAutoField& roles = q.AutoField();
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

    if (!d.masterSource.isEmpty()) {
        TRxDatasource* master = owner.Datasource(d.masterSource);
        if (!master)
            throw tenrod::Error(QStringLiteral("%1: no datasource %2").arg(d.name, d.masterSource));
        q.setDataSource(master);
    }
    q.setFieldMaster(d.fieldMaster);
    q.setFieldNameDetail(d.fieldNameDetail);

    q.setParamsType(static_cast<TRxParamsType>(static_cast<int>(d.paramsType)));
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

    for (const DatasetFieldDecl& f : d.fields)
        addField(q, f, owner);
}

// A lookup field reads the rows of its lookup dataset, so opening a dataset opens the
// datasets its lookups read first (as the field binding of the platform dataset did).
void openLookupDatasetsBeforeOpen(TRxDAOQuery& q)
{
    QList<TRxCustomQuery*> sources;
    for (TField* f : q.FieldList())
        if (f->Lookup() && f->LookupDataset() && f->LookupDataset() != &q &&
            !sources.contains(f->LookupDataset()))
            sources.append(f->LookupDataset());
    if (sources.isEmpty())
        return;
    q.BeforeOpen = [sources](TRxCustomQuery*) {
        for (TRxCustomQuery* s : sources)
            s->Open();
    };
}

} // namespace

TClinicalDatasets::TClinicalDatasets() = default;

TClinicalDatasets::~TClinicalDatasets()
{
    // Datasources first, then the datasets in declaration order.
    for (auto& object : m_objects)
        object.reset();
}

void TClinicalDatasets::BuildDatasets(QObject* owner, TRxDAODatabase* database,
                                      TRxDAODomains* domains, TRxDAORelations* relations,
                                      TRxDAOTableDefs* tableDefs)
{
    const DatasetDeclarations& decl = clinicalDatasets();

    // Every dataset exists before any is configured: lookups and master links name
    // datasets declared after them.
    QList<QPair<TRxDAOQuery*, const DatasetDecl*>> built;
    for (const DatasetDecl& d : decl.datasets) {
        auto q = std::make_unique<TRxDAOQuery>(owner);
        q->setObjectName(d.name);
        q->setDatabase(database);
        q->setDAODomains(domains);
        q->setDAORelations(relations);
        q->setDAOTableDefs(tableDefs);
        built.append({q.get(), &d});
        bool named = false;
        for (const DatasetMember& m : kDatasetMembers)
            if (d.name == QLatin1String(m.name)) {
                this->*m.member = q.get();
                named = true;
            }
        if (!named)
            throw tenrod::Error(QStringLiteral("Unknown dataset %1").arg(d.name));
        m_objects.push_back(std::move(q));
    }
    for (const DatasourceDecl& d : decl.datasources) {
        auto ds = std::make_unique<TRxDatasource>(owner);
        ds->setObjectName(d.name);
        ds->setDataSet(Dataset(d.dataset));
        bool named = false;
        for (const DatasourceMember& m : kDatasourceMembers)
            if (d.name == QLatin1String(m.name)) {
                this->*m.member = ds.get();
                named = true;
            }
        if (!named || !ds->DataSet())
            throw tenrod::Error(QStringLiteral("Unknown datasource %1").arg(d.name));
        // Freed before the datasets (see the destructor).
        m_objects.insert(m_objects.begin(), std::move(ds));
    }
    for (const DatasetMember& m : kDatasetMembers)
        if (!(this->*m.member))
            throw tenrod::Error(QStringLiteral("Dataset %1 is not declared").arg(m.name));
    for (const DatasourceMember& m : kDatasourceMembers)
        if (!(this->*m.member))
            throw tenrod::Error(QStringLiteral("Datasource %1 is not declared").arg(m.name));

    for (const auto& [q, d] : built) {
        configureDataset(*q, *d, *this);
        openLookupDatasetsBeforeOpen(*q);
        if (d->afterOpen == QLatin1String("QrPatientAfterOpen"))
            q->AfterOpen = [this](TRxCustomQuery* s) { QrPatientAfterOpen(s); };
        else if (d->afterOpen == QLatin1String("QrFollowUpAfterOpen"))
            q->AfterOpen = [this](TRxCustomQuery* s) { QrFollowUpAfterOpen(s); };
        else if (d->afterOpen == QLatin1String("QrPregnancyAfterOpen"))
            q->AfterOpen = [this](TRxCustomQuery* s) { QrPregnancyAfterOpen(s); };
        else if (!d->afterOpen.isEmpty())
            throw tenrod::Error(
                QStringLiteral("%1: unknown handler %2").arg(d->name, d->afterOpen));
    }

    QrPatientFddBirth = dynamic_cast<TRxDateTimeField*>(QrPatient->FindField("FddBirth"));
    QrPatientFdnAge = dynamic_cast<TRxSmallIntField*>(QrPatient->FindField("FdnAge"));
    QrPatientFdnAgeUnit = dynamic_cast<TRxSmallIntField*>(QrPatient->FindField("FdnAgeUnit"));
    QrPatientFddAgeDate = dynamic_cast<TRxDateTimeField*>(QrPatient->FindField("FddAgeDate"));
}

TRxDAOQuery* TClinicalDatasets::Dataset(const QString& name) const
{
    for (const DatasetMember& m : kDatasetMembers)
        if (name == QLatin1String(m.name))
            return this->*m.member;
    return nullptr;
}

TRxDatasource* TClinicalDatasets::Datasource(const QString& name) const
{
    for (const DatasourceMember& m : kDatasourceMembers)
        if (name == QLatin1String(m.name))
            return this->*m.member;
    return nullptr;
}

TField* TClinicalDatasets::FieldComponent(const QString& name) const
{
    // "QrPatientFollowUp..." also starts with "QrPatient": the longest dataset name
    // that leaves a field name wins.
    TField* best = nullptr;
    qsizetype bestLength = 0;
    for (const DatasetMember& m : kDatasetMembers) {
        const QLatin1String prefix(m.name);
        TRxDAOQuery* q = this->*m.member;
        if (!q || prefix.size() <= bestLength || !name.startsWith(prefix))
            continue;
        for (TField* f : q->FieldList())
            if (f->FieldName() == name.mid(prefix.size())) {
                best = f;
                bestLength = prefix.size();
            }
    }
    return best;
}

QList<TRxDAOQuery*> TClinicalDatasets::Datasets() const
{
    QList<TRxDAOQuery*> out;
    for (const DatasetMember& m : kDatasetMembers)
        if (TRxDAOQuery* q = this->*m.member)
            out.append(q);
    return out;
}

// --- After open -------------------------------------------------------------------

void TClinicalDatasets::QrPatientAfterOpen(TRxCustomQuery* dataSet)
{
    // Reads the whole list; the generic after-open step then returns to the first row.
    dataSet->Last();
    QrPatientDiagnosis->Open();
    QrPatientDrug->Open();
    QrPatientFollowUp->Open();
    QrPatientPregnancy->Open();
}

void TClinicalDatasets::QrFollowUpAfterOpen(TRxCustomQuery*)
{
    QrFollowUpDiagnosis->Open();
    QrFollowUpDrug->Open();
    // Its parameter is set by CopyLastTreatments; until then it has no rows.
    QrFollowUpDrugs->Open();
}

void TClinicalDatasets::QrPregnancyAfterOpen(TRxCustomQuery*)
{
    QrPregnancyBabies->Open();
}

// --- Copying treatments -------------------------------------------------------------

void TClinicalDatasets::CopyLastTreatments()
{
    if (!QrFollowUp->Active() || QrFollowUp->IsEmpty())
        return;
    const QVariant visitValue = QrFollowUp->FieldByName(QStringLiteral("FddVisit"))->Value();
    const QVariant patient =
        QrFollowUp->FieldByName(QStringLiteral("FdxReferencePatient"))->Value();
    // A visit without date or patient has no earlier visit (and a null parameter would
    // be refused on opening).
    if (visitValue.isNull() || !visitValue.isValid() || patient.isNull() || !patient.isValid())
        return;
    const QDateTime visit = visitValue.toDateTime();

    QrFollowUpDrugs->Close();
    QrFollowUpDrugs->Params()
        .ParamByName(QStringLiteral("FdxReferencePatient"))
        .setAsInteger(patient.toInt());
    QrFollowUpDrugs->Open();
    TField* rowVisit = QrFollowUpDrugs->FieldByName(QStringLiteral("FddVisit"));
    TField* rowFollowUp = QrFollowUpDrugs->FieldByName(QStringLiteral("FdxReferenceFollowUp"));
    TField* rowDrug = QrFollowUpDrugs->FieldByName(QStringLiteral("FdxReferenceDrug"));
    TField* rowPrescription = QrFollowUpDrugs->FieldByName(QStringLiteral("FdnPrescription"));
    TField* drug = QrFollowUpDrug->FieldByName(QStringLiteral("FdxReferenceDrug"));
    TField* prescription = QrFollowUpDrug->FieldByName(QStringLiteral("FdnPrescription"));

    QString present; // "[12],[40]," the drugs of the current visit
    bool sourceSet = false;
    qint64 source = 0;
    for (QrFollowUpDrugs->First(); !QrFollowUpDrugs->Eof(); QrFollowUpDrugs->Next()) {
        const QDateTime when = rowVisit->AsDateTime();
        const QString key = u'[' + QString::number(rowDrug->AsInteger()) + u']';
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
        if (rowFollowUp->AsInteger() != source)
            break;
        if (present.contains(key))
            continue;
        const qint64 was = rowPrescription->AsInteger();
        if (was > 3)
            continue; // stopped: not copied
        QrFollowUpDrug->Insert();
        drug->setAsInteger(rowDrug->AsInteger());
        // Begun, continued and restarted continue; continued with intolerance stays so.
        prescription->setAsInteger(was == 2 ? 2 : 1);
        QrFollowUpDrug->Post();
    }
}

// --- Language -------------------------------------------------------------------------

void TClinicalDatasets::RefreshOpenDatasets(TRxDAODatabase* database)
{
    for (TRxCustomQuery* q : TRxCustomQuery::DataSetsOf(database)) {
        if (!q->Active())
            continue;
        try {
            q->Refresh();
        } catch (const tenrod::SilentAbort&) {
            // The user kept pending changes (or was told why they cannot be saved).
        }
    }
}
