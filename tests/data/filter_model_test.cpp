// The filter box's model: the fields it offers, the lines it shows, indenting, filter
// files and memory slots.
#include "data/filter_export_fixture.h"
#include "data/filtermodel.h"

#include <QFile>

using namespace tenrod;

using namespace tenrod::filter;

// Lets gtest print a condition in a failed comparison. Each value is printed with its type name,
// so an int and a qint64 that both print as 1 can still be told apart.
void PrintTo(const FilterCondition& c, std::ostream* os)
{
    *os << (c.Join == FilterJoin::Or ? "or" : "and") << " L" << c.Level << ' '
        << c.Field.toStdString() << ' ' << c.Template.toStdString();
    for (const QVariant& v : c.Values)
        *os << " <" << v.typeName() << ' ' << v.toString().toStdString() << '>';
}

namespace tenrod::test {
namespace {

class FilterModelTest : public VisitTest
{
protected:
    void SetUp() override
    {
        // The programme list is opened before the visits are built, because the visits' lookup
        // field points at it. The box is then bound to the opened visit list.
        VisitTest::SetUp();
        programList = programs();
        programList->Open();
        list = visits(programList.get());
        list->Open();
        box.RefreshFilterFields(list.get());
    }

    // The argument order follows FilterCondition's members, so the braces build it directly; by
    // default a line joins with And at level 0.
    static FilterCondition line(const char* field, const char* id, QVariantList values = {},
                                FilterJoin join = FilterJoin::And, int level = 0)
    {
        return {join, level, S(field), S(id), std::move(values)};
    }

