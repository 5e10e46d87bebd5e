// The header parameter sentence: built from a dataset's parameters and template,
// values edited in place, written back into the list the dataset names, and an open
// query read again with the new values.
#include "testshell.h"

#include "data/datatest.h"
#include "ui/paramlistbox.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QtTest/QTest>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class ParamListTest : public DataTest
{
protected:
    ParamListTest() : shell(Form::create<TestShell>())
    {
        shell->show();
        box = shell->PrmListBox;
    }
    // The shell is reset first, then deferred deletions are flushed, so widgets released with
    // deleteLater are destroyed before the next test builds its own shell.
    ~ParamListTest() override
    {
        shell.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Measures counted 0 to 9, selected from a minimum count.
    std::unique_ptr<SqlDataset> measures()
    {
        // Ten measures with FdnCount 0 to 9. With MinCount 7 the query returns 7, 8 and 9, three
        // rows.
        fillMeasures(10);
        auto q = newQuery("QrMeasure",
                          "SELECT * FROM TbMeasure WHERE FdnCount >= :MinCount ORDER BY FdnCount");
        // The Integer type makes the slot's value open a QSpinBox when clicked.
        q->params().ParamByName(S("MinCount")).setDataType(FieldType::Integer);
        // Each :Name in the template becomes a slot shown with its value in the sentence.
        q->setParamTemplate(S("Measures counted from :MinCount"));
        return q;
    }

    ParamListItem* slot(const char* name) const
    {
        for (ParamListItem* item : box->Items(0))
            if (item->Name == S(name))
                return item;
        return nullptr;
    }

    // Clicks a slot's value and returns the editor that opened over it.
    template <class E> E* clickValue(const char* name)
    {
        // Returns nullptr when the slot or its label is missing, or when the editor is of another
        // class than E (qobject_cast). The callers' ASSERT_NE therefore also catches the wrong
        // kind of editor.
        ParamListItem* item = slot(name);
        QLabel* label = item ? box->ValueLabel(item) : nullptr;
        if (!label)
            return nullptr;
        QTest::mouseClick(label, Qt::LeftButton);
        return qobject_cast<E*>(box->Editor());
    }

    std::unique_ptr<TestShell> shell;
    ParamListBox* box = nullptr;
};

} // namespace

