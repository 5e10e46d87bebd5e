// The file-or-server dialog of the open and new-database commands: the fields give the
// location, OK waits for a complete server, and no label hides an editor in either
// language. With TENROD_SCREENSHOT_DIR set, each language's server tab is saved there.
#include "app/messages.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/databaselocationdialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace tenrod;

namespace {

// The translation store is loaded once for the whole suite. Each test picks its own language, and
// TearDown puts English back so that a French case cannot leak into the next test.
class LocationDialogTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { TranslationStore::instance().load(); }
    void TearDown() override { loadMessageCatalogue(Language::English); }
};

} // namespace

TEST_F(LocationDialogTest, FieldsGiveTheServerLocation)
{
    loadMessageCatalogue(Language::English);
    // A dialog for opening, not creating, with port 5432 and user ana filled in and host and
    // database empty, so the test can watch OK become enabled as they are typed.
    DatabaseLocationDialog dialog({.create = false, .title = SOpenMdb, .server = {"", 5432, "", "ana"}});
    QPushButton* ok = dialog.Buttons->button(QDialogButtonBox::Ok);
    EXPECT_EQ(dialog.Tabs->tabText(0), "File");
    EXPECT_EQ(dialog.Tabs->tabText(1), "Server");
    // The file side first: OK goes on to the file dialog.
    EXPECT_TRUE(ok->isEnabled());
    // location() follows the current tab: while the file tab shows, it is not a server location.
    EXPECT_FALSE(dialog.location().server);
    dialog.Tabs->setCurrentIndex(1);
    // On the server tab OK needs both host and database. It is disabled with both empty, still
    // disabled with only the host, and enabled once the database is set.
    EXPECT_FALSE(ok->isEnabled());
    EXPECT_EQ(dialog.EdtUser->text(), "ana");
    EXPECT_EQ(dialog.EdtPort->value(), 5432);
    dialog.EdtHost->setText("db.example.org");
    EXPECT_FALSE(ok->isEnabled());
    dialog.EdtDatabase->setText("site");
    EXPECT_TRUE(ok->isEnabled());
    // The port changes after OK is enabled, which shows that location() reads the spin box when
    // called. The expected address gives user, host, port and database in that order.
    dialog.EdtPort->setValue(6543);
    const DatabaseLocation location = dialog.location();
    EXPECT_TRUE(location.server);
    EXPECT_EQ(serverAddress(location.fields), "postgresql://ana@db.example.org:6543/site");
}

TEST_F(LocationDialogTest, LabelsLeaveTheEditorsVisibleInBothLanguages)
{
    struct Case
    {
        Language language;
        const char* server;
        const char* host;
        const char* name;
    };
    const Case cases[] = {{Language::English, "Server", "Host", "english"},
                          {Language::French, "Serveur", "Hôte", "french"}};
    for (const Case& c : cases) {
        loadMessageCatalogue(c.language);
        DatabaseLocationDialog dialog({.create = true, .title = SCreateMdb, .server = {}});
        // The server tab is made current, the dialog shown and events processed, so the form
        // layout has real geometry to compare.
        dialog.Tabs->setCurrentIndex(1);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(dialog.Tabs->tabText(1), QString::fromUtf8(c.server));
        auto* form = qobject_cast<QFormLayout*>(dialog.Tabs->currentWidget()->layout());
        ASSERT_NE(form, nullptr);
        QStringList labels;
        // For each row, the label and its editor must not overlap, the label must be at least as
        // wide as its text needs, and the editor must keep at least 100 pixels.
        for (int row = 0; row < form->rowCount(); ++row) {
            auto* label = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            QWidget* field = form->itemAt(row, QFormLayout::FieldRole)->widget();
            ASSERT_NE(label, nullptr);
            labels.append(label->text());
            EXPECT_FALSE(label->geometry().intersects(field->geometry()))
                << c.name << ": " << label->text().toStdString();
            EXPECT_GE(label->width(), label->sizeHint().width())
                << c.name << ": " << label->text().toStdString();
            EXPECT_GE(field->width(), 100) << c.name;
        }
        // The first row must be the host, in the case's own language, which shows that the
        // catalogue took effect.
        EXPECT_EQ(labels.value(0), QString::fromUtf8(c.host));
        const QString shots = qEnvironmentVariable("TENROD_SCREENSHOT_DIR");
        // The screenshot, named database-server-english.png or database-server-french.png, is
        // saved only when the variable names a folder.
        if (!shots.isEmpty())
            dialog.grab().save(QDir(shots).filePath(QStringLiteral("database-server-%1.png")
                                                        .arg(QLatin1String(c.name))));
    }
}
