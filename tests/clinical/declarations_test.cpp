// Clinical declarations: the schema files read cleanly, their totals, spot checks that a
// transcription slip would break, consistency between columns and their domains, and the
// translations of every built-in code.
#include "clinical/declarations.h"

#include "language/translationstore.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>

using namespace tenrod;

using namespace tenrod::clinical;

namespace {

// Short accessor, so each check reads the declarations through one const reference instead of
// calling clinicalDeclarations() by name every time.
const ClinicalDeclarations& decl()
{
    return clinicalDeclarations();
}

// Finds a column by table and field name. A missing table or field records a non-fatal failure
// that names it, and the function still returns a usable reference, so the caller's following
// EXPECTs fail instead of dereferencing null.
const FieldDecl& column(const QString& table, const QString& field)
{
    const TableDecl* t = decl().table(table);
    EXPECT_NE(t, nullptr) << table.toStdString();
    const FieldDecl* f = t ? t->field(field) : nullptr;
    EXPECT_NE(f, nullptr) << field.toStdString();
    // Function-local static, so the returned reference stays valid after the return. Its members
    // hold default values, so checks against a missing column fail plainly.
    static const FieldDecl none;
    return f ? *f : none;
}

// Converts to std::string so the text can be streamed into gtest failure messages.
std::string s(const QString& text)
{
    return text.toStdString();
}

} // namespace

TEST(ClinicalDeclarations, EveryFileReadsWithoutError)
{
    QStringList errors;
    // The declarations returned are ignored here; only the collected error texts matter, and they
    // are joined one per line in the failure message.
    readDeclarations(errors);
    EXPECT_TRUE(errors.isEmpty()) << s(errors.join(u'\n'));
    EXPECT_NO_THROW(clinicalDeclarations());
}

TEST(ClinicalDeclarations, Totals)
{
    // Expected tables in build order, each with its column count. The loop compares position by
    // position, so a table that moved fails with "build order" even when its count is right.
    const QList<QPair<QString, int>> tables = {
        {"TbBabies", 10},           {"TbCohort", 4},           {"TbFollowUp", 56},
        {"TbFollowUpDiagnosis", 7}, {"TbFollowUpDrug", 12},    {"TbFollowUpTb", 30},
        {"TbPatient", 39},          {"TbPatientDiagnosis", 7}, {"TbPatientDrug", 8},
        {"TbPregnancy", 26},        {"TbReference", 11},
    };
    // Fatal, so the index loop below never reads past the end of either list.
    ASSERT_EQ(decl().tables.size(), tables.size());
    for (int i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(decl().tables[i].name, tables[i].first) << "build order";
        EXPECT_EQ(decl().tables[i].fields.size(), tables[i].second) << s(tables[i].first);
    }
    EXPECT_EQ(decl().relations.size(), 23);
    EXPECT_EQ(decl().booleans.size(), 4);
    EXPECT_EQ(decl().dateTimes.size(), 6);
    EXPECT_EQ(decl().numerics.size(), 69);
    EXPECT_EQ(decl().strings.size(), 34);
    // Counts the numeric domains that have a code list. The 44 matches the 44 position pairs
    // listed in NumericPositionsAreTheReferenceNumbers.
    int coded = 0;
    for (const NumericDomainDecl& d : decl().numerics)
        coded += d.values.isEmpty() ? 0 : 1;
    EXPECT_EQ(coded, 44);
    // 368 is also the number of translations EveryCodeHasBothTranslations must find, one per code.
    EXPECT_EQ(decl().codeCount(), 368);
}

