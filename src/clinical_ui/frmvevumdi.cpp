// TFrmVevuMDI: clinical navigation, menus, technical guide.
#include "clinical_ui/frmvevumdi.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/paths.h"
#include "clinical/dmdata.h"
#include "clinical_ui/frmvevucontent.h"
#include "clinical_ui/frmvevudatabasefollowup.h"
#include "clinical_ui/frmvevudatabasepatient.h"
#include "clinical_ui/frmvevudatabasenid.h"
#include "clinical_ui/frmvevudatabasereference.h"
#include "clinical_ui/frmvevueditorr.h"
#include "clinical_ui/frmvevudatabasefollowuptb.h"
#include "clinical_ui/frmvevudatabasepregnancy.h"
#include "ui/pageregistry.h"
#include "ui/rxprmlistbox.h"
#include "ui/rxdaodatabaseaction.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <mutex>

// Global pointer to the live main window, also read by the identification dialog to centre itself.
// The constructor sets it and the destructor clears it only while it still points at that
// instance.
TFrmVevuMDI* FrmVevuMDI = nullptr;

void RegisterClinicalPageClasses()
{
    // std::call_once makes the registrations run once per process, however many main windows are
    // constructed and from whichever thread.
    static std::once_flag once;
    std::call_once(once, [] {
        tenrod::RegisterPageClass<TFrmVevuContent>();
        tenrod::RegisterPageClass<TFrmVevuDatabaseReference>();
        tenrod::RegisterPageClass<TFrmVevuDatabasePatient>();
        tenrod::RegisterPageClass<TFrmVevuDatabaseFollowUp>();
        tenrod::RegisterPageClass<TFrmVevuEditorR>();
        tenrod::RegisterPageClass<TFrmVevuDatabaseFollowUpTb>();
        tenrod::RegisterPageClass<TFrmVevuDatabasePregnancy>();
    });
}

