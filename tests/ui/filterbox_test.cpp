// The filter box on the database page: conditions built with the mouse and keys in
// the box's menus and editors filter the list (quoted values included), the filter
// toggle, the questions before a change and before leaving, files and memory slots.
#include "ui/databasepage_fixture.h"
#include "ui/filterbox.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

using namespace tenrod;
using namespace tenrod::test;

namespace {

class FilterBoxTest : public PageTest
{
protected:
    FilterBoxTest() : page(Form::create<DatabasePage>()) { page->resize(1000, 700); }

    // Six rows "Row 0000".."Row 0005" coded 1 + i % 3, and O'Brien coded 3, taken on
    // 15 May 2024 at 10:00.
    void open()
    {
        fillCoded(6, 3);
        engine().execute(S("INSERT INTO TbMeasure (FdsName, FdnCount, FdnCode, FddTaken) "
                           "VALUES ('O''Brien', 40, 3, #2024-05-15 10:00:00#)"));
        q = measures();
        page->SetPageDataset(q.get());
        page->SetViewMode(DatabasePage::ViewMode::List);
        page->show();
        QApplication::processEvents();
        box = page->FltBox;
    }

    void filterOn()
    {
        page->ActionsUpdate();
        ASSERT_TRUE(page->ActFilterPanel->isEnabled());
        page->ActFilterPanel->trigger();
        ASSERT_TRUE(box->Model()->Filtered());
        QApplication::processEvents();
    }

    void click(int line, FilterBox::Part part)
    {
        const QRect r = box->PartRect(line, part);
        ASSERT_FALSE(r.isEmpty()) << "line " << line << " part " << static_cast<int>(part);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Chooses an entry of the menu the box has open.
    void choose(const QString& text)
    {
        QMenu* menu = box->ActivePopup();
        ASSERT_NE(menu, nullptr) << "no menu open for " << qPrintable(text);
        QAction* found = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                found = a;
        ASSERT_NE(found, nullptr) << "no entry " << qPrintable(text);
        found->trigger();
        menu->close();
        QApplication::processEvents();
    }

    // Types into the open value editor and presses Enter.
    void type(const QString& text)
    {
        auto* edit = qobject_cast<QLineEdit*>(box->ActiveEditor());
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
    }

    void pick(const QString& text)
    {
        auto* combo = qobject_cast<QComboBox*>(box->ActiveEditor());
        ASSERT_NE(combo, nullptr);
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << qPrintable(text);
        combo->setCurrentIndex(i);
        QTest::keyClick(combo, Qt::Key_Return);
        QApplication::processEvents();
    }

    // A line added with the add line: field and template from their menus.
    int addLine(const QString& field, const QString& templ)
    {
        const int line = box->Model()->Count();
        click(line, FilterBox::Part::Add);
        choose(field);
        click(line, FilterBox::Part::Template);
        choose(templ);
        return line;
    }

    QStringList names()
    {
        QStringList out;
        q->FetchAll();
        for (int r = 0; r < q->RecordCount(); ++r)
            out.append(q->ValueAt(r, q->FieldByName(S("FdsName"))).toString());
        out.sort();
        return out;
    }

    std::unique_ptr<DatabasePage> page;
    std::unique_ptr<SqlDataset> q;
    FilterBox* box = nullptr;
};

} // namespace

TEST_F(FilterBoxTest, ConditionsBuiltInTheBoxFilterTheListAndTheToggleRestoresIt)
{
    open();
    const QString original = q->SQL();
    EXPECT_TRUE(page->PanFilter->isVisibleTo(page.get()));
    EXPECT_FALSE(box->isEnabled()); // off until the filter is on
    filterOn();
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->PartText(0, FilterBox::Part::Add), "< Click here to add a condition >");
    // On without a condition: the SQL is the dataset's own.
    EXPECT_EQ(q->SQL(), original);

    // Name contains O'Brien: the quote is doubled, and only that row is left.
    addLine("Name", "contains");
    ASSERT_NE(box->ActiveEditor(), nullptr) << "the template's value is asked for at once";
    type("O'Brien");
    EXPECT_EQ(box->PartText(0, FilterBox::Part::Value1), "O'Brien");
    EXPECT_TRUE(q->Active());
    EXPECT_EQ(q->SQL(), box->Model()->FilterSql());
    EXPECT_TRUE(q->SQL().contains("LIKE '*O''Brien*'")) << qPrintable(q->SQL());
    EXPECT_TRUE(q->SQL().endsWith("ORDER BY FdxReference")) << qPrintable(q->SQL());
    EXPECT_EQ(names(), QStringList{"O'Brien"});

