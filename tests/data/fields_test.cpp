// The field family: range and text refusals, null on empty text, class codes, the
// helpers for the user interface and the display formats.
#include "data/datatest.h"

#include "data/filterfields.h"
#include "schema/schemadomains.h"

#include <cmath>

using namespace tenrod;

using namespace tenrod::test;

namespace {

class Fields : public DataTest
{
protected:
    void SetUp() override
    {
        DataTest::SetUp();
        // The rows come back ordered by key, so the row inserted here is the one later read back.
        q = newQuery("QrMeasure", "SELECT * FROM TbMeasure ORDER BY FdxReference");
        addField<DomainIntegerField>(*q, "FdxReference", "Primary Key", true, true);
        addField<DomainStringField>(*q, "FdsName", "Name")->setSize(40);
        count = addField<DomainSmallintField>(*q, "FdnCount", "Count");
        code = addField<DomainSmallintField>(*q, "FdnCode", "Code");
        // Code gets a narrower range than its smallint type, so its refusal names 0 and 99 instead
        // of -32768 and 32767.
        code->setMinValue(0);
        code->setMaxValue(99);
        big = addField<DomainIntegerField>(*q, "FdnBig", "Big");
        value = addField<DomainFloatField>(*q, "FdrValue", "Value");
        weight = addField<DomainFloatField>(*q, "FdrWeight", "Weight");
        // Weight's limits are shown with two decimals in the messages, e.g. 1 and 200 become
        // "1.00" and "200.00".
        weight->setMinValue(1);
        weight->setMaxValue(200);
        taken = addField<DomainDateTimeField>(*q, "FddTaken", "Taken");
        // Masks out only the ConfirmInsert flag and keeps every other option the dataset already
        // had.
        q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmInsert));
        q->Open();
        q->Insert();
        // Cleared after Open and Insert so each test counts only the messages its own assignments
        // raise.
        dialogs.clear();
    }

    // The fixture owns the dataset; the field pointers below point into it and are set only by
    // SetUp.
    std::unique_ptr<SqlDataset> q;
    DomainSmallintField* count = nullptr;
    DomainSmallintField* code = nullptr;
    DomainIntegerField* big = nullptr;
    DomainFloatField* value = nullptr;
    DomainFloatField* weight = nullptr;
    DomainDateTimeField* taken = nullptr;
};

TEST_F(Fields, NumbersOutsideTheirRangeAreRefusedAndTheFieldKeepsItsValue)
{
    struct Case
    {
        Field* field;
        QVariant assigned;
        // An empty message marks a value the field must accept; any other text is the exact
        // warning expected.
        QString message; // empty: accepted
    };
    // Count is a smallint, so 40000 is above 32767 and refused, while -32768 is its lower bound
    // and kept. Big is an integer, so 3000000000 is above 2147483647. Value has no declared
    // limits, so 1e9 and -5.5 both pass. Weight prints its numbers with two decimals: 250 shows as
    // "250.00", 0.5 as "0.50".
    const QList<Case> cases{
        {count, 40000,
         S("40000 is not a valid value for fields \"Count\". The allowed values are included "
           "among -32768 and 32767")},
        {count, -32768, {}},
        {code, 99, {}},
        {code, 100,
         S("100 is not a valid value for fields \"Code\". The allowed values are included among "
           "0 and 99")},
        {big, qint64(3000000000LL),
         S("3000000000 is not a valid value for fields \"Big\". The allowed values are included "
           "among -2147483648 and 2147483647")},
        {big, 2147483647, {}},
        {value, 1e9, {}},
        {value, -5.5, {}},
        {weight, 250,
         S("250.00 is not a valid value for fields \"Weight\". The allowed values are included "
           "among 1.00 and 200.00")},
        {weight, 0.5,
         S("0.50 is not a valid value for fields \"Weight\". The allowed values are included "
           "among 1.00 and 200.00")},
        {weight, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field->FieldName().toStdString() + " = " +
                     c.assigned.toString().toStdString());
        // Puts 7 in the field first, so that after a refusal the test can see the old value was
        // kept.
        c.field->setValue(7);
        dialogs.clear();
        if (c.message.isEmpty()) {
            c.field->setValue(c.assigned);
            // Compared as doubles, so one check serves the smallint, integer and float fields
            // alike.
            EXPECT_EQ(c.field->AsFloat(), c.assigned.toDouble());
            EXPECT_TRUE(dialogs.messages.isEmpty());
            continue;
        }
        // A refusal does two things: it shows exactly one OK-only warning, and it throws
        // SilentAbort out of setValue.
        EXPECT_THROW(c.field->setValue(c.assigned), tenrod::SilentAbort);
        ASSERT_EQ(dialogs.messages.size(), 1);
        EXPECT_EQ(dialogs.messages[0].kind, tenrod::MsgKind::Warning);
        EXPECT_EQ(dialogs.messages[0].buttons, tenrod::OkOnly);
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_EQ(c.field->AsInteger(), 7);
        // The refusal leaves the insert open; the dataset is not cancelled or posted.
        EXPECT_EQ(q->State(), DatasetState::Insert);
    }
}

