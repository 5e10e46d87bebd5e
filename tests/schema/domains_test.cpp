// Domains: look-up order, completion rules, template expansion, completion of
// table field definitions, propagation of changes and the update mode.
#include "app/messages.h"
#include "language/translationstore.h"
#include "schema/schemadomains.h"
#include "schema/schematables.h"
#include "schema/schematest.h"

#include "support/qtprint.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace tenrod;

namespace {

// Converts a UTF-8 literal to a QString, so every expected text in these tests is compared as a
// QString and not as a char pointer.
QString S(const char* text)
{
    return QString::fromUtf8(text);
}

// Builds one DomainValue per integer, in the given order and keeping duplicates. For example,
// codes({0, 1}) gives {"Code 0", "C0", 0} and {"Code 1", "C1", 1}. Later tests rely on that order:
// validation rules and translation keys follow it.
QList<DomainValue> codes(std::initializer_list<int> values)
{
    QList<DomainValue> out;
    for (int v : values)
        out.append(DomainValue{.Lookup = QStringLiteral("Code %1").arg(v),
                               .LookupShort = QStringLiteral("C%1").arg(v),
                               .Value = v});
    return out;
}

// A data module with a domain component and a schema component beside it.
class DomainsTest : public ::testing::Test
{
protected:
    // Each test starts in English because most expected texts are the English catalogue words. The
    // table definitions are linked to this domain component, and the completion tests need that
    // link to find domains by name.
    DomainsTest()
    {
        tenrod::test::useLanguage(tenrod::Language::English);
        defs.setDAODomains(&domains);
    }
    // Restores English after each test, because the message catalogue is global and a test that
    // switched to French would otherwise change the texts seen by the next one.
    ~DomainsTest() override { tenrod::test::useLanguage(tenrod::Language::English); }

    // A table "TbBabies" ("Babies", "BB") with the given column definitions.
    TableDef& table(QList<FieldSpec> fields)
    {
        // Every table is added with alias "Babies" and dBase alias "BB". The macro expectations
        // rest on these: "%TA" becomes "Babies" and "%TADB" becomes "BB". Repeated calls add
        // further tables with the same names.
        return defs.tableDefs().Add({.Alias = S("Babies"),
                                     .AliasDBase = S("BB"),
                                     .Fields = std::move(fields),
                                     .Name = S("TbBabies")});
    }

    // Common parent of both components. It is declared first, so it is built before and destroyed
    // after the two members that take its address; Qt children unregister themselves when
    // destroyed first. Objects parented to it count as "beside" the domains in the client test.
    QObject module;
    SchemaDomains domains{&module};
    SchemaTables defs{&module};
};

} // namespace

// Checks that lookup across the four lists is case-insensitive and ordered. The expectations put
// booleans ahead of strings and date-times ahead of numerics, so the first list that holds a name
// wins.
TEST_F(DomainsTest, FindDomainSearchesTheListsInOrderIgnoringCase)
{
    auto& boolean = domains.DomainBooleans().Add({.Name = S("Shared")});
    domains.DomainStrings().Add({.Name = S("shared")});
    auto& numeric = domains.DomainNumerics().Add({.Name = S("Gender")});
    auto& date = domains.DomainDateTimes().Add({.Name = S("Gender")});
    auto& text = domains.DomainStrings().Add({.Name = S("Comment")});

    // "SHARED" matches both the boolean "Shared" and the string "shared"; the boolean is returned
    // because its list is searched first.
    EXPECT_EQ(domains.FindDomain(S("SHARED")), &boolean);
    EXPECT_EQ(domains.FindDomain(S("gender")), &date); // date-times come before numerics
    EXPECT_EQ(domains.FindDomain(S("Comment")), &text);
    EXPECT_EQ(domains.FindDomain(S("Unknown")), nullptr);
    // The per-list Find also ignores case, and reaches the numeric "Gender" that FindDomain hides
    // behind the date-time one.
    EXPECT_EQ(domains.DomainNumerics().Find(S("GENDER")), &numeric);
    // An index past the end gives nullptr rather than failing; the numeric list holds one domain
    // here, so index 1 is out of range.
    EXPECT_EQ(domains.DomainNumerics().Item(1), nullptr);
    // A domain reports the SchemaDomains component whose list it was added to.
    EXPECT_EQ(numeric.Component(), &domains);
}