// The global pointer and the page classes are set up before any page action is built. The actions
// below name their forms only by class-name strings such as "TFrmVevuDatabasePatient".
TFrmVevuMDI::TFrmVevuMDI(QWidget* parent) : TFrmMOutlook(QStringLiteral("FrmVevuMDI"), parent)
{
    FrmVevuMDI = this;
    RegisterClinicalPageClasses();

    // The English caption is stored first. The translate callback then overwrites it with the text
    // for the key "ActPageRootData.CaptionTree".
    ActPageRootData->CaptionTree = QStringLiteral("Choose a form");
    translate(QStringLiteral("ActPageRootData.CaptionTree"), ActPageRootData->CaptionTree,
              [this](const QString& t) { ActPageRootData->CaptionTree = t; });

    // Page actions in list order: the tree shows a root's pages in this order.
    ActPageDataPatient = dataPage("ActPageDataPatient", QStringLiteral("Patient Form"),
                                  "TFrmVevuDatabasePatient", "QrPatient", 1,
                                  QStringLiteral("Patient Form|Register patients and edit their "
                                                 "identification and background."));
    // The four clinical forms get PageSort 1 to 4 in creation order. Every reference list below
    // gets 0.
    ActPageDataFollowUp = dataPage("ActPageDataFollowUp", QStringLiteral("Follow-Up Form"),
                                   "TFrmVevuDatabaseFollowUp", "QrFollowUp", 2,
                                   QStringLiteral("Follow-Up Form|Record the follow-up visits."));
    ActPageDataFollowUpTb = dataPage("ActPageDataFollowUpTb", QStringLiteral("Tuberculosis Form "),
                                     "TFrmVevuDatabaseFollowUpTb", "QrFollowUpTb", 3,
                                     QStringLiteral("Tuberculosis Form|Record the tuberculosis "
                                                    "treatment episodes."));
    ActPageDataPregnancy = dataPage("ActPageDataPregnancy", QStringLiteral("PMTCT Form"),
                                    "TFrmVevuDatabasePregnancy", "QrPregnancy", 4,
                                    QStringLiteral("PMTCT Form|Record the pregnancies followed "
                                                   "in the mother-to-child programme."));
    // The separator is a data page action with no caption and no form, kept disabled. It sits in
    // list order between the four clinical forms and the reference lists.
    ActPageDataSep = addPageAction<TRxActionPageData>(QStringLiteral("ActPageDataSep"),
                                                      ActPageRootData, QString(), QString());
    ActPageDataSep->Categorie = QStringLiteral("PageData");
    ActPageDataSep->setEnabled(false);
    // Drugs and intolerances, like every reference list here, share the TFrmVevuDatabaseReference
    // form. Only the Dataset name (QrDrug, QrIntolerance, ...) and the captions tell them apart.
    ActPageDataDrug =
        dataPage("ActPageDataDrug", QStringLiteral("List of drugs"), "TFrmVevuDatabaseReference",
                 "QrDrug", 0, QStringLiteral("List of drugs|Edit the list of drugs."));
    ActPageDataIntolerance =
        dataPage("ActPageDataIntolerance", QStringLiteral("List of intolerances"),
                 "TFrmVevuDatabaseReference", "QrIntolerance", 0,
                 QStringLiteral("List of intolerances|Edit the list of "
                                "intolerances."));
    // The home page hangs under the content root rather than the data root. It is a content action
    // with category "PageContent" and Content 0, and its title is set through
    // translateContentTitle.
    ActPageContentHome = addPageAction<TRxActionPageContent>(
        QStringLiteral("ActPageContentHome"), ActPageRootContent, QStringLiteral("Home"),
        QStringLiteral("TFrmVevuContent"), QStringLiteral("Home|Show the home page."));
    ActPageContentHome->Categorie = QStringLiteral("PageContent");
    ActPageContentHome->Content = 0;
    translateContentTitle(ActPageContentHome, QStringLiteral("Welcome to Tenrod"));
    ActPageDataLocation = dataPage("ActPageDataLocation", QStringLiteral("List of locations"),
                                   "TFrmVevuDatabaseReference", "QrLocation", 0,
                                   QStringLiteral("List of locations|Edit the list of "
                                                  "locations."));
    ActPageDataMaritalStatus =
        dataPage("ActPageDataMaritalStatus", QStringLiteral("List of marital status"),
                 "TFrmVevuDatabaseReference", "QrStatus", 0,
                 QStringLiteral("List of marital status|Edit the list of "
                                "marital status."));
    ActPageDataModeEntry =
        dataPage("ActPageDataModeEntry", QStringLiteral("List of modes of entry"),
                 "TFrmVevuDatabaseReference", "QrModeEntry", 0,
                 QStringLiteral("List of modes of entry|Edit the list of "
                                "modes of entry."));
    ActPageDataOrigin = dataPage("ActPageDataOrigin", QStringLiteral("List of geo. origins"),
                                 "TFrmVevuDatabaseReference", "QrOrigin", 0,
                                 QStringLiteral("List of geo. origins|Edit the list of "
                                                "geographic origins."));
    ActPageDataProfession = dataPage("ActPageDataProfession", QStringLiteral("List of professions"),
                                     "TFrmVevuDatabaseReference", "QrProfession", 0,
                                     QStringLiteral("List of professions|Edit the list of "
                                                    "professions."));
    ActPageDataProgram = dataPage("ActPageDataProgram", QStringLiteral("List of programmes"),
                                  "TFrmVevuDatabaseReference", "QrProgram", 0,
                                  QStringLiteral("List of programmes|Edit the list of "
                                                 "programmes."));
    ActPageDataReferred = dataPage("ActPageDataReferred", QStringLiteral("List of referreds"),
                                   "TFrmVevuDatabaseReference", "QrReferred", 0,
                                   QStringLiteral("List of referreds|Edit the list of referring "
                                                  "services."));
    // The R console goes under the query root as a plain page action. It has no Dataset and no
    // PageSort, only the category "PageReport".
    ActPageEditorR = addPageAction<TRxActionPage>(
        QStringLiteral("ActPageEditorR"), ActPageRootQuery,
        QStringLiteral("Statistical software R"), QStringLiteral("TFrmVevuEditorR"),
        QStringLiteral("Statistical software R|Run the report and statistical scripts with R."));
    ActPageEditorR->Categorie = QStringLiteral("PageReport");
    // The regimen list is created after the R action, but R belongs to another root. Among the
    // data root's pages the regimen list therefore still follows the referring-services list.
    ActPageDataRegimen = dataPage("ActPageDataRegimen", QStringLiteral("List of TB regimens"),
                                  "TFrmVevuDatabaseReference", "QrRegime", 0,
                                  QStringLiteral("List of TB regimens|Edit the list of "
                                                 "tuberculosis regimens."));

    // "&?": Help Topics and Technical Guide are hidden; F1 still opens the help.
    ActHelpContents->setVisible(false);
    // The guide action is created hidden and wired to ActHelpLinkGuideExecute, so it only runs
    // when triggered from code or by a shortcut.
    ActHelpLinkGuide =
        createAction(QStringLiteral("ActHelpLinkGuide"), QStringLiteral("Technical Guide"),
                     QStringLiteral("Technical Guide|Open the technical guide."));
    ActHelpLinkGuide->setVisible(false);
    tenrod::onExecute(ActHelpLinkGuide, [this] { ActHelpLinkGuideExecute(); });
    // Both inserts use ActHelpLinkKorvalden as the anchor. The Help menu therefore reads:
    // Technical Guide, separator, then the Korvalden link.
    MnuHelp->insertAction(ActHelpLinkKorvalden, ActHelpLinkGuide);
    MnuHelp->insertSeparator(ActHelpLinkKorvalden);

    // The missing-file message is built as m_sGuidePath + file + m_sGuideReinstall. This first
    // part therefore ends with an opening quote, and the next part starts with the closing one.
    translate(QStringLiteral("SGuidePath"), QStringLiteral("Can't open technical guide. Path is '"),
              [this](const QString& t) { m_sGuidePath = t; });
    translate(QStringLiteral("SGuideReinstall"),
              QStringLiteral("'. Reinstall Tenrod or download last version on korvalden website."),
              [this](const QString& t) { m_sGuideReinstall = t; });
    translate(QStringLiteral("SGuideNoReader"),
              QStringLiteral("Can't open technical guide. You need Acrobat Reader to open it. "
                             "Install Acrobat."),
              [this](const QString& t) { m_sGuideNoReader = t; });

    // Every later use of DmData in this class is also null-checked. The window can thus be built
    // and used without a data module, just without progress, database binding or patient seek.
    if (DmData)
        installProgress(DmData);
    createDatabaseActions();

    // New patient and follow-up records ask for the identification again here.
    m_nidDialog = TFrmRoot::create<TFrmVevuDatabaseNid>(this);
    m_previousNid = tenrod::setNidConfirmation(m_nidDialog);
}

