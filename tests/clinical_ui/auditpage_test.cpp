// The audit page on a server database and on a file: offered only to a user who may read
// the trail, its lines newest first and filtered, never editable, exported as the other
// tables.
#include "clinical_ui/auditpage.h"

#include "app/dialogs.h"
#include "data/export.h"
#include "database/server/serverdatabase.h"
#include "language/languagemodule.h"
#include "support/pgcluster.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace tenrod;

namespace {

// Collects the text of column c for every row of page.Entries, top to bottom, so whole columns can
// be compared at once; every cell in the column must hold an item, since its text is read
// directly.
QStringList column(const AuditPage& page, int c)
{
    QStringList texts;
    for (int r = 0; r < page.Entries->rowCount(); ++r)
        texts.append(page.Entries->item(r, c)->text());
    return texts;
}

// Each test gets its own server database holding three audited writes made as the owner, then two
// engine connections to it: db as the owner and nurse as a login that may read only the MSys
// catalog tables.
class AuditPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The counter is shared by all tests in the run, so each one gets a distinct database
        // name: auditpage1, auditpage2, and so on.
        static int made = 0;
        const QString name = QStringLiteral("auditpage%1").arg(++made);
        QString why;
        const QString uri = test::pgDatabaseUri(name, &why);
        // An empty address means no server cluster is available; the reason comes back through why
        // and the test is skipped.
        if (uri.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ServerSchema schema;
        schema.tables = {
            {.name = "TbDrug",
             .fields = {{.name = "FdsCode", .type = ColumnType::Text, .size = 10},
                        {.name = "FdsName", .type = ColumnType::Text, .size = 50}},
             .indexes = {{.name = "IdxPrimary", .fields = {"FdsCode"}, .primary = true}}},
            {.name = "TbNote", .fields = {{.name = "FdsText", .type = ColumnType::Text}}}};
        server = ServerDatabase::createSchema(PgConnection::createDatabase(uri), schema);
        server->execute("INSERT INTO TbDrug (FdsCode, FdsName) VALUES ('AZT', 'Zidovudine')");
        server->execute("UPDATE TbDrug SET FdsName = 'zidovudine'");
        server->execute("INSERT INTO TbNote (FdsText) VALUES ('checked')");
        // Roles belong to the whole PostgreSQL cluster rather than to one database, so the role is
        // created only when an earlier test has not already made it.
        ASSERT_TRUE(test::pgSuperuserSql(
            "DO $r$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'nurse') THEN "
            "CREATE ROLE nurse LOGIN; END IF; END $r$",
            &why))
            << why.toStdString();
        // Reading the catalog tables is enough to open the database, but nurse is given nothing on
        // the trail, which is why offerAuditPage refuses it.
        server->connection().execScript(
            R"(GRANT SELECT ON "MSysTables", "MSysFields", "MSysIndexes", "MSysRelations",
               "MSysQueries", "MSysProperties" TO nurse)");
        server.reset();
        db = dbEngine().openDatabase(uri, false);
        nurse = dbEngine().openDatabase(test::pgDatabaseUri(name, &why, "nurse"), false);
    }

    LanguageModule language;
    ScriptedDialogService dialogs;
    std::unique_ptr<ServerDatabase> server;
    std::unique_ptr<EngineDatabase> db, nurse;
};

} // namespace

TEST_F(AuditPageTest, OfferedOnlyToThoseWhoMayReadTheTrail)
{
    EXPECT_FALSE(offerAuditPage(nullptr));
    EXPECT_FALSE(offerAuditPage(nurse.get()));
    EXPECT_TRUE(offerAuditPage(db.get()));
}