TEST(ClinicalDeclarations, ColumnSpotChecks)
{
    // Reference 44 is the position of the Stage WHO NS domain in the numeric list (WHONS in the
    // positions test). Value rather than Lookup follows from that domain not being editable, by
    // the rule the positions test applies to every coded column.
    const FieldDecl& who = column("TbPatient", "FdnWho");
    EXPECT_EQ(who.number, 20);
    EXPECT_EQ(who.fieldType, FieldType::Smallint);
    EXPECT_TRUE(who.required);
    EXPECT_EQ(who.defaultValue, "0");
    EXPECT_EQ(who.validationRule, "1 OR 2 OR 3 OR 4 OR 0");
    EXPECT_EQ(who.nameDomain, "Stage WHO NS");
    EXPECT_EQ(who.reference, 44);
    EXPECT_EQ(who.referenceType, ReferenceType::Value);

    // The key's texts are built from its label "Primary Key Patient": "Field " plus the label for
    // the description, and the label followed by the type and flags for the validation text.
    const FieldDecl& key = column("TbPatient", "FdxReference");
    EXPECT_EQ(key.fieldType, FieldType::AutoInc);
    EXPECT_EQ(key.description, "Field Primary Key Patient");
    EXPECT_EQ(key.validationText,
              "Primary Key Patient is a Integer Field Mandatory and Read-Only.");
    // A string column's validation names its size, and "Mandatory" is added only when required:
    // FdsId, 20 characters and required, ends "of 20 char Mandatory.", while FdsIdOther and
    // FdsComment stop after the size.
    EXPECT_EQ(column("TbPatient", "FdsIdOther").validationText,
              "Identification Free is a String Field of 40 char.");
    EXPECT_EQ(column("TbPatient", "FdsComment").validationText,
              "Comment is a String Field of 255 char.");
    EXPECT_EQ(column("TbPatient", "FdsId").validationText,
              "Identification Cohort is a String Field of 20 char Mandatory.");
    EXPECT_EQ(column("TbPatient", "FdnGender").description, "Field Gender");
    // An empty label leaves the patterns without it.
    EXPECT_EQ(column("TbCohort", "FddCohortEnd").description, "Field ");
    // With the same empty label, the validation text starts directly with " is a", keeping the
    // leading space, as does the TbFollowUpTb column below.
    EXPECT_EQ(column("TbCohort", "FddCohortEnd").validationText, " is a Datetime Field Mandatory.");
    EXPECT_EQ(column("TbFollowUpTb", "FdnTbTypeExtra").validationText,
              " is a Small Integer Field Mandatory.");
    // Booleans are named "Yes/No", and both flags appear joined by "and".
    EXPECT_EQ(column("TbReference", "FdbEditable").validationText,
              "Editable is a Yes/No Field Mandatory and Read-Only.");

    // As declared: label and Reference on the date, none on the key, one dBase name.
    const FieldDecl& diagnosis = column("TbPatientDiagnosis", "FdxReferenceDiagnosis");
    const FieldDecl& date = column("TbPatientDiagnosis", "FddDate");
    EXPECT_EQ(diagnosis.displayLabel, "");
    EXPECT_EQ(date.displayLabel, "Diagnosis");
    // 2 is the position of the diagnosis code list (KDIA in the positions test). It sits on the
    // date column, not on the key column.
    EXPECT_EQ(date.reference, 2);
    EXPECT_EQ(date.referenceType, ReferenceType::Lookup);
    EXPECT_EQ(diagnosis.fieldNameDBase, "DIAGNOS");
    EXPECT_EQ(date.fieldNameDBase, "DIAGNOS");

    // The range 1 to 200 in this rule is the same as the Ex Weight domain's minValue and maxValue
    // checked in DomainsFoundByNameAndUnique.
    const FieldDecl& weight = column("TbFollowUp", "FdrWeight");
    EXPECT_EQ(weight.fieldType, FieldType::Float);
    EXPECT_EQ(weight.precision, 2);
    EXPECT_EQ(weight.validationRule, "NULL OR BETWEEN 1 AND 200");
    EXPECT_EQ(column("TbFollowUp", "FdrLymphocyteCD4TLC").validationRule,
              "NULL OR BETWEEN 5 AND 100");
    EXPECT_EQ(column("TbFollowUp", "FdnHIVLoad").validationRule, "NULL OR BETWEEN 0 AND 10000000");
    EXPECT_EQ(column("TbFollowUp", "FdnHIVLoad").fieldType, FieldType::Integer);
    EXPECT_EQ(column("TbFollowUpDrug", "FdnPrescription").defaultValue, "99");
    // The rule keeps the values in declared order, with 11 before 9 and 8 last, and is compared as
    // exact text, so reordering it fails.
    EXPECT_EQ(column("TbFollowUpDrug", "FdnPrescription").validationRule,
              "0 OR 1 OR 2 OR 3 OR 4 OR 5 OR 6 OR 7 OR 11 OR 9 OR 10 OR 8");
    EXPECT_EQ(column("TbFollowUpTb", "FdnOutcome").validationRule, "BETWEEN 0 AND 99");
    EXPECT_EQ(column("TbFollowUpTb", "FdnCase").required, false);
    // The declared type is checked, not the name prefix: FdbSAT is Smallint and FdnDuration is
    // Float.
    EXPECT_EQ(column("TbFollowUpTb", "FdbSAT").fieldType, FieldType::Smallint);
    EXPECT_EQ(column("TbPatientDrug", "FdnDuration").fieldType, FieldType::Float);
    EXPECT_EQ(column("TbPatient", "FdbDecentralized").reference, 44);
    EXPECT_EQ(column("TbPatient", "FdxReferenceDecentralizedLoc").referenceType,
              ReferenceType::Lookup);
    EXPECT_EQ(column("TbReference", "FdbEditable").defaultValue, "Yes");
    EXPECT_EQ(column("TbReference", "FdbDefault").defaultValue, "No");
    EXPECT_EQ(column("TbPregnancy", "FdnTreatment").fieldNameDBase, "ENTRYS");

    // Free variables: numbered names and labels; in TbFollowUpTb one cut dBase name.
    EXPECT_EQ(column("TbPatient", "FdsVar3").fieldNameDBase, "VARPT3");
    EXPECT_EQ(column("TbPatient", "FdsVar3").displayLabel, "Variable Patient N°3");
    EXPECT_EQ(column("TbFollowUp", "FdsVar12").number, 55);
    EXPECT_EQ(column("TbFollowUp", "FdsVar12").fieldNameDBase, "VARFU12");
    // ColumnsAgreeWithTheirDomains keeps only seven characters of an expanded dBase name. VARFU12
    // fits exactly, but here the cut leaves no room for the number 10.
    EXPECT_EQ(column("TbFollowUpTb", "FdsVar10").fieldNameDBase, "VARFUTB");
    EXPECT_EQ(column("TbBabies", "FdsComment").fieldNameDBase, "REMBB");
    EXPECT_EQ(column("TbFollowUpDrug", "FdsComment").fieldNameDBase, "REMFD");

    // TbBabies puts the pregnancy and patient keys before the time stamps.
    EXPECT_EQ(column("TbBabies", "FdxReferencePatient").number, 3);
    // The time stamp follows directly after the patient key at number 3.
    EXPECT_EQ(column("TbBabies", "FddCreated").number, 4);
    // TbCohort has no key column of its own.
    EXPECT_EQ(decl().table("TbCohort")->field("FdxReference"), nullptr);
}

