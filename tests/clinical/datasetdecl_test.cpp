// Dataset declarations: the files read cleanly, the totals per dataset, spot checks that
// a transcription slip would break, the shared rules the reader applies, names that must
// resolve, and the reader's reports on malformed files.
#include "clinical/datasetdecl.h"

#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

using namespace tenrod;

using namespace tenrod::clinical;

namespace {

// Gives the reader each domain's hint by name. An unknown domain returns nullopt, and the reader
// reports it, as in the "Gendre" slip below.
std::optional<QString> domainHint(const QString& name)
{
    const DomainDecl* d = clinicalDeclarations().findDomain(name);
    return d ? std::optional<QString>(d->hint) : std::nullopt;
}

// Every test reads the built-in declarations through this one accessor.
const DatasetDeclarations& decl()
{
    return clinicalDatasets();
}

// An unknown name records a failure with EXPECT and returns an empty static declaration. The test
// then goes on comparing against blank values instead of stopping or dereferencing null.
const DatasetDecl& dataset(const QString& name)
{
    const DatasetDecl* d = decl().dataset(name);
    EXPECT_NE(d, nullptr) << name.toStdString();
    static const DatasetDecl none;
    return d ? *d : none;
}

// Looks up a field in the same way. An unknown dataset gives the empty declaration, whose field
// lookup fails as well, so two failures are recorded.
const DatasetFieldDecl& field(const QString& datasetName, const QString& fieldName)
{
    const DatasetFieldDecl* f = dataset(datasetName).field(fieldName);
    EXPECT_NE(f, nullptr) << datasetName.toStdString() << "." << fieldName.toStdString();
    static const DatasetFieldDecl none;
    return f ? *f : none;
}

// Converts texts to std::string so that failed comparisons print readable text.
std::string s(const QString& text)
{
    return text.toStdString();
}

// These are the eleven code-list datasets. Each one must carry the code-list flag, and each must
// have a datasource named "Ds" plus its name without the "Qr" prefix.
const QStringList CodeLists = {
    QStringLiteral("QrProfession"),  QStringLiteral("QrModeEntry"), QStringLiteral("QrOrigin"),
    QStringLiteral("QrStatus"),      QStringLiteral("QrDrug"),      QStringLiteral("QrDiagnosis"),
    QStringLiteral("QrLocation"),    QStringLiteral("QrProgram"),   QStringLiteral("QrReferred"),
    QStringLiteral("QrIntolerance"), QStringLiteral("QrRegime")};

} // namespace

TEST(DatasetDeclarations, EveryFileReadsWithoutError)
{
    // The files are read directly so that their errors can be collected. The accessor, which
    // serves the cached declarations, must then not throw.
    QStringList errors;
    const DatasetDeclarations d = readDatasetDeclarations(errors, domainHint);
    EXPECT_TRUE(errors.isEmpty()) << s(errors.join(u'\n'));
    EXPECT_NO_THROW(clinicalDatasets());
}

TEST(DatasetDeclarations, DatasetsInOrderWithTheirFieldCounts)
{
    // The datasets must appear in this exact order with these field counts. QrFollowUpDrugs has no
    // declared fields at all.
    const QList<std::pair<QString, int>> expected = {
        {QStringLiteral("QrPatient"), 49},
        {QStringLiteral("QrPatientDiagnosis"), 8},
        {QStringLiteral("QrPatientDrug"), 10},
        {QStringLiteral("QrPatientFollowUp"), 6},
        {QStringLiteral("QrPatientPregnancy"), 8},
        {QStringLiteral("QrFollowUp"), 64},
        {QStringLiteral("QrFollowUpDiagnosis"), 8},
        {QStringLiteral("QrFollowUpDrug"), 16},
        {QStringLiteral("QrFollowUpDrugs"), 0},
        {QStringLiteral("QrFollowUpTb"), 34},
        {QStringLiteral("QrPregnancy"), 28},
        {QStringLiteral("QrPregnancyBabies"), 12},
        {QStringLiteral("QrProfession"), 10},
        {QStringLiteral("QrModeEntry"), 10},
        {QStringLiteral("QrOrigin"), 9},
        {QStringLiteral("QrStatus"), 10},
        {QStringLiteral("QrDrug"), 11},
        {QStringLiteral("QrDiagnosis"), 11},
        {QStringLiteral("QrLocation"), 10},
        {QStringLiteral("QrProgram"), 10},
        {QStringLiteral("QrReferred"), 9},
        {QStringLiteral("QrIntolerance"), 10},
        {QStringLiteral("QrRegime"), 10},
    };
    // The test asserts the count first, so that indexing by position in the loop stays in range.
    ASSERT_EQ(decl().datasets.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const DatasetDecl& d = decl().datasets[i];
        EXPECT_EQ(s(d.name), s(expected[i].first));
        EXPECT_EQ(d.fields.size(), expected[i].second) << s(d.name);
        EXPECT_EQ(d.isCodeList, CodeLists.contains(d.name)) << s(d.name);
        // Fields are numbered from 1 in declared order with no gaps. The third field, for example,
        // must carry number 3.
        for (qsizetype n = 0; n < d.fields.size(); ++n)
            EXPECT_EQ(d.fields[n].number, n + 1) << s(d.name);
    }
}