TFrmVevuMDI::~TFrmVevuMDI()
{
    // The previous confirmation is restored only if this window's dialog is still the installed
    // one. A confirmation installed by someone else in the meantime stays in place.
    if (tenrod::nidConfirmation() == m_nidDialog)
        tenrod::setNidConfirmation(m_previousNid);
    if (FrmVevuMDI == this)
        FrmVevuMDI = nullptr;
}

// Builds one data page under ActPageRootData. The Latin-1 name, form and dataset become QStrings,
// and every page built here gets the category "PageData".
TRxActionPageData* TFrmVevuMDI::dataPage(const char* name, const QString& caption, const char* form,
                                         const char* dataset, int sort, const QString& hint)
{
    auto* action = addPageAction<TRxActionPageData>(QString::fromLatin1(name), ActPageRootData,
                                                    caption, QString::fromLatin1(form), hint);
    action->Dataset = QString::fromLatin1(dataset);
    action->PageSort = sort;
    action->Categorie = QStringLiteral("PageData");
    return action;
}

// Static, so the path is available without a window. For example, an application folder "C:/Prog"
// gives "C:\Prog\Document\Technical Guide.pdf" on Windows, because the separators are converted to
// the native ones.
QString TFrmVevuMDI::technicalGuideFile()
{
    return QDir::toNativeSeparators(tenrod::ApplicationFolder() + QStringLiteral("/Document/") +
                                    QStringLiteral("Technical Guide.pdf"));
}

