// The clinical datasets of the data module: built as declared, opened with their
// details and lookup lists, following the interface language, and copying the last
// treatments into a visit.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/datasetdecl.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/jetbackends.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

int classCode(FieldClass c)
{
    switch (c) {
    case FieldClass::DomainStringField:
        return 0;
    case FieldClass::DomainSmallintField:
        return 1;
    case FieldClass::DomainIntegerField:
        return 2;
    case FieldClass::DomainFloatField:
        return 3;
    case FieldClass::DomainBooleanField:
        return 5;
    case FieldClass::DomainDateTimeField:
        return 6;
    case FieldClass::DomainMemoField:
        return 7;
    }
    return 13;
}

// Every property a declaration gives, read back from the built field object.
void expectFieldAsDeclared(const ClinicalDatasets& data, SqlDataset* q, int index,
                           const DatasetFieldDecl& d)
{
    SCOPED_TRACE((q->objectName() + u'.' + d.fieldName).toStdString());
    ASSERT_LT(index, q->FieldCount());
    Field* f = q->Fields(index);
    auto* rx = dynamic_cast<IDomainField*>(f);
    ASSERT_NE(rx, nullptr);
    EXPECT_EQ(f->FieldName(), d.fieldName);
    EXPECT_EQ(FieldClassCode(f), classCode(d.fieldClass));
    EXPECT_EQ(f->Lookup(), d.isLookup());
    EXPECT_EQ(rx->DisplayLabel(), d.displayLabel);
    EXPECT_EQ(rx->NameDomain(), d.nameDomain);
    EXPECT_EQ(rx->FieldNameDBase(), d.fieldNameDBase);
    EXPECT_EQ(rx->Hint(), d.hint);
    EXPECT_EQ(int(rx->alignment()), int(d.alignment));
    EXPECT_EQ(rx->Visible(), d.visible);
    EXPECT_EQ(rx->ColumnVisible(), d.columnVisible);
    EXPECT_EQ(rx->ColumnWidth(), d.columnWidth);
    EXPECT_EQ(rx->Required(), d.required);
    EXPECT_EQ(rx->ReadOnly(), d.readOnly);
    EXPECT_EQ(f->DisplayFormat(), d.displayFormat);
    if (auto* n = dynamic_cast<IDomainNumericField*>(f)) {
        EXPECT_EQ(n->MinValue(), d.minValue);
        EXPECT_EQ(n->MaxValue(), d.maxValue);
        EXPECT_EQ(int(n->columnCalc()), int(d.columnCalc));
    }
    if (auto* s = dynamic_cast<IDomainStringField*>(f)) {
        EXPECT_EQ(s->Size(), d.size);
    }
    if (auto* fl = dynamic_cast<DomainFloatField*>(f)) {
        EXPECT_EQ(fl->Precision(), d.precision);
    }
    if (auto* b = dynamic_cast<DomainBooleanField*>(f)) {
        EXPECT_EQ(b->DisplayValues(), d.displayValues);
    }
    if (auto* dt = dynamic_cast<DomainDateTimeField*>(f)) {
        EXPECT_EQ(dt->Description(), d.description);
        EXPECT_EQ(dt->DescriptionShort(), d.descriptionShort);
        EXPECT_EQ(dt->SaveTime(), d.saveTime);
    }
    if (d.isLookup()) {
        EXPECT_EQ(rx->KeyFields(), d.keyFields);
        EXPECT_EQ(rx->LookupDataset(), data.Dataset(d.lookupDataset));
        EXPECT_NE(rx->LookupDataset(), nullptr);
        EXPECT_EQ(rx->LookupKeyFields(), d.lookupKeyFields);
        EXPECT_EQ(rx->LookupResultField(), d.lookupResultField);
        EXPECT_EQ(rx->LookupResultFields(), d.lookupResultFields);
        EXPECT_EQ(rx->LookupResultIndex(), d.lookupResultIndex);
        EXPECT_EQ(rx->LookupCache(), d.lookupCache);
    }
}

} // namespace