TEST_F(ParamListTest, SentenceShowsEachParameterWithItsValueOrADefault)
{
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure WHERE FdnCount >= :MinCount AND "
                                   "FddTaken >= :Since AND FdrValue < :Limit");
    // An unset Integer parameter shows as 0 in the sentence and is written back as 0.
    q->params().ParamByName(S("MinCount")).setDataType(FieldType::Integer); // unset: 0
    q->params().ParamByName(S("Since")).setDataType(FieldType::Date);
    q->params().ParamByName(S("Since")).setAsDateTime(QDateTime(QDate(2024, 3, 9), QTime(0, 0)));
    q->params().ParamByName(S("Limit")).setDataType(FieldType::Float);
    q->params().ParamByName(S("Limit")).setAsFloat(2.5);
    // Search values beside the SQL: a pick list chosen by value, a string without
    // value, a yes/no without value (starts true).
    q->ParamsUsers().CreateParam(FieldType::String, S("PxProfession")).setAsString(S("2"));
    q->ParamsUsers().CreateParam(FieldType::String, S("PxPatient"));
    q->ParamsUsers().CreateParam(FieldType::Boolean, S("PxActive"));
    q->setParamTemplate(S("From :MinCount since :Since under :Limit for :PxProfession, patient "
                          ":PxPatient, active :PxActive"));
    QStringList created;
    // Called once per slot, in template order, with the dataset and the new item. A pick list
    // entry "Farmer=2" shows "Farmer" for the stored value "2".
    q->OnParamListCreate = [&](SqlDataset* ds, QObject* object) {
        auto* item = qobject_cast<ParamListItem*>(object);
        ASSERT_EQ(ds, q.get());
        ASSERT_NE(item, nullptr);
        created << item->Name;
        if (item->Name == S("PxProfession"))
            item->PickList = QStringList{S("Nurse=1"), S("Farmer=2")};
    };

    // The box stays hidden until a query with a template is set.
    EXPECT_TRUE(box->isHidden());
    shell->SetParamQuery(q.get());
    EXPECT_FALSE(box->isHidden());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(created, (QStringList{S("MinCount"), S("Since"), S("Limit"), S("PxProfession"),
                                    S("PxPatient"), S("PxActive")}));
    // Each slot shows its value: the unset integer as 0, the date as dd/MM/yyyy, the float as 2.5,
    // the pick value "2" as Farmer. The string without a value shows "(none)" and the unset
    // boolean "Yes".
    EXPECT_EQ(box->LineText(0), S("From 0 since 09/03/2024 under 2.5 for Farmer, patient "
                                  "(none), active Yes"));
    // Every value is clickable: six labels with the pointing hand.
    for (ParamListItem* item : box->Items(0)) {
        ASSERT_NE(box->ValueLabel(item), nullptr) << qPrintable(item->Name);
        EXPECT_EQ(box->ValueLabel(item)->cursor().shape(), Qt::PointingHandCursor);
    }
    // The rebuild wrote the slots' values into the list ParamsType names (the
    // query's own here) and stopped at the first name that list does not have.
    EXPECT_EQ(q->params().ParamByName(S("MinCount")).Value(), QVariant(0));
    EXPECT_EQ(q->params().ParamByName(S("Limit")).AsFloat(), 2.5);
    // PxActive exists only in ParamsUsers, not in the query's own list, so it stays unbound.
    EXPECT_FALSE(q->ParamsUsers().ParamByName(S("PxActive")).Bound());
    EXPECT_TRUE(q->ParamDirty());

    // A page without a dataset leaves nothing in the header.
    shell->SetParamQuery(nullptr);
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(box->Items(0).isEmpty());
}