TEST_F(Fields, TextsAreReadAsNumbersAndEmptyTextGivesNull)
{
    count->setAsString(S("12"));
    EXPECT_EQ(count->Value(), QVariant(12));
    // Clearing the text stores null rather than 0, as the message below says.
    count->setText(S(""));
    EXPECT_TRUE(count->IsNull()) << "cleared text stores null, not 0";

    // Spaces around the digits are accepted. The 12 kept here is the value still in the field
    // after the three refusals that follow.
    count->setAsString(S(" 12 "));
    EXPECT_THROW(count->setAsString(S("abc")), tenrod::SilentAbort);
    // "100" reads as a number but falls outside code's 0..99. It therefore gets the range message
    // and not the "not a valid integer" one.
    EXPECT_THROW(code->setAsString(S("100")), tenrod::SilentAbort);
    EXPECT_THROW(value->setAsString(S("x1")), tenrod::SilentAbort);
    // One message per refused text, in the order of the calls. Each kind of field names its own
    // type in the message: integer for Count, float for Value.
    EXPECT_EQ(shown(),
              QStringList({S("abc is not a valid integer value for fields \"Count\"."),
                           S("100 is not a valid value for fields \"Code\". The allowed values "
                             "are included among 0 and 99"),
                           S("x1 is not a valid float value for fields \"Value\".")}));
    // None of the failed texts touched count; it still holds the 12 from " 12 ".
    EXPECT_EQ(count->AsInteger(), 12);

    weight->setAsString(S("12.5"));
    EXPECT_DOUBLE_EQ(weight->AsFloat(), 12.5);
    weight->setAsString(S(""));
    EXPECT_TRUE(weight->IsNull());

    // The text is read day first: 31/12/2020 gives 31 December 2020 at midnight.
    taken->setAsString(S("31/12/2020"));
    EXPECT_EQ(taken->AsDateTime(), QDateTime(QDate(2020, 12, 31), QTime(0, 0)));
    taken->setAsString(S(""));
    EXPECT_TRUE(taken->IsNull());
}