TEST(DatasetDeclarations, ClinicalDatasets)
{
    struct Row
    {
        const char* name;
        bool live;
        const char* alias;
        const char* aliasDBase;
        const char* master;
        const char* fieldNameDetail;
        const char* afterOpen;
        const char* beforePost;
    };
    // Each row gives the live flag, alias, dBase code, master datasource, detail key and the
    // after-open and before-post handler names. A detail dataset's rows are joined on its detail
    // key.
    const Row rows[] = {
        {"QrPatient", true, "Patient", "PT", "", "", "QrPatientAfterOpen", "QrPatientBeforePost"},
        {"QrPatientDiagnosis", true, "Background diagnosis", "BD", "DsPatient",
         "FdxReferencePatient", "", ""},
        {"QrPatientDrug", true, "Background drug", "BM", "DsPatient", "FdxReferencePatient", "",
         ""},
        {"QrPatientFollowUp", false, "", "", "DsPatient", "FdxReferencePatient", "", ""},
        {"QrPatientPregnancy", false, "", "", "DsPatient", "FdxReferencePatient", "", ""},
        {"QrFollowUp", true, "Follow-Up", "FU", "", "", "QrFollowUpAfterOpen",
         "QrFollowUpBeforePost"},
        {"QrFollowUpDiagnosis", true, "Diagnosis", "DG", "DsFollowUp", "FdxReferenceFollowUp", "",
         ""},
        {"QrFollowUpDrug", true, "Drug", "DM", "DsFollowUp", "FdxReferenceFollowUp", "", ""},
        {"QrFollowUpDrugs", false, "", "", "", "", "", ""},
        {"QrFollowUpTb", true, "Follow-Up", "FU", "", "", "", "QrFollowUpTbBeforePost"},
        {"QrPregnancy", true, "Pregnancy", "PG", "", "", "QrPregnancyAfterOpen",
         "QrPregnancyBeforePost"},
        {"QrPregnancyBabies", true, "Babie", "BB", "DsPregnancy", "FdxReferencePregnancy", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DatasetDecl& d = dataset(QString::fromUtf8(r.name));
        EXPECT_EQ(d.requestLive, r.live);
        EXPECT_EQ(s(d.alias), r.alias);
        EXPECT_EQ(s(d.aliasDBase), r.aliasDBase);
        EXPECT_EQ(s(d.masterSource), r.master);
        EXPECT_EQ(s(d.fieldNameDetail), r.fieldNameDetail);
        // Comparing the first character with zero tests whether a master is given. Every dataset
        // with a master joins on its FdxReference, and a dataset without one has no master field.
        EXPECT_EQ(s(d.fieldMaster), *r.master ? "FdxReference" : "");
        EXPECT_EQ(s(d.afterOpen), r.afterOpen);
        EXPECT_EQ(s(d.beforePost), r.beforePost);
        // None of the clinical datasets carries a category, a description or a hint of its own.
        EXPECT_TRUE(d.categorie.isEmpty());
        EXPECT_TRUE(d.description.isEmpty() && d.descriptionShort.isEmpty() && d.hint.isEmpty() &&
                    d.hintShort.isEmpty());
    }
}

TEST(DatasetDeclarations, SqlTextsAndTheirParameters)
{
    struct Row
    {
        const char* name;
        const char* sql;
        const char* param; // integer input parameter, or none
    };
    // The SQL is compared verbatim, including the double-quoted group codes and the excluded
    // diagnosis values. A parameter name is the word after the colon in the query.
    const Row rows[] = {
        {"QrPatient", "SELECT * FROM TbPatient ORDER BY FdsId", ""},
        {"QrPatientDiagnosis",
         "SELECT * FROM TbPatientDiagnosis WHERE (FdxReferencePatient = :FdxReference) AND "
         "(FdxReferenceDiagnosis NOT IN (SELECT FdxReference FROM TbReference WHERE "
         "FdsGroup=\"KDIA\" AND FdnValue IN (3,6,11,16,22))) ORDER BY FdxReferenceDiagnosis",
         "FdxReference"},
        {"QrPatientDrug",
         "SELECT * FROM TbPatientDrug WHERE FdxReferencePatient = :FdxReference ORDER BY "
         "FdxReferenceDrug",
         "FdxReference"},
        {"QrPatientFollowUp",
         "SELECT * FROM TbFollowUp WHERE FdxReferencePatient = :FdxReference ORDER BY FddVisit",
         "FdxReference"},
        {"QrPatientPregnancy",
         "SELECT * FROM TbPregnancy WHERE FdxReferencePatient = :FdxReference", "FdxReference"},
        {"QrFollowUp", "SELECT * FROM TbFollowUp ORDER BY FdxReferencePatient, FddVisit", ""},
        {"QrFollowUpDiagnosis",
         "SELECT TbFollowUpDiagnosis.* FROM TbFollowUpDiagnosis WHERE (FdxReferenceFollowUp = "
         ":FdxReference) AND (FdxReferenceDiagnosis NOT IN (SELECT FdxReference FROM TbReference "
         "WHERE FdsGroup=\"KDIA\" AND FdnValue IN (3,6,11,16,22))) ORDER BY "
         "TbFollowUpDiagnosis.FdxReferenceDiagnosis",
         "FdxReference"},
        {"QrFollowUpDrug",
         "SELECT * FROM TbFollowUpDrug WHERE FdxReferenceFollowUp = :FdxReference ORDER BY "
         "FdxReferenceDrug",
         "FdxReference"},
        {"QrFollowUpDrugs",
         "SELECT FdxReferenceFollowUp, FddVisit, FdxReferenceDrug, FdnPrescription FROM "
         "TbFollowUp INNER JOIN TbFollowUpDrug ON TbFollowUp.FdxReference = "
         "TbFollowUpDrug.FdxReferenceFollowUp WHERE (FdxReferencePatient = :FdxReferencePatient) "
         "ORDER BY FddVisit DESC, FdxReferenceDrug",
         "FdxReferencePatient"},
        {"QrFollowUpTb",
         "SELECT * FROM TbFollowUpTb ORDER BY FdxReferencePatient, FddTreatmentFrom", ""},
        {"QrPregnancy", "SELECT * FROM TbPregnancy ORDER BY FdxReferencePatient, FddIssue", ""},
        {"QrPregnancyBabies", "SELECT * FROM TbBabies WHERE FdxReferencePregnancy = :FdxReference",
         "FdxReference"},
        {"QrProfession", "SELECT * FROM TbReference WHERE FdsGroup=\"KPRO\"", ""},
        {"QrStatus", "SELECT * FROM TbReference WHERE (FdsGroup=\"KSTT\")", ""},
        {"QrDiagnosis",
         "SELECT * FROM TbReference WHERE (FdsGroup=\"KDIA\") AND (FdnValue NOT IN "
         "(3,6,11,16,22)) ORDER BY FdsLookup",
         ""},
        {"QrLocation", "SELECT * FROM TbReference WHERE (FdsGroup=\"KLOC\")", ""},
        {"QrRegime", "SELECT * FROM TbReference WHERE FdsGroup=\"KREG\"", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const DatasetDecl& d = dataset(QString::fromUtf8(r.name));
        EXPECT_EQ(s(d.sql), r.sql);
        // A dataset whose query takes a parameter has exactly one, of integer type. A query
        // without one has none.
        if (*r.param) {
            ASSERT_EQ(d.params.size(), 1);
            EXPECT_EQ(s(d.params[0].name), r.param);
            EXPECT_EQ(d.params[0].dataType, FieldType::Integer);
        } else {
            EXPECT_TRUE(d.params.isEmpty());
        }
    }
}

TEST(DatasetDeclarations, OptionsAndAutomaticFields)
{
    // Every dataset shares the same seven options. Only the two drug-line datasets leave out the
    // insert confirmation.
    for (const DatasetDecl& d : decl().datasets) {
        SCOPED_TRACE(s(d.name));
        DatasetOptions expected = DatasetOption::AllowEdit | DatasetOption::AllowInsert |
                                  DatasetOption::AllowDelete | DatasetOption::AutoActive |
                                  DatasetOption::AutoRefresh | DatasetOption::ConfirmEdit |
                                  DatasetOption::ConfirmDelete;
        // A new drug line is saved without the confirmation question.
        if (d.name != u"QrFollowUpDrug" && d.name != u"QrFollowUpDrugs")
            expected |= DatasetOption::ConfirmInsert;
        EXPECT_EQ(d.options, expected);

        // Every dataset names the same key and date columns. Only code lists also name the group,
        // lookup texts, flags and value columns; the others leave those names empty.
        const AutoFieldDecl& a = d.autoField;
        EXPECT_EQ(s(a.recordReference), "FdxReference");
        EXPECT_EQ(s(a.recordDateCreated), "FddCreated");
        EXPECT_EQ(s(a.recordDateModified), "FddModified");
        const bool list = d.isCodeList;
        EXPECT_EQ(s(a.categorie), list ? "FdsGroup" : "");
        EXPECT_EQ(s(a.lookup), list ? "FdsLookup" : "");
        EXPECT_EQ(s(a.lookupShort), list ? "FdsLookupShort" : "");
        EXPECT_EQ(s(a.recordIsDefault), list ? "FdbDefault" : "");
        EXPECT_EQ(s(a.recordIsDeletable), list ? "FdbDeletable" : "");
        EXPECT_EQ(s(a.recordIsEditable), list ? "FdbEditable" : "");
        EXPECT_EQ(s(a.value), list ? "FdnValue" : "");
    }
}

TEST(DatasetDeclarations, TextsAndSearchParameters)
{
    struct Row
    {
        const char* name;
        const char* labels;
        const char* paramTemplate;
    };
    // The four main forms each use one text in all five label slots and one string user parameter
    // named PxPatient. Each has its own search sentence, and each sentence must contain that
    // parameter.
    const Row main[] = {
        {"QrPatient", "Patient form", "Seek the patient with number :PxPatient"},
        {"QrFollowUp", "Follow-up form",
         "Seek the first follow-up form of the patient  :PxPatient"},
        {"QrFollowUpTb", "Tuberculosis form",
         "Seek the first tuberculosis form of the patient  :PxPatient"},
        {"QrPregnancy", "PMTCT form", "Seek the first PMTCT form of the patient :PxPatient"},
    };
    QSet<QString> mainNames;
    for (const Row& r : main) {
        SCOPED_TRACE(r.name);
        const DatasetDecl& d = dataset(QString::fromUtf8(r.name));
        mainNames.insert(d.name);
        for (const QString* label : {&d.labelEditBtn, &d.labelEditPageForm, &d.labelEditPageList,
                                     &d.labelInsertBtn, &d.labelInsertPageForm})
            EXPECT_EQ(s(*label), r.labels);
        EXPECT_EQ(d.paramsType, clinical::ParamsType::ptUsers);
        ASSERT_EQ(d.paramsUsers.size(), 1);
        EXPECT_EQ(s(d.paramsUsers[0].name), "PxPatient");
        EXPECT_EQ(d.paramsUsers[0].dataType, FieldType::String);
        EXPECT_EQ(s(d.paramTemplate), r.paramTemplate);
    }
    // Every other dataset uses standard parameters and has no search sentence. A dataset that is
    // not a code list also has no labels; code lists get theirs below.
    for (const DatasetDecl& d : decl().datasets) {
        if (mainNames.contains(d.name))
            continue;
        SCOPED_TRACE(s(d.name));
        EXPECT_EQ(d.paramsType, clinical::ParamsType::ptStandard);
        EXPECT_TRUE(d.paramsUsers.isEmpty());
        EXPECT_TRUE(d.paramTemplate.isEmpty());
        if (!d.isCodeList) {
            EXPECT_TRUE(d.labelEditBtn.isEmpty());
        }
    }

    struct List
    {
        const char* name;
        const char* group;
        const char* alias;
        const char* labels;
    };
    // Each code list has its group code, which its query filters on, and its alias. One text fills
    // all five label slots.
    const List lists[] = {
        {"QrProfession", "KPRO", "Profession", "List of professions"},
        {"QrModeEntry", "KMDE", "Mode of Entry", "List of modes of entry"},
        {"QrOrigin", "KORG", "Origin", "List of geo. origins"},
        {"QrStatus", "KSTT", "Marital Status", "List of Marital Status"},
        {"QrDrug", "KDRG", "Drug", "List of drugs"},
        {"QrDiagnosis", "KDIA", "Diagnosis", "List of diagnoses"},
        {"QrLocation", "KLOC", "Location", "List of locations"},
        {"QrProgram", "KPRG", "Program", "List of programmes"},
        {"QrReferred", "KREF", "Referred", "List of referreds"},
        {"QrIntolerance", "KINT", "Intolerance", "List of intolerances"},
        {"QrRegime", "KREG", "Regime", "List of TB regimens"},
    };
    for (const List& r : lists) {
        SCOPED_TRACE(r.name);
        const DatasetDecl& d = dataset(QString::fromUtf8(r.name));
        EXPECT_TRUE(d.requestLive);
        EXPECT_EQ(s(d.categorie), r.group);
        EXPECT_EQ(s(d.alias), r.alias);
        for (const QString* label : {&d.labelEditBtn, &d.labelEditPageForm, &d.labelEditPageList,
                                     &d.labelInsertBtn, &d.labelInsertPageForm})
            EXPECT_EQ(s(*label), r.labels);
    }
    // The regimen list shares its dBase code with the intolerance list.
    EXPECT_EQ(s(dataset(QStringLiteral("QrRegime")).aliasDBase), "IN");
}

TEST(DatasetDeclarations, MastersAndDatasourcesResolve)
{
    // Each detail's master datasource must lead to a dataset that holds the master key. The detail
    // must hold its own join field, unless it declares no fields.
    for (const DatasetDecl& d : decl().datasets) {
        if (d.masterSource.isEmpty())
            continue;
        SCOPED_TRACE(s(d.name));
        const DatasetDecl* master = decl().master(d);
        ASSERT_NE(master, nullptr);
        EXPECT_NE(master->field(d.fieldMaster), nullptr);
        if (!d.fields.isEmpty()) {
            EXPECT_NE(d.field(d.fieldNameDetail), nullptr);
        }
    }
    // The names lambda joins dataset names with spaces, so that details() can be compared as one
    // string in the order it returns them.
    const auto names = [](const QList<const DatasetDecl*>& list) {
        QStringList result;
        for (const DatasetDecl* d : list)
            result.append(d->name);
        return result.join(u' ');
    };
    EXPECT_EQ(s(names(decl().details(dataset(QStringLiteral("QrPatient"))))),
              "QrPatientDiagnosis QrPatientDrug QrPatientFollowUp QrPatientPregnancy");
    EXPECT_EQ(s(names(decl().details(dataset(QStringLiteral("QrFollowUp"))))),
              "QrFollowUpDiagnosis QrFollowUpDrug");
    EXPECT_EQ(s(names(decl().details(dataset(QStringLiteral("QrPregnancy"))))),
              "QrPregnancyBabies");
    EXPECT_TRUE(decl().details(dataset(QStringLiteral("QrFollowUpTb"))).isEmpty());

    // There are fifteen datasources, and each must name an existing dataset. The code-list loop
    // derives the datasource name; QrDrug, for example, gives DsDrug.
    EXPECT_EQ(decl().datasources.size(), 15);
    for (const DatasourceDecl& source : decl().datasources)
        EXPECT_NE(decl().dataset(source.dataset), nullptr) << s(source.name);
    for (const QString& list : CodeLists) {
        const DatasourceDecl* source = decl().datasource(QStringLiteral("Ds") + list.mid(2));
        ASSERT_NE(source, nullptr) << s(list);
        EXPECT_EQ(s(source->dataset), s(list));
    }
    EXPECT_EQ(s(decl().datasource(QStringLiteral("DsFollowUpTb"))->dataset), "QrFollowUpTb");
}

TEST(DatasetDeclarations, FirstPatientField)
{
    // The first patient field must carry every attribute of the Identification domain, including a
    // required size of 20 and a hint that states both.
    const DatasetFieldDecl& f = dataset(QStringLiteral("QrPatient")).fields.value(0);
    EXPECT_EQ(s(f.fieldName), "FdsId");
    EXPECT_EQ(f.fieldClass, FieldClass::DomainStringField);
    EXPECT_EQ(f.fieldKind, FieldKind::fkData);
    EXPECT_EQ(s(f.displayLabel), "Cohort ID N°");
    EXPECT_EQ(s(f.nameDomain), "Identification");
    EXPECT_EQ(s(f.fieldNameDBase), "NID");
    EXPECT_TRUE(f.required);
    EXPECT_FALSE(f.readOnly);
    EXPECT_EQ(f.size, 20);
    EXPECT_EQ(f.alignment, clinical::Alignment::Center);
    EXPECT_TRUE(f.visible && f.columnVisible);
    EXPECT_EQ(s(f.hint),
              "%SD: String Field of 20 char Mandatory%LD.|This field is a Mandatory String Field "
              "of 20 char.");
}

TEST(DatasetDeclarations, LookupKindsExpand)
{
    struct Row
    {
        const char* dataset;
        const char* field;
        const char* key;
        const char* lookupDataset;
        const char* result;
        const char* list;
        int index;
    };
    // Most lookups into code lists share this three-field list. The result index is the position
    // of the shown field in the list, counted from 0.
    const char* codes = "FdnValue;FdsLookupShort;FdsLookup";
    // Take FdsReferenceOrigin as an example. It reads FdxReferenceOrigin, finds that key in
    // QrOrigin's FdxReference, and shows FdsLookup, which is at index 2 of
    // "FdnValue;FdsLookupShort;FdsLookup".
    const Row rows[] = {
        {"QrPatient", "FdsReferenceOriginShort", "FdxReferenceOrigin", "QrOrigin", "FdsLookupShort",
         codes, 1},
        {"QrPatient", "FdsReferenceOrigin", "FdxReferenceOrigin", "QrOrigin", "FdsLookup", codes,
         2},
        {"QrPatient", "FdsReferenceDecentralizedLocShort", "FdxReferenceDecentralizedLoc",
         "QrLocation", "FdsLookupShort", codes, 1},
        {"QrFollowUpTb", "FdsReferenceRegime", "FdxReferenceRegime", "QrRegime", "FdsLookup", codes,
         2},
        {"QrPatientDrug", "FdsReferenceDrugShort", "FdxReferenceDrug", "QrDrug", "FdsLookupShort",
         codes, 1},
        {"QrFollowUp", "FdsReferencePatient", "FdxReferencePatient", "QrPatient", "FdsId",
         "FdsId;FdsIdOther", 0},
        {"QrPregnancyBabies", "FdsReferencePatientOther", "FdxReferencePatient", "QrPatient",
         "FdsIdOther", "FdsId;FdsIdOther", 1},
        {"QrFollowUpDiagnosis", "FdsReferenceDiagnosis", "FdxReferenceDiagnosis", "QrDiagnosis",
         "FdsLookup", "FdsLookup", 0},
        {"QrFollowUpDrug", "FdsReferenceIntolerance02", "FdxReferenceIntolerance02",
         "QrIntolerance", "FdsLookupShort", codes, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.dataset) + "." + r.field);
        const DatasetFieldDecl& f = field(QString::fromUtf8(r.dataset), QString::fromUtf8(r.field));
        EXPECT_EQ(f.fieldKind, FieldKind::fkLookup);
        EXPECT_EQ(s(f.keyFields), r.key);
        EXPECT_EQ(s(f.lookupDataset), r.lookupDataset);
        EXPECT_EQ(s(f.lookupKeyFields), "FdxReference");
        EXPECT_EQ(s(f.lookupResultField), r.result);
        EXPECT_EQ(s(f.lookupResultFields), r.list);
        EXPECT_EQ(f.lookupResultIndex, r.index);
        // No lookup caches its results.
        EXPECT_FALSE(f.lookupCache);
    }
    // Every lookup names a dataset that has the key, result and list fields.
    for (const DatasetDecl& d : decl().datasets) {
        for (const DatasetFieldDecl& f : d.fields) {
            if (!f.isLookup())
                continue;
            const DatasetDecl* source = decl().dataset(f.lookupDataset);
            ASSERT_NE(source, nullptr) << s(d.name) << "." << s(f.fieldName);
            // The semicolon-separated list is split into field names, and each one must exist in
            // the lookup dataset. The key field must exist in the dataset that declares the
            // lookup.
            for (const QString& name : f.lookupResultFields.split(u';'))
                EXPECT_NE(source->field(name), nullptr) << s(f.fieldName) << " " << s(name);
            EXPECT_NE(d.field(f.keyFields), nullptr) << s(f.fieldName);
        }
    }
}

TEST(DatasetDeclarations, NumberedFieldsExpand)
{
    struct Row
    {
        const char* dataset;
        const char* field;
        int number;
        const char* label;
        const char* dbase;
    };
    // The free variables expand from one pattern. A number n gives the label "... N°n", a dBase
    // name made of "VAR", the dataset's code and n, the Free domain and a size of 10. They show on
    // the form but not in the grid.
    const Row rows[] = {
        {"QrPatient", "FdsVar1", 36, "Variable Patient N°1", "VARPT1"},
        {"QrPatient", "FdsVar10", 45, "Variable Patient N°10", "VARPT10"},
        {"QrFollowUp", "FdsVar12", 60, "Variable Follow-Up N°12", "VARFU12"},
        {"QrFollowUpTb", "FdsVar3", 26, "Variable FollowUp Tb N°3", "VARFT3"},
        {"QrPregnancy", "FdsVar10", 24, "Variable Pregnancy N°10", "VARPG10"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.field);
        const DatasetFieldDecl& f = field(QString::fromUtf8(r.dataset), QString::fromUtf8(r.field));
        // The expanded variables are numbered consecutively; in QrPatient, FdsVar1 is field 36 and
        // FdsVar10 is field 45.
        EXPECT_EQ(f.number, r.number);
        EXPECT_EQ(s(f.displayLabel), r.label);
        EXPECT_EQ(s(f.fieldNameDBase), r.dbase);
        EXPECT_EQ(s(f.nameDomain), "Free");
        EXPECT_EQ(f.size, 10);
        EXPECT_TRUE(f.visible);
        EXPECT_FALSE(f.columnVisible);
    }
    EXPECT_EQ(s(field(QStringLiteral("QrPatient"), QStringLiteral("FdsComment")).fieldNameDBase),
              "REM");
    // The follow-up variables stop at 12, so a thirteenth must not exist.
    EXPECT_EQ(dataset(QStringLiteral("QrFollowUp")).field(QStringLiteral("FdsVar13")), nullptr);
}

TEST(DatasetDeclarations, ClassDefaultsAndNotes)
{
    const auto f = [](const char* d, const char* name) -> const DatasetFieldDecl& {
        return field(QString::fromUtf8(d), QString::fromUtf8(name));
    };
    // An integer field's class defaults are a "#,##0" format and right alignment. Its range and
    // column total come from notes in the declaration.
    const DatasetFieldDecl& load = f("QrFollowUp", "FdnHIVLoad");
    EXPECT_EQ(load.fieldClass, FieldClass::DomainIntegerField);
    EXPECT_EQ(s(load.displayFormat), "#,##0");
    EXPECT_EQ(load.alignment, clinical::Alignment::Right);
    EXPECT_EQ(load.columnCalc, ColumnCalc::Avg);
    EXPECT_EQ(load.minValue, 0);
    EXPECT_EQ(load.maxValue, 10000000);

    const DatasetFieldDecl& weight = f("QrFollowUp", "FdrWeight");
    EXPECT_EQ(weight.fieldClass, FieldClass::DomainFloatField);
    EXPECT_EQ(s(weight.displayFormat), "#,##0.00");
    EXPECT_EQ(weight.precision, 2);
    EXPECT_EQ(weight.minValue, 1);
    EXPECT_EQ(weight.maxValue, 200);

    const DatasetFieldDecl& duration = f("QrPatientDrug", "FdnDuration");
    EXPECT_EQ(duration.columnCalc, ColumnCalc::Sum);
    // A precision of 15 and a one-decimal display format are held separately. The test checks both
    // exactly as declared.
    EXPECT_EQ(duration.precision, 15);
    EXPECT_EQ(s(duration.displayFormat), "#,##0.0");
    EXPECT_EQ(f("QrFollowUp", "FdnARVPill").columnCalc, ColumnCalc::Sum);

    const DatasetFieldDecl& dead = f("QrPatient", "FdbDead");
    EXPECT_EQ(dead.fieldClass, FieldClass::DomainBooleanField);
    EXPECT_EQ(s(dead.displayValues), "Yes;No");
    EXPECT_EQ(dead.alignment, clinical::Alignment::Center);

    const DatasetFieldDecl& visit = f("QrFollowUp", "FddVisit");
    EXPECT_EQ(visit.fieldClass, FieldClass::DomainDateTimeField);
    EXPECT_EQ(s(visit.displayFormat), "dd/mm/yyyy");
    EXPECT_EQ(visit.alignment, clinical::Alignment::Right);
    EXPECT_FALSE(visit.saveTime);
    EXPECT_TRUE(visit.required);

    // Lookup fields take size, grid width and grid visibility from their notes. The short origin
    // text is 25 wide and is shown, and the long one is 50 wide and hidden.
    EXPECT_EQ(f("QrPatient", "FdsReferenceOriginShort").size, 25);
    EXPECT_EQ(f("QrPatient", "FdsReferenceOriginShort").columnWidth, 350);
    EXPECT_EQ(f("QrPatient", "FdsReferenceOrigin").size, 50);
    EXPECT_FALSE(f("QrPatient", "FdsReferenceOrigin").columnVisible);
    EXPECT_EQ(f("QrPatientPregnancy", "FdnTreatment").alignment, clinical::Alignment::Left);
    EXPECT_EQ(f("QrFollowUpTb", "FdxReferenceRegime").alignment, clinical::Alignment::Left);
    // A field's class follows its declaration, not its name, so the same name can be a small
    // integer in one dataset and an integer in another.
    EXPECT_EQ(f("QrFollowUpTb", "FdbSAT").fieldClass, FieldClass::DomainSmallintField);
    EXPECT_EQ(f("QrPregnancy", "FdnBabieBorn").fieldClass, FieldClass::DomainIntegerField);
    EXPECT_EQ(f("QrPatientPregnancy", "FdnBabieBorn").fieldClass, FieldClass::DomainSmallintField);
    EXPECT_EQ(f("QrFollowUp", "FdnCDCBiological").minValue, 1);
    EXPECT_EQ(f("QrPatient", "FdnWho").maxValue, 4);
    // Age and birth date have change handlers, and both age fields share one handler. The HIV date
    // has none.
    EXPECT_EQ(s(f("QrPatient", "FdnAgeUnit").onChange), "QrPatientFdnAgeChange");
    EXPECT_EQ(s(f("QrPatient", "FddBirth").onChange), "QrPatientFddBirthChange");
    EXPECT_EQ(s(f("QrPatient", "FdnAge").onChange), "QrPatientFdnAgeChange");
    EXPECT_TRUE(f("QrPatient", "FddHIV").onChange.isEmpty());
    EXPECT_TRUE(s(f("QrFollowUp", "FdnHIVChildResult").fieldNameDBase).empty());

    // The key is hidden, required and read-only. The creation date shows on the form but not in
    // the grid.
    const DatasetFieldDecl& key = f("QrFollowUpDrug", "FdxReference");
    EXPECT_FALSE(key.visible);
    EXPECT_FALSE(key.columnVisible);
    EXPECT_TRUE(key.required && key.readOnly);
    const DatasetFieldDecl& created = f("QrFollowUpDrug", "FddCreated");
    EXPECT_TRUE(created.visible);
    EXPECT_FALSE(created.columnVisible);
    EXPECT_EQ(s(created.fieldNameDBase), "CRTDDM");
}

TEST(DatasetDeclarations, CodeListFields)
{
    const auto fieldNames = [](const QString& name) {
        QStringList result;
        for (const DatasetFieldDecl& f : dataset(name).fields)
            result.append(f.fieldName);
        return s(result.join(u' '));
    };
    // Every code list starts with these eight fields. The extra fields and their order differ from
    // list to list; QrStatus, for example, puts FdbDefault before FdbDeletable.
    const std::string common = "FdxReference FddCreated FddModified FdsGroup FdnValue "
                               "FdsLookupShort FdsLookup FdbEditable";
    EXPECT_EQ(fieldNames(QStringLiteral("QrProfession")), common + " FdbDeletable FdbDefault");
    EXPECT_EQ(fieldNames(QStringLiteral("QrOrigin")), common + " FdbDefault");
    EXPECT_EQ(fieldNames(QStringLiteral("QrReferred")), common + " FdbDefault");
    EXPECT_EQ(fieldNames(QStringLiteral("QrStatus")), common + " FdbDefault FdbDeletable");
    EXPECT_EQ(fieldNames(QStringLiteral("QrDrug")), common + " FdbDeletable FdbDefault FdsCode");
    EXPECT_EQ(fieldNames(QStringLiteral("QrDiagnosis")),
              common + " FdbDeletable FdbDefault FdsCode");

    struct Row
    {
        const char* dataset;
        const char* code;
    };
    // The dBase names of the key and date columns are "KP", "CRTD" and "MDFD" followed by the
    // list's two-letter code. The intolerance and regimen lists both use DR.
    for (const Row& r : {Row{"QrProfession", "PF"}, Row{"QrModeEntry", "ME"}, Row{"QrStatus", "MS"},
                         Row{"QrDiagnosis", "DG"}, Row{"QrLocation", "LC"}, Row{"QrReferred", "RF"},
                         Row{"QrIntolerance", "DR"}, Row{"QrRegime", "DR"}}) {
        SCOPED_TRACE(r.dataset);
        const DatasetDecl& d = dataset(QString::fromUtf8(r.dataset));
        EXPECT_EQ(s(d.field(QStringLiteral("FdxReference"))->fieldNameDBase),
                  std::string("KP") + r.code);
        EXPECT_EQ(s(d.field(QStringLiteral("FddCreated"))->fieldNameDBase),
                  std::string("CRTD") + r.code);
        EXPECT_EQ(s(d.field(QStringLiteral("FddModified"))->fieldNameDBase),
                  std::string("MDFD") + r.code);
    }
    const DatasetFieldDecl& value = field(QStringLiteral("QrDrug"), QStringLiteral("FdnValue"));
    EXPECT_EQ(value.fieldClass, FieldClass::DomainIntegerField);
    EXPECT_TRUE(value.required);
    const DatasetFieldDecl& shortText =
        field(QStringLiteral("QrRegime"), QStringLiteral("FdsLookupShort"));
    EXPECT_EQ(shortText.size, 20);
    EXPECT_TRUE(shortText.required);
    const DatasetFieldDecl& group = field(QStringLiteral("QrRegime"), QStringLiteral("FdsGroup"));
    EXPECT_FALSE(group.visible);
    EXPECT_EQ(s(group.displayLabel), "Categorie");
    const DatasetFieldDecl& deletable =
        field(QStringLiteral("QrStatus"), QStringLiteral("FdbDeletable"));
    EXPECT_TRUE(deletable.readOnly && deletable.required && !deletable.visible);
}

TEST(DatasetDeclarations, HintsComeFromDomainsExceptListedOnes)
{
    // These three follow-up fields take their hints from a per-field list instead of their domain.
    // The slip test below edits the FdrCreatinine entry of the field-hints file.
    const QString optionalSmallInt =
        QStringLiteral("%SD: Small Integer Field%LD.|This field is a  Small Integer Field.");
    EXPECT_EQ(field(QStringLiteral("QrFollowUp"), QStringLiteral("FdnGlycosurie")).hint,
              optionalSmallInt);
    EXPECT_EQ(field(QStringLiteral("QrFollowUp"), QStringLiteral("FdnProteinurie")).hint,
              optionalSmallInt);
    EXPECT_EQ(s(field(QStringLiteral("QrFollowUp"), QStringLiteral("FdrCreatinine")).hint),
              "%SD: Float Field%LD.|This field is a  Float Field.");
    EXPECT_EQ(s(field(QStringLiteral("QrPatient"), QStringLiteral("FdnGender")).hint),
              "%SD: Small Integer Field Mandatory%LD.|This field is a Mandatory Small Integer "
              "Field.");
    EXPECT_EQ(s(field(QStringLiteral("QrDrug"), QStringLiteral("FdxReference")).hint),
              "%SD: Integer Field Mandatory and Read-Only%LD.|This field is a Mandatory and "
              "Read-Only Integer Field.");
    // A field without a domain has no hint.
    EXPECT_TRUE(field(QStringLiteral("QrPatient"), QStringLiteral("FdsReferenceDecentralizedLoc"))
                    .hint.isEmpty());

    const QSet<QString> exceptions = {QStringLiteral("FdnGlycosurie"),
                                      QStringLiteral("FdnProteinurie"),
                                      QStringLiteral("FdrCreatinine")};
    // Every other field with a domain must have its domain's hint, exactly and not empty.
    for (const DatasetDecl& d : decl().datasets) {
        for (const DatasetFieldDecl& f : d.fields) {
            if (f.nameDomain.isEmpty() ||
                (d.name == u"QrFollowUp" && exceptions.contains(f.fieldName)))
                continue;
            const DomainDecl* domain = clinicalDeclarations().findDomain(f.nameDomain);
            ASSERT_NE(domain, nullptr) << s(f.nameDomain);
            EXPECT_FALSE(f.hint.isEmpty()) << s(d.name) << "." << s(f.fieldName);
            EXPECT_EQ(f.hint, domain->hint) << s(d.name) << "." << s(f.fieldName);
        }
    }
}

TEST(DatasetDeclarations, DateDescriptions)
{
    struct Row
    {
        const char* dataset;
        const char* field;
        const char* descriptionShort;
        const char* description;
    };
    // Most date fields have a long description that is "Field " plus the short one. Some have only
    // a short one, some have neither, and the non-date FdsId has none.
    const Row rows[] = {
        {"QrPatient", "FddBirth", "Birth", "Field Birth"},
        {"QrPatient", "FddCreated", "Patient Created", "Field Patient Created"},
        {"QrFollowUp", "FddModified", "Follow-Up Modified", "Field Follow-Up Modified"},
        {"QrPregnancy", "FddCreated", "Pregnancy Created", "Field Pregnancy Created"},
        {"QrPregnancyBabies", "FddCreated", "Babie Created", "Field Babie Created"},
        {"QrPatientDiagnosis", "FddCreated", "Background diagnosis Created",
         "Field Background diagnosis Created"},
        {"QrPatientDrug", "FddModified", "Background treatment Modified",
         "Field Background treatment Modified"},
        {"QrFollowUpDrug", "FddCreated", "Drug Created", "Field Drug Created"},
        {"QrFollowUpDiagnosis", "FddCreated", "Diagnosis Created", "Field Diagnosis Created"},
        {"QrStatus", "FddCreated", "Marital Status Created", "Field Marital Status Created"},
        {"QrReferred", "FddCreated", "Referrred Created", "Field Referrred Created"},
        {"QrIntolerance", "FddModified", "Drug Modified", "Field Drug Modified"},
        {"QrRegime", "FddCreated", "Drug Created", "Field Drug Created"},
        {"QrPatientDiagnosis", "FddDate", "Date Diagnosis", "Field Date Diagnosis"},
        {"QrPregnancyBabies", "FddBreastFeeding", "Date", "Field Date"},
        {"QrPregnancyBabies", "FddProphylaxis", "Date", "Field Date"},
        {"QrPatientPregnancy", "FddIssue", "Date", "Field Date"},
        {"QrPregnancy", "FddIssue", "Issue", "Field Issue"},
        {"QrPatient", "FddDecentralized", "Decentralized Date", ""},
        {"QrPatient", "FddAgeDate", "", ""},
        {"QrPregnancy", "FddReferredBy", "", ""},
        {"QrPregnancy", "FddTreatment", "", ""},
        {"QrFollowUpTb", "FddTreatmentFrom", "", ""},
        {"QrFollowUpTb", "FddCreated", "", ""},
        {"QrPatient", "FdsId", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.dataset) + "." + r.field);
        const DatasetFieldDecl& f = field(QString::fromUtf8(r.dataset), QString::fromUtf8(r.field));
        EXPECT_EQ(s(f.descriptionShort), r.descriptionShort);
        EXPECT_EQ(s(f.description), r.description);
    }
}