TEST(ClinicalDeclarations, Indexes)
{
    // Index names are compared as an ordered list, so declaration order matters as well as
    // membership.
    const TableDecl* patient = decl().table("TbPatient");
    ASSERT_NE(patient, nullptr);
    QStringList names;
    for (const IndexDecl& i : patient->indexes)
        names << i.name;
    EXPECT_EQ(names, (QStringList{"IdxPrimary", "IdxUnique", "IdxReferenceHIV",
                                  "IdxReferenceGender", "Id", "IdOther", "Dead"}));
    // The primary index is unique too. IdOther is unique and Dead is not.
    EXPECT_TRUE(patient->index("IdxPrimary")->primary);
    EXPECT_TRUE(patient->index("IdxPrimary")->unique);
    EXPECT_TRUE(patient->index("IdOther")->unique);
    EXPECT_FALSE(patient->index("Dead")->unique);

    const IndexDecl* visit = decl().table("TbFollowUp")->index("IdxUnique");
    ASSERT_NE(visit, nullptr);
    // fieldList joins the index's fields with ';' in their declared order.
    EXPECT_EQ(visit->fieldList(), "FdxReferencePatient;FddVisit;FdnType");
    const IndexDecl* examen = decl().table("TbFollowUp")->index("Unique Examen");
    ASSERT_NE(examen, nullptr);
    // The check goes by the flag, not the name: "Unique Examen" is declared non-unique.
    EXPECT_FALSE(examen->unique);
    EXPECT_EQ(decl().table("TbReference")->index("IdxUniqueLookupShort")->fieldList(),
              "FdsGroup;FdsLookupShort");
    EXPECT_TRUE(decl().table("TbCohort")->indexes.isEmpty());
    EXPECT_EQ(decl().table("TbFollowUpTb")->indexes.size(), 1);

    // Every table with a key has it as its primary index.
    for (const TableDecl& t : decl().tables) {
        // Tables without an FdxReference column, such as TbCohort, are skipped. Every other table
        // must list IdxPrimary first, on FdxReference alone.
        if (!t.field("FdxReference"))
            continue;
        ASSERT_FALSE(t.indexes.isEmpty()) << s(t.name);
        EXPECT_EQ(t.indexes.first().name, "IdxPrimary") << s(t.name);
        EXPECT_EQ(t.indexes.first().fieldList(), "FdxReference") << s(t.name);
    }
}

TEST(ClinicalDeclarations, Relations)
{
    // Relations are read by position, so the size check guards the r[22] access below.
    const auto& r = decl().relations;
    ASSERT_EQ(r.size(), 23);
    EXPECT_EQ(r[0].name, "TbPatientTbPatientDiagnosis");
    // The first relation cascades both delete and update. The second cascades delete only, and
    // both use a left join.
    EXPECT_TRUE(r[0].autoDelete && r[0].autoUpdate && r[0].leftJoin);
    EXPECT_TRUE(r[1].autoDelete && !r[1].autoUpdate && r[1].leftJoin);
    // Tuberculosis episodes are not deleted with the patient.
    EXPECT_EQ(r[5].name, "TbPatientTbFollowUpTb");
    // All four flags are clear on this relation.
    EXPECT_FALSE(r[5].autoDelete || r[5].autoUpdate || r[5].leftJoin || r[5].rightJoin);
    EXPECT_EQ(r[8].tableFrom, "TbPregnancy");
    EXPECT_EQ(r[8].fieldTo, "FdxReferencePregnancy");
    EXPECT_EQ(r[14].fieldTo, "FdxReferenceDecentralizedLoc");
    EXPECT_EQ(r[22].name, "TbReferenceTbFollowUpDrug2");
    EXPECT_EQ(r[22].fieldTo, "FdxReferenceIntolerance02");
    QSet<QString> names;
    // Every relation starts from its table's FdxReference, and its name begins with that table's
    // name, for example "TbReferenceTbFollowUpDrug2" with tableFrom TbReference.
    for (const RelationDecl& rel : r) {
        names.insert(rel.name);
        EXPECT_EQ(rel.fieldFrom, "FdxReference") << s(rel.name);
        EXPECT_TRUE(rel.name.startsWith(rel.tableFrom)) << s(rel.name);
        // Code-list links never cascade.
        if (rel.tableFrom == "TbReference") {
            EXPECT_FALSE(rel.autoDelete || rel.autoUpdate) << s(rel.name);
        }
    }
    // 23 distinct names out of 23 relations means no name repeats.
    EXPECT_EQ(names.size(), 23);
}