TEST_F(Fields, AssignedValuesAreWrittenAndReadBackTyped)
{
    // FdsName has no pointer kept in the fixture, so it is reached by name.
    q->FieldByName(S("FdsName"))->setAsString(S("first"));
    count->setAsInteger(-3);
    big->setAsFloat(2.5); // halves go to even, as the engine rounds
    value->setAsFloat(0.1);
    taken->setAsDateTime(QDateTime(QDate(2021, 3, 4), QTime(6, 0)));
    // Post writes the row and must leave the dataset browsing; if it stayed in Insert, nothing
    // after this could be trusted.
    q->Post();
    ASSERT_EQ(q->State(), DatasetState::Browse);

    // A second query over the same table reads the posted row back, with no fields declared on it.
    auto again = newQuery("QrMeasure2", "SELECT * FROM TbMeasure");
    again->Open();
    EXPECT_EQ(again->FieldByName(S("FdsName"))->AsString(), S("first"));
    EXPECT_EQ(again->FieldByName(S("FdnCount"))->Value(), QVariant(-3));
    // The 2.5 assigned above comes back as 2.
    EXPECT_EQ(again->FieldByName(S("FdnBig"))->Value(), QVariant(2));
    EXPECT_DOUBLE_EQ(again->FieldByName(S("FdrValue"))->AsFloat(), 0.1);
    EXPECT_EQ(again->FieldByName(S("FddTaken"))->AsDateTime(),
              QDateTime(QDate(2021, 3, 4), QTime(6, 0)));
    // Weight was never assigned in this test, so its column stays null.
    EXPECT_TRUE(again->FieldByName(S("FdrWeight"))->IsNull());
    // Without declared fields the dataset made plain ones for every column.
    EXPECT_EQ(again->FieldCount(), 8);
    // A field the dataset made for a smallint column has code 9, the same code a plain
    // SmallintField gives in the family test.
    EXPECT_EQ(FieldClassCode(again->FieldByName(S("FdnCount"))), 9);
}