TEST(ClinicalDatasets, BuiltAsDeclaredAndFoundByName)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    const DatasetDeclarations& decl = clinicalDatasets();

    ASSERT_EQ(data.Datasets().size(), 23);
    int fields = 0;
    for (const DatasetDecl& d : decl.datasets) {
        SCOPED_TRACE(d.name.toStdString());
        SqlDataset* q = data.Dataset(d.name);
        ASSERT_NE(q, nullptr);
        // Pages and the domains' resolver find the datasets by object name.
        EXPECT_EQ(data.findChild<SqlDataset*>(d.name), q);
        EXPECT_EQ(q->database(), data.DAODatabase());
        EXPECT_EQ(q->DAODomains(), &data.DAODomains);
        EXPECT_EQ(q->SQL(), d.sql);
        EXPECT_EQ(q->RequestLive(), d.requestLive);
        EXPECT_EQ(int(q->Options()), int(d.options.toInt()));
        EXPECT_EQ(q->Alias(), d.alias);
        EXPECT_EQ(q->AliasDBase(), d.aliasDBase);
        EXPECT_EQ(q->LabelEditPageList(), d.labelEditPageList);
        EXPECT_EQ(q->LabelInsertBtn(), d.labelInsertBtn);
        EXPECT_EQ(q->Categorie(), d.categorie);
        EXPECT_EQ(q->autoField().RecordReference, d.autoField.recordReference);
        EXPECT_EQ(q->autoField().RecordIsDeletable, d.autoField.recordIsDeletable);
        EXPECT_EQ(q->autoField().LookupShort, d.autoField.lookupShort);
        EXPECT_EQ(q->ParamTemplate(), d.paramTemplate);
        EXPECT_EQ(int(q->paramsType()), int(d.paramsType));
        ASSERT_EQ(q->ParamsUsers().Count(), d.paramsUsers.size());
        for (const DatasetParamDecl& p : d.paramsUsers)
            EXPECT_EQ(int(q->ParamsUsers().ParamByName(p.name).DataType()), int(p.dataType));
        ASSERT_EQ(q->params().Count(), d.params.size());
        for (const DatasetParamDecl& p : d.params)
            EXPECT_EQ(q->params().ParamByName(p.name).DataType(), FieldType::Integer);
        const DatasetDecl* master = decl.master(d);
        EXPECT_EQ(q->MasterDataSet(), master ? data.Dataset(master->name) : nullptr);
        EXPECT_EQ(q->FieldNameDetail(), d.fieldNameDetail);
        ASSERT_EQ(q->FieldCount(), d.fields.size());
        for (int i = 0; i < d.fields.size(); ++i)
            expectFieldAsDeclared(data, q, i, d.fields[i]);
        fields += q->FieldCount();
    }
    EXPECT_EQ(fields, 353);
    for (const DatasourceDecl& s : decl.datasources) {
        Datasource* ds = data.datasource(s.name);
        ASSERT_NE(ds, nullptr) << s.name.toStdString();
        EXPECT_EQ(data.findChild<Datasource*>(s.name), ds);
        EXPECT_EQ(ds->DataSet(), data.Dataset(s.dataset));
    }
    EXPECT_EQ(decl.datasources.size(), 15);

    // A new drug line is saved without a question; a new visit asks.
    EXPECT_FALSE(data.QrFollowUpDrug->Options().testFlag(SqlDatasetOption::ConfirmInsert));
    EXPECT_TRUE(data.QrFollowUp->Options().testFlag(SqlDatasetOption::ConfirmInsert));
    EXPECT_EQ(data.QrFollowUp->ParamTemplate(),
              "Seek the first follow-up form of the patient  :PxPatient");

    // The domains' lookup datasets resolved to these objects.
    const Domain* origin = data.DAODomains.FindDomain(QStringLiteral("Origin"));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->LookupDataset(), data.QrOrigin);

    // Field objects by component name, also where a dataset's name prefixes another's.
    EXPECT_EQ(data.FieldComponent("QrPatientFddBirth"), data.QrPatientFddBirth);
    EXPECT_EQ(data.QrPatientFddBirth, data.QrPatient->FindField("FddBirth"));
    EXPECT_EQ(data.QrPatientFdnAgeUnit, data.QrPatient->FindField("FdnAgeUnit"));
    EXPECT_EQ(data.FieldComponent("QrPatientFollowUpFdnType"),
              data.QrPatientFollowUp->FindField("FdnType"));
    EXPECT_EQ(data.FieldComponent("QrPatientNoSuchField"), nullptr);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