    // "or Code equals Code 2" from the pick list.
    const int second = addLine("Code", "equals");
    pick("Code 2");
    click(second, FilterBox::Part::Connector);
    choose("or");
    EXPECT_EQ(box->PartText(second, FilterBox::Part::Connector), "or");
    EXPECT_EQ(names(), (QStringList{"O'Brien", "Row 0001", "Row 0004"}));

    // An injection attempt as a value is only a text that no name contains.
    click(0, FilterBox::Part::Value1);
    type("x' OR '1'='1");
    EXPECT_EQ(names(), (QStringList{"Row 0001", "Row 0004"}));

    // A third line, indented with Ctrl+Right under the second:
    // Name contains ... or (Code = 2 and Count at least 4).
    const int third = addLine("Count", "at least");
    type("4");
    box->setFocus();
    box->setCurrent(third);
    QTest::keyClick(box, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(box->Model()->Condition(third).Level, 1);
    EXPECT_EQ(names(), QStringList{"Row 0004"});

    // Off: the whole list with the dataset's own SQL; on again: filtered again.
    page->ActFilterPanel->trigger();
    EXPECT_FALSE(page->PanFilter->isVisibleTo(page.get()));
    EXPECT_EQ(q->SQL(), original);
    EXPECT_EQ(names().size(), 7);
    page->ActFilterPanel->trigger();
    EXPECT_TRUE(page->PanFilter->isVisibleTo(page.get()));
    EXPECT_EQ(names(), QStringList{"Row 0004"});

    // Delete with the key removes the selected line.
    box->setFocus();
    box->setCurrent(third);
    QTest::keyClick(box, Qt::Key_Delete);
    EXPECT_EQ(box->Model()->Count(), 2);
    EXPECT_EQ(names(), (QStringList{"Row 0001", "Row 0004"}));
}

TEST_F(FilterBoxTest, DatesAreChosenInTheCalendarEditor)
{
    open();
    filterOn();
    addLine("Taken", "is on");
    auto* date = qobject_cast<QDateEdit*>(box->ActiveEditor());
    ASSERT_NE(date, nullptr);
    date->setDate(QDate(2024, 5, 15));
    QTest::keyClick(date, Qt::Key_Return);
    // The whole day, whatever the time of the visit.
    EXPECT_EQ(names(), QStringList{"O'Brien"});
    // Escape leaves the value as it was.
    click(0, FilterBox::Part::Value1);
    date = qobject_cast<QDateEdit*>(box->ActiveEditor());
    ASSERT_NE(date, nullptr);
    date->setDate(QDate(2024, 5, 16));
    QTest::keyClick(date, Qt::Key_Escape);
    EXPECT_EQ(box->ActiveEditor(), nullptr);
    EXPECT_EQ(box->Model()->Condition(0).Values.value(0).toDate(), QDate(2024, 5, 15));
}

TEST_F(FilterBoxTest, LeavingTheFilteredPageAsksAndCancelStays)
{
    open();
    filterOn();
    addLine("Code", "equals");
    pick("Code 3");
    ASSERT_EQ(names(), (QStringList{"O'Brien", "Row 0002", "Row 0005"}));

    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Cancel);
    EXPECT_FALSE(page->CanLeavePage());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].text, SConfirmExitFilter);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons(MsgButton::Yes | MsgButton::Cancel));
    EXPECT_EQ(box->Model()->Count(), 1);
    EXPECT_EQ(names().size(), 3);

    dialogs.queueAnswer(MsgButton::Yes);
    EXPECT_TRUE(page->CanLeavePage());
    EXPECT_TRUE(box->Model()->IsEmpty());
    EXPECT_EQ(names().size(), 7);
    // Without conditions the page is left without a question.
    dialogs.clear();
    EXPECT_TRUE(page->CanLeavePage());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(FilterBoxTest, AGroupedGridAsksBeforeAConditionIsAddedAndNoTakesTheLineBack)
{
    open();
    filterOn();
    const int code = columnOf(page->DbTree, "FdnCode");
    ASSERT_TRUE(page->DbTree->GroupBy(code));
    dialogs.clear();

    // Insert in the box appends a line; the page's question comes with it.
    box->setFocus();
    dialogs.queueAnswer(MsgButton::No);
    QTest::keyClick(box, Qt::Key_Insert);
    ASSERT_GE(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].text.contains("re-standardised"))
        << qPrintable(dialogs.messages[0].text);
    EXPECT_TRUE(box->Model()->IsEmpty());
    EXPECT_EQ(page->DbTree->GroupColumns(), QList<int>{code});
    if (QMenu* m = box->ActivePopup())
        m->close();

    // A click is refused the same way, before anything opens.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::No);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {},
                      box->PartRect(0, FilterBox::Part::Add).center());
    EXPECT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(box->ActivePopup(), nullptr);
    EXPECT_TRUE(box->Model()->IsEmpty());

    // Yes: the grid goes back to partial loading, ungrouped, and the line stays.
    dialogs.clear();
    dialogs.queueAnswer(MsgButton::Yes);
    page->ActionsUpdate();
    page->ActFilterAdd->trigger();
    EXPECT_EQ(box->Model()->Count(), 1);
    EXPECT_TRUE(page->DbTree->GroupColumns().isEmpty());
    EXPECT_FALSE(page->DbTree->LoadAll());
    if (QMenu* m = box->ActivePopup())
        m->close();
}