// Each data field reads a column of the one table its query reads, and its class holds
// the column's values (an integer field may read a small-integer column).
TEST(DatasetDeclarations, DataFieldsAreColumnsOfTheirTable)
{
    // The regular expression captures the first table after FROM. For QrFollowUpDiagnosis it
    // captures TbFollowUpDiagnosis, and not the TbReference of the subquery.
    static const QRegularExpression from(QStringLiteral("\\bFROM (Tb\\w+)"));
    // Each field class needs the matching column type. An integer field also accepts
    // auto-increment and small-integer columns, and any other class is refused.
    const auto holds = [](FieldClass cls, FieldType column) {
        switch (cls) {
        case FieldClass::DomainStringField:
            return column == FieldType::String;
        case FieldClass::DomainMemoField:
            return column == FieldType::Memo;
        case FieldClass::DomainSmallintField:
            return column == FieldType::Smallint;
        case FieldClass::DomainIntegerField:
            return column == FieldType::Integer || column == FieldType::AutoInc ||
                   column == FieldType::Smallint;
        case FieldClass::DomainFloatField:
            return column == FieldType::Float;
        case FieldClass::DomainBooleanField:
            return column == FieldType::Boolean;
        case FieldClass::DomainDateTimeField:
            return column == FieldType::DateTime;
        }
        return false;
    };
    for (const DatasetDecl& d : decl().datasets) {
        // A dataset with no fields, like the joined drug query, is skipped.
        if (d.fields.isEmpty())
            continue;
        const QString tableName = from.match(d.sql).captured(1);
        const TableDecl* table = clinicalDeclarations().table(tableName);
        ASSERT_NE(table, nullptr) << s(d.name) << " " << s(tableName);
        for (const DatasetFieldDecl& f : d.fields) {
            // A lookup field is computed and not read from a column, so no column of the table may
            // carry its name.
            if (f.isLookup()) {
                EXPECT_EQ(table->field(f.fieldName), nullptr) << s(d.name) << "." << s(f.fieldName);
                continue;
            }
            const FieldDecl* column = nullptr;
            // Columns are matched without regard to case. If several matched, the last one found
            // would be kept.
            for (const FieldDecl& c : table->fields)
                if (c.fieldName.compare(f.fieldName, Qt::CaseInsensitive) == 0)
                    column = &c;
            ASSERT_NE(column, nullptr) << s(d.name) << "." << s(f.fieldName);
            EXPECT_TRUE(holds(f.fieldClass, column->fieldType))
                << s(d.name) << "." << s(f.fieldName);
            // A coded column shows its codes through its own list: another domain shows
            // other texts for the same numbers (facilities read as Yes/No).
            const NumericDomainDecl* codes = clinicalDeclarations().numeric(column->nameDomain);
            // This check applies only when the column's domain lists coded values. The field's
            // domain must then be the column's domain, compared without regard to case.
            if (codes && !codes->values.isEmpty()) {
                EXPECT_EQ(f.nameDomain.toUpper(), column->nameDomain.toUpper())
                    << s(d.name) << "." << s(f.fieldName);
            }
        }
    }
}