void TFrmVevuMDI::ActHelpLinkGuideExecute()
{
    OpenTechnicalGuide(technicalGuideFile());
}

// A missing file gives an Information message naming the path. A file that exists but that the
// dialog service fails to open gives a Warning about the PDF reader.
void TFrmVevuMDI::OpenTechnicalGuide(const QString& file)
{
    if (!QFileInfo::exists(file)) {
        // Nothing to open: one message, not a second one about the viewer.
        tenrod::showMessage(tenrod::MsgKind::Information, m_sGuidePath + file + m_sGuideReinstall);
        return;
    }
    if (!tenrod::dialogs().openDocument(file))
        tenrod::showMessage(tenrod::MsgKind::Warning, m_sGuideNoReader);
}

// m_connecting blocks re-entry. Opening the connection can show a message box, and its closing
// reactivates the form, which calls FormActivate again in the middle of the connect.
void TFrmVevuMDI::FormActivate()
{
    if (DmData && !tenrod::applicationTerminating() && !m_connecting) {
        TRxDAODatabase* db = DmData->DAODatabase();
        const QString path = db->Path();
        // An empty m_failedPath compares unequal to any path, so the first attempt on a path
        // always proceeds. For example, if "a.mdb" fails, later activations on "a.mdb" do nothing
        // until the path changes or openRecent clears the memory.
        if (!db->Connected() && m_failedPath != path) {
            m_connecting = true;
            // If setConnected throws, the guard is lowered and the path is marked failed before
            // the exception is rethrown. In that case the inherited FormActivate below is skipped.
            try {
                db->setConnected(true);
            } catch (...) {
                m_connecting = false;
                m_failedPath = path;
                throw;
            }
            m_connecting = false;
            // A call that returns without connecting counts as a failure too, just like a throw.
            if (db->Connected())
                m_failedPath.reset();
            else
                m_failedPath = path;
        }
    }
    // The inherited activation runs after the connection attempt, and also when the attempt is
    // skipped.
    TFrmMOutlook::FormActivate();
}

// Returns an empty string when there is no data module or its database is not connected. Otherwise
// it returns the database's path.
QString TFrmVevuMDI::ConnectedDatabasePath() const
{
    if (!DmData || !DmData->DAODatabase()->Connected())
        return QString();
    return DmData->DAODatabase()->Path();
}

// An explicit choice from the recent list clears the remembered failure, so even a path that
// failed before is tried again. If it fails once more, it is recorded so activation does not retry
// it; the inherited handler runs in every case.
void TFrmVevuMDI::openRecent(const QString& path)
{
    if (DmData) {
        m_failedPath.reset();
        DmData->DAODatabase()->OpenPath(path);
        if (!DmData->DAODatabase()->Connected())
            m_failedPath = path;
    }
    TFrmMOutlook::openRecent(path);
}