TEST(ClinicalDeclarations, DomainsFoundByNameAndUnique)
{
    QSet<QString> names;
    // Names are lowercased before being collected, so two domains differing only in case count
    // once. 4 + 6 + 69 + 34 = 113, the list sizes from Totals, so any clash within or across lists
    // lowers the count.
    auto collect = [&](const auto& list) {
        for (const auto& d : list)
            names.insert(d.name.toLower());
    };
    collect(decl().booleans);
    collect(decl().dateTimes);
    collect(decl().numerics);
    collect(decl().strings);
    EXPECT_EQ(names.size(), 113) << "domain names are unique across the four lists";

    // The lookup ignores case: "date" finds the domain stored as "Date". Names may contain spaces
    // and dashes.
    ASSERT_NE(decl().findDomain("date"), nullptr);
    EXPECT_EQ(decl().findDomain("date")->name, "Date");
    EXPECT_TRUE(decl().findDomain("Date -M")->required);
    EXPECT_EQ(decl().findDomain("Date -NOW -M")->kind, DomainKind::DateTime);
    // An unknown name gives nullptr, not an exception.
    EXPECT_EQ(decl().findDomain("Unknown"), nullptr);

    const DomainDecl* identification = decl().findDomain("Identification");
    // The hint holds two texts separated by '|'.
    EXPECT_EQ(identification->hint, "%SD: String Field of 20 char Mandatory%LD.|This field is a "
                                    "Mandatory String Field of 20 char.");
    // The exception equals what the rules give.
    EXPECT_EQ(identification->hint, generatedHint(*identification));
    EXPECT_EQ(decl().findDomain("Gender")->validationText,
              "%CA is a Small Integer Field Mandatory.");
    // Hints are compared exactly, spacing included. Two of these carry a double space before the
    // type, while the float hint has a single one.
    EXPECT_EQ(decl().findDomain("Ex HIV Load")->hint,
              "%SD: Integer Field%LD.|This field is a  Integer Field.");
    EXPECT_EQ(decl().findDomain("Code")->hint,
              "%SD: String Field of 25 char%LD.|This field is a  String Field of 25 char.");
    EXPECT_EQ(decl().findDomain("Ex Creatinine")->hint,
              "%SD: Float Field%LD.|This field is a Float Field.");
    EXPECT_EQ(decl().findDomain("Record Key Primary")->validationText,
              "%CA is a Integer Field Mandatory and Read-Only.");
    EXPECT_EQ(decl().findDomain("Date -M")->hint,
              "%SD: Datetime Field Mandatory%LD.|This field is a Mandatory Datetime Field.");

    const DomainDecl* intervalCd4 = decl().findDomain("Interval CD4");
    // This domain has no option bits and all five of its texts empty.
    EXPECT_EQ(intervalCd4->options, DomainOptions());
    EXPECT_TRUE(intervalCd4->description.isEmpty() && intervalCd4->displayLabel.isEmpty() &&
                intervalCd4->hint.isEmpty() && intervalCd4->validationText.isEmpty() &&
                intervalCd4->validationRule.isEmpty());
    // Options are a flag set tested bit by bit with &. Gender is checked to have every bit through
    // AllDomainOptionBits.
    EXPECT_FALSE(decl().findDomain("Reference Location")->options & DomainOption::AutoDisplayLabel);
    EXPECT_FALSE(decl().findDomain("Ex ALAT")->options & DomainOption::AutoMin);
    EXPECT_TRUE(decl().findDomain("Ex ALAT")->options & DomainOption::AutoMax);
    EXPECT_FALSE(decl().findDomain("Ex Creatinine Unit")->options & DomainOption::AutoOrigin);
    EXPECT_EQ(decl().findDomain("Gender")->options, DomainOptions::fromInt(AllDomainOptionBits));
    EXPECT_EQ(decl().findDomain("Exam")->descriptionShort, "%CA");
    EXPECT_FALSE(decl().findDomain("Exam")->columnVisible);
    EXPECT_TRUE(decl().findDomain("Exam")->visible);

    const NumericDomainDecl* weight = decl().numeric("Ex Weight");
    EXPECT_EQ(weight->fieldType, FieldType::Float);
    EXPECT_EQ(weight->precision, 2);
    EXPECT_EQ(weight->displayFormat, "#,##0.00");
    EXPECT_EQ(weight->columnCalc, ColumnCalc::Avg);
    EXPECT_EQ(weight->minValue, 1);
    EXPECT_EQ(weight->maxValue, 200);
    EXPECT_EQ(weight->fieldName, "FdrWeight");
    // These flags decide the column type in ColumnsAgreeWithTheirDomains: autoInc gives AutoInc,
    // and otherwise editable gives Integer.
    EXPECT_TRUE(decl().numeric("Record Key Primary")->autoInc);
    EXPECT_TRUE(decl().numeric("Reference Drug")->editable);
    EXPECT_TRUE(decl().numeric("HIV Test")->lookupShort);
    // %TADB is replaced by each table's aliasDBase before the seven-character cut, as
    // ColumnsAgreeWithTheirDomains does.
    EXPECT_EQ(decl().numeric("Reference Patient")->fieldNameDBase, "KF%TADBPT");
    EXPECT_EQ(decl().numeric("Type Diagnosis")->fieldName, "");
    EXPECT_EQ(decl().numeric("Appointment")->defaultValue, "99");

    const auto* lookupEditable =
        static_cast<const BooleanDomainDecl*>(decl().findDomain("Lookup Editable"));
    // The column check maps dvTrue to the text "Yes", which is why TbReference.FdbEditable
    // defaults to "Yes".
    EXPECT_EQ(lookupEditable->defaultValue, DefaultBoolean::dvTrue);
    EXPECT_TRUE(lookupEditable->readOnly);
    const auto* created =
        static_cast<const DateTimeDomainDecl*>(decl().findDomain("Record Created"));
    EXPECT_EQ(created->fieldNameDBase, "CRTD%TADB");
    EXPECT_EQ(created->defaultValue, "Now()");
    EXPECT_EQ(created->displayFormat, "dd/mm/yyyy");

    const auto* drugShort = static_cast<const StringDomainDecl*>(decl().findDomain("Drug Short"));
    // A lookup matches the row's FdxReferenceDrug against FdxReference in QrDrug. An index of 1
    // matches FdsLookupShort's position in the result list when counted from zero.
    EXPECT_EQ(drugShort->keyFields, "FdxReferenceDrug");
    EXPECT_EQ(drugShort->lookupDataset, "QrDrug");
    EXPECT_EQ(drugShort->lookupKeyFields, "FdxReference");
    EXPECT_EQ(drugShort->lookupResultField, "FdsLookupShort");
    EXPECT_EQ(drugShort->lookupResultFields, "FdnValue;FdsLookupShort;FdsLookup");
    EXPECT_EQ(drugShort->lookupResultIndex, 1);
    EXPECT_EQ(drugShort->columnWidth, 350);
    EXPECT_TRUE(drugShort->visible);
    const auto* free = static_cast<const StringDomainDecl*>(decl().findDomain("Free"));
    EXPECT_EQ(free->size, 10);
    // %INC becomes the column's rank among its table's columns of the same domain, so the third
    // Free column in TbPatient is FdsVar3, as checked in ColumnSpotChecks.
    EXPECT_EQ(free->fieldName, "FdsVar%INC");
    EXPECT_FALSE(free->columnVisible);
    EXPECT_EQ(static_cast<const StringDomainDecl*>(decl().findDomain("Identification"))->alignment,
              clinical::Alignment::Center);
}