namespace {

// A new database as the data module makes it: a file, or a server database made from one
// and opened by its address.
QString newDatabase(ClinicalDataModule& data, test::Backend backend, QString* why)
{
    const QString file = test::freshFolder() + "/d.tenrod";
    if (!data.DAODatabase()->CreateDatabaseFile(file))
        return QString();
    if (backend == test::Backend::File)
        return file;
    static int made = 0;
    const QString uri = test::pgDatabaseUri(QStringLiteral("datasets%1").arg(++made), why);
    if (uri.isEmpty())
        return QString();
    data.DAODatabase()->Close();
    dbEngine().createServerDatabase(uri, file,
                                    connectText(ClinicalDataModule::DatabasePassword));
    data.DAODatabase()->OpenPath(uri);
    return uri;
}

class ClinicalDatasetsOn : public ::testing::TestWithParam<test::Backend>
{
protected:
    void SetUp() override
    {
        QString why;
        address = newDatabase(data, GetParam(), &why);
        if (address.isEmpty() && !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_FALSE(address.isEmpty());
        db = data.DAODatabase()->EngineDatabase();
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->isServer(), GetParam() == test::Backend::Server);
    }

    qint64 code(const QString& group, int value)
    {
        EngineStatement st = db->prepare(
            "SELECT FdxReference FROM TbReference WHERE FdsGroup = :g AND FdnValue = :v");
        st.bind("g", group);
        st.bind("v", value);
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    qint64 insert(const QString& sql, const EngineParams& params = {})
    {
        db->execute(sql, params);
        return db->lastInsertId();
    }

    qint64 patient(const QString& id)
    {
        return insert("INSERT INTO TbPatient (FdsId) VALUES (:id)", {{"id", id}});
    }

    // A consultation on day `day` (OLE date), at 06:00 as saved visits are.
    qint64 visit(qint64 patientKey, int day)
    {
        return insert("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit) "
                      "VALUES (:p, 0, :d)",
                      {{"p", patientKey}, {"d", fromOleDate(day + 0.25)}});
    }

    void drugLine(qint64 visitKey, int drugValue, int prescription)
    {
        insert("INSERT INTO TbFollowUpDrug (FdxReferenceFollowUp, FdxReferenceDrug, "
               "FdnPrescription) VALUES (:v, :d, :p)",
               {{"v", visitKey}, {"d", code("KDRG", drugValue)}, {"p", prescription}});
    }

    // "drug value:prescription" of a visit's lines, by drug value.
    QStringList lines(qint64 visitKey)
    {
        EngineStatement st =
            db->prepare("SELECT r.FdnValue, d.FdnPrescription FROM TbFollowUpDrug AS d INNER JOIN "
                        "TbReference AS r ON r.FdxReference = d.FdxReferenceDrug "
                        "WHERE d.FdxReferenceFollowUp = :v ORDER BY r.FdnValue");
        st.bind("v", visitKey);
        QStringList out;
        while (st.next())
            out << QStringLiteral("%1:%2").arg(st.value(0).toInt()).arg(st.value(1).toInt());
        return out;
    }

    QStringList column(QueryDataset* q, const QString& field)
    {
        QStringList out;
        q->FetchAll();
        Field* f = q->FieldByName(field);
        for (int row = 0; row < q->RecordCount(); ++row)
            out << f->DisplayTextAt(row);
        return out;
    }

    // Makes the visit current on QrFollowUp and copies the last treatments into it.
    void copyInto(qint64 visitKey)
    {
        ASSERT_TRUE(data.QrFollowUp->Locate("FdxReference", {visitKey}));
        data.CopyLastTreatments();
    }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
    QString address;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, ClinicalDatasetsOn,
                         ::testing::Values(test::Backend::File, test::Backend::Server),
                         test::backendName);

TEST_P(ClinicalDatasetsOn, OpeningShowsFirstPatientWithDetailsAndFollowsLanguage)
{
    insert("INSERT INTO TbReference (FdsGroup, FdnValue, FdsLookupShort, FdsLookup) "
           "VALUES ('KORG', 1, 'NORTH', 'Northern hills (fictional)')");
    const qint64 second = patient("DEMO-0002");
    const qint64 first = patient("DEMO-0001");
    patient("DEMO-0003");
    db->execute("UPDATE TbPatient SET FdxReferenceOrigin = :o WHERE FdxReference = :p",
                {{"o", code("KORG", 1)}, {"p", first}});
    // Background diagnoses: code 6 of the list is no longer offered nor listed.
    for (int value : {1, 6, 10})
        insert("INSERT INTO TbPatientDiagnosis (FdxReferencePatient, FdxReferenceDiagnosis) "
               "VALUES (:p, :d)",
               {{"p", first}, {"d", code("KDIA", value)}});
    insert("INSERT INTO TbPatientDiagnosis (FdxReferencePatient, FdxReferenceDiagnosis) "
           "VALUES (:p, :d)",
           {{"p", second}, {"d", code("KDIA", 2)}});
    insert("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) VALUES (:p, :d)",
           {{"p", first}, {"d", code("KDRG", 90)}});
    const qint64 v1 = visit(first, 40000);
    visit(first, 40030);
    visit(second, 40010);
    const qint64 pregnancy =
        insert("INSERT INTO TbPregnancy (FdxReferencePatient, FddReferredBy) VALUES (:p, :d)",
               {{"p", first}, {"d", fromOleDate(40020)}});
    insert("INSERT INTO TbBabies (FdxReferencePregnancy, FdxReferencePatient) VALUES (:g, :p)",
           {{"g", pregnancy}, {"p", first}});
    // Visit diagnoses: the five retired codes are left out, the others listed.
    for (int value : {3, 6, 11, 16, 22, 1, 10})
        insert("INSERT INTO TbFollowUpDiagnosis (FdxReferenceFollowUp, FdxReferenceDiagnosis) "
               "VALUES (:v, :d)",
               {{"v", v1}, {"d", code("KDIA", value)}});

    data.QrPatient->Open();
    EXPECT_EQ(data.QrPatient->CurrentRow(), 0);
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->AsString(), "DEMO-0001");
    EXPECT_EQ(data.QrPatient->RecordCount(), 3); // the after-open handler read them all
    EXPECT_EQ(data.QrPatient->FieldByName("FdsReferenceOrigin")->AsString(),
              "Northern hills (fictional)");
    EXPECT_EQ(data.QrPatient->FieldByName("FdsReferenceOriginShort")->AsString(), "NORTH");
    ASSERT_TRUE(data.QrPatientDiagnosis->Active());
    EXPECT_EQ(column(data.QrPatientDiagnosis, "FdsReferenceDiagnosis"),
              (QStringList{"Asymptomatic", "Oral candidiasis"}));
    EXPECT_EQ(column(data.QrPatientDrug, "FdsReferenceDrug"), QStringList{"Lamivudine"});
    EXPECT_EQ(column(data.QrPatientFollowUp, "FddVisit"),
              (QStringList{"06/07/2009", "05/08/2009"}));
    EXPECT_EQ(data.QrPatientPregnancy->RecordCount(), 1);
    // The retired code is still in the table, and not in the list offered.
    EXPECT_EQ(db->tableDef("TbPatientDiagnosis")->recordCount(), 4);
    data.QrDiagnosis->Open();
    EXPECT_FALSE(data.QrDiagnosis->Locate("FdnValue", {6}));
    EXPECT_TRUE(data.QrDiagnosis->Locate("FdnValue", {10}));

