// The code lists are the site's data: no workstation rewrites them when it opens the
// database or changes its language, on a file or on a server. Each user sees a built-in
// label in the interface language and a label someone edited as it was written, in
// lists, lookups and exports alike.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "data/export.h"
#include "database/engine.h"
#include "database/server/serverdatabase.h"
#include "language/languagemodule.h"
#include "support/jetbackends.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>

using namespace tenrod;

namespace {

QString S(const char* text)
{
    return QString::fromUtf8(text);
}

class CodeLabelsOn : public ::testing::TestWithParam<test::Backend>
{
protected:
    void SetUp() override
    {
        root.LangDispatcher()->setActiveLanguage(Language::English);
        const QString file = test::freshFolder() + "/labels.tenrod";
        ASSERT_TRUE(data.DAODatabase()->CreateDatabaseFile(file));
        address = file;
        if (GetParam() == test::Backend::Server) {
            static int made = 0;
            QString why;
            address = test::pgDatabaseUri(QStringLiteral("labels%1").arg(++made), &why);
            if (address.isEmpty())
                GTEST_SKIP() << why.toStdString();
            data.DAODatabase()->Close();
            dbEngine().createServerDatabase(address, file,
                                            connectText(ClinicalDataModule::DatabasePassword));
            ASSERT_TRUE(data.DAODatabase()->OpenPath(address));
        }
        db = data.DAODatabase()->EngineDatabase();
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->isServer(), GetParam() == test::Backend::Server);
    }
    void TearDown() override { root.LangDispatcher()->setActiveLanguage(Language::English); }

    // Every row of the code lists as stored, stamps included.
    QStringList rows()
    {
        EngineStatement st = db->prepare("SELECT * FROM TbReference ORDER BY FdsGroup, FdnValue");
        QStringList out;
        while (st.next()) {
            QStringList cells;
            for (int i = 0; i < st.columnCount(); ++i)
                cells << st.value(i).toString();
            out << cells.join(u'|');
        }
        return out;
    }
    // The rows that differ from `before`, as they are now.
    QStringList changedSince(const QStringList& before)
    {
        const QStringList now = rows();
        QStringList out;
        for (qsizetype i = 0; i < std::max(before.size(), now.size()); ++i)
            if (before.value(i) != now.value(i))
                out << now.value(i, QStringLiteral("<gone>"));
        return out;
    }
    // The size and last entry of the server's audit trail; empty on a file.
    QString trail()
    {
        if (!db->isServer())
            return QString();
        const PgResult r =
            db->server()->connection().exec("SELECT count(*), max(id) FROM tenrod_audit");
        return r.rows[0][0].toString() + "/" + r.rows[0][1].toString();
    }
    QString stored(int drug)
    {
        EngineStatement st = db->prepare(
            "SELECT FdsLookup FROM TbReference WHERE FdsGroup = 'KDRG' AND FdnValue = :v");
        st.bind("v", drug);
        return st.next() ? st.value(0).toString() : QStringLiteral("<missing>");
    }
    void store(int drug, const QString& text)
    {
        db->execute("UPDATE TbReference SET FdsLookup = :t WHERE FdsGroup = 'KDRG' AND "
                    "FdnValue = :v",
                    {{"t", text}, {"v", drug}});
    }
    qint64 drugKey(int drug)
    {
        EngineStatement st = db->prepare(
            "SELECT FdxReference FROM TbReference WHERE FdsGroup = 'KDRG' AND FdnValue = :v");
        st.bind("v", drug);
        return st.next() ? st.value(0).toLongLong() : -1;
    }
    // What the drug list shows of a drug (its grid, its pick lists).
    QString listed(int drug)
    {
        data.QrDrug->Open();
        if (!data.QrDrug->Locate("FdnValue", {drug}))
            return QStringLiteral("<not listed>");
        return data.QrDrug->FieldByName("FdsLookup")->DisplayText();
    }
    // What the patient's background drugs show (a lookup into the drug list), sorted.
    QStringList lookedUp()
    {
        data.QrPatient->Open();
        QStringList out;
        data.QrPatientDrug->FetchAll();
        Field* f = data.QrPatientDrug->FieldByName("FdsReferenceDrug");
        for (int row = 0; row < data.QrPatientDrug->RecordCount(); ++row)
            out << f->DisplayTextAt(row);
        out.sort();
        return out;
    }