TEST_F(ParamListTest, EditingAValueInPlaceReadsTheQueryAgainWithIt)
{
    auto q = measures();
    // Set to 0 before opening so all ten rows are read.
    q->params().ParamByName(S("MinCount")).setAsInteger(0);
    int opened = 0, changes = 0;
    q->AfterOpen = [&](QueryDataset*) { ++opened; };
    q->OnParamListChange = [&](SqlDataset*) { ++changes; };
    q->Open();
    q->FetchAll();
    EXPECT_EQ(q->RecordCount(), 10);
    shell->SetParamQuery(q.get());
    EXPECT_EQ(box->LineText(0), S("Measures counted from 0"));
    // The dirty flag and the counters are reset after setup, so the checks below count only the
    // in-place edit.
    q->setParamDirty(false);
    opened = changes = 0;

    auto* spin = clickValue<QSpinBox>("MinCount");
    ASSERT_NE(spin, nullptr);
    // While the editor is open, the value label is hidden behind it.
    EXPECT_TRUE(box->ValueLabel(slot("MinCount"))->isHidden()); // the editor stands in its place
    spin->selectAll();
    QTest::keyClicks(spin, "7");
    QTest::keyClick(spin, Qt::Key_Return);

    // Return applies the value and closes the editor.
    EXPECT_EQ(box->Editor(), nullptr);
    EXPECT_EQ(box->LineText(0), S("Measures counted from 7"));
    EXPECT_EQ(q->params().ParamByName(S("MinCount")).AsInteger(), 7);
    EXPECT_TRUE(q->ParamDirty());
    // One edit gives exactly one change notification and one reopen of the active query.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(opened, 1);
    ASSERT_TRUE(q->Active());
    q->FetchAll();
    // From 7 the query returns 7, 8 and 9; the first record is 7 because of ORDER BY FdnCount.
    EXPECT_EQ(q->RecordCount(), 3);
    EXPECT_EQ(q->FieldByName(S("FdnCount"))->AsInteger(), 7);

    // Escape drops the typed value: nothing applied, nothing read again.
    spin = clickValue<QSpinBox>("MinCount");
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "2");
    QTest::keyClick(spin, Qt::Key_Escape);
    EXPECT_EQ(box->LineText(0), S("Measures counted from 7"));
    EXPECT_EQ(q->params().ParamByName(S("MinCount")).AsInteger(), 7);
    EXPECT_EQ(opened, 1);

    // Keeping the same value changes nothing either.
    spin = clickValue<QSpinBox>("MinCount");
    ASSERT_NE(spin, nullptr);
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(ParamListTest, ValuesGoToTheListTheDatasetNames)
{
    // The last two cases put the parameter only in the list the type does not name. Mixed with
    // only a user parameter also writes nothing.
    struct Case
    {
        ParamsType type;
        bool inSql, inUsers; // where a parameter PxPatient exists
        bool toSql, toUsers; // where the typed value must land
    };
    const Case cases[] = {
        {ParamsType::Standard, true, false, true, false},
        {ParamsType::Users, false, true, false, true},
        {ParamsType::Mixed, false, true, false, false},
        // The list the dataset names has no such parameter: nothing is written.
        {ParamsType::Users, true, false, false, false},
        {ParamsType::Standard, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << c.inSql << c.inUsers);
        // :PxPatient appears in the SQL only when inSql, so the query's own list has it only then.
        auto q = newQuery("QrPatient", c.inSql ? "SELECT * FROM TbPatient WHERE FdsId = :PxPatient"
                                               : "SELECT * FROM TbPatient");
        if (c.inSql)
            q->params().ParamByName(S("PxPatient")).setDataType(FieldType::String);
        if (c.inUsers)
            q->ParamsUsers().CreateParam(FieldType::String, S("PxPatient"));
        q->setParamsType(c.type);
        q->setParamTemplate(S("Seek the patient with number :PxPatient"));
        shell->SetParamQuery(q.get());
        // Reset after SetParamQuery, whose rebuild may set it, so the check at the end reflects
        // only the typed value.
        q->setParamDirty(false);

        auto* edit = clickValue<QLineEdit>("PxPatient");
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString()); // no value: an empty editor, not "(none)"
        QTest::keyClicks(edit, "AB-12");
        QTest::keyClick(edit, Qt::Key_Enter);

        // The sentence shows the typed text in every case, even where no list receives it.
        EXPECT_EQ(box->LineText(0), S("Seek the patient with number AB-12"));
        if (c.inSql) {
            EXPECT_EQ(q->params().ParamByName(S("PxPatient")).AsString(),
                      c.toSql ? S("AB-12") : QString());
        }
        if (c.inUsers) {
            EXPECT_EQ(q->ParamsUsers().ParamByName(S("PxPatient")).AsString(),
                      c.toUsers ? S("AB-12") : QString());
        }
        EXPECT_EQ(q->ParamDirty(), c.toSql || c.toUsers);
        // Detached before q is destroyed at the end of the iteration.
        shell->SetParamQuery(nullptr);
    }
}

TEST_F(ParamListTest, ATextTypedIntoAnIntegerParameterIsWrittenAsANumber)
{
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure WHERE FdnCode = :Code");
    q->params().ParamByName(S("Code")).setDataType(FieldType::Integer);
    // The application turns the slot into a pick list of codes.
    q->OnParamListCreate = [](SqlDataset*, QObject* object) {
        auto* item = qobject_cast<ParamListItem*>(object);
        // A Text slot with a pick list opens a QComboBox even though the parameter is Integer.
        item->valueType = ParamListItem::ValueType::Text;
        item->PickList = QStringList{S("Low=1"), S("High=9")};
    };
    q->setParamTemplate(S("Code :Code"));
    shell->SetParamQuery(q.get());
    // With no value set, the sentence shows the first entry, "Low", and its value 1 is written as
    // an integer.
    EXPECT_EQ(box->LineText(0), S("Code Low"));
    EXPECT_EQ(q->params().ParamByName(S("Code")).Value(), QVariant(1));

    auto* combo = clickValue<QComboBox>("Code");
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand as a user's choice
    // would.
    emit combo->activated(1);
    EXPECT_EQ(box->LineText(0), S("Code High"));
    // The picked "9" lands as the integer 9, not the text "9".
    EXPECT_EQ(q->params().ParamByName(S("Code")).Value(), QVariant(9));
}

