// Shared fixture of the dataset tests: a fresh database file per test with a small
// clinical-like schema (patients, their drug lines, a code list, measures), the
// message catalogue in English, the C locale and a scripted dialog service.
#pragma once

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/messages.h"
#include "data/datasource.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "database/database.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

using namespace tenrod;

namespace tenrod::test {

// Records the arguments of every emission of the signals it listens to.
struct Spy
{
    // Each entry holds one emission: the signal's arguments, wrapped in QVariants in order.
    QList<QVariantList> calls;
    int count() const { return int(calls.size()); }
    void clear() { calls.clear(); }
    const QVariantList& last() const { return calls.last(); }
    const QVariantList& first() const { return calls.first(); }
    bool isEmpty() const { return calls.isEmpty(); }
};

// This connects a lambda that takes the signal's own argument types. The spy is captured by
// reference, so it must stay alive while the sender can still emit.
template <typename Sender, typename Class, typename... Args>
void listen(Spy& spy, Sender* sender, void (Class::*signal)(Args...))
{
    QObject::connect(sender, signal, [&spy](Args... args) {
        spy.calls.append(QVariantList{QVariant::fromValue(args)...});
    });
}

// The text is converted from UTF-8, so literals such as "N°" and "Zoë" keep their characters.
inline QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// The static initializer loads the translation store once per process. The message catalogue is
// set to English on every call.
inline void useEnglish()
{
    static const bool loaded = [] {
        TranslationStore::instance().load();
        return true;
    }();
    (void)loaded;
    loadMessageCatalogue(Language::English);
}

// Every option but qoAutoLabel, as the clinical datasets declare them.
constexpr SqlDatasetOptions kAllOptions = SqlDatasetOptions(
    SqlDatasetOption::AllowEdit | SqlDatasetOption::AllowInsert | SqlDatasetOption::AllowDelete |
    SqlDatasetOption::AutoActive | SqlDatasetOption::AutoRefresh | SqlDatasetOption::ConfirmEdit |
    SqlDatasetOption::ConfirmDelete | SqlDatasetOption::ConfirmInsert);

// Each test gets a new fixture: a new database file in a fresh folder, with the schema built on
// it. The dialog record is emptied after the build, so shown() lists only the boxes of the test
// itself.
class DataTest : public ::testing::Test
{
protected:
    DataTest()
    {
        useEnglish();
        // The C locale keeps the formatting of numbers and dates independent of the machine
        // running the tests.
        QLocale::setDefault(QLocale::c());
        path = freshFolder(S("data")) + S("/site.tenrod");
        db.setAliasName(S("Tenrod data test"));
        db.setPassword(S("secret"));
        // created only records the outcome. SetUp checks it with ASSERT, because a failed
        // assertion in a constructor would not stop the test.
        created = db.CreateDatabaseFile(path);
        if (created)
            buildSchema();
        dialogs.clear();
    }

