// The screens in the interface language beyond the translation data: Qt's own texts
// (standard buttons, key names), numbers in grids and form editors with the
// language's decimal separator and typed back the same way, and date placeholders in
// the language's words, all following a switch while the application runs.
#include "ui/databasepage_fixture.h"

#include "ui/dataeditors.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>

using namespace tenrod;
using namespace tenrod::test;

TEST(QtTextsOnScreen, StandardButtonsAndKeyNamesAreFrenchInFrench)
{
    if (const QString why = test::missingQtFrenchCatalogue(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    LanguageModule root;
    const auto texts = [] {
        QMessageBox box; // built, never shown
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        return QStringList{
            box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Cancel)->text(),
            QKeySequence(QStringLiteral("Shift+F4")).toString(QKeySequence::NativeText)};
    };
    root.LangDispatcher()->setActiveLanguage(Language::French);
    EXPECT_EQ(texts(), (QStringList{"&Oui", "&Non", "Annuler", "Maj+F4"}));
    root.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(texts(), (QStringList{"&Yes", "&No", "Cancel", "Shift+F4"}));
}

namespace {

class NumbersOnScreen : public PageTest
{
protected:
    NumbersOnScreen()
    {
        root.LangDispatcher()->setActiveLanguage(Language::English);
        q = measures();
        q->setOptions(q->Options() &
                      ~(SqlDatasetOption::ConfirmInsert | SqlDatasetOption::ConfirmEdit));
        engine().execute(S("INSERT INTO TbMeasure (FdsName, FdrValue) VALUES ('A', 107.3)"));
        q->Open();
        source.setDataSet(q.get());
        grid.setDataSource(&source);
        auto* layout = new QVBoxLayout(&host);
        value = new DataEdit(&host);
        layout->addWidget(value);
        value->setDataSource(&source);
        value->setDataField(S("FdrValue"));
        taken = new DateEdit(&host);
        layout->addWidget(taken);
        taken->setDataSource(&source);
        taken->setDataField(S("FddTaken"));
    }

    QString gridValue()
    {
        DataGridModel* m = grid.model();
        return m->data(m->index(0, columnOf(&grid, "FdrValue"))).toString();
    }

    // Types a text into the value editor and presses Enter, which writes it.
    void type(const QString& text)
    {
        value->setFocus();
        value->selectAll();
        QTest::keyClicks(value, text);
        QTest::keyClick(value, Qt::Key_Return);
    }

    LanguageModule root;
    std::unique_ptr<SqlDataset> q;
    Datasource source;
    DataGrid grid;
    QWidget host;
    DataEdit* value = nullptr;
    DateEdit* taken = nullptr;
};

} // namespace

TEST_F(NumbersOnScreen, FrenchShowsAndReadsADecimalComma)
{
    root.LangDispatcher()->setActiveLanguage(Language::French);
    q->Refresh();
    EXPECT_EQ(gridValue(), "107,3");
    EXPECT_EQ(value->text(), "107,3");

    type(S("98,6"));
    EXPECT_DOUBLE_EQ(q->FieldByName(S("FdrValue"))->AsFloat(), 98.6);
    EXPECT_EQ(gridValue(), "98,6");
    type(S("1.5")); // a point from the keyboard is a decimal point, never 15
    EXPECT_DOUBLE_EQ(q->FieldByName(S("FdrValue"))->AsFloat(), 1.5);
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // "1.500" could be a thousand and a half or one and a half: refused, kept to correct.
    type(S("1.500"));
    EXPECT_DOUBLE_EQ(q->FieldByName(S("FdrValue"))->AsFloat(), 1.5);
    EXPECT_EQ(value->text(), "1.500");
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_EQ(dialogs.messages.first().text,
              "1.500 n'est pas un nombre valide pour le champ «\u00a0Value\u00a0».");
}

TEST_F(NumbersOnScreen, ASwitchRewritesNumbersAndPlaceholders)
{
    EXPECT_EQ(value->text(), "107.3");
    EXPECT_EQ(taken->placeholderText(), "dd/mm/yyyy");
    struct Case
    {
        Language language;
        const char* placeholder;
        const char* number;
    };
    const Case cases[] = {{Language::French, "jj/mm/aaaa", "107,3"},
                          {Language::English, "dd/mm/yyyy", "107.3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placeholder);
        // Placeholders change at once; the values when the data module refreshes its lists.
        root.LangDispatcher()->setActiveLanguage(c.language);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
        EXPECT_EQ(taken->placeholderText(), c.placeholder);
        q->Refresh();
        EXPECT_EQ(value->text(), c.number);
        EXPECT_EQ(gridValue(), c.number);
    }
}