// The Reference number a coded column stores is the position of its domain in the
// numeric list; the follow-up page relies on position 3 being the drug list.
TEST(ClinicalDeclarations, NumericPositionsAreTheReferenceNumbers)
{
    // Position and group name of every numeric domain that has codes. Positions without codes,
    // such as 0, 1 and 6 to 14, are absent.
    const QList<QPair<int, QString>> coded = {
        {2, "KDIA"},         {3, "KDRG"},        {4, "KREG"},        {5, "KINT"},
        {15, "BREA"},        {16, "TDIA"},       {17, "TDRG"},       {18, "EXIT"},
        {19, "INTV"},        {24, "HIVCHILD"},   {30, "CREAT_UNIT"}, {31, "GLYCO"},
        {33, "GENDER"},      {35, "AGE_UNIT"},   {36, "VISIT"},      {37, "HIV"},
        {38, "HIVTEST"},     {39, "YESNO"},      {40, "OUTCOME"},    {41, "CASE"},
        {43, "WHO"},         {44, "WHONS"},      {45, "WHOT"},       {46, "CDCB"},
        {47, "PEDIATC"},     {48, "AFBCLT"},     {49, "AFBSRC"},     {50, "TPREGNACY"},
        {51, "TFUP"},        {53, "BABARV"},     {54, "BABARVD"},    {55, "INTC"},
        {56, "APPOINTMENT"}, {57, "TBRESEARCH"}, {58, "TBTYPE"},     {59, "TBTYPEXT"},
        {60, "EXAM"},        {61, "EXAMHIV"},    {62, "CDCC"},       {64, "GDRUG"},
        {65, "XRAY"},        {66, "PTTT"},       {67, "REFB"},       {68, "FCLT"},
    };
    QList<QPair<int, QString>> found;
    for (int i = 0; i < decl().numerics.size(); ++i) {
        const NumericDomainDecl& d = decl().numerics[i];
        // Each domain stores its own index in the list as its position.
        EXPECT_EQ(d.position, i);
        if (!d.values.isEmpty())
            found.append({i, d.domainName});
    }
    EXPECT_EQ(found, coded);
    EXPECT_EQ(decl().numerics[3].name, "Reference Drug");
    EXPECT_EQ(decl().numerics[3].values.size(), 67);

    // Every column whose domain has codes stores its domain's position and kind.
    int checked = 0;
    for (const TableDecl& t : decl().tables) {
        for (const FieldDecl& f : t.fields) {
            const NumericDomainDecl* d = decl().numeric(f.nameDomain);
            // numeric() returns null for names of non-numeric domains, so boolean, date and string
            // columns are skipped along with uncoded numerics.
            if (!d || d->values.isEmpty())
                continue;
            ++checked;
            // For example TbPatient.FdnWho stores 44, the position of Stage WHO NS.
            EXPECT_EQ(f.reference, d->position) << s(t.name + "." + f.fieldName);
            EXPECT_EQ(f.referenceType, d->editable ? ReferenceType::Lookup : ReferenceType::Value)
                << s(t.name + "." + f.fieldName);
        }
    }
    // 48 coded columns across all tables, more than the 44 coded domains, because some domains
    // serve several columns.
    EXPECT_EQ(checked, 48);
}

