// The data module's object texts (dataset labels, search sentences, field labels and
// hints) follow the interface language, and the translation data covers all of them.
#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical/datasetdecl.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

using namespace tenrod;
using namespace tenrod::clinical;

namespace {
// Builds expected texts from UTF-8 literals, since many of them hold accented letters, the "N°"
// sign or a non-breaking space that must compare equal to the module's QString values.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The hint is on the domain-field interface, not on every field, so the field is cast. A field
// that is not a domain field makes dynamic_cast yield null, and the function returns the "<no
// hint>" sentinel. No expected hint equals that sentinel, so the comparison fails visibly instead
// of dereferencing null.
QString fieldHint(SqlDataset* q, const QString& field)
{
    auto* rx = dynamic_cast<IDomainField*>(q->FieldByName(field));
    return rx ? rx->Hint() : QStringLiteral("<no hint>");
}
} // namespace

// Walks English, then French, then English again. Going back to English shows that each text is
// replaced again and does not keep the French value it took on the way.
TEST(DataModuleLanguage, ObjectTextsFollowTheLanguageAndComeBack)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    // This English check comes before any language change, so it pins down the declared text that
    // the later switch back must restore.
    EXPECT_EQ(data.QrPatient->LabelEditPageForm(), "Patient form");
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->DisplayLabel(), S("Cohort ID N°"));

    root.LangDispatcher()->setActiveLanguage(Language::French);
    // All five label slots of the patient dataset must show one French text. The coverage test
    // below shows why: a single "Labels" key carries them all.
    for (const QString& label :
         {data.QrPatient->LabelEditBtn(), data.QrPatient->LabelEditPageForm(),
          data.QrPatient->LabelEditPageList(), data.QrPatient->LabelInsertBtn(),
          data.QrPatient->LabelInsertPageForm()})
        EXPECT_EQ(label, "Fiche patient");
    // The French search sentence must keep the ":PxPatient" token unchanged, or the user parameter
    // would no longer be found in the template.
    EXPECT_EQ(data.QrPatient->ParamTemplate(), S("Rechercher le patient numéro :PxPatient"));
    EXPECT_EQ(data.QrPregnancy->ParamTemplate(),
              S("Rechercher la première fiche PTME du patient :PxPatient"));
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->DisplayLabel(),
              S("N° d'identification cohorte"));
    EXPECT_EQ(data.QrFollowUp->FieldByName("FdnHIVLoad")->DisplayLabel(), "Charge virale");
    // A hint keeps its %SD / %LD markers and its "|" separator.
    EXPECT_EQ(fieldHint(data.QrPatient, "FdsId"),
              S("%SD\u00a0: Champ texte de 20 car. obligatoire%LD.|Ce champ est un champ texte de "
                "20 caractères obligatoire."));
    EXPECT_EQ(data.QrDrug->LabelEditPageList(), S("Liste des médicaments"));
    // The record's name, which the delete question shows.
    EXPECT_EQ(data.QrPatientDrug->Alias(), S("Traitement antérieur"));

    // After the switch back, the alias, search sentence, field label and hint that were French
    // must all read English again.
    root.LangDispatcher()->setActiveLanguage(Language::English);
    EXPECT_EQ(data.QrPatient->LabelInsertPageForm(), "Patient form");
    EXPECT_EQ(data.QrPatientDrug->Alias(), "Background drug");
    EXPECT_EQ(data.QrPatient->ParamTemplate(), "Seek the patient with number :PxPatient");
    EXPECT_EQ(data.QrPatient->FieldByName("FdsId")->DisplayLabel(), S("Cohort ID N°"));
    EXPECT_EQ(fieldHint(data.QrPatient, "FdsId"),
              "%SD: String Field of 20 char Mandatory%LD.|This field is a Mandatory String "
              "Field of 20 char.");
    // The scripted dialog service records any message the module shows. An empty record means that
    // no switch raised a warning or a question.
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The French text of one key is empty only while the language switch runs, and is restored right
// after it. The TB label still reads English afterwards, which shows that a text is looked up at
// the switch and not on each access. The follow-up dataset reads French, which shows that the
// fallback touches only the key that had no French.
TEST(DataModuleLanguage, MissingTranslationKeepsTheDeclaredText)
{
    ScriptedDialogService dialogs;
    LanguageModule root;
    ClinicalDataModule data;
    auto& store = TranslationStore::instance();
    const QString key = QStringLiteral("DmData.QrFollowUpTb.Labels");
    const std::optional<Translation> saved = store.entry(key);
    // The key must exist, or there would be nothing to empty and restore, and the test would prove
    // nothing.
    ASSERT_TRUE(saved.has_value());
    store.set(key, Translation{saved->english, QString()});
    root.LangDispatcher()->setActiveLanguage(Language::French);
    store.set(key, *saved);
    EXPECT_EQ(data.QrFollowUpTb->LabelEditPageForm(), "Tuberculosis form");
    EXPECT_EQ(data.QrFollowUp->LabelEditPageForm(), "Fiche de suivi");
    // The test leaves the language at English, the state in which the tests begin.
    root.LangDispatcher()->setActiveLanguage(Language::English);
}