// Each case gives a field class, its expected class code and which of the three domain interfaces
// it implements.
TEST(FieldFamily, ClassCodesAndInterfaces)
{
    struct Case
    {
        std::unique_ptr<Field> field;
        int code;
        bool rx, numeric, string;
    };
    std::vector<Case> cases;
    // Every Domain class is an IDomainField. Only the smallint, integer and float ones are
    // numeric, and only the string one is a string field. No case gives code 4.
    cases.push_back({std::make_unique<DomainStringField>(), 0, true, false, true});
    cases.push_back({std::make_unique<DomainSmallintField>(), 1, true, true, false});
    cases.push_back({std::make_unique<DomainIntegerField>(), 2, true, true, false});
    cases.push_back({std::make_unique<DomainFloatField>(), 3, true, true, false});
    cases.push_back({std::make_unique<DomainBooleanField>(), 5, true, false, false});
    cases.push_back({std::make_unique<DomainDateTimeField>(), 6, true, false, false});
    cases.push_back({std::make_unique<DomainMemoField>(), 7, true, false, false});
    // The plain classes implement none of the three interfaces.
    cases.push_back({std::make_unique<StringField>(), 8, false, false, false});
    cases.push_back({std::make_unique<SmallintField>(), 9, false, false, false});
    cases.push_back({std::make_unique<IntegerField>(), 10, false, false, false});
    cases.push_back({std::make_unique<DateTimeField>(), 11, false, false, false});
    cases.push_back({std::make_unique<BooleanField>(), 12, false, false, false});
    cases.push_back({std::make_unique<FloatField>(), 13, false, false, false});
    // FloatField and MemoField both answer 13, which is also the answer for a null pointer.
    cases.push_back({std::make_unique<MemoField>(), 13, false, false, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(FieldClassCode(c.field.get()), c.code);
        EXPECT_EQ(dynamic_cast<IDomainField*>(c.field.get()) != nullptr, c.rx);
        EXPECT_EQ(dynamic_cast<IDomainNumericField*>(c.field.get()) != nullptr, c.numeric);
        EXPECT_EQ(dynamic_cast<IDomainStringField*>(c.field.get()) != nullptr, c.string);
    }
    EXPECT_EQ(FieldClassCode(nullptr), 13);
    // Both string and memo domain fields start with a size of 25 when none is set.
    EXPECT_EQ(DomainStringField().Size(), 25);
    EXPECT_EQ(DomainMemoField().Size(), 25);
}

// The free helpers accept any Field. For a plain field they give neutral answers: an empty hint,
// width 0, visible, no lookup fields and index 0.
TEST(FieldFamily, HelpersAnswerForEveryField)
{
    DomainStringField label;
    // The hint comes back exactly as set; FieldHint does not expand the % markers.
    label.setHint(S("%SD: Lookup%LD.|This field is a lookup."));
    label.setColumnWidth(350);
    label.setLookupResultFields(S("FdnValue;FdsLookupShort;FdsLookup"));
    label.setLookupResultIndex(2);
    DomainIntegerField key;
    // The index set here is 1, yet FieldLookupResultIndex answers 0 for this integer field.
    key.setLookupResultIndex(1);
    key.setColumnVisible(true);
    DomainDateTimeField visit;
    visit.setSaveTime(true);
    StringField plain;

    EXPECT_EQ(FieldHint(&label), S("%SD: Lookup%LD.|This field is a lookup."));
    EXPECT_EQ(FieldHint(&plain), QString());
    EXPECT_EQ(FieldColumnWidth(&label), 350);
    EXPECT_EQ(FieldColumnWidth(&plain), 0);
    // Label never had setColumnVisible called on it, so it stays hidden.
    EXPECT_FALSE(FieldColumnVisible(&label)) << "the family starts hidden from grids";
    EXPECT_TRUE(FieldColumnVisible(&key));
    EXPECT_TRUE(FieldColumnVisible(&plain)) << "a plain field always shows";
    EXPECT_EQ(FieldLookupResultFields(&label), S("FdnValue;FdsLookupShort;FdsLookup"));
    EXPECT_EQ(FieldLookupResultFields(&plain), QString());
    EXPECT_EQ(FieldLookupResultIndex(&label), 2);
    EXPECT_EQ(FieldLookupResultIndex(&key), 0) << "only string fields give their index";
    EXPECT_TRUE(FieldSaveTime(&visit));
    EXPECT_FALSE(FieldSaveTime(&label));
}

TEST(FieldFamily, CodeListsComeFromTheFieldsDomain)
{
    useEnglish();
    SchemaDomains domains;
    domains.BeginLoading();
    // Gender has the LookupShort option and its labels are the short texts (F, M, NS). Stage lacks
    // the option, so its labels are the full Lookup texts.
    domains.DomainNumerics().Add(
        {.Name = S("Gender")},
        {.fieldType = FieldType::Smallint,
         .OptionNumerics = NumericDomainOption::LookupShort,
         .Values = {{.Lookup = S("Female"), .LookupShort = S("F"), .Value = 0},
                    {.Lookup = S("Male"), .LookupShort = S("M"), .Value = 1},
                    {.Lookup = S("Not specified"), .LookupShort = S("NS"), .Value = 99}}});
    domains.DomainNumerics().Add(
        {.Name = S("Stage")},
        {.fieldType = FieldType::Smallint,
         .Values = {{.Lookup = S("Stage one"), .LookupShort = S("I"), .Value = 1},
                    {.Lookup = S("Stage two"), .LookupShort = S("II"), .Value = 2}}});
    // Count is a smallint domain with no values, so it has no code list.
    domains.DomainNumerics().Add({.Name = S("Count")}, {.fieldType = FieldType::Smallint});
    // A list the users extend: its fields hold keys of the list's rows, not codes.
    domains.DomainNumerics().Add(
        {.Name = S("Drug")},
        {.OptionNumerics = NumericDomainOption::Editable,
         .Values = {{.Lookup = S("Lamivudine"), .LookupShort = S("3TC"), .Value = 1}}});
    // All domains are added between BeginLoading and Loaded.
    domains.Loaded();

    SqlDataset q;
    // Fields find their domain through their dataset. The dataset without domains at the end shows
    // that, without this call, no list is found.
    q.setDAODomains(&domains);
    auto* gender = q.CreateField<DomainSmallintField>(S("FdnGender"));
    // A lowercase name still finds "Gender", since HasCodeList is true for this field.
    gender->setNameDomain(S("gender"));
    // Stage is declared as a smallint domain but is read here through an integer field, and it
    // still gives its labels.
    auto* stage = q.CreateField<DomainIntegerField>(S("FdnStage"));
    stage->setNameDomain(S("Stage"));
    auto* count = q.CreateField<DomainSmallintField>(S("FdnCount"));
    count->setNameDomain(S("Count"));
    auto* text = q.CreateField<DomainStringField>(S("FdsGender"));
    text->setNameDomain(S("Gender"));
    auto* drug = q.CreateField<DomainIntegerField>(S("FdxReferenceDrug"));
    drug->setNameDomain(S("Drug"));

    EXPECT_TRUE(HasCodeList(gender));
    // Values and labels are each quoted, joined by commas and kept in the domain's order.
    EXPECT_EQ(CodeValueList(gender), S("\"0\",\"1\",\"99\""));
    EXPECT_EQ(CodeLabelList(gender), S("\"F\",\"M\",\"NS\""));
    EXPECT_EQ(CodeLabelList(stage), S("\"Stage one\",\"Stage two\""));
    EXPECT_FALSE(HasCodeList(count)) << "a domain without codes";
    EXPECT_EQ(CodeValueList(count), QString());
    EXPECT_FALSE(HasCodeList(text)) << "only integer classes have code lists";
    // Drug is Editable, so its field holds row keys. It gets no code list here or from the
    // filter's codeListOf.
    EXPECT_FALSE(HasCodeList(drug)) << "keys of an editable list";
    EXPECT_EQ(CodeLabelList(drug), QString());
    EXPECT_TRUE(tenrod::filter::codeListOf(drug).isEmpty());

    SqlDataset withoutDomains;
    auto* orphan = withoutDomains.CreateField<DomainSmallintField>(S("FdnGender"));
    orphan->setNameDomain(S("Gender"));
    EXPECT_FALSE(HasCodeList(orphan));
    EXPECT_EQ(CodeValueList(orphan), QString());
    EXPECT_EQ(CodeLabelList(orphan), QString());
}

TEST(FieldFormats, DeclaredPatternsGiveTheTextsGridsShow)
{
    // The C locale gives "," for thousands and "." for decimals in the first cases.
    QLocale::setDefault(QLocale::c());
    struct Case
    {
        const char* pattern;
        double value;
        const char* text;
    };
    // Worked cases: "#,##0.0" rounds 2.26 to one decimal, giving 2.3. "0.##" drops unused optional
    // digits, so 3.1 stays 3.1. "#,###" has no forced digit, so 0 gives an empty text. A suffix
    // such as " kg" is copied as it is, and 61.25 becomes 61.3.
    const Case cases[] = {
        {"#,##0", 1234567, "1,234,567"},  {"#,##0", 0, "0"},    {"#,##0.00", 1234.5, "1,234.50"},
        {"#,##0.0", 2.26, "2.3"},         {"0.##", 3.1, "3.1"}, {"#,###", 0, ""},
        {"#,##0.0 kg", 61.25, "61.3 kg"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tenrod::data::formatFloat(S(c.pattern), c.value), S(c.text)) << c.pattern;

    // In French: a decimal comma, thousands apart by a narrow no-break space.
    {
        // The module lives only inside this block, so French applies to these three checks.
        LanguageModule root;
        root.LangDispatcher()->setActiveLanguage(Language::French);
        EXPECT_EQ(tenrod::data::formatFloat(S("#,##0.00"), 1234.5), S("1\u202f234,50"));
        EXPECT_EQ(tenrod::data::formatFloat(S("0.##"), 3.1), S("3,1"));
        // An empty pattern still uses the active language's decimal comma: 107.3 gives "107,3".
        EXPECT_EQ(tenrod::data::formatFloat(QString(), 107.3), S("107,3"));
    }

    // The date patterns use mm for month and nn for minutes. They become Qt's MM and mm, and mm
    // right after hh is kept as minutes.
    EXPECT_EQ(tenrod::data::qtDateFormat(S("dd/mm/yyyy")), S("dd/MM/yyyy"));
    EXPECT_EQ(tenrod::data::qtDateFormat(S("dd/mm/yyyy hh:nn")), S("dd/MM/yyyy hh:mm"));
    EXPECT_EQ(tenrod::data::qtDateFormat(S("hh:mm")), S("hh:mm"));
}

} // namespace