// The Latin-1 name is both the action key and the prefix of its two translation keys,
// "<name>.MessageEnd" and "<name>.MessageError". Empty default messages are passed through
// unchanged.
void TFrmVevuMDI::setupDatabaseAction(TRxDAODatabaseAction* action, const char* name,
                                      const QString& caption, const QString& hint,
                                      const QKeySequence& shortcut, const QString& messageEnd,
                                      const QString& messageError)
{
    const QString key = QString::fromLatin1(name);
    setupAction(action, key, caption, hint, shortcut);
    translate(key + QStringLiteral(".MessageEnd"), messageEnd,
              [action](const QString& t) { action->MessageEnd = t; });
    translate(key + QStringLiteral(".MessageError"), messageError,
              [action](const QString& t) { action->MessageError = t; });
    // Without a data module the action is left with no database and no progress module.
    if (DmData) {
        action->SetDatabase(DmData->DAODatabase());
        action->SetProgressModule(DmData);
    }
}

void TFrmVevuMDI::createDatabaseActions()
{
    // Each database action is parented to this window. The shortcuts are Ctrl+N for New and Ctrl+O
    // for Open; the others have none.
    ActFileDbNew = new TRxDAODatabaseNew(this);
    setupDatabaseAction(ActFileDbNew, "ActFileDbNew", QStringLiteral("&New database..."),
                        QStringLiteral("New database|Create a new database file."),
                        QKeySequence(Qt::CTRL | Qt::Key_N),
                        QStringLiteral("Creation of database completed."),
                        QStringLiteral("Creation of database fail for a unknow reason."));
    ActFileDbOpen = new TRxDAODatabaseOpen(this);
    setupDatabaseAction(ActFileDbOpen, "ActFileDbOpen", QStringLiteral("&Open..."),
                        QStringLiteral("Open|Open a database file."),
                        QKeySequence(Qt::CTRL | Qt::Key_O), QString(),
                        QStringLiteral("Open of database fail for a unknow reason."));
    ActFileDbClose = new TRxDAODatabaseClose(this);
    setupDatabaseAction(ActFileDbClose, "ActFileDbClose", QStringLiteral("&Close"),
                        QStringLiteral("Close|Close the database."), QKeySequence(), QString(),
                        QString());
    ActFileDbBackup = new TRxDAODatabaseBackup(this);
    setupDatabaseAction(ActFileDbBackup, "ActFileDbBackup",
                        QStringLiteral("&Backup database with compressing..."),
                        QStringLiteral("Backup database with compressing|Backup the database."),
                        QKeySequence(), QStringLiteral("Backup of database completed."),
                        QStringLiteral("Backup of database fail for a unknow reason."));
    ActFileDbRestore = new TRxDAODatabaseRestore(this);
    setupDatabaseAction(ActFileDbRestore, "ActFileDbRestore",
                        QStringLiteral("&Restore compressed database..."),
                        QStringLiteral("Restore compressed database|Restore the database."),
                        QKeySequence(), QStringLiteral("Restore of database completed."),
                        QStringLiteral("Restore of database fail for a unknow reason."));
    ActFileDbCompact = new TRxDAODatabaseCompact(this);
    setupDatabaseAction(ActFileDbCompact, "ActFileDbCompact", QStringLiteral("&Compact database"),
                        QStringLiteral("Compact database|Compact the database file."),
                        QKeySequence(), QStringLiteral("Compact of database ended."),
                        QStringLiteral("Compact of database fail for a unknow reason."));
    auto* importAction = new TRxDAODatabaseImport(this);
    // The version is set before setupDatabaseAction runs.
    importAction->Version = QStringLiteral("1.2");
    ActFileDbImport = importAction;
    setupDatabaseAction(ActFileDbImport, "ActFileDbImport",
                        QStringLiteral("Import database v1.2..."),
                        QStringLiteral("Import database v1.2|Import a database of version 1.2."),
                        QKeySequence(), QStringLiteral("Import of database completed."),
                        QStringLiteral("Import of database fail for a unknow reason."));
    ActFileDbExport = new TRxDAODatabaseExport(this);
    setupDatabaseAction(ActFileDbExport, "ActFileDbExport", QStringLiteral("&Export..."),
                        QStringLiteral("Export|Export the database."), QKeySequence(), QString(),
                        QString());
    ActFileDbExportDrug = new TRxDAODatabaseExport(this);
    setupDatabaseAction(ActFileDbExportDrug, "ActFileDbExportDrug",
                        QStringLiteral("Export user-drugs ..."),
                        QStringLiteral("Export user-drugs|Export the drugs added by the users."),
                        QKeySequence(), QString(), QString());

    // New, open and restore record the path among the recent ones; every accepted
    // action lets the shown page re-bind to the database.
    const QList<std::pair<TRxDAODatabaseAction*, DbAction>> places{
        {ActFileDbNew, DbAction::New},         {ActFileDbOpen, DbAction::Open},
        {ActFileDbClose, DbAction::Close},     {ActFileDbBackup, DbAction::Backup},
        {ActFileDbRestore, DbAction::Restore}, {ActFileDbCompact, DbAction::Compact},
        {ActFileDbImport, DbAction::Import},   {ActFileDbExport, DbAction::Export}};
    // Each pair puts the action into its DbAction slot. ActFileDbExportDrug is not in the list, so
    // it gets no slot and no accept handler here.
    for (const auto& [action, slot] : places) {
        SetDatabaseAction(slot, action);
        // Close and Export fill their slots but report nothing on accept.
        if (slot == DbAction::Close || slot == DbAction::Export)
            continue;
        // The slot is captured by value, and the path is read from the sender at accept time. An
        // action with no database reports an empty path.
        action->OnAccept = [this, slot](TRxDAODatabaseAction* sender) {
            DatabaseActionAccepted(slot,
                                   sender->Database() ? sender->Database()->Path() : QString());
        };
    }
}