TEST_F(FilterBoxTest, ConditionsHiddenByASmallBoxAreAnnounced)
{
    open();
    filterOn();
    page->Splitter->setSizes({page->BarDockDatafilter->height() + box->LineHeight() + 4, 500});
    QApplication::processEvents();
    dialogs.clear();
    addLine("Name", "is empty");
    ASSERT_TRUE(box->HasHiddenLines());
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages[0].kind, MsgKind::Information);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Some conditions are hidden"));
    EXPECT_TRUE(dialogs.messages[0].text.endsWith(SErrorFilterHeight02));
}

TEST_F(FilterBoxTest, FilesAndMemorySlotsGiveTheConditionsBack)
{
    open();
    filterOn();
    page->ActionsUpdate();
    EXPECT_FALSE(page->ActFilterSave->isEnabled());
    EXPECT_FALSE(page->ActFilterSaveInMemory->isEnabled());
    addLine("Name", "begins with");
    type("Row");
    const int second = addLine("Count", "between");
    type("1");
    type("4"); // "between" goes on to its second value
    click(second, FilterBox::Part::Connector);
    choose("and");
    const QList<FilterCondition> saved = box->Model()->Conditions();
    const QStringList filtered = names();
    ASSERT_EQ(filtered, (QStringList{"Row 0001", "Row 0002", "Row 0003", "Row 0004"}));

    // Saved without the extension: the file gets ".flt".
    const QString file = freshFolder(S("flt")) + S("/rows");
    page->ActionsUpdate();
    ASSERT_TRUE(page->ActFilterSave->isEnabled());
    dialogs.queueFile(file);
    page->ActFilterSave->trigger();
    ASSERT_TRUE(QFile::exists(file + ".flt"));
    EXPECT_EQ(page->FilterFileName, file + ".flt");

    page->ActionsUpdate();
    page->ActFilterDeleteAll->trigger();
    EXPECT_TRUE(box->Model()->IsEmpty());
    EXPECT_EQ(names().size(), 7);

    dialogs.queueFile(file + ".flt");
    page->ActFilterLoad->trigger();
    EXPECT_EQ(box->Model()->Conditions(), saved);
    EXPECT_EQ(names(), filtered);

    // A file that cannot be read leaves the conditions as they are.
    const QString broken = freshFolder(S("flt2")) + S("/broken.flt");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not a filter");
    f.close();
    dialogs.clear();
    dialogs.queueFile(broken);
    page->ActFilterLoad->trigger();
    EXPECT_EQ(box->Model()->Conditions(), saved);
    EXPECT_FALSE(dialogs.messages.isEmpty()) << "the read error is shown";

    // Memory: saved under a name in the dialog, then loaded back from it.
    page->ActionsUpdate();
    page->ActFilterSaveInMemory->trigger();
    auto* dialog = page->findChild<FilterMemoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->BtnOk->isEnabled());
    dialog->EditName->setText("rows 1 to 4");
    QTest::mouseClick(dialog->BtnOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(box->Model()->MemorySlots(), QStringList{"rows 1 to 4"});

    page->ActFilterDeleteAll->trigger();
    page->ActFilterLoadInMemory->trigger();
    QApplication::processEvents();
    dialog = page->findChild<FilterMemoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->List->count(), 1);
    EXPECT_EQ(dialog->SlotName(), "rows 1 to 4");
    QTest::mouseClick(dialog->BtnOk, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(box->Model()->Conditions(), saved);
    EXPECT_EQ(names(), filtered);
}