    // This removes any clock a test installed on SqlDataset, so it cannot reach the next test.
    ~DataTest() override { SqlDataset::setClock(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(created);
        ASSERT_TRUE(db.Connected());
    }

    // The engine pointer is dereferenced without a check, so this is valid only while db is
    // connected.
    EngineDatabase& engine() { return *db.EngineDatabase(); }

    // Every table gets an auto-increment FdxReference primary key. TbPatient and TbPatientDrug
    // carry FddCreated and FddModified stamps that default to Now(), matching the auto fields
    // newQuery declares.
    void buildSchema()
    {
        namespace dao = tenrod::dao;
        const EngineFieldSpec key{.name = S("FdxReference"),
                                  .type = ColumnType::Long,
                                  .attributes = dao::dbAutoIncrField};
        const EngineFieldSpec stampCreated{
            .name = S("FddCreated"), .type = ColumnType::Date, .defaultValue = S("Now()")};
        const EngineFieldSpec stampModified{
            .name = S("FddModified"), .type = ColumnType::Date, .defaultValue = S("Now()")};
        const EngineIndexSpec primary{.name = S("IdxPrimary"),
                                      .fields = {S("FdxReference")},
                                      .primary = true,
                                      .unique = true};
        // FdsId is unique through IdxUniqueId. FdnGender must be 0, 1 or 99 and defaults to 99.
        engine().createTableDef(
            {.name = S("TbPatient"),
             .fields =
                 {key,
                  {.name = S("FdsId"), .type = ColumnType::Text, .size = 20, .required = true},
                  {.name = S("FdnGender"),
                   .type = ColumnType::Integer,
                   .validationRule = S("0 OR 1 OR 99"),
                   .validationText = S("The sex is 0, 1 or 99."),
                   .defaultValue = S("99"),
                   .required = true},
                  {.name = S("FddEntry"), .type = ColumnType::Date, .defaultValue = S("Now()")},
                  {.name = S("FdsComment"), .type = ColumnType::Text, .size = 255},
                  stampCreated,
                  stampModified},
             .indexes = {primary,
                         {.name = S("IdxUniqueId"), .fields = {S("FdsId")}, .unique = true}}});
        engine().createTableDef(
            {.name = S("TbPatientDrug"),
             .fields = {key,
                        {.name = S("FdxReferencePatient"),
                         .type = ColumnType::Long,
                         .required = true},
                        {.name = S("FdxReferenceDrug"), .type = ColumnType::Long},
                        {.name = S("FdnPrescription"),
                         .type = ColumnType::Integer,
                         .defaultValue = S("0")},
                        stampCreated,
                        stampModified},
             .indexes = {primary}});
        // The relation ties each TbPatientDrug.FdxReferencePatient to a TbPatient.FdxReference.
        engine().createRelation({.name = S("RelPatientDrug"),
                                 .table = S("TbPatient"),
                                 .foreignTable = S("TbPatientDrug"),
                                 .fields = {{S("FdxReference"), S("FdxReferencePatient")}}});
        // A group and value pair may appear once, through IdxUniqueValue.
        engine().createTableDef(
            {.name = S("TbReference"),
             .fields =
                 {key,
                  {.name = S("FdsGroup"), .type = ColumnType::Text, .size = 20},
                  {.name = S("FdnValue"), .type = ColumnType::Long, .required = true},
                  {.name = S("FdsLookupShort"),
                   .type = ColumnType::Text,
                   .size = 20,
                   .required = true},
                  {.name = S("FdsLookup"), .type = ColumnType::Text, .size = 255, .required = true},
                  {.name = S("FdbEditable"), .type = ColumnType::Boolean, .defaultValue = S("Yes")},
                  {.name = S("FdbDeletable"),
                   .type = ColumnType::Boolean,
                   .defaultValue = S("Yes")},
                  stampCreated,
                  stampModified},
             .indexes = {primary,
                         {.name = S("IdxUniqueValue"),
                          .fields = {S("FdsGroup"), S("FdnValue")},
                          .unique = true}}});
        // The IdxCount index serves the ORDER BY FdnCount of the measure queries.
        engine().createTableDef(
            {.name = S("TbMeasure"),
             .fields = {key,
                        {.name = S("FdsName"), .type = ColumnType::Text, .size = 40},
                        {.name = S("FdnCount"), .type = ColumnType::Integer},
                        {.name = S("FdnCode"), .type = ColumnType::Integer},
                        {.name = S("FdnBig"), .type = ColumnType::Long},
                        {.name = S("FdrValue"), .type = ColumnType::Double},
                        {.name = S("FdrWeight"), .type = ColumnType::Double},
                        {.name = S("FddTaken"), .type = ColumnType::Date}},
             .indexes = {primary, {.name = S("IdxCount"), .fields = {S("FdnCount")}}}});
    }

    // Rows "Row 0000" ... with FdnCount = their number, in one transaction.
    void fillMeasures(int rows)
    {
        // The inserts run in one transaction. Names are padded to four digits, so i = 37 gives
        // "Row 0037", and name order agrees with count order below 10000.
        engine().beginTrans();
        for (int i = 0; i < rows; ++i)
            engine().execute(
                S("INSERT INTO TbMeasure (FdsName, FdnCount) VALUES (:n, :c)"),
                {{S("n"), QStringLiteral("Row %1").arg(i, 4, 10, QChar(u'0'))}, {S("c"), i}});
        engine().commitTrans();
    }

    qint64 countRows(const QString& table)
    {
        // The table name is joined into the SQL text, so only table names may be passed.
        EngineStatement st = engine().prepare(S("SELECT COUNT(*) FROM ") + table);
        st.next();
        return st.value(0).toLongLong();
    }

    // Dataset helpers: each gives an unopened dataset on the fixture's database.
    std::unique_ptr<SqlDataset> newQuery(const char* name, const char* sql)
    {
        // The result is live, has every option but AutoLabel, and maps the key and the creation
        // and modification stamps as auto fields. The caller opens it.
        auto q = std::make_unique<SqlDataset>();
        q->setObjectName(S(name));
        q->setDatabase(&db);
        q->setSQL(S(sql));
        q->setRequestLive(true);
        q->setOptions(kAllOptions);
        q->autoField().RecordReference = S("FdxReference");
        q->autoField().RecordDateCreated = S("FddCreated");
        q->autoField().RecordDateModified = S("FddModified");
        return q;
    }

    template <typename F>
    F* addField(SqlDataset& q, const char* name, const char* label, bool required = false,
                bool readOnly = false)
    {
        // This creates a field of type F. By default it is optional and writable, unless required
        // or readOnly is set.
        F* f = q.CreateField<F>(S(name));
        f->setDisplayLabel(S(label));
        f->setRequired(required);
        f->setReadOnly(readOnly);
        return f;
    }

    void addStamps(SqlDataset& q)
    {
        // Both stamps are required and read-only.
        addField<DomainDateTimeField>(q, "FddCreated", "Created", true, true);
        addField<DomainDateTimeField>(q, "FddModified", "Modified", true, true);
    }

    std::unique_ptr<SqlDataset> patients()
    {
        // Ordering by FdsId makes P-1, P-2 and P-3 come in that order, which the master-detail
        // test moves through.
        auto q = newQuery("QrPatient", "SELECT * FROM TbPatient ORDER BY FdsId");
        q->setAlias(S("Patient"));
        addField<DomainIntegerField>(*q, "FdxReference", "Primary Key", true, true);
        addField<DomainStringField>(*q, "FdsId", "Cohort ID N°", true)->setSize(20);
        // The range 0 to 99 covers the codes 0, 1 and 99 that the table's rule allows.
        auto* gender = addField<DomainSmallintField>(*q, "FdnGender", "Sex", true);
        gender->setMinValue(0);
        gender->setMaxValue(99);
        addField<DomainDateTimeField>(*q, "FddEntry", "Entry");
        addField<DomainStringField>(*q, "FdsComment", "Comment")->setSize(255);
        addStamps(*q);
        return q;
    }

    std::unique_ptr<SqlDataset> drugs(Datasource* master)
    {
        // The :FdxReference parameter carries the master's key. setFieldMaster and
        // setFieldNameDetail pair the master's FdxReference with the detail's FdxReferencePatient.
        auto q = newQuery("QrPatientDrug", "SELECT * FROM TbPatientDrug WHERE "
                                           "FdxReferencePatient = :FdxReference ORDER BY "
                                           "FdxReference");
        q->setAlias(S("Background drug"));
        q->setDataSource(master);
        q->setFieldMaster(S("FdxReference"));
        q->setFieldNameDetail(S("FdxReferencePatient"));
        addField<DomainIntegerField>(*q, "FdxReference", "Primary Key", true, true);
        addField<DomainIntegerField>(*q, "FdxReferencePatient", "Patient", true);
        addField<DomainIntegerField>(*q, "FdxReferenceDrug", "Drug");
        auto* p = addField<DomainSmallintField>(*q, "FdnPrescription", "Prescription");
        p->setMinValue(0);
        p->setMaxValue(99);
        addStamps(*q);
        return q;
    }

    std::unique_ptr<SqlDataset> codeList(const char* group)
    {
        auto q = newQuery("QrProfession", "SELECT * FROM TbReference WHERE FdsGroup=\"KPRO\"");
        q->setAlias(S("Profession"));
        q->setCategorie(S(group));
        // Each AutoField role is mapped to its TbReference column: group, labels, value and the
        // editable and deletable flags.
        AutoField& a = q->autoField();
        a.Categorie = S("FdsGroup");
        a.Lookup = S("FdsLookup");
        a.LookupShort = S("FdsLookupShort");
        a.RecordIsDeletable = S("FdbDeletable");
        a.RecordIsEditable = S("FdbEditable");
        a.Value = S("FdnValue");
        addField<DomainIntegerField>(*q, "FdxReference", "Primary Key", true, true);
        addField<DomainStringField>(*q, "FdsGroup", "Categorie")->setSize(20);
        addField<DomainIntegerField>(*q, "FdnValue", "Value", true);
        addField<DomainStringField>(*q, "FdsLookupShort", "Lookup Short", true)->setSize(20);
        addField<DomainStringField>(*q, "FdsLookup", "Lookup", true)->setSize(255);
        addField<DomainBooleanField>(*q, "FdbEditable", "Editable", true, true);
        addField<DomainBooleanField>(*q, "FdbDeletable", "Deletable", true, true);
        addStamps(*q);
        return q;
    }

    // Opens a patient list holding the given numbers, each with a gender of 1.
    void insertPatients(const QStringList& ids)
    {
        // Inserts one TbPatient row per id, each with gender 1. FdsId is a unique index, so the
        // ids must differ.
        for (const QString& id : ids)
            engine().execute(S("INSERT INTO TbPatient (FdsId, FdnGender) VALUES (:id, 1)"),
                             {{S("id"), id}});
    }

    qint64 patientKey(const QString& id)
    {
        EngineStatement st =
            engine().prepare(S("SELECT FdxReference FROM TbPatient WHERE FdsId = :id"));
        st.bind(S("id"), id);
        // Returns -1 when no patient has the id.
        return st.next() ? st.value(0).toLongLong() : -1;
    }

    // Texts of the boxes shown so far.
    QStringList shown() const
    {
        QStringList out;
        // Collects the text of each message the scripted service recorded, in the order the
        // messages came.
        for (const auto& m : dialogs.messages)
            out.append(m.text);
        return out;
    }

    // db is handed to each dataset by setDatabase, so it must outlive every dataset a test
    // creates.
    QString path;
    Database db;
    bool created = false;
    ScriptedDialogService dialogs;
};

} // namespace tenrod::test