    std::unique_ptr<SqlDataset> programList;
    std::unique_ptr<SqlDataset> list;
    FilterModel box;
};

TEST_F(FilterModelTest, FieldsFollowTheVisibleFieldsOfTheDataset)
{
    struct Expected
    {
        const char* field;
        FilterCategory category;
        FilterDataType type;
        FilterEditorKind editor;
        const char* sqlName;
    };
    // Fields are listed in the dataset's order. Both keys were made invisible and are absent.
    // FddStamp is offered although it is not a grid column, so what is offered follows setVisible.
    // The lookup's SQL name is its key column.
    const Expected expected[] = {
        {"FdsId", FilterCategory::Text, FilterDataType::String, FilterEditorKind::Text,
         "[TbVisit].[FdsId]"},
        {"FdsName", FilterCategory::Text, FilterDataType::String, FilterEditorKind::Text,
         "[TbVisit].[FdsName]"},
        {"FdnGender", FilterCategory::Code, FilterDataType::Smallint, FilterEditorKind::PickList,
         "[TbVisit].[FdnGender]"},
        {"FdnCount", FilterCategory::Number, FilterDataType::Integer, FilterEditorKind::Calculator,
         "[TbVisit].[FdnCount]"},
        {"FdrWeight", FilterCategory::Number, FilterDataType::Integer, FilterEditorKind::Calculator,
         "[TbVisit].[FdrWeight]"},
        {"FdbActive", FilterCategory::Boolean, FilterDataType::Boolean, FilterEditorKind::Boolean,
         "[TbVisit].[FdbActive]"},
        // A date whose time is not kept is offered with the date-time editor, one
        // whose time is kept with the date editor, as the box has always done.
        {"FddVisit", FilterCategory::Date, FilterDataType::DateTime, FilterEditorKind::DateTime,
         "[TbVisit].[FddVisit]"},
        {"FddStamp", FilterCategory::Date, FilterDataType::Date, FilterEditorKind::Date,
         "[TbVisit].[FddStamp]"},
        {"FdsProgram", FilterCategory::Lookup, FilterDataType::Integer, FilterEditorKind::Lookup,
         "[TbVisit].[FdxReferenceProgram]"},
    };
    ASSERT_EQ(box.Fields().size(), std::size(expected)) << "hidden keys are not offered";
    for (size_t i = 0; i < std::size(expected); ++i) {
        const FilterField& f = box.Fields()[qsizetype(i)];
        const Expected& e = expected[i];
        EXPECT_EQ(f.DataField, S(e.field));
        EXPECT_EQ(f.Category, e.category) << e.field;
        EXPECT_EQ(f.DataType, e.type) << e.field;
        EXPECT_EQ(f.Editor, e.editor) << e.field;
        EXPECT_EQ(f.SqlName(), S(e.sqlName)) << e.field;
    }
    // The lowercase name still finds the field.
    const FilterField* sex = box.FindField(S("fdngender"));
    ASSERT_TRUE(sex);
    EXPECT_EQ(sex->DisplayLabel, S("Sex"));
    QStringList pick;
    for (const FilterPickItem& item : sex->PickList)
        pick.append(item.Text());
    // Each pick item reads as the label, "=" and the code.
    EXPECT_EQ(pick, QStringList({S("Female=0"), S("Male=1"), S("Not specified=99")}));
    const FilterField* program = box.FindField(S("FdsProgram"));
    EXPECT_EQ(program->LookupDataset, programList.get());
    EXPECT_EQ(program->LookupKeyField, S("FdxReference"));
    EXPECT_EQ(program->LookupDisplayField, S("FdsLookupShort"));
    // The code field has four templates. The hidden key, not being offered, has none.
    EXPECT_EQ(box.TemplatesFor(S("FdnGender")).size(), 4);
    EXPECT_TRUE(box.TemplatesFor(S("FdxReference")).isEmpty());

    // Fields a dataset makes for itself: a small integer without codes is a number.
    auto plain = newQuery("QrPlain", "SELECT FdsName AS Who, FdnGender, FddVisit, "
                                     "FdnCount * 2 AS Twice FROM TbVisit");
    plain->Open();
    const QList<FilterField> fields = buildFilterFields(plain.get());
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(fields[0].SqlName(), S("[TbVisit].[FdsName]")) << "the column behind an alias";
    // The small integer column without a domain is treated as a number, not a code.
    EXPECT_EQ(fields[1].Category, FilterCategory::Number);
    EXPECT_EQ(fields[2].Category, FilterCategory::Date);
    // An expression has no table, so only its alias is bracketed.
    EXPECT_EQ(fields[3].SqlName(), S("[Twice]")) << "an expression has no table";
}

TEST_F(FilterModelTest, LinesReadAsSentences)
{
    // A between with one value shows "..." for the missing end. Dates are written in full with the
    // weekday. A programme key shows its short label through the lookup. An empty template gives
    // the label alone, and an empty field gives the placeholder line.
    const QList<std::pair<FilterCondition, const char*>> cases = {
        {line("FdnGender", "equals", {0}), "Sex equals Female"},
        {line("FdnGender", "isEmpty"), "Sex is empty"},
        {line("FddVisit", "thisMonth"), "Date of Visit is in this month"},
        {line("FddVisit", "between", {QDate(2024, 5, 14), QDate(2024, 5, 15)}),
         "Date of Visit between Tuesday 14 May 2024 and Wednesday 15 May 2024"},
        {line("FdnCount", "between", {5}), "Count between 5 and ..."},
        {line("FdrWeight", "moreThan", {S("70.5")}), "Weight more than 70.5"},
        {line("FdbActive", "equals", {false}), "Active equals No"},
        {line("FdsProgram", "equals", {programA}), "Program equals PA"},
        {line("FdsName", "contains", {S("O'Brien")}), "Name contains O'Brien"},
        {line("FdsName", ""), "Name"},
        {line("", ""), "< Click here to add a condition >"},
    };
    for (const auto& [condition, text] : cases)
        EXPECT_EQ(box.DisplayText(condition), S(text));
}

TEST_F(FilterModelTest, LinesReadInTheInterfaceLanguage)
{
    LanguageModule root;
    // Only the templates and dates change with the language; field labels stay as declared, and
    // typed text such as "70,5" is shown as it was typed.
    root.LangDispatcher()->setActiveLanguage(Language::French);
    const QList<std::pair<FilterCondition, const char*>> cases = {
        {line("FdnCount", "atMost", {5}), "Count au plus 5"},
        {line("FdnCount", "notEqual", {5}), "Count différent de 5"},
        {line("FdrWeight", "moreThan", {S("70,5")}), "Weight supérieur à 70,5"},
        {line("FdnGender", "isEmpty"), "Sex est vide"},
        {line("FddVisit", "thisMonth"), "Date of Visit est ce mois-ci"},
        {line("FddVisit", "between", {QDate(2024, 5, 14), QDate(2024, 5, 15)}),
         "Date of Visit entre mardi 14 mai 2024 et mercredi 15 mai 2024"},
        {line("FdnCount", "between", {5}), "Count entre 5 et ..."},
        {line("", ""), "< Cliquez ici pour ajouter une condition >"},
    };
    for (const auto& [condition, text] : cases)
        EXPECT_EQ(box.DisplayText(condition), S(text));

    // Switching back restores the English wording for the same condition.
    root.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(box.DisplayText(line("FdnCount", "atMost", {5})), S("Count at most 5"));
}

TEST(FilterTemplates, EveryConditionHasItsCaptionInBothLanguages)
{
    useEnglish();
    const auto& store = TranslationStore::instance();
    // Each template needs a translation entry under "RxFltBox.Template." plus its Id. The English
    // text must equal the caption, and the French must be non-empty with as many ~ marks as the
    // caption.
    for (const FilterTemplate& t : allTemplates()) {
        const auto entry = store.entry(S("RxFltBox.Template.") + t.Id);
        ASSERT_TRUE(entry.has_value()) << t.Id.toStdString();
        EXPECT_EQ(entry->english, t.Caption) << t.Id.toStdString();
        EXPECT_FALSE(entry->french.isEmpty()) << t.Id.toStdString();
        EXPECT_EQ(entry->french.count(u'~'), t.Caption.count(u'~')) << t.Id.toStdString();
    }
}

TEST_F(FilterModelTest, IndentingRisesOneStepAboveThePreviousLine)
{
    // Three lines, all at level 0.
    for (int i = 0; i < 3; ++i)
        box.Add(line("FdnCount", "equals", {i}));
    // From the checks below: a line may be indented only to one level deeper than the line before
    // it, and the first line is never indented.
    EXPECT_FALSE(box.CanIndent(0)) << "the first line has nothing to join";
    EXPECT_FALSE(box.CanOutdent(0));
    EXPECT_TRUE(box.CanIndent(1));
    box.Indent(1);
    EXPECT_EQ(box.Condition(1).Level, 1);
    EXPECT_FALSE(box.CanIndent(1)) << "already one step deeper than line 0";
    box.Indent(2);
    box.Indent(2);
    EXPECT_EQ(box.Condition(2).Level, 2);
    EXPECT_FALSE(box.CanIndent(2));
    box.Outdent(1);
    EXPECT_EQ(box.Condition(1).Level, 0);
    EXPECT_TRUE(box.CanOutdent(2));
    EXPECT_FALSE(box.CanIndent(3)) << "no such line";
}

TEST_F(FilterModelTest, AddedLineCanBeTakenBackAndRebindingEmptiesTheBox)
{
    // The box asks its question when a line is added and removes it on No.
    QObject::connect(&box, &FilterModel::conditionAdded, &box,
                     [this](int index) { box.Delete(index); });
    box.Add(line("FdnGender", "equals", {0}));
    EXPECT_TRUE(box.IsEmpty());
    QObject::disconnect(&box, &FilterModel::conditionAdded, &box, nullptr);

    box.Add(line("FdnGender", "equals", {0}));
    // Binding the box again, even to the same list, drops every condition.
    box.RefreshFilterFields(list.get());
    EXPECT_TRUE(box.IsEmpty());
}

TEST_F(FilterModelTest, FileRoundTripReproducesTheConditions)
{
    // Values come in loose forms: the pick text "Male=1", a date typed as text, a template with no
    // value yet, and a last empty line.
    const QList<FilterCondition> conditions = {
        line("FdsName", "contains", {S("Zoë O'Brien \"*\"")}),
        line("FdnGender", "equals", {S("Male=1")}, FilterJoin::Or, 1),
        line("FdrWeight", "between", {55.125, 80}, FilterJoin::And, 1),
        line("FdbActive", "equals", {true}, FilterJoin::And, 2),
        line("FddVisit", "between", {QDate(2024, 5, 14), S("31/05/2024")}, FilterJoin::Or, 0),
        line("FddStamp", "thisWeek", {}, FilterJoin::And, 1),
        line("FdsProgram", "notEqual", {programB}),
        line("FdnCount", "atLeast", {}), // not filled in yet
        line("", ""),
    };
    box.setConditions(conditions);
    const QList<FilterCondition> shown = box.Conditions();
    // The box stores the normalised conditions; what is compared afterwards is this list, not the
    // input.
    EXPECT_EQ(shown[1].Values, QVariantList({qint64(1)})) << "values take the field's kind";
    EXPECT_EQ(shown[4].Values, QVariantList({QDate(2024, 5, 14), QDate(2024, 5, 31)}));

    const QString path = freshFolder(S("filters")) + S("/visits") + FilterModel::FileExtension();
    box.SaveToFile(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The file is JSON text with named keys and ISO dates.
    EXPECT_TRUE(text.contains(S("\"template\": \"between\""))) << "a readable file";
    EXPECT_TRUE(text.contains(S("\"2024-05-31\"")));

    FilterModel other;
    other.RefreshFilterFields(list.get());
    other.LoadFromFile(path);
    EXPECT_EQ(other.Conditions(), shown);
    // Today is fixed on both boxes, so relative templates such as thisWeek build the same WHERE
    // text.
    other.setToday(fixedToday());
    box.setToday(fixedToday());
    EXPECT_EQ(other.WhereExpression(), box.WhereExpression());
}

TEST_F(FilterModelTest, UnsoundFilterFilesChangeNothing)
{
    // Each bad file must throw Error and leave these conditions untouched; a load applies all of a
    // file or nothing.
    box.setConditions({line("FdnGender", "equals", {0})});
    const QList<FilterCondition> before = box.Conditions();
    const QString folder = freshFolder(S("bad"));
    auto write = [&](const char* name, const QByteArray& content) {
        QFile f(folder + u'/' + S(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    };
    auto lineJson = [](const char* body) {
        // Wraps condition objects in a header carrying version 1.
        return QByteArray("{\"tenrodFilter\": 1, \"conditions\": [") + body + "]}";
    };
    // Refused in turn: a missing file, text that is not JSON, no version key, version 9, an
    // unknown field, a hidden key, a template the field does not take, a non-number value, an
    // unknown connector, level 2000000000, level 33, 601 lines, and year -4713.
    const QStringList files = {
        folder + S("/missing.flt"),
        write("garbage.flt", "not json at all"),
        write("other.flt", "{\"conditions\": []}"),
        write("newer.flt", "{\"tenrodFilter\": 9, \"conditions\": []}"),
        write("field.flt", lineJson("{\"field\": \"FdsNowhere\", \"template\": \"equals\"}")),
        write("hidden.flt", lineJson("{\"field\": \"FdxReference\", \"template\": \"equals\"}")),
        write("template.flt", lineJson("{\"field\": \"FdnGender\", \"template\": \"contains\"}")),
        write("value.flt",
              lineJson("{\"field\": \"FdnCount\", \"template\": \"equals\", \"values\": [\"x\"]}")),
        write("join.flt", lineJson("{\"connector\": \"xor\", \"field\": \"FdnCount\"}")),
        // Indents that would ask for billions of parentheses, or too many lines.
        write("deep.flt", lineJson("{\"level\": 2000000000}")),
        write("deeper.flt", lineJson("{\"level\": 33}")),
        write("huge.flt",
              lineJson("{\"level\": 0}" + QByteArray(", {\"level\": 1}").repeated(600))),
        // A date no #yyyy-MM-dd# literal can hold.
        write("year.flt", lineJson("{\"field\": \"FddVisit\", \"template\": \"on\", "
                                   "\"values\": [\"-4713-01-01\"]}")),
    };
    for (const QString& f : files) {
        EXPECT_THROW(box.LoadFromFile(f), tenrod::Error) << f.toStdString();
        EXPECT_EQ(box.Conditions(), before) << f.toStdString();
    }
    // Saving into a folder that does not exist throws as well.
    EXPECT_THROW(box.SaveToFile(folder + S("/no/such/folder/x.flt")), tenrod::Error);
}

TEST_F(FilterModelTest, ValuesNotYetValidAreSavedAsNullAndReadBack)
{
    // A value still being typed and a null from a file were saved as "", which the
    // field refuses: the box could not read back the file it had just written.
    box.setConditions({line("FdnCount", "equals", {S("12a")}),
                       line("FdsName", "contains", {QVariant()}, FilterJoin::Or),
                       line("FddVisit", "on", {QDate(-4713, 1, 1)})});
    // Each of the three values ("12a", a null and year -4713) is written as null.
    const QByteArray saved = box.SaveToJson();
    EXPECT_EQ(saved.count("null"), 3) << saved.toStdString();

    FilterModel other;
    other.RefreshFilterFields(list.get());
    other.LoadFromJson(saved, S("saved"));
    ASSERT_EQ(other.Count(), 3);
    // Each null is read back as an invalid QVariant, and the line counts as not complete.
    for (const FilterCondition& c : other.Conditions()) {
        ASSERT_EQ(c.Values.size(), 1) << c.Field.toStdString();
        EXPECT_FALSE(c.Values[0].isValid()) << c.Field.toStdString();
        EXPECT_FALSE(other.IsComplete(c)) << "a value still to fill in";
    }
    // Saving the loaded box again gives the same bytes.
    EXPECT_EQ(other.SaveToJson(), saved);
}

TEST_F(FilterModelTest, MemorySlotsKeepConditionsUnderANName)
{
    const QList<FilterCondition> women = {line("FdnGender", "equals", {0})};
    const QList<FilterCondition> recent = {line("FddVisit", "last7Days"),
                                           line("FdnCount", "atLeast", {10}, FilterJoin::Or, 1)};
    box.setConditions(women);
    box.SaveToMemory(S("Women"));
    box.setConditions(recent);
    box.SaveToMemory(S("Recent"));
    // Slot names come back sorted, not in the order they were saved.
    EXPECT_EQ(box.MemorySlots(), QStringList({S("Recent"), S("Women")}));

    box.LoadFromMemory(S("Women"));
    EXPECT_EQ(
        box.Conditions(),
        QList<FilterCondition>({{FilterJoin::And, 0, S("FdnGender"), S("equals"), {qint64(0)}}}));
    box.LoadFromMemory(S("Recent"));
    EXPECT_EQ(box.Count(), 2);
    EXPECT_EQ(box.Condition(1).Level, 1);

    box.DeleteMemorySlot(S("Women"));
    EXPECT_EQ(box.MemorySlots(), QStringList({S("Recent")}));

    // Re-bound to a list without these fields, the slot does not apply.
    auto other = programs();
    addField<DomainStringField>(*other, "FdsLookup", "Lookup");
    other->Open();
    box.RefreshFilterFields(other.get());
    // Loading the slot throws and leaves the box empty, since rebinding had already cleared it.
    EXPECT_THROW(box.LoadFromMemory(S("Recent")), tenrod::Error);
    EXPECT_TRUE(box.IsEmpty());
}

} // namespace
} // namespace tenrod::test