    // The details follow the patient.
    data.QrPatient->Next();
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->AsString(), "DEMO-0002");
    EXPECT_EQ(column(data.QrPatientDiagnosis, "FdsReferenceDiagnosis"),
              QStringList{"Weight loss <10%"});
    EXPECT_TRUE(data.QrPatientDrug->IsEmpty());
    EXPECT_EQ(data.QrPatientFollowUp->RecordCount(), 1);

    // The visit list opens its details; the copy query waits for its parameter.
    data.QrFollowUp->Open();
    EXPECT_EQ(data.QrFollowUp->FieldByName("FdsReferencePatient")->AsString(), "DEMO-0002");
    ASSERT_TRUE(data.QrFollowUpDiagnosis->Active());
    EXPECT_TRUE(data.QrFollowUpDiagnosis->IsEmpty());
    ASSERT_TRUE(data.QrFollowUp->Locate("FdxReference", {v1}));
    EXPECT_EQ(data.QrFollowUp->FieldByName("FdsReferencePatient")->AsString(), "DEMO-0001");
    EXPECT_EQ(column(data.QrFollowUpDiagnosis, "FdsReferenceDiagnosis"),
              (QStringList{"Asymptomatic", "Oral candidiasis"}));
    EXPECT_TRUE(data.QrFollowUpDrug->Active());
    EXPECT_TRUE(data.QrFollowUpDrugs->Active());
    EXPECT_TRUE(data.QrFollowUpDrugs->IsEmpty());
    data.QrPregnancy->Open();
    EXPECT_EQ(data.QrPregnancyBabies->RecordCount(), 1);
    EXPECT_EQ(data.QrPregnancyBabies->FieldByName("FdsReferencePatient")->AsString(), "DEMO-0001");