    // What an export with labels writes of the patient's background drugs: the labels of
    // the drug key column and of its lookup, each sorted.
    std::pair<QStringList, QStringList> exported()
    {
        struct Rows : ExportWriter
        {
            QList<ExportColumn> columns;
            QList<QVariantList> rows;
            void begin(QIODevice&, const QList<ExportColumn>& c, const ExportHeader&) override
            {
                columns = c;
            }
            void row(const QVariantList& values) override { rows << values; }
            void end() override {}
        } writer;
        QBuffer device;
        device.open(QIODevice::WriteOnly);
        data.QrPatient->Open();
        exportDataset(*data.QrPatientDrug, writer, device,
                      {.ExportHidden = true, .ExportWithLabels = true});
        std::pair<QStringList, QStringList> out;
        for (const QVariantList& row : std::as_const(writer.rows))
            for (int i = 0; i < writer.columns.size(); ++i) {
                if (writer.columns[i].Name == "FdxReferenceDrug")
                    out.first << row[i].toString();
                else if (writer.columns[i].Name == "FdsReferenceDrug")
                    out.second << row[i].toString();
            }
        out.first.sort();
        out.second.sort();
        return out;
    }

    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
    QString address;
};

INSTANTIATE_TEST_SUITE_P(Backends, CodeLabelsOn,
                         ::testing::Values(test::Backend::File, test::Backend::Server),
                         test::backendName);

TEST_P(CodeLabelsOn, OpeningAndLanguageChangesWriteNothingAndShowEachLabelAsItShould)
{
    struct Case
    {
        int drug;
        QString stored; // empty: left as the new database has it
        QString english, french;
    };
    const Case cases[] = {
        {160, QString(), "Nevirapine", S("Névirapine")},
        // As a database made by a French workstation holds it.
        {170, S("Éfavirenz 600"), "Efavirenz 600", S("Éfavirenz 600")},
        // An administrator's texts, of a fixed drug and of an editable one.
        {100, "Stavudine (site stock)", "Stavudine (site stock)", "Stavudine (site stock)"},
        {440, "Lopinavir local", "Lopinavir local", "Lopinavir local"},
    };
    db->execute("INSERT INTO TbPatient (FdsId) VALUES ('DEMO-1')");
    const qint64 patient = db->lastInsertId();
    for (const Case& c : cases) {
        if (!c.stored.isEmpty())
            store(c.drug, c.stored);
        db->execute("INSERT INTO TbPatientDrug (FdxReferencePatient, FdxReferenceDrug) "
                    "VALUES (:p, :d)",
                    {{"p", patient}, {"d", drugKey(c.drug)}});
    }
    const QStringList before = rows();
    ASSERT_EQ(before.size(), 368);
    const QString trailBefore = trail();

    // English, a workstation opening the database in French, then English again.
    for (const Language language : {Language::English, Language::French, Language::English}) {
        SCOPED_TRACE(language == Language::French ? "French" : "English");
        if (language == Language::French) {
            data.DAODatabase()->Close();
            root.LangDispatcher()->setActiveLanguage(language);
            ASSERT_TRUE(data.DAODatabase()->OpenPath(address));
            db = data.DAODatabase()->EngineDatabase();
        } else {
            root.LangDispatcher()->setActiveLanguage(language);
        }
        QStringList expected;
        for (const Case& c : cases) {
            const QString shown = language == Language::French ? c.french : c.english;
            EXPECT_EQ(listed(c.drug), shown) << c.drug;
            expected << shown;
        }
        expected.sort();
        EXPECT_EQ(lookedUp(), expected);
        EXPECT_EQ(exported(), std::make_pair(expected, expected));
        EXPECT_EQ(changedSince(before), QStringList());
        EXPECT_EQ(trail(), trailBefore);
    }
    for (const Case& c : cases)
        EXPECT_EQ(stored(c.drug), c.stored.isEmpty() ? c.english : c.stored) << c.drug;
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.value(0).text.toStdString();
}

} // namespace