// Where a column's domain fixes a value, the column holds the same value (what
// completing the column from its domain would give).
TEST(ClinicalDeclarations, ColumnsAgreeWithTheirDomains)
{
    for (const TableDecl& t : decl().tables) {
        // Declared inside the table loop, so ranks restart for each table.
        QHash<QString, int> rank;
        for (const FieldDecl& f : t.fields) {
            const std::string where = s(t.name + "." + f.fieldName);
            const DomainDecl* d = decl().findDomain(f.nameDomain);
            ASSERT_NE(d, nullptr) << where;
            // Pre-increment makes the first column of a domain rank 1, the second 2, and so on,
            // which is the number %INC expands to.
            const int inc = ++rank[f.nameDomain];
            EXPECT_EQ(f.required, d->required) << where;
            // Expanded texts must not keep a '%' placeholder.
            if (!f.description.isEmpty() || !f.validationText.isEmpty()) {
                EXPECT_FALSE(f.description.contains(u'%')) << where;
                EXPECT_FALSE(f.validationText.contains(u'%')) << where;
            }
            // A domain rule of "%EMPTY" is compared as an empty rule.
            QString domainRule = d->validationRule == "%EMPTY" ? QString() : d->validationRule;
            FieldType type = d->fieldType;
            if (d->kind == DomainKind::Numeric) {
                const auto* n = static_cast<const NumericDomainDecl*>(d);
                // autoInc is tested before editable, so an auto-increment domain gives AutoInc
                // even if it is also editable. The declared fieldType is used only when neither
                // flag is set.
                type = n->autoInc    ? FieldType::AutoInc
                       : n->editable ? FieldType::Integer
                                     : n->fieldType;
                EXPECT_EQ(f.precision, n->precision) << where;
                // Numeric domains are checked for default and rule only where they give one. Other
                // kinds compare the rule always, so an empty domain rule requires an empty column
                // rule.
                if (!n->defaultValue.isEmpty()) {
                    EXPECT_EQ(f.defaultValue, n->defaultValue) << where;
                }
                if (!domainRule.isEmpty()) {
                    EXPECT_EQ(f.validationRule, domainRule) << where;
                }
            } else {
                EXPECT_EQ(f.validationRule, domainRule) << where;
            }
            EXPECT_EQ(f.fieldType, type) << where;
            if (d->kind == DomainKind::String) {
                EXPECT_EQ(f.size, static_cast<const StringDomainDecl*>(d)->size) << where;
            }
            if (d->kind == DomainKind::Boolean) {
                const auto dv = static_cast<const BooleanDomainDecl*>(d)->defaultValue;
                // dvTrue maps to "Yes", dvFalse to "No", and any other default to an empty text.
                EXPECT_EQ(f.defaultValue, dv == DefaultBoolean::dvTrue    ? "Yes"
                                          : dv == DefaultBoolean::dvFalse ? "No"
                                                                          : "")
                    << where;
            }
            if (d->kind == DomainKind::DateTime) {
                const QString dv = static_cast<const DateTimeDomainDecl*>(d)->defaultValue;
                if (!dv.isEmpty()) {
                    EXPECT_EQ(f.defaultValue, dv) << where;
                }
            }
            // Names from the domain's templates; dBase names keep seven characters.
            QString name = d->fieldName;
            // An empty name template, as on Type Diagnosis, skips the name check.
            name.replace("%INC", QString::number(inc));
            if (!name.isEmpty()) {
                EXPECT_EQ(f.fieldName, name) << where;
            }
            QString dbase = d->fieldNameDBase;
            // %TADB is replaced before %INC, and then only the first seven characters are
            // compared.
            dbase.replace("%TADB", t.aliasDBase).replace("%INC", QString::number(inc));
            if (!dbase.isEmpty()) {
                EXPECT_EQ(f.fieldNameDBase, dbase.left(7)) << where;
            }
        }
    }
}