TEST_F(AuditPageTest, ShowsTheFilteredTrailNewestFirstReadOnly)
{
    AuditPage page;
    page.setDatabase(db.get());
    // Four lines, newest first: the TbNote insert, then the update of FdsName, then the TbDrug
    // insert, which wrote one Addition line for each of its two fields (FdsName, then FdsCode).
    EXPECT_EQ(column(page, 2), QStringList({"Addition", "Change", "Addition", "Addition"}));
    EXPECT_EQ(column(page, 3), QStringList({"TbNote", "TbDrug", "TbDrug", "TbDrug"}));
    // Only the Change line has an old value, which is the name as it stood before the update.
    EXPECT_EQ(column(page, 6), QStringList({"", "Zidovudine", "", ""}));
    EXPECT_EQ(column(page, 7), QStringList({"checked", "zidovudine", "Zidovudine", "AZT"}));
    // All three writes were made as the owner, so the User column holds a single distinct login.
    QStringList roles = column(page, 1);
    roles.removeDuplicates();
    EXPECT_EQ(roles, QStringList{"postgres"});
    // Editing is switched off both on the view and on every single item.
    EXPECT_EQ(page.Entries->editTriggers(), QAbstractItemView::NoEditTriggers);
    for (int r = 0; r < page.Entries->rowCount(); ++r)
        for (int c = 0; c < page.Entries->columnCount(); ++c)
            EXPECT_FALSE(page.Entries->item(r, c)->flags() & Qt::ItemIsEditable) << r << ',' << c;

    // A filter takes effect only when Refresh is clicked.
    page.CbxTable->setCurrentIndex(page.CbxTable->findData("TbNote"));
    page.BtnRefresh->click();
    EXPECT_EQ(column(page, 7), QStringList{"checked"});
    // Index 0 drops the table filter, as the four rows at the end show.
    page.CbxTable->setCurrentIndex(0);
    page.EdtRole->setText("nurse");
    page.BtnRefresh->click();
    EXPECT_EQ(page.Entries->rowCount(), 0);
    page.EdtRole->clear();
    // Every line was written today, so a window ending 31 days ago holds none of them.
    page.EdtFrom->setDate(QDate::currentDate().addDays(-60));
    page.EdtTo->setDate(QDate::currentDate().addDays(-31));
    page.BtnRefresh->click();
    EXPECT_EQ(page.Entries->rowCount(), 0);
    // With today as the end date, all four lines come back, so the end day itself is included.
    page.EdtTo->setDate(QDate::currentDate());
    page.BtnRefresh->click();
    EXPECT_EQ(page.Entries->rowCount(), 4);
}

TEST_F(AuditPageTest, ExportsItsLinesAsShown)
{
    AuditPage page;
    page.setDatabase(db.get());
    const QString csv = test::freshFolder() + "/audit.csv";
    // This answers the export's file dialog with the path and the CSV format.
    dialogs.queueFile(csv, int(ExportFormat::Csv));
    page.BtnExport->click();
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file uses CRLF line ends; dropping empty parts leaves one heading line plus one line per
    // table row.
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), page.Entries->rowCount() + 1);
    // endsWith lets anything come before the first heading.
    EXPECT_TRUE(lines[0].endsWith("Time;User;Action;Table;Record;Field;Old value;New value"))
        << lines[0].toStdString();
    // The first data line is the newest (TbNote). Its Record field is empty because TbNote has no
    // key, and its leading time varies between runs.
    EXPECT_TRUE(lines[1].endsWith(";postgres;Addition;TbNote;;FdsText;;checked"))
        << lines[1].toStdString();
}

// A file keeps its trail too, written with the login of the operating system.
TEST(AuditPageFile, ShowsTheFilesOwnTrail)
{
    LanguageModule language;
    ScriptedDialogService dialogs;
    const QString path = test::freshFolder() + "/trail.tenrod";
    // A password-protected file database with no server behind it.
    auto file = dbEngine().createDatabase(path, ";PWD=x");
    file->createTableDef({.name = "TbDrug",
                          .fields = {{.name = "FdsCode", .type = ColumnType::Text, .size = 10},
                                     {.name = "FdsName", .type = ColumnType::Text, .size = 50}},
                          .indexes = {{.name = "IdxPrimary", .fields = {"FdsCode"}, .primary = true}}});
    file->execute("INSERT INTO TbDrug (FdsCode, FdsName) VALUES ('AZT', 'Zidovudine')");
    file->execute("UPDATE TbDrug SET FdsName = 'zidovudine'");
    ASSERT_TRUE(offerAuditPage(file.get()));
    AuditPage page;
    page.setDatabase(file.get());
    // The insert wrote two Addition lines and the update one Change line, newest first.
    EXPECT_EQ(column(page, 2), QStringList({"Change", "Addition", "Addition"}));
    // Every line names the record by its primary key value.
    EXPECT_EQ(column(page, 4), QStringList({"AZT", "AZT", "AZT"}));
    EXPECT_EQ(column(page, 7), QStringList({"zidovudine", "Zidovudine", "AZT"}));
    // Index 0 is the entry shown before the table names; the only audited table comes after it.
    EXPECT_EQ(page.CbxTable->findData("TbDrug"), 1);
    EXPECT_EQ(page.CbxTable->count(), 2);
    // Lines in a file are written with the operating-system login, so the test checks only that
    // there is one such login and that it is not empty.
    QStringList roles = column(page, 1);
    roles.removeDuplicates();
    ASSERT_EQ(roles.size(), 1);
    EXPECT_FALSE(roles[0].isEmpty());
}