// Every declared text has a key whose English is that text and whose French is given;
// every DmData key of the file names a declared text.
TEST(DataModuleLanguage, TranslationDataCoversEveryDeclaredText)
{
    // The translation data is read from the compiled-in resource, not from the source tree, so the
    // test checks what the binary actually ships.
    QFile file(QStringLiteral(":/translations/datamodule.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "resource path";
    QHash<QString, Translation> entries;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        // Blank lines and lines starting with '#' are skipped. Every other line must be key,
        // English and French separated by tabs, and a line with any other cell count stops the
        // test.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList cells = line.split('\t');
        ASSERT_EQ(cells.size(), 3) << line.toStdString();
        EXPECT_TRUE(cells[0].startsWith("DmData.")) << line.toStdString();
        // Only the French cell must be non-blank here; the English cell is compared with the
        // declared text later, inside expect.
        EXPECT_FALSE(cells[2].trimmed().isEmpty()) << cells[0].toStdString();
        // A key that appears twice is reported. QHash::insert then keeps the later line's texts.
        EXPECT_FALSE(entries.contains(cells[0])) << "twice: " << cells[0].toStdString();
        entries.insert(cells[0],
                       Translation{unescapeTranslation(cells[1]), unescapeTranslation(cells[2])});
    }

    QSet<QString> declared;
    // The expect lambda is called once per declared text. An empty declared text needs no key and
    // is skipped. Otherwise the key is recorded as declared, its English must equal the
    // declaration, and its French must hold as many of each marker as the English does. For
    // example, "Seek the patient with number :PxPatient" has one ":PxPatient", so the French must
    // have exactly one. A hint has one "%SD", one "%LD" and one "|".
    const auto expect = [&](const QString& key, const QString& english) {
        if (english.isEmpty())
            return;
        declared.insert(key);
        const auto it = entries.constFind(key);
        if (it == entries.constEnd()) {
            ADD_FAILURE() << "no key " << key.toStdString();
            return;
        }
        EXPECT_EQ(it->english, english) << key.toStdString();
        // Parameter tokens and hint markers survive translation.
        for (const QString& token : {QStringLiteral(":PxPatient"), QStringLiteral("%SD"),
                                     QStringLiteral("%LD"), QStringLiteral("|")})
            EXPECT_EQ(it->french.count(token), english.count(token)) << key.toStdString();
    };
    // Each dataset's keys are "DmData.<dataset>.<what>". The five label slots must be equal
    // because the data has only one Labels key for all of them.
    for (const DatasetDecl& d : clinicalDatasets().datasets) {
        const QString p = "DmData." + d.name + ".";
        for (const QString& label :
             {d.labelEditPageForm, d.labelEditPageList, d.labelInsertBtn, d.labelInsertPageForm})
            EXPECT_EQ(label, d.labelEditBtn) << d.name.toStdString();
        expect(p + "Alias", d.alias);
        expect(p + "Labels", d.labelEditBtn);
        expect(p + "ParamTemplate", d.paramTemplate);
        expect(p + "Hint", d.hint);
        expect(p + "HintShort", d.hintShort);
        // Each field contributes two keys, one for its display label and one for its hint, under
        // "DmData.<dataset>.<field>.".
        for (const DatasetFieldDecl& f : d.fields) {
            expect(p + f.fieldName + ".DisplayLabel", f.displayLabel);
            expect(p + f.fieldName + ".Hint", f.hint);
        }
    }
    // This is the reverse check: any file key that no expect call produced is reported as stray.
    // That includes a key whose declared text has become empty.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        EXPECT_TRUE(declared.contains(it.key())) << "stray key " << it.key().toStdString();
    // The built-in store carries them.
    TranslationStore::instance().load();
    EXPECT_EQ(TranslationStore::instance().text("DmData.QrPatient.Labels", Language::French),
              "Fiche patient");
}