TEST_F(ParamListTest, ClearingATextLeavesTheParameterWithoutValue)
{
    auto q = newQuery("QrPatient", "SELECT * FROM TbPatient");
    q->ParamsUsers().CreateParam(FieldType::String, S("PxPatient")).setAsString(S("X1"));
    q->setParamsType(ParamsType::Users);
    q->setParamTemplate(S("Seek :PxPatient"));
    shell->SetParamQuery(q.get());
    EXPECT_EQ(box->LineText(0), S("Seek X1"));
    int changes = 0;
    // Counts the box's changed signal; clearing the text must emit it once.
    QObject::connect(box, &ParamListBox::changed, [&] { ++changes; });

    auto* edit = clickValue<QLineEdit>("PxPatient");
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box->LineText(0), S("Seek (none)"));
    EXPECT_EQ(box->FirstValue(0), nullptr);
    // A slot without value writes nothing: the last value stays in the dataset.
    EXPECT_EQ(q->ParamsUsers().ParamByName(S("PxPatient")).AsString(), S("X1"));
}

TEST_F(ParamListTest, DateValuesAreEditedAsDaysAndKeepTheTimeOfDay)
{
    auto q = newQuery("QrMeasure", "SELECT * FROM TbMeasure WHERE FddTaken >= :Since");
    // DateTime with a time of 08:30, which the sentence shows after the date.
    q->params().ParamByName(S("Since")).setDataType(FieldType::DateTime);
    q->params().ParamByName(S("Since")).setAsDateTime(QDateTime(QDate(2023, 1, 31), QTime(8, 30)));
    q->setParamTemplate(S("Taken since :Since"));
    shell->SetParamQuery(q.get());
    EXPECT_EQ(box->LineText(0), S("Taken since 31/01/2023 08:30"));

    auto* date = clickValue<QDateEdit>("Since");
    ASSERT_NE(date, nullptr);
    // The editor edits the day only, in dd/MM/yyyy, with a calendar popup.
    EXPECT_EQ(date->displayFormat(), S("dd/MM/yyyy"));
    EXPECT_TRUE(date->calendarPopup());
    date->setDate(QDate(2023, 2, 14));
    QTest::keyClick(date, Qt::Key_Return);
    // Changing the day to 14/02 keeps 08:30 from the old value.
    EXPECT_EQ(q->params().ParamByName(S("Since")).AsDateTime(),
              QDateTime(QDate(2023, 2, 14), QTime(8, 30)));
}

TEST_F(ParamListTest, AnEditedRecordIsSettledBeforeTheQueryIsReadAgain)
{
    auto q = measures();
    q->params().ParamByName(S("MinCount")).setAsInteger(0);
    // Without ConfirmEdit, the pending edit is posted without asking when the query is read again.
    q->setOptions(q->Options() & ~SqlDatasetOptions(SqlDatasetOption::ConfirmEdit));
    q->Open();
    shell->SetParamQuery(q.get());
    // With MinCount 0 and ORDER BY FdnCount, the record being edited is the one with count 0.
    q->Edit();
    q->FieldByName(S("FdsName"))->setAsString(S("Edited"));

    auto* spin = clickValue<QSpinBox>("MinCount");
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "5");
    QTest::keyClick(spin, Qt::Key_Return);

    // After the reread the dataset is back in Browse, and its first record is the one with count
    // 5.
    EXPECT_EQ(q->State(), DatasetState::Browse);
    EXPECT_EQ(q->FieldByName(S("FdnCount"))->AsInteger(), 5);
    // Read through the engine, not the dataset, to prove the edit reached the table before the
    // query was reopened.
    EngineStatement st = engine().prepare(S("SELECT FdsName FROM TbMeasure WHERE FdnCount = 0"));
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.value(0).toString(), S("Edited"));
}
