// ClinicalDataModule: creation, database handlers, language hook.
#include "clinical/clinicaldatamodule.h"

#include "app/dialogs.h"
#include "app/globals.h"
#include "app/messages.h"
#include "app/paths.h"
#include "app/versioninfo.h"
#include "clinical/clinicalschema.h"
#include "clinical/datasetdecl.h"
#include "clinical/declarations.h"
#include "clinical/serverupgrade.h"
#include "clinical/upgrade.h"
#include "data/domainfields.h"
#include "data/sqldataset.h"
#include "language/translationstore.h"

namespace tenrod {

ClinicalDataModule* DmData = nullptr;

namespace {
// Labels, search sentences and hints of every dataset and field in the given language;
// a text without a translation keeps its declared (English) form.
void applyObjectTexts(const ClinicalDatasets& owner, Language language)
{
    const auto& store = tenrod::TranslationStore::instance();
    const auto text = [&](const QString& key, const QString& declared) {
        const QString t = store.text(key, language);
        return t.isEmpty() ? declared : t;
    };
    for (const tenrod::clinical::DatasetDecl& d : tenrod::clinical::clinicalDatasets().datasets) {
        SqlDataset* q = owner.Dataset(d.name);
        if (!q)
            continue;
        const QString prefix = QStringLiteral("DmData.") + d.name + QLatin1Char('.');
        // The record's name first: with automatic labels it makes them, and the labels
        // below replace those.
        if (!d.alias.isEmpty())
            q->setAlias(text(prefix + QStringLiteral("Alias"), d.alias));
        // The five label properties share one text.
        const QString labels = prefix + QStringLiteral("Labels");
        q->setLabelEditBtn(text(labels, d.labelEditBtn));
        q->setLabelEditPageForm(text(labels, d.labelEditPageForm));
        q->setLabelEditPageList(text(labels, d.labelEditPageList));
        q->setLabelInsertBtn(text(labels, d.labelInsertBtn));
        q->setLabelInsertPageForm(text(labels, d.labelInsertPageForm));
        q->setParamTemplate(text(prefix + QStringLiteral("ParamTemplate"), d.paramTemplate));
        q->setHint(text(prefix + QStringLiteral("Hint"), d.hint));
        q->setHintShort(text(prefix + QStringLiteral("HintShort"), d.hintShort));
        for (const tenrod::clinical::DatasetFieldDecl& fd : d.fields) {
            Field* f = q->FindField(fd.fieldName);
            if (!f)
                continue;
            const QString fieldPrefix = prefix + fd.fieldName + QLatin1Char('.');
            f->setDisplayLabel(text(fieldPrefix + QStringLiteral("DisplayLabel"), fd.displayLabel));
            if (auto* rx = dynamic_cast<IDomainField*>(f))
                rx->setHint(text(fieldPrefix + QStringLiteral("Hint"), fd.hint));
        }
    }
}
} // namespace

const QString ClinicalDataModule::DatabasePassword = QStringLiteral("Kv7#Tn4!rD2$qW9@Lm5&");
const QString ClinicalDataModule::OlderDatabasePassword = QStringLiteral("4815162342108237");
const QString ClinicalDataModule::AliasName = QStringLiteral("Tenrod v1.7.1");

ClinicalDataModule::ClinicalDataModule(QObject* parent)
    : DatabaseDataModule(QStringLiteral("DmData"), parent), DAODomains(this), DAOTableDefs(this),
      DAORelations(this), DAOQueryDefs(this)
{
    DmData = this;
    Database* db = DAODatabase();
    // Before the declarations: the domains find their lookup datasets by name.
    BuildDatasets(this, db, &DAODomains, &DAORelations, &DAOTableDefs);
    attachRecordRules();
    loadDeclarations();
    db->setAliasName(AliasName);
    db->setDatabaseName(QStringLiteral("Database"));
    db->setTemplatesTemp({QStringLiteral("TbTemp"), QStringLiteral("TbOld")});
    db->setPassword(DatabasePassword);
    db->OnNew = [this](Database* sender) { DAODatabaseNew(sender); };
    db->OnOpen = [this](Database* sender) { DAODatabaseOpen(sender); };
    db->OnCheckVersion = [this](Database* sender,
                                const std::optional<tenrod::EngineProperty>& version) {
        DAODatabaseCheckVersion(sender, version);
    };
    applyLanguage();
    CompactLimit =
        tenrod::readSettingInt(QStringLiteral("Database"), QStringLiteral("Compact Limit"), 50);
}

ClinicalDataModule::~ClinicalDataModule()
{
    DAODatabase()->setConnected(false);
    if (DmData == this)
        DmData = nullptr;
}

void ClinicalDataModule::loadDeclarations()
{
    DAODomains.setObjectName(QStringLiteral("DAODomains"));
    DAOTableDefs.setObjectName(QStringLiteral("DAOTableDefs"));
    DAORelations.setObjectName(QStringLiteral("DAORelations"));
    DAOQueryDefs.setObjectName(QStringLiteral("DAOQueryDefs"));
    DAODomains.setDAODatabase(DAODatabase());
    DAOTableDefs.setDAODatabase(DAODatabase());
    DAORelations.setDAODatabase(DAODatabase());
    DAOQueryDefs.setDAODatabase(DAODatabase());

    const auto& decl = tenrod::clinical::clinicalDeclarations();
    tenrod::clinical::fillDomains(
        DAODomains, decl, [this](const QString& name) { return findChild<QObject*>(name); });
    DAOTableDefs.setDAODomains(&DAODomains);
    tenrod::clinical::fillTableDefs(DAOTableDefs, decl);
    tenrod::clinical::fillRelations(DAORelations, decl);

    // The two stored queries every file carries; the application runs neither.
    DAOQueryDefs.queryDefs().Add(
        {.Level = 0,
         .Name = QStringLiteral("Clone Last Drug"),
         .SQL = {QStringLiteral(
             "PARAMETERS FdxFollowUp Long, FdxPatient Long, FdxVisit DateTime; INSERT INTO "
             "TbFollowUpDrug ( FdxReferenceFollowUp, FdxReferenceDrug, FdnPrescription, "
             "FdsIntolerance, FdsComment ) SELECT [FdxFollowUp], TbFollowUpDrug.FdxReferenceDrug, "
             "SWITCH( TbFollowUpDrug.FdnPrescription=0,1, TbFollowUpDrug.FdnPrescription=1,1, "
             "TbFollowUpDrug.FdnPrescription=2,2, TbFollowUpDrug.FdnPrescription=3,1), "
             "TbFollowUpDrug.FdsIntolerance, TbFollowUpDrug.FdsComment FROM (SELECT TOP 1 "
             "FdxReference FROM TbFollowUp WHERE (TbFollowUp.FddVisit<[FdxVisit]) AND "
             "(TbFollowUp.FdxReferencePatient=[FdxPatient]) ORDER BY TbFollowUp.FddVisit DESC) AS "
             "Source LEFT JOIN TbFollowUpDrug ON Source.FdxReference = "
             "TbFollowUpDrug.FdxReferenceFollowUp WHERE (TbFollowUpDrug.FdnPrescription<=3) AND "
             "(TbFollowUpDrug.FdxReferenceDrug<>NULL) AND (TbFollowUpDrug.FdxReferenceDrug NOT IN "
             "(SELECT FdxReferenceDrug FROM TbFollowUpDrug WHERE "
             "FdxReferenceFollowUp=[FdxFollowUp]))")}});
    DAOQueryDefs.queryDefs().Add(
        {.Level = 0,
         .Name = QStringLiteral("TbDrug"),
         .SQL = {QStringLiteral(
             "SELECT FdxReference, FdsGroup, FdnValue, FdsCode, FdsLookupShort, FdsLookup, "
             "IIF(ISNULL(FdsCode), MID(FdsLookupShort,1,6) & \":F1:\" & FdsLookupShort, FdsCode) "
             "AS Code, INSTR(1,Code,':') AS Sep1, INSTR(Sep1+1,Code,':') AS Sep2, "
             "IIF(Sep1>0,MID(Code,Sep1+1,1),'') AS Type, IIF(Sep1>0,MID(Code, 1, Sep1-1),'') AS "
             "RegimenShort, IIF(Sep1>0,MID(Code, Sep2+1, 50),'') AS Regimen, "
             "IIF(Sep1>0,CINT(MID(Code,Sep1+2,1)),0) AS Count FROM TbReference WHERE "
             "FdsGroup=\"KDRG\" ORDER BY FdnValue")}});
}

void ClinicalDataModule::DAODatabaseNew(Database* sender)
{
    // One transaction: a few syncs instead of one per catalogue row, and a file that has
    // all of its schema or none.
    sender->EngineDatabase()->transaction([&] {
        DAOTableDefs.BuildTables();
        DAOQueryDefs.BuildQueryDefs();
        DAORelations.BuildRelations();
        DAODomains.WriteCodeLists();
    });
    // Written in one transaction, the file is compact already unless the build freed
    // pages: a compaction would copy it for nothing.
    if (!sender->IsCompact())
        sender->Compact(true);
    // The engine reads its lists afresh at every call: nothing to refresh here.
}

void ClinicalDataModule::DAODatabaseOpen(Database* sender)
{
    // Files of older releases carry the older password; rekey them once. A file
    // that already has the current password does not open here and is left alone.
    sender->MigratePassword(OlderDatabasePassword);
    sender->setPassword(DatabasePassword);
}

void ClinicalDataModule::DAODatabaseCheckVersion(
    Database* sender, const std::optional<tenrod::EngineProperty>& version)
{
    const qint64 file = version ? Database::StoredVersionNumber(version->value) : 0;
    const qint64 application = tenrod::applicationVersionNumber();
    const QString fileText = Database::VersionText(file);
    // Shared by several workstations: its catalogue and server-side code decide, not the
    // build that stamped it.
    if (file != 0 && sender->EngineDatabase() && sender->EngineDatabase()->isServer()) {
        if (!tenrod::clinical::checkServerDatabase(*this, sender, file))
            sender->setConnected(false);
        return;
    }
    if (file == application)
        return;
    if (file == 0) {
        tenrod::showMessage(tenrod::MsgKind::Warning,
                            tenrod::Format(Language()->text(QStringLiteral("IDS_137")), fileText));
        sender->setConnected(false);
        return;
    }
    if (file >= 1500000 && file <= 1500700) {
        tenrod::showMessage(tenrod::MsgKind::Warning,
                            QStringLiteral("Warning, your application is a 1.5 beta version. "
                                           "Can't open this database. Call Korvalden if you "
                                           "want update this database"));
        sender->setConnected(false);
        return;
    }
    if (file > application) {
        tenrod::showMessage(tenrod::MsgKind::Warning,
                            tenrod::Format(Language()->text(QStringLiteral("IDS_139")), fileText));
        sender->setConnected(false);
        return;
    }
    // An older file: brought forward after the user's agreement (at once in batch runs).
    if (tenrod::ShowUpgradeDialogs &&
        tenrod::showMessage(tenrod::MsgKind::Warning,
                            tenrod::Format(Language()->text(QStringLiteral("IDS_138")), fileText),
                            tenrod::YesNo) != tenrod::MsgButton::Yes) {
        sender->setConnected(false);
        return;
    }
    tenrod::clinical::UpgradeDatabase(*this, sender, file);
}

void ClinicalDataModule::languageChanged()
{
    DAODatabase()->setPassword(DatabasePassword);
    // Built-in codes take the long text of the active language in memory only: the
    // code lists in the database are the site's, shared by workstations in other
    // languages, and the datasets show a built-in label in this language when it is
    // read (SchemaDomains::CodeLabel). A code without a translation keeps its text.
    const tenrod::Language language = Language()->language();
    const auto& store = tenrod::TranslationStore::instance();
    DAODomains.TranslateCodes([&](const QString& key) { return store.text(key, language); });
    // Object texts first, so the refreshed datasets and the pages show them.
    applyObjectTexts(*this, language);
    // Read again so that lookups and their caches take the labels of this language.
    if (DAODatabase()->Connected())
        RefreshOpenDatasets(DAODatabase());
    emit languageApplied();
}

} // namespace tenrod