// --- Patient seek -----------------------------------------------------------

void TFrmVevuMDI::PrmListBoxChange()
{
    // The inherited handler always runs first. The seek follows only when there is a data module,
    // the list box is enabled and has a line, its first value exists, and the parameter query is
    // one of the four patient-linked queries.
    TFrmMOutlook::PrmListBoxChange();
    if (!DmData || !PrmListBox->isEnabled() || PrmListBox->LineCount() == 0)
        return;
    // The first line's value, taken as a string, is the patient number to look for.
    const TRxPrmListItem* first = PrmListBox->FirstValue(0);
    QObject* query = ParamQuery();
    if (!first || !query)
        return;
    if (query != DmData->QrPatient && query != DmData->QrFollowUp &&
        query != DmData->QrFollowUpTb && query != DmData->QrPregnancy)
        return;
    SeekPatient(first->Value().toString());
}

// For example, with number "12", QrPatient moves to the first record whose FdsId begins with "12".
// The three record queries then follow that patient's FdxReference.
bool TFrmVevuMDI::SeekPatient(const QString& number)
{
    if (!DmData)
        return false;
    TRxDAOQuery* patient = DmData->QrPatient;
    if (!patient || !patient->Active())
        return false;
    // Compared in memory by the dataset, never written into SQL.
    const bool found = patient->Locate(QStringLiteral("FdsId"), {number}, loPartialKey);
    // The record queries are left where they are on an empty patient query, or while a patient is
    // being inserted. The patient locate result is still returned.
    if (patient->IsEmpty() || patient->State() == dsInsert)
        return found;
    // The record queries move to the patient that is current now. When the number was not found,
    // that is the patient QrPatient was already on.
    const QVariant key = patient->FieldByName(QStringLiteral("FdxReference"))->Value();
    if (key.isNull())
        return found;
    // The results of these three locates are ignored. The return value reflects only the patient
    // search.
    for (TRxDAOQuery* records : {DmData->QrFollowUpTb, DmData->QrFollowUp, DmData->QrPregnancy}) {
        if (records && records->Active())
            records->Locate(QStringLiteral("FdxReferencePatient"), {key}, loPartialKey);
    }
    return found;
}