    // Switching the language shows the built-in texts in it, and the open lists show
    // them without being reopened by their page; a user's text stays.
    // A patient being edited is offered for saving; kept in edit when the user cancels,
    // while the other lists still refresh.
    data.QrPatient->First();
    data.QrPatient->Edit();
    data.QrPatient->FieldByName("FdsComment")->setAsString("pending");
    dialogs.queueAnswer(MsgButton::Cancel);
    root.LangDispatcher()->setActiveLanguage(Language::French);
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Confirmation);
    EXPECT_EQ(data.QrPatient->State(), DatasetState::Edit);
    EXPECT_EQ(data.QrPatient->FieldByName("FdsComment")->AsString(), "pending");
    data.QrPatient->Cancel();
    dialogs.clear();
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->AsString(), "DEMO-0001");
    EXPECT_EQ(data.Language()->text("IDS_254"), S("L'âge est obligatoire."));
    EXPECT_EQ(column(data.QrPatientDiagnosis, "FdsReferenceDiagnosis"),
              (QStringList{"Asymptomatique", "Candidose buccale"}));
    // Refreshing reopens the lists, on their first record.
    ASSERT_TRUE(data.QrFollowUp->Locate("FdxReference", {v1}));
    EXPECT_EQ(column(data.QrFollowUpDiagnosis, "FdsReferenceDiagnosis"),
              (QStringList{"Asymptomatique", "Candidose buccale"}));
    EXPECT_EQ(data.QrPatient->FieldByName("FdsReferenceOrigin")->AsString(),
              "Northern hills (fictional)");
    root.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(column(data.QrPatientDiagnosis, "FdsReferenceDiagnosis"),
              (QStringList{"Asymptomatic", "Oral candidiasis"}));
    EXPECT_EQ(data.Language()->text("IDS_254"), "Age is required.");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_P(ClinicalDatasetsOn, CopyLastTreatments)
{
    // A: drugs 90 begun, 130 continued with intolerance, 160 stopped on day 100; no
    // drugs on day 200; a later visit on day 300.
    const qint64 a = patient("DEMO-A");
    const qint64 a1 = visit(a, 40100);
    const qint64 a2 = visit(a, 40200);
    const qint64 a3 = visit(a, 40300);
    drugLine(a1, 90, 0);
    drugLine(a1, 130, 2);
    drugLine(a1, 160, 5);
    drugLine(a3, 210, 0);
    // B: the current visit already has drug 130 (changed); drug 90 continued before.
    const qint64 b = patient("DEMO-B");
    const qint64 b1 = visit(b, 40100);
    const qint64 b2 = visit(b, 40200);
    drugLine(b1, 90, 1);
    drugLine(b1, 130, 3);
    drugLine(b2, 130, 6);
    // C: the latest earlier visit has only stops; the one before it is not read.
    const qint64 c = patient("DEMO-C");
    const qint64 c1 = visit(c, 40100);
    const qint64 c2 = visit(c, 40200);
    const qint64 c3 = visit(c, 40300);
    drugLine(c1, 90, 0);
    drugLine(c2, 130, 4);
    drugLine(c2, 160, 9);
    // D: the visit just before has no drug lines; the latest one with lines is read.
    const qint64 d = patient("DEMO-D");
    const qint64 d1 = visit(d, 40100);
    visit(d, 40200);
    const qint64 d3 = visit(d, 40300);
    drugLine(d1, 170, 3);

    data.QrFollowUp->Open();

    copyInto(a2);
    EXPECT_EQ(lines(a2), (QStringList{"90:1", "130:2"}));
    EXPECT_EQ(data.QrFollowUpDrug->RecordCount(), 2);
    copyInto(a2);
    EXPECT_EQ(lines(a2), (QStringList{"90:1", "130:2"}));
    copyInto(a1); // the first visit has no earlier one
    EXPECT_EQ(lines(a1), (QStringList{"90:0", "130:2", "160:5"}));
    EXPECT_EQ(lines(a3), QStringList{"210:0"}); // nothing copied into a later visit

    copyInto(b2);
    EXPECT_EQ(lines(b2), (QStringList{"90:1", "130:6"}));

    copyInto(c3);
    EXPECT_TRUE(lines(c3).isEmpty());

    copyInto(d3);
    EXPECT_EQ(lines(d3), QStringList{"170:1"});

    // The lines carry the visit's key and their stamps; no question was asked.
    ASSERT_TRUE(data.QrFollowUp->Locate("FdxReference", {a2}));
    data.QrFollowUpDrug->First();
    EXPECT_EQ(data.QrFollowUpDrug->FieldByName("FdxReferenceFollowUp")->AsInteger(), a2);
    EXPECT_FALSE(data.QrFollowUpDrug->FieldByName("FddCreated")->IsNull());
    EXPECT_EQ(data.QrFollowUpDrug->FieldByName("FdsReferenceDrug")->AsString(), "Lamivudine");
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// Two workstations on one server database editing the same visit: the second save is
// refused with what the first one changed, the first change is kept, and the second user
// may take the record as it stands; a delete of a record changed meanwhile is refused
// the same way.
TEST(ServerWorkstations, SecondSaveOfTheSameVisitIsRefusedWithTheOtherChange)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule first;
    QString why;
    const QString uri = newDatabase(first, test::Backend::Server, &why);
    if (uri.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ClinicalDataModule second;
    ASSERT_TRUE(second.DAODatabase()->OpenPath(uri));
    ASSERT_TRUE(second.DAODatabase()->Connected());

    EngineDatabase* db = first.DAODatabase()->EngineDatabase();
    db->execute("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-1')");
    const qint64 patient = db->lastInsertId();
    db->execute("INSERT INTO TbFollowUp (FdxReferencePatient, FdnType, FddVisit, FddExamen, "
                "FdnLymphocyteCD4) VALUES (:p, 0, :d, :d, 350)",
                {{"p", patient}, {"d", calendarDateTime(QDate(2026, 3, 2), QTime(6, 0))}});
    const qint64 visit = db->lastInsertId();
    const auto cd4 = [&] {
        EngineStatement st = db->prepare("SELECT FdnLymphocyteCD4 FROM TbFollowUp");
        return st.next() ? st.value(0).toInt() : -1;
    };

    for (ClinicalDataModule* m : {&first, &second}) {
        m->QrFollowUp->Open();
        ASSERT_TRUE(m->QrFollowUp->Locate("FdxReference", {visit}));
        m->QrFollowUp->Edit();
    }
    // Each save and delete is confirmed first (Yes); then comes the answer to the refusal.
    const auto refusals = [&] {
        QStringList out;
        for (const auto& m : dialogs.messages)
            if (m.kind == MsgKind::Warning)
                out.append(m.text);
        return out;
    };
    first.QrFollowUp->FieldByName("FdnLymphocyteCD4")->setAsInteger(410);
    dialogs.queueAnswer(MsgButton::Yes);
    ASSERT_NO_THROW(first.QrFollowUp->Post()) << refusals().join('|').toStdString();
    second.QrFollowUp->FieldByName("FdnLymphocyteCD4")->setAsInteger(520);
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::No); // keep the refused edit on screen
    EXPECT_THROW(second.QrFollowUp->Post(), SilentAbort);
    ASSERT_EQ(refusals().size(), 1);
    const QString text = refusals()[0];
    EXPECT_TRUE(text.contains("350") && text.contains("410")) << text.toStdString();
    EXPECT_EQ(cd4(), 410);
    EXPECT_TRUE(second.QrFollowUp->IsEditing());
    EXPECT_EQ(second.QrFollowUp->FieldByName("FdnLymphocyteCD4")->AsInteger(), 520);

    // Taking the record as it stands: the other change shows, and a new edit saves.
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_THROW(second.QrFollowUp->Post(), SilentAbort);
    EXPECT_FALSE(second.QrFollowUp->IsEditing());
    EXPECT_EQ(second.QrFollowUp->FieldByName("FdnLymphocyteCD4")->AsInteger(), 410);
    second.QrFollowUp->Edit();
    second.QrFollowUp->FieldByName("FdnLymphocyteCD4")->setAsInteger(530);
    dialogs.queueAnswer(MsgButton::Yes);
    second.QrFollowUp->Post();
    EXPECT_EQ(cd4(), 530);

    // The first workstation still shows 410: its delete is refused, the visit kept.
    dialogs.queueAnswer(MsgButton::Yes);
    dialogs.queueAnswer(MsgButton::No);
    EXPECT_THROW(first.QrFollowUp->Delete(), SilentAbort);
    EXPECT_EQ(cd4(), 530);
    ASSERT_EQ(refusals().size(), 3);
    EXPECT_TRUE(refusals().last().contains("530")) << refusals().last().toStdString();
    EXPECT_EQ(dialogs.pendingAnswers(), 0);

    // The trail holds the saved changes of the CD4 and the three refused attempts (two
    // saves, one delete), and nothing of what was refused.
    const QString record = ServerDatabase::recordText({visit});
    QStringList trail;
    for (const AuditEntry& e :
         db->server()->auditEntries({.table = "TbFollowUp", .record = record}))
        if (e.action != "insert" && (e.field.isEmpty() || e.field == "FdnLymphocyteCD4"))
            trail.prepend(e.action + ':' + e.oldValue + '>' +
                          (e.field.isEmpty() ? QString() : e.newValue));
    EXPECT_EQ(trail, (QStringList{"update:350>410", "refused:>", "refused:>", "update:410>530",
                           "refused:>"}))
        << trail.join(' ').toStdString();
}