// The reader on a copy of the files with one slip each: every slip is reported with its
// file and line, and the untouched copy reads cleanly.
TEST(DatasetDeclarations, SlipsAreReported)
{
    const QString original = tenrod::test::freshFolder(QStringLiteral("datasets"));
    // The resource files are copied into a writable folder, and each copy is given owner read and
    // write permission so the slips below can be written into copies of it.
    QDirIterator it(QStringLiteral(":/datasets"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = original + path.mid(QStringLiteral(":/datasets").size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(path, target)) << s(target);
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    {
        QStringList errors;
        // The untouched copy must read without errors. Any error that follows then comes from the
        // slip alone.
        readDatasetDeclarations(errors, domainHint, original);
        ASSERT_TRUE(errors.isEmpty()) << s(errors.join(u'\n'));
    }

    struct Slip
    {
        const char* file;
        const char* from;
        const char* to;
        const char* reported;
    };
    // Each slip names a file, a text to replace, its replacement and a part of the expected
    // report. The first slip's report includes the file and line ("fields/QrPatient.txt:4"), while
    // others are matched on the message alone.
    const Slip slips[] = {
        {"fields/QrPatient.txt", "size 20; centred", "size 20; centered",
         "fields/QrPatient.txt:4: FdsId: unknown note \"centered\""},
        {"fields/QrPatient.txt", "|small int|Sex|", "|smallint|Sex|", "unknown class \"smallint\""},
        {"fields/QrPatient.txt", "|Gender|GENDER|", "|Gendre|GENDER|",
         "QrPatient.FdnGender: unknown domain \"Gendre\""},
        {"fields/QrPatient.txt", "|NIDFREE|size 40", "|NIDFREE|range 0\u20134",
         "FdsIdOther: range on a field that is not numeric"},
        {"fields/QrPatientDrug.txt", "9|FdnDuration", "11|FdnDuration",
         "field FdnDuration numbered 11, 9 expected"},
        {"fields/QrFollowUpDrug.txt", "FdxReferenceIntolerance01 in QrIntolerance",
         "FdxReferenceIntolerance01 in QrIntolerence",
         "QrFollowUpDrug.FdsReferenceIntolerance01: unknown lookup dataset QrIntolerence"},
        {"fields/QrFollowUpDiagnosis.txt", "list \"FdsLookup\" only", "list \"FdsLookups\" only",
         "lookup index outside its list"},
        {"datasets.txt", "|DsPregnancy, FdxReferencePregnancy|",
         "|DsPregnancies, FdxReferencePregnancy|",
         "QrPregnancyBabies: unknown master datasource DsPregnancies"},
        {"sql.txt", "QrPregnancy|SELECT", "QrPregnancies|SELECT", "no SQL for QrPregnancy"},
        {"date-descriptions.txt", "QrPatient|FddAgeDate|", "QrPatient|FddAgeData|",
         "no date field QrPatient.FddAgeData"},
        {"field-hints.txt", "QrFollowUp|FdrCreatinine|", "QrFollowUp|FdrCreatinin|",
         "unknown field QrFollowUp.FdrCreatinin"},
        {"fields/code-list.txt", "QrOrigin|OR|1 2 3 4 5 6 7 8 10", "QrOrigin|OR|1 2 3 4 5 6 7 8 12",
         "unknown row \"12\""},
        {"fields/code-list.txt", "QrReferred|RF|1 2 3 4 5 6 7 8 10",
         "QrReferred|RF|1 2 3 4 5 6 7 8 8", "field FdbEditable declared twice"},
    };
    // Each slip gets a fresh copy of the clean files, so that slips never combine.
    for (const Slip& slip : slips) {
        SCOPED_TRACE(slip.to);
        const QString folder = tenrod::test::freshFolder(QStringLiteral("slip"));
        QDirIterator files(original, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString target = folder + path.mid(original.size());
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(path, target));
        }
        QFile file(folder + u'/' + QString::fromUtf8(slip.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(file.readAll());
        file.close();
        // The replaced text must occur exactly once, so that each slip makes one change in one
        // place.
        ASSERT_EQ(text.count(QString::fromUtf8(slip.from)), 1);
        text.replace(QString::fromUtf8(slip.from), QString::fromUtf8(slip.to));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();

        QStringList errors;
        readDatasetDeclarations(errors, domainHint, folder);
        const QString joined = errors.join(u'\n');
        // The expected text only has to be contained in the joined errors. Other reports that the
        // same slip causes do not fail the case.
        EXPECT_TRUE(joined.contains(QString::fromUtf8(slip.reported))) << s(joined);
    }
}