TEST(ClinicalDeclarations, CodeSpotChecks)
{
    // Linear search through a domain's codes. It returns the first code with the value, or null
    // when the domain or the value is absent.
    auto code = [](const QString& domain, int value) -> const CodeDecl* {
        const NumericDomainDecl* d = decl().numeric(domain);
        if (!d)
            return nullptr;
        for (const CodeDecl& c : d->values)
            if (c.value == value)
                return &c;
        return nullptr;
    };
    const CodeDecl* d34 = code("Reference Diagnosis", 34);
    ASSERT_NE(d34, nullptr);
    // In codes.txt the cell for diagnosis 34 reads WS1D2::A1:C1, as the damaged-files test shows,
    // and it comes out as the short text WS1D2 and the code A1:C1.
    EXPECT_EQ(d34->storedLookupShort(), "WS1D2");
    EXPECT_EQ(d34->storedCode(), "A1:C1");
    EXPECT_EQ(d34->lookup, "Persistent generalized lymphadenopathy");

    const CodeDecl* drug10 = code("Reference Drug", 10);
    ASSERT_NE(drug10, nullptr);
    EXPECT_EQ(drug10->storedLookupShort(), "FDC1");
    EXPECT_EQ(drug10->storedCode(), "FDC1:A3:D4T30-3TC-NVP");
    EXPECT_EQ(drug10->lookup, "FDC1 (D4T30-3TC-NVP)");

    const CodeDecl* regimen4 = code("Reference Regime", 4);
    ASSERT_NE(regimen4, nullptr);
    // Here the short text and the stored code are the same text.
    EXPECT_EQ(regimen4->storedLookupShort(), "2SHRZ/2RH(Z)/3EH");
    EXPECT_EQ(regimen4->storedCode(), "2SHRZ/2RH(Z)/3EH");
    EXPECT_EQ(regimen4->lookup, "2SHRZ/2RH(Z)/3EH (MANYATTA)");

    // The order of declaration is kept (codes are not sorted).
    const NumericDomainDecl* diagnoses = decl().numeric("Reference Diagnosis");
    // Values 1, then 10, with 9 last shows the codes are kept in declaration order, not numeric
    // order.
    EXPECT_EQ(diagnoses->values[0].value, 1);
    EXPECT_EQ(diagnoses->values[1].value, 10);
    EXPECT_EQ(diagnoses->values.last().value, 9);
    QList<int> outcome;
    for (const CodeDecl& c : decl().numeric("Outcome")->values)
        outcome << c.value;
    // 8 sits between 3 and 4, and 99 comes last.
    EXPECT_EQ(outcome, (QList<int>{1, 2, 3, 8, 4, 5, 6, 7, 99}));

    EXPECT_EQ(code("Gender", 1)->lookup, "Female");
    EXPECT_EQ(code("Gender", 99)->storedLookupShort(), "NS");
    // Code 99 is the default for Gender and stores "NS" as its short text.
    EXPECT_TRUE(code("Gender", 99)->isDefault);
    EXPECT_EQ(code("Ex Creatinine Unit", 2)->lookup, "µmol/L");
    EXPECT_EQ(code("Interval", 1)->lookupShort, "]15]");
    EXPECT_EQ(code("Pregnancy Treatment", 1)->lookupShort, "AZT + NVPsd + (AZT-3TC)");
    EXPECT_EQ(code("Reference Drug", 430)->storedCode(), "NADMTC:M3:NVPsd-AZT-3TC");
    EXPECT_EQ(code("Reference Intolerance", 34)->lookup,
              "Pancreatic Amylase (>2-5 x ULN) and abdominal pain");
    EXPECT_EQ(code("Stage WHO NS", 0)->lookupShort, "NS");
    EXPECT_EQ(code("Appointment", 99)->lookup, "3 - Not specified");

    // Only the five "Other ARV" drugs are editable; nothing is deletable.
    QStringList editable;
    // Counted over every code of every numeric domain: 33 codes are flagged as default.
    int defaults = 0;
    for (const NumericDomainDecl& d : decl().numerics) {
        for (const CodeDecl& c : d.values) {
            EXPECT_FALSE(c.deletable);
            if (c.editable)
                editable << c.lookup;
            defaults += c.isDefault ? 1 : 0;
        }
    }
    // The list follows domain order, then code order, so the five texts must appear in this exact
    // sequence.
    EXPECT_EQ(editable, (QStringList{"Other ARV 1", "Other ARV 2", "Other ARV 3", "Other ARV 4",
                                     "Other ARV 5"}));
    EXPECT_EQ(defaults, 33);
}

// What the code list stores must satisfy TbReference: texts within the column sizes and
// short texts, long texts and values unique within each group.
TEST(ClinicalDeclarations, CodesFitTheirTable)
{
    for (const NumericDomainDecl& d : decl().numerics) {
        // The sets are rebuilt for each domain, so the same short or long text may appear in two
        // different groups.
        QSet<QString> shorts, longs;
        for (const CodeDecl& c : d.values) {
            const std::string where = s(d.domainName + " " + QString::number(c.value));
            EXPECT_LE(c.storedLookupShort().size(), 25) << where;
            EXPECT_LE(c.storedCode().size(), 25) << where;
            EXPECT_LE(c.lookup.size(), 100) << where;
            // Checked before inserting, so a code is never compared with itself.
            EXPECT_FALSE(shorts.contains(c.storedLookupShort())) << where;
            EXPECT_FALSE(longs.contains(c.lookup)) << where;
            shorts.insert(c.storedLookupShort());
            longs.insert(c.lookup);
        }
        if (!d.values.isEmpty()) {
            // The group name, such as KDRG, which the dataset tests query as FdsGroup, is held to
            // 25 characters too.
            EXPECT_LE(d.domainName.size(), 25);
        }
    }
}