TEST_F(DomainsTest, CompletionGeneratesHintsTextsAndTemplates)
{
    struct Case
    {
        const char* what;
        Domain* domain;
        const char* hint;
        const char* text;
    };
    // AllDomainOptions switches on every automatic completion, so hint, validation text, label and
    // origin are all generated.
    auto* date = &domains.DomainDateTimes().Add(
        {.Name = S("Date -M"), .Options = AllDomainOptions, .Required = true});
    auto* optionalInteger = &domains.DomainNumerics().Add(
        {.Name = S("Int"), .Options = AllDomainOptions}, {.fieldType = FieldType::Integer});
    auto* string25 =
        &domains.DomainStrings().Add({.Name = S("Free Other"), .Options = AllDomainOptions});
    auto* key = &domains.DomainNumerics().Add(
        {.Name = S("Key"), .Options = AllDomainOptions, .ReadOnly = true, .Required = true},
        {.fieldType = FieldType::Integer, .OptionNumerics = NumericDomainOption::AutoInc});
    auto* readOnlyFlag = &domains.DomainBooleans().Add(
        {.Name = S("Flag"), .Options = AllDomainOptions, .ReadOnly = true});
    auto* smallRequired = &domains.DomainNumerics().Add(
        {.Name = S("Small"), .Options = AllDomainOptions, .Required = true},
        {.fieldType = FieldType::Smallint});
    // Each hint has two parts joined by "|": a short "%SD: …%LD." form and a long sentence.
    // Optional domains leave the qualifier word empty, hence the double space in "a  Integer". A
    // string domain without a size is described as 25 characters. Mandatory comes before Read-Only
    // in both texts.
    const Case cases[] = {
        {"required date", date,
         "%SD: Datetime Field Mandatory%LD.|This field is a Mandatory Datetime Field.",
         "%CA is a Datetime Field Mandatory."},
        {"optional integer", optionalInteger,
         "%SD: Integer Field%LD.|This field is a  Integer Field.", "%CA is a Integer Field."},
        {"string of 25", string25,
         "%SD: String Field of 25 char%LD.|This field is a  String Field of 25 char.",
         "%CA is a String Field of 25 char."},
        {"read-only key", key,
         "%SD: Integer Field Mandatory and Read-Only%LD.|This field is a Mandatory and "
         "Read-Only Integer Field.",
         "%CA is a Integer Field Mandatory and Read-Only."},
        {"read-only flag", readOnlyFlag,
         "%SD: Yes/No Field Read-Only%LD.|This field is a Read-Only Yes/No Field.",
         "%CA is a Yes/No Field Read-Only."},
        {"required small integer", smallRequired,
         "%SD: Small Integer Field Mandatory%LD.|This field is a Mandatory Small Integer Field.",
         "%CA is a Small Integer Field Mandatory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.domain->CompleteDomain();
        EXPECT_EQ(c.domain->Hint(), S(c.hint));
        EXPECT_EQ(c.domain->ValidationText(), S(c.text));
        // The label and origin become the placeholders "%CA" and "%ADB"; these are expanded per
        // field later, not stored as final text.
        EXPECT_EQ(c.domain->DisplayLabel(), S("%CA"));
        EXPECT_EQ(c.domain->Origin(), S("%ADB"));
    }
    // A required date domain gets the rule "%EMPTY", which template expansion turns into an empty
    // string, so its fields end up with no rule.
    EXPECT_EQ(date->ValidationRule(), S("%EMPTY"));
}

// With no Options set, CompleteDomain keeps every declared text, even though each of them is
// filled.
TEST_F(DomainsTest, CompletionTouchesOnlyWhatItsSwitchesAskFor)
{
    auto& domain = domains.DomainStrings().Add({.Name = S("Plain"),
                                                .DisplayLabel = S("Own"),
                                                .Hint = S("own hint"),
                                                .Origin = S("own origin"),
                                                .ValidationRule = S("own rule"),
                                                .ValidationText = S("own text")});
    domain.CompleteDomain();
    EXPECT_EQ(domain.Hint(), S("own hint"));
    EXPECT_EQ(domain.DisplayLabel(), S("Own"));
    EXPECT_EQ(domain.Origin(), S("own origin"));
    EXPECT_EQ(domain.ValidationRule(), S("own rule"));
    EXPECT_EQ(domain.ValidationText(), S("own text"));
}

// Only a Null default is replaced, and only when the domain is required. An optional domain stays
// Null, and an explicit True is kept.
TEST_F(DomainsTest, RequiredBooleanWithoutDefaultGetsNo)
{
    auto& required = domains.DomainBooleans().Add({.Name = S("R"), .Required = true});
    auto& optional = domains.DomainBooleans().Add({.Name = S("O")});
    auto& yes = domains.DomainBooleans().Add({.Name = S("Y"), .Required = true},
                                             {.DefaultValue = BooleanDefault::True});
    required.CompleteDomain();
    optional.CompleteDomain();
    yes.CompleteDomain();
    EXPECT_EQ(required.DefaultValue(), BooleanDefault::False);
    EXPECT_EQ(optional.DefaultValue(), BooleanDefault::Null);
    EXPECT_EQ(yes.DefaultValue(), BooleanDefault::True);
}

// For a coded, non-editable list the bounds come from the codes and the rule joins every code with
// " OR ". The domain is required, so no "NULL OR" prefix is added. For example, codes
// 1,2,3,4,97,99 give min 1, max 99 and "1 OR 2 OR 3 OR 4 OR 97 OR 99".
TEST_F(DomainsTest, CodedListGetsBoundsAndRuleFromItsCodes)
{
    const DomainOptions automatic = AllDomainOptions;
    auto& coded = domains.DomainNumerics().Add(
        {.Name = S("Babie ARV"), .Options = automatic, .Required = true},
        {.fieldType = FieldType::Smallint, .Values = codes({1, 2, 3, 4, 97, 99})});
    coded.CompleteDomain();
    EXPECT_EQ(coded.MinValue(), 1);
    EXPECT_EQ(coded.MaxValue(), 99);
    EXPECT_EQ(coded.ValidationRule(), S("1 OR 2 OR 3 OR 4 OR 97 OR 99"));
    // Smallint gets the integer display format, because AllDomainOptions includes the automatic
    // display format.
    EXPECT_EQ(coded.DisplayFormat(), S("#,##0"));

    // The rule keeps the list order, and bounds are the extremes, not the ends.
    auto& unordered = domains.DomainNumerics().Add(
        {.Name = S("Unordered"), .Options = automatic},
        {.fieldType = FieldType::Smallint, .Values = codes({4, 0, 11, 9})});
    // Codes 4,0,11,9 keep their order in the rule, while the bounds are the smallest and largest
    // codes, 0 and 11, not the first and last.
    unordered.CompleteDomain();
    EXPECT_EQ(unordered.ValidationRule(), S("4 OR 0 OR 11 OR 9"));
    EXPECT_EQ(unordered.MinValue(), 0);
    EXPECT_EQ(unordered.MaxValue(), 11);
}

TEST_F(DomainsTest, EditableAndUncodedListsGetRangeRules)
{
    struct Case
    {
        const char* what;
        bool required;
        NumericDomainOptions numeric;
        double min;
        double max;
        QList<DomainValue> values;
        const char* rule;
    };
    // Editable lists and lists without codes get a range rule built from the declared bounds.
    // "NULL OR " is prefixed only when optional, and bounds of 0 and 0 mean no range, giving
    // "%EMPTY". Bounds are cut toward zero in the rule: 1.7 and 99.9 give "BETWEEN 1 AND 99", and
    // -2.5 gives -2, not -3.
    const Case cases[] = {
        {"editable, required", true, NumericDomainOption::Editable, 1, 99,
         codes({1, 2, 3, 4, 97, 99}), "BETWEEN 1 AND 99"},
        {"editable, optional", false, NumericDomainOption::Editable, 1, 99,
         codes({1, 2, 3, 4, 97, 99}), "NULL OR BETWEEN 1 AND 99"},
        // Automatic bounds are not computed for editable lists.
        {"editable, no bounds", false, NumericDomainOption::Editable, 0, 0, codes({5, 7}),
         "%EMPTY"},
        {"no codes, bounds truncated", false, {}, 1.7, 99.9, {}, "NULL OR BETWEEN 1 AND 99"},
        {"no codes, negative bound", true, {}, -2.5, 0, {}, "BETWEEN -2 AND 0"},
        {"no codes, no bounds", false, {}, 0, 0, {}, "%EMPTY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto& d = domains.DomainNumerics().Add(
            {.Name = S(c.what), .Options = AllDomainOptions, .Required = c.required},
            {.fieldType = FieldType::Smallint,
             .MaxValue = c.max,
             .MinValue = c.min,
             .OptionNumerics = c.numeric,
             .Values = c.values});
        d.CompleteDomain();
        EXPECT_EQ(d.ValidationRule(), S(c.rule));
        // The stored bounds keep their declared values (1.7 stays 1.7); only the rule text uses
        // the truncated numbers.
        EXPECT_EQ(d.MinValue(), c.min);
        EXPECT_EQ(d.MaxValue(), c.max);
    }
}

TEST_F(DomainsTest, DisplayFormatFollowsTypeAndPrecision)
{
    struct Case
    {
        FieldType type;
        int precision;
        const char* format;
    };
    // Smallint and Integer always get "#,##0" whatever the precision. Float gets one decimal for a
    // precision of 1 or less, including 0 and -1, and otherwise one zero per digit: precision 4
    // gives "#,##0.0000".
    const Case cases[] = {
        {FieldType::Smallint, 0, "#,##0"},   {FieldType::Integer, 3, "#,##0"},
        {FieldType::Float, 0, "#,##0.0"},    {FieldType::Float, -1, "#,##0.0"},
        {FieldType::Float, 1, "#,##0.0"},    {FieldType::Float, 2, "#,##0.00"},
        {FieldType::Float, 4, "#,##0.0000"},
    };
    for (const Case& c : cases) {
        // The declared "kept?" format is overwritten because AutoDisplayFormat is set.
        auto& d = domains.DomainNumerics().Add(
            {.Name = S("N"), .Options = DomainOption::AutoDisplayFormat},
            {.fieldType = c.type, .DisplayFormat = S("kept?"), .Precision = c.precision});
        d.CompleteDomain();
        EXPECT_EQ(d.DisplayFormat(), S(c.format)) << static_cast<int>(c.type) << " " << c.precision;
    }
    // Without AutoDisplayFormat, the declared format survives completion.
    auto& untouched = domains.DomainNumerics().Add({.Name = S("U")}, {.DisplayFormat = S("0.000")});
    untouched.CompleteDomain();
    EXPECT_EQ(untouched.DisplayFormat(), S("0.000"));
}

// A numeric domain holds only Smallint, Integer or Float. Any other type, whether given at Add or
// through setFieldType, becomes Integer.
TEST_F(DomainsTest, NumericTypeIsSmallintIntegerOrFloat)
{
    auto& d = domains.DomainNumerics().Add({.Name = S("N")}, {.fieldType = FieldType::String});
    EXPECT_EQ(d.fieldType(), FieldType::Integer);
    d.setFieldType(FieldType::Float);
    EXPECT_EQ(d.fieldType(), FieldType::Float);
    d.setFieldType(FieldType::DateTime);
    EXPECT_EQ(d.fieldType(), FieldType::Integer);
    d.setFieldType(FieldType::Smallint);
    EXPECT_EQ(d.fieldType(), FieldType::Smallint);
}

// Both names are trimmed. The dBase name is also upper-cased, macros included ("%tadb" becomes
// "%TADB"), and is never cut to seven characters.
TEST_F(DomainsTest, DomainNamesAreTrimmedAndUpperCasedButNotShortened)
{
    auto& d = domains.DomainDateTimes().Add(
        {.Name = S("D"), .FieldName = S("  FddCreated "), .FieldNameDBase = S(" crtd%tadb ")});
    EXPECT_EQ(d.FieldName(), S("FddCreated"));
    EXPECT_EQ(d.FieldNameDBase(), S("CRTD%TADB"));
    d.setFieldNameDBase(S(" longer than seven "));
    EXPECT_EQ(d.FieldNameDBase(), S("LONGER THAN SEVEN"));
}

TEST_F(DomainsTest, TemplateMacrosExpandInOrder)
{
    TableDef& t = table({{.Description = S("Field Weight"),
                          .DisplayLabel = S("Weight"),
                          .NameDomain = S("Ex Weight")}});
    // The field's label "Weight" feeds "%CA", and its description "Field Weight" feeds both "%SD"
    // and "%LD".
    const FieldDef& f = t.Fields()[0];
    struct Case
    {
        const char* text;
        const char* expanded;
    };
    // "%TADB" expands as a whole to "BB" rather than as "%TA" followed by "DB". "%RC" becomes
    // "\n\r". "%LR" and "%SR" are the long and short table aliases. "%ADB" is left alone for table
    // fields. Macros are case-sensitive, and "%EMPTY" anywhere blanks the whole text.
    const Case cases[] = {
        {"CRTD%TADB", "CRTDBB"}, // the longer macro is not broken by "%TA"
        {"%TA Created", "Babies Created"},
        {"a%RCb", "a\n\rb"},
        {"%CA is a Float Field.", "Weight is a Float Field."},
        {"%SD: x%LD.", "Field Weight: xField Weight."},
        {"%LR/%SR", "Babies/BB"},
        {"%ADB", "%ADB"},       // dBase caption: dataset fields only
        {"%ca %ta", "%ca %ta"}, // case-sensitive
        {"Field %CA%EMPTY", ""},
        {"%EMPTY", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchemaDomains::ExpandTemplate(S(c.text), f), S(c.expanded)) << c.text;
}

// "%INC" numbers each field by how many fields of the same domain name occur up to and including
// it in the table.
TEST_F(DomainsTest, IncrementCountsColumnsOfTheSameDomainUpToTheField)
{
    domains.DomainStrings().Add(
        {.Name = S("Free"), .FieldName = S("FdsVar%INC"), .FieldNameDBase = S("VAR%TADB%INC")},
        {.Size = 10});
    // Field completion is deferred while loading and runs once, at Loaded, over all fields.
    defs.BeginLoading();
    TableDef& t = table({{.NameDomain = S("Free")},
                         {.FieldName = S("FdsComment"), .NameDomain = S("Comment")},
                         {.NameDomain = S("Free")},
                         {.NameDomain = S("free")}}); // domain names compared exactly
    defs.Loaded();
    // The first and third fields use "Free", so they get 1 and 2.
    EXPECT_EQ(t.Fields()[0].FieldName(), S("FdsVar1"));
    EXPECT_EQ(t.Fields()[2].FieldName(), S("FdsVar2"));
    // Found (case-insensitively) but ranked among "free" alone.
    EXPECT_EQ(t.Fields()[3].FieldName(), S("FdsVar1"));
    // Completed values are stored as produced: not cut to seven characters.
    EXPECT_EQ(t.Fields()[2].FieldNameDBase(), S("VARBB2"));
    // "Comment" is not a known domain, so the declared name stays.
    EXPECT_EQ(t.Fields()[1].FieldName(), S("FdsComment"));
}

TEST_F(DomainsTest, ApplyDomainFillsCaptionFirstThenTheTextsUsingIt)
{
    domains.DomainNumerics().Add({.Name = S("Record Key"),
                                  .Description = S("Field %CA"),
                                  .DisplayLabel = S("%CA"),
                                  .FieldNameDBase = S("KF%TADB"),
                                  .Required = true,
                                  .ValidationRule = S("%EMPTY"),
                                  .ValidationText = S("%CA is a Integer Field Mandatory.")},
                                 {.OptionNumerics = NumericDomainOption::Editable});
    TableDef& t = table({{.DisplayLabel = S("Key Pregnancy"),
                          .FieldName = S("FdxReferencePregnancy"),
                          .FormatDisplay = S("0"),
                          .FormatEdit = S("0"),
                          .NameDomain = S("Record Key"),
                          .ValidationRule = S("declared rule")},
                         {.FieldName = S("FdxReferencePatient"), .NameDomain = S("Record Key")}});
    // Applies each domain to the fields that name it. The domain's label "%CA" resolves to the
    // field's own label first, and the description and validation text are then expanded with that
    // caption.
    defs.CompleteFromDomains();
    const FieldDef& labelled = t.Fields()[0];
    EXPECT_EQ(labelled.DisplayLabel(), S("Key Pregnancy"));
    EXPECT_EQ(labelled.Description(), S("Field Key Pregnancy"));
    EXPECT_EQ(labelled.ValidationText(), S("Key Pregnancy is a Integer Field Mandatory."));
    // The domain's "%EMPTY" rule expands to nothing and replaces the declared rule.
    EXPECT_EQ(labelled.ValidationRule(), QString());
    EXPECT_EQ(labelled.FieldNameDBase(), S("KFBB"));
    EXPECT_EQ(labelled.FieldName(), S("FdxReferencePregnancy")); // domain has no name
    // Both declared formats are cleared by the domain, which supplies none of its own.
    EXPECT_EQ(labelled.FormatDisplay(), QString());
    EXPECT_EQ(labelled.FormatEdit(), QString());
    EXPECT_TRUE(labelled.Required());
    // The domain was added without a type, so the numeric default, Integer, reaches the field.
    EXPECT_EQ(labelled.fieldType(), FieldType::Integer);

    const FieldDef& unlabelled = t.Fields()[1];
    EXPECT_EQ(unlabelled.DisplayLabel(), QString());
    // With no label, "%CA" expands to an empty string, leaving "Field " and " is a …" with their
    // separating spaces.
    EXPECT_EQ(unlabelled.Description(), S("Field "));
    EXPECT_EQ(unlabelled.ValidationText(), S(" is a Integer Field Mandatory."));
}

TEST_F(DomainsTest, ApplyDomainByKind)
{
    domains.DomainBooleans().Add({.Name = S("B yes")}, {.DefaultValue = BooleanDefault::True});
    domains.DomainBooleans().Add({.Name = S("B no")}, {.DefaultValue = BooleanDefault::False});
    domains.DomainBooleans().Add({.Name = S("B null")}, {.DefaultValue = BooleanDefault::Null});
    domains.DomainDateTimes().Add({.Name = S("D now"), .Required = true},
                                  {.DefaultValue = S("Now()")});
    domains.DomainDateTimes().Add({.Name = S("D")});
    domains.DomainStrings().Add({.Name = S("S")}, {.Size = 40});
    domains.DomainNumerics().Add(
        {.Name = S("Key P")},
        {.fieldType = FieldType::Smallint, .OptionNumerics = NumericDomainOption::AutoInc});
    domains.DomainNumerics().Add({.Name = S("Coded")}, {.fieldType = FieldType::Smallint,
                                                        .DefaultValue = S("99"),
                                                        .Precision = 1,
                                                        .Values = codes({0, 1, 99})});
    domains.DomainNumerics().Add({.Name = S("Lookup")},
                                 {.fieldType = FieldType::Smallint,
                                  .OptionNumerics = NumericDomainOption::Editable,
                                  .Values = codes({1, 2})});
    domains.DomainNumerics().Add({.Name = S("Plain float")}, {.fieldType = FieldType::Float});

    // Every attribute of this declaration is set to a non-default value, so each case shows which
    // attributes the domain overwrites and which survive.
    const FieldSpec busy{.DefaultValue = S("%TA default"),
                         .fieldType = FieldType::Memo,
                         .Max = 5,
                         .Min = 2,
                         .Precision = 3,
                         .Reference = 8,
                         .referenceType = ReferenceType::Lookup,
                         .Required = true,
                         .Size = 7};
    struct Case
    {
        const char* domain;
        FieldType type;
        const char* defaultValue;
        int size;
        int precision;
        double min;
        double max;
        int reference;
        ReferenceType referenceType;
    };
    // Boolean domains give the catalogue words "Yes"/"No", or empty for Null, and clear size,
    // precision and bounds. "D" has no default, so the field keeps its own unexpanded text. For
    // the string domain, the declared default is expanded ("Babies default") and size 40 applied.
    // "Key P" turns the field into AutoInc but keeps the bounds. The coded list sets default 99,
    // precision 1 and reference 1 of type Value. The editable list becomes Integer, not Smallint,
    // with reference 2 of type Lookup.
    const Case cases[] = {
        {"B yes", FieldType::Boolean, "Yes", 0, 0, 0, 0, 8, ReferenceType::Lookup},
        {"B no", FieldType::Boolean, "No", 0, 0, 0, 0, 8, ReferenceType::Lookup},
        {"B null", FieldType::Boolean, "", 0, 0, 0, 0, 8, ReferenceType::Lookup},
        {"D now", FieldType::DateTime, "Now()", 0, 0, 0, 0, 8, ReferenceType::Lookup},
        {"D", FieldType::DateTime, "%TA default", 0, 0, 0, 0, 8,
         ReferenceType::Lookup}, // keeps its own
        {"S", FieldType::String, "Babies default", 40, 0, 0, 0, 8, ReferenceType::Lookup},
        {"Key P", FieldType::AutoInc, "%TA default", 0, 0, 2, 5, 8, ReferenceType::Lookup},
        {"Coded", FieldType::Smallint, "99", 0, 1, 2, 5, 1, ReferenceType::Value},
        {"Lookup", FieldType::Integer, "%TA default", 0, 0, 2, 5, 2, ReferenceType::Lookup},
        {"Plain float", FieldType::Float, "%TA default", 0, 0, 2, 5, 8, ReferenceType::Lookup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        FieldSpec decl = busy;
        decl.NameDomain = S(c.domain);
        // Each iteration adds another table with the same names; the reference t always points at
        // the one just added.
        TableDef& t = table({decl});
        defs.CompleteFromDomains();
        const FieldDef& f = t.Fields()[0];
        EXPECT_EQ(f.fieldType(), c.type);
        EXPECT_EQ(f.DefaultValue(), S(c.defaultValue));
        EXPECT_EQ(f.Size(), c.size);
        EXPECT_EQ(f.Precision(), c.precision);
        EXPECT_EQ(f.Min(), c.min);
        EXPECT_EQ(f.Max(), c.max);
        EXPECT_EQ(f.Reference(), c.reference);
        EXPECT_EQ(f.referenceType(), c.referenceType);
        // Required always follows the domain: the declared true survives only for "D now", the
        // single required domain here.
        EXPECT_EQ(f.Required(), S(c.domain) == S("D now"));
    }
}

TEST_F(DomainsTest, BooleanDefaultIsTheInterfaceLanguageWord)
{
    // Boolean default words come from the message catalogue of the interface language; the fixture
    // destructor switches back to English.
    tenrod::test::useLanguage(tenrod::Language::French);
    domains.DomainBooleans().Add({.Name = S("Boolean")}, {.DefaultValue = BooleanDefault::False});
    domains.DomainBooleans().Add({.Name = S("Flag")}, {.DefaultValue = BooleanDefault::True});
    TableDef& t = table({{.FieldName = S("FdbDead"), .NameDomain = S("Boolean")},
                         {.FieldName = S("FdbFlag"), .NameDomain = S("Flag")}});
    defs.CompleteFromDomains();
    EXPECT_EQ(t.Fields()[0].DefaultValue(), S("Non"));
    EXPECT_EQ(t.Fields()[1].DefaultValue(), S("Oui"));
}

TEST_F(DomainsTest, UnknownDomainLeavesTheDeclarationAlone)
{
    TableDef& t = table({{.DisplayLabel = S("X"),
                          .fieldType = FieldType::Smallint,
                          .FormatDisplay = S("0"),
                          .NameDomain = S("Missing"),
                          .Size = 3}});
    // "Missing" matches no domain, so type, size and display format keep their declared values.
    defs.CompleteFromDomains();
    EXPECT_EQ(t.Fields()[0].FormatDisplay(), S("0"));
    EXPECT_EQ(t.Fields()[0].fieldType(), FieldType::Smallint);
    EXPECT_EQ(t.Fields()[0].Size(), 3);
}

TEST_F(DomainsTest, DateDefaultsAreNormalisedInTheCurrentLocale)
{
    // QLocale::setDefault is process-wide, so the current default is saved here and restored at
    // the end.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Case
    {
        const char* assigned;
        const char* stored;
    };
    // Dates are parsed in the French default locale and written back with two-digit day and month,
    // after trimming. A time is kept unless it is midnight, when it is dropped. Unparsable text
    // and impossible dates such as 31 February are stored as empty, while "Now()" passes through
    // unchanged.
    const Case cases[] = {
        {"Now()", "Now()"},
        {"31/12/2020", "31/12/2020"},
        {" 1/2/2021 ", "01/02/2021"},
        {"31/12/2020 14:30:05", "31/12/2020 14:30:05"},
        {"31/12/2020 00:00:00", "31/12/2020"},
        {"not a date", ""},
        {"31/02/2021", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assigned);
        // Normalisation happens both when the default is given at Add and when it is set
        // afterwards.
        auto& d = domains.DomainDateTimes().Add({.Name = S("D")}, {.DefaultValue = S(c.assigned)});
        EXPECT_EQ(d.DefaultValue(), S(c.stored));
        d.setDefaultValue(S(c.assigned));
        EXPECT_EQ(d.DefaultValue(), S(c.stored));
        // A stored default reads back to itself.
        EXPECT_EQ(DateTimeDomain::NormalisedDateDefault(d.DefaultValue()), S(c.stored));
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // In the US locale the month comes first, so "31/12/2020" has month 31 and normalises to an
    // empty string.
    EXPECT_EQ(DateTimeDomain::NormalisedDateDefault(S("12/31/2020")), S("12/31/2020"));
    EXPECT_EQ(DateTimeDomain::NormalisedDateDefault(S("31/12/2020")), QString());
    QLocale::setDefault(saved);
}

TEST_F(DomainsTest, ChangingADomainCompletesItAndReachesItsFields)
{
    auto& d = domains.DomainNumerics().Add(
        {.Name = S("Gender"), .DisplayLabel = S("%CA"), .Options = AllDomainOptions},
        {.fieldType = FieldType::Smallint, .Values = codes({0, 1, 99})});
    TableDef& t = table({{.DisplayLabel = S("Gender"), .NameDomain = S("Gender")}});
    defs.CompleteFromDomains();
    EXPECT_EQ(t.Fields()[0].ValidationText(), QString()); // declared without one

    // Changing a domain property completes the domain with the new setting and reapplies it to its
    // fields. "%CA" in the text then expands with the field's label "Gender".
    d.setRequired(true);
    EXPECT_EQ(d.ValidationText(), S("%CA is a Small Integer Field Mandatory."));
    EXPECT_EQ(d.ValidationRule(), S("0 OR 1 OR 99"));
    const FieldDef& f = t.Fields()[0];
    EXPECT_TRUE(f.Required());
    EXPECT_EQ(f.ValidationText(), S("Gender is a Small Integer Field Mandatory."));
    EXPECT_EQ(f.ValidationRule(), S("0 OR 1 OR 99"));
}

TEST_F(DomainsTest, CompleteDomainAloneLeavesNewNumericRulesForTheNextChange)
{
    auto& d = domains.DomainNumerics().Add(
        {.Name = S("Gender"), .Options = AllDomainOptions},
        {.fieldType = FieldType::Smallint, .Values = codes({0, 1, 99})});
    TableDef& t = table({{.NameDomain = S("Gender")}});
    // Calling CompleteDomain directly computes the coded rule on the domain, but the field keeps
    // the value it received before. The new rule reaches fields only on a later property change.
    d.CompleteDomain();
    EXPECT_EQ(d.ValidationRule(), S("0 OR 1 OR 99"));
    EXPECT_EQ(t.Fields()[0].ValidationRule(), QString()); // propagated while "%EMPTY"
}

TEST_F(DomainsTest, RenamingADomainRenamesItsFields)
{
    auto& d = domains.DomainStrings().Add({.Name = S("Old"), .Description = S("Field %CA")},
                                          {.Size = 12});
    TableDef& t =
        table({{.DisplayLabel = S("Note"), .NameDomain = S("Old")}, {.NameDomain = S("Other")}});
    // Renaming rewrites NameDomain on the fields that used the old name and reapplies the domain.
    // That yields the description "Field Note" and size 12, while the field bound to "Other" is
    // untouched.
    d.setName(S("New"));
    EXPECT_EQ(t.Fields()[0].NameDomain(), S("New"));
    EXPECT_EQ(t.Fields()[0].Description(), S("Field Note"));
    EXPECT_EQ(t.Fields()[0].Size(), 12);
    EXPECT_EQ(t.Fields()[1].NameDomain(), S("Other"));
    // The old name is cleared once the rename has been propagated.
    EXPECT_EQ(d.OldName(), QString());

    // Two renames inside update mode still reach the fields of the first name.
    domains.DomainStrings().BeginUpdate();
    d.setName(S("Newer"));
    d.setName(S("Newest"));
    domains.DomainStrings().EndUpdate();
    // EndUpdate on the list propagates nothing, so the fields still carry "New".
    EXPECT_EQ(t.Fields()[0].NameDomain(), S("New")); // nothing ran for the whole list
    // The first single change after update mode propagates. The retained old name is still "New",
    // so fields under it move to "Newest" and get the new size.
    d.setSize(20);
    EXPECT_EQ(t.Fields()[0].NameDomain(), S("Newest"));
    EXPECT_EQ(t.Fields()[0].Size(), 20);
}

TEST_F(DomainsTest, NoReactionWhileLoadingOrInUpdateMode)
{
    auto& d = domains.DomainStrings().Add({.Name = S("S"), .Options = AllDomainOptions});
    TableDef& t = table({{.NameDomain = S("S")}});

    // While loading, a property change does not complete the domain.
    domains.BeginLoading();
    d.setRequired(true);
    EXPECT_EQ(d.ValidationText(), QString());
    domains.Loaded();

    domains.DomainStrings().BeginUpdate();
    d.setReadOnly(true);
    EXPECT_EQ(d.ValidationText(), QString());
    domains.DomainStrings().EndUpdate();
    // Ending update mode on the whole list completes no single domain, so the text stays empty and
    // the field is not yet required.
    EXPECT_EQ(d.ValidationText(), QString()); // a whole-list change completes nothing
    EXPECT_FALSE(t.Fields()[0].Required());

    // A later unrelated change completes the domain with every setting made meanwhile: required
    // from loading and read-only from update mode. Required is then pushed to the field; "25 char"
    // is the default string size.
    d.setVisible(true);
    EXPECT_EQ(d.ValidationText(), S("%CA is a String Field of 25 char Mandatory and Read-Only."));
    EXPECT_TRUE(t.Fields()[0].Required());
}

TEST_F(DomainsTest, FieldsAreCompletedAfterLoadingAndAfterUpdateMode)
{
    domains.DomainStrings().Add({.Name = S("S"), .FieldName = S("FdsText")}, {.Size = 30});
    defs.BeginLoading();
    TableDef& t = table({{.NameDomain = S("S")}});
    FieldDef& f = t.Fields()[0];
    // While loading, the field has no name yet; Loaded fills it from the domain.
    EXPECT_EQ(f.FieldName(), QString());
    defs.Loaded();
    EXPECT_EQ(f.FieldName(), S("FdsText"));

    // A change of one field definition completes that field.
    f.setSize(3);
    // Editing a field reapplies its domain, so the domain's size 30 wins over the declared 3.
    EXPECT_EQ(f.Size(), 30);

    // In update mode nothing reacts until the mode ends.
    t.Fields().BeginUpdate();
    f.setSize(4);
    EXPECT_EQ(f.Size(), 4);
    t.Fields().EndUpdate();
    // Unlike the domain list, ending update mode on the field list does complete its fields.
    EXPECT_EQ(f.Size(), 30);

    // Nested update modes end with the outermost one.
    t.Fields().BeginUpdate();
    t.Fields().BeginUpdate();
    f.setSize(5);
    t.Fields().EndUpdate();
    // Inner EndUpdate only lowers the nesting count; completion waits for the outermost one.
    EXPECT_EQ(f.Size(), 5);
    t.Fields().EndUpdate();
    EXPECT_EQ(f.Size(), 30);
}

TEST_F(DomainsTest, DatasetsBesideTheDomainsAreToldOfChanges)
{
    // A client needs to be a QObject so it can be parented, and a DomainClient to receive
    // notifications.
    struct Client : QObject, DomainClient
    {
        using QObject::QObject;
        void DomainChanged(SchemaDomains& d, const QString& oldName,
                           const QString& newName) override
        {
            seen.append({&d, oldName, newName});
        }
        struct Call
        {
            SchemaDomains* domains;
            QString oldName;
            QString newName;
        };
        QList<Call> seen;
    };
    // Only clients whose parent is the domains' parent are notified; outside has a different
    // parent and must see nothing.
    Client beside(&module);
    QObject elsewhere;
    Client outside(&elsewhere);

    auto& d = domains.DomainBooleans().Add({.Name = S("A")});
    d.setName(S("B"));
    // At least one call is required, and only the first is checked for the component and the old
    // and new names.
    ASSERT_GE(beside.seen.size(), 1);
    EXPECT_EQ(beside.seen[0].domains, &domains);
    EXPECT_EQ(beside.seen[0].oldName, S("A"));
    EXPECT_EQ(beside.seen[0].newName, S("B"));
    EXPECT_TRUE(outside.seen.isEmpty());

    // A domain without a name is not propagated.
    beside.seen.clear();
    // A domain added without arguments has no name, so changing it notifies no client.
    auto& unnamed = domains.DomainBooleans().Add();
    unnamed.setVisible(true);
    EXPECT_TRUE(beside.seen.isEmpty());
}

TEST_F(DomainsTest, TranslatedCodeLabelsReplaceTheDeclaredOnes)
{
    auto& d = domains.DomainNumerics().Add({.Name = S("Yes No")},
                                           {.Values = codes({0, 1}), .DomainName = S("YESNO")});
    QStringList asked;
    // Keys are "SRC_" + DomainName + "_C" + code, asked in list order. An empty translation keeps
    // the declared Lookup, so code 0 keeps "Code 0" while code 1 becomes "Oui".
    domains.TranslateCodes([&asked](const QString& key) {
        asked.append(key);
        return key == S("SRC_YESNO_C1") ? S("Oui") : QString();
    });
    EXPECT_EQ(asked, (QStringList{S("SRC_YESNO_C0"), S("SRC_YESNO_C1")}));
    EXPECT_EQ(d.Values()[0].Lookup, S("Code 0"));
    EXPECT_EQ(d.Values()[1].Lookup, S("Oui"));
}

// A row of the reference table shows its built-in label in the interface language only
// while its stored text is one of that code's built-in texts; anything else is a user's.
TEST_F(DomainsTest, CodeLabelTranslatesOnlyBuiltInTextsOfTheSameCode)
{
    // A group no built-in list uses, so that the entries disturb no other test.
    auto& store = TranslationStore::instance();
    // Each key holds an English text and a French text for the code.
    store.set(S("SRC_TEST_C1"), {S("One (English)"), S("Un")});
    store.set(S("SRC_TEST_C2"), {S("Two"), S("Deux")});
    // 120 characters, longer than the 100 characters a reference-table row keeps.
    const QString longText = QString(120, u'x');
    domains.DomainNumerics().Add({.Name = S("Test")}, {.Values = {{.Lookup = S("One"), .Value = 1},
                                                                  {.Lookup = S("Two"), .Value = 2},
                                                                  {.Lookup = longText, .Value = 3}},
                                                       .DomainName = S("TEST")});
    domains.TranslateCodes([&](const QString& k) { return store.text(k, Language::French); });

    struct Case
    {
        const char* group;
        qint64 value;
        QString stored;
        QString shown;
    };
    // Code 1's built-in texts are the declared "One", the English "One (English)" and the French
    // "Un"; any of them shows the current label. "Deux" belongs to code 2, so it counts as a
    // user's text. A stored 100-character prefix is matched against the long declared text, but a
    // 99-character one is not.
    const Case cases[] = {
        {"TEST", 1, S("One"), S("Un")},            // as declared
        {"TEST", 1, S("One (English)"), S("Un")},  // the English translation
        {"TEST", 1, S("Un"), S("Un")},             // the French one
        {"test", 1, S("One"), S("Un")},            // groups ignore case
        {"TEST", 1, S("Uno"), S("Uno")},           // a user's text
        {"TEST", 1, S("Deux"), S("Deux")},         // another code's built-in text
        {"TEST", 3, longText.left(100), longText}, // rows hold the first 100 characters
        {"TEST", 3, longText.left(99), longText.left(99)},
        {"TEST", 9, S("One"), S("One")},  // no such code
        {"OTHER", 1, S("One"), S("One")}, // no such group
        {"TEST", 1, QString(), QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(domains.CodeLabel(S(c.group), c.value, c.stored), c.shown)
            << c.group << " " << c.value << " " << c.stored.toStdString();

    // Back in English the same stored texts show the English label.
    domains.TranslateCodes([&](const QString& k) { return store.text(k, Language::English); });
    // After switching to English, the stored French "Un" and the originally declared "One" are
    // both still recognised as built-in texts of code 1.
    EXPECT_EQ(domains.CodeLabel(S("TEST"), 1, S("Un")), S("One (English)"));
    EXPECT_EQ(domains.CodeLabel(S("TEST"), 1, S("One")), S("One (English)"));
    EXPECT_EQ(domains.CodeLabel(S("TEST"), 1, S("Uno")), S("Uno"));
}