TEST(ClinicalDeclarations, EveryCodeHasBothTranslations)
{
    auto& store = tenrod::TranslationStore::instance();
    // Loads the shared store before any entry is read.
    store.load();
    int found = 0;
    for (const NumericDomainDecl& d : decl().numerics) {
        QSet<QString> french; // the long text is unique within its group in French too
        for (const CodeDecl& c : d.values) {
            // The key is built from group and value: ("GENDER", 1) gives "SRC_GENDER_C1", as
            // checked below.
            const QString key = codeTranslationKey(d.domainName, c.value);
            const auto t = store.entry(key);
            ASSERT_TRUE(t.has_value()) << s(key);
            EXPECT_EQ(t->english, c.lookup) << s(key);
            EXPECT_FALSE(t->french.trimmed().isEmpty()) << s(key);
            EXPECT_LE(t->french.size(), 100) << s(key);
            EXPECT_FALSE(french.contains(t->french)) << s(key);
            french.insert(t->french);
            ++found;
        }
    }
    // The same 368 as codeCount in Totals, so each code has exactly one entry.
    EXPECT_EQ(found, 368);
    EXPECT_EQ(codeTranslationKey("GENDER", 1), "SRC_GENDER_C1");
    EXPECT_EQ(store.text("SRC_GENDER_C1", tenrod::Language::French), "Femme");

    // No key of the code translations points to a code that does not exist.
    QSet<QString> keys;
    for (const NumericDomainDecl& d : decl().numerics)
        for (const CodeDecl& c : d.values)
            keys.insert(codeTranslationKey(d.domainName, c.value));
    // The reverse direction: every SRC_ key in the store must match an existing code. Keys with
    // other prefixes, such as IDS_254, are not checked.
    for (const QString& key : store.keys())
        if (key.startsWith("SRC_")) {
            EXPECT_TRUE(keys.contains(key)) << s(key);
        }
}

TEST(ClinicalDeclarations, DamagedFilesAreReportedWithTheirLine)
{
    // A copy of the compiled-in files with a few lines broken.
    const QString folder = tenrod::test::freshFolder("schema");
    // The tables subfolder must exist before the per-table copies are written into it.
    QDir().mkpath(folder + "/tables");
    const QStringList files = {
        "tables.txt",           "relations.txt",          "domains-boolean.txt",
        "domains-datetime.txt", "domains-numeric.txt",    "domains-numeric-names.txt",
        "domains-string.txt",   "domains-exceptions.txt", "codes.txt"};
    // Reads a file from the ":/schema/" resources, lets edit change the text, and writes it under
    // the same relative name in the folder. A failed ASSERT inside only leaves the lambda, but the
    // failure is still recorded.
    auto copy = [&](const QString& name, auto edit) {
        QFile in(":/schema/" + name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << s(name);
        QString text = QString::fromUtf8(in.readAll());
        edit(text);
        QFile out(folder + "/" + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
    };
    for (const QString& f : files) {
        copy(f, [&](QString& text) {
            // Three edits: an extra cell in diagnosis 34's line, and a column name cut short in
            // relations. The third, an unknown domain in TbPatient, is made in the table loop
            // below.
            if (f == "codes.txt")
                text.replace("34|WS1D2::A1:C1|", "34|WS1D2::A1:C1|x|"); // one cell too many
            if (f == "relations.txt")
                text.replace("TbFollowUpTb.FdxReferenceRegime", "TbFollowUpTb.FdxReferenceRegim");
        });
    }
    // Each declared table is copied into tables/ under its own name. Only TbPatient's file is
    // changed.
    for (const TableDecl& t : decl().tables)
        copy("tables/" + t.name + ".txt", [&](QString& text) {
            if (t.name == "TbPatient")
                text.replace("|Stage WHO NS|Who Stage|", "|Stage WHO N|Who Stage|");
        });

    QStringList errors;
    const ClinicalDeclarations read = readDeclarations(errors, folder);
    // Three edits give four errors, because the rejected code line also leaves its domain one code
    // short. The errors are expected in the order checked below.
    ASSERT_EQ(errors.size(), 4) << s(errors.join(u'\n'));
    EXPECT_TRUE(errors[0].startsWith("codes.txt:")) << s(errors[0]);
    EXPECT_TRUE(errors[0].contains("4 cells expected, 5 found")) << s(errors[0]);
    // The line with too many cells is dropped, so Reference Diagnosis reads 54 of its 55 declared
    // codes.
    EXPECT_TRUE(errors[1].contains("Reference Diagnosis has 54 codes, 55 declared"))
        << s(errors[1]);
    EXPECT_TRUE(errors[2].startsWith("tables/TbPatient.txt:")) << s(errors[2]);
    EXPECT_TRUE(errors[2].contains("unknown domain Stage WHO N")) << s(errors[2]);
    EXPECT_TRUE(errors[3].startsWith("relations.txt:")) << s(errors[3]);
    EXPECT_TRUE(errors[3].contains("TbFollowUpTb.FdxReferenceRegim")) << s(errors[3]);

    // A missing file is named.
    QFile::remove(folder + "/domains-boolean.txt");
    // The list is cleared so the missing-file message is the one looked for.
    errors.clear();
    readDeclarations(errors, folder);
    // A missing file is reported as its name followed by ": cannot be read".
    EXPECT_TRUE(errors.contains("domains-boolean.txt: cannot be read")) << s(errors.join(u'\n'));
}
