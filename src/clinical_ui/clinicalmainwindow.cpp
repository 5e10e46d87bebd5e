// ClinicalMainWindow: clinical navigation, menus, technical guide.
#include "clinical_ui/clinicalmainwindow.h"

#include "app/dialogs.h"
#include "app/errors.h"
#include "app/paths.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/codelistpage.h"
#include "clinical_ui/auditpage.h"
#include "clinical_ui/dataqualitypage.h"
#include "clinical_ui/duplicatespage.h"
#include "clinical_ui/reportspage.h"
#include "clinical_ui/followuppage.h"
#include "clinical_ui/homepage.h"
#include "clinical_ui/identificationdialog.h"
#include "clinical_ui/patientpage.h"
#include "clinical_ui/pregnancypage.h"
#include "clinical_ui/statisticspage.h"
#include "clinical_ui/tuberculosispage.h"
#include "ui/databaseactions.h"
#include "ui/pageregistry.h"
#include "ui/paramlistbox.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <mutex>

namespace tenrod {

// Set by the constructor and cleared by the destructor only while it still points to that window,
// so it is null before the first window exists and after that window is gone.
ClinicalMainWindow* FrmVevuMDI = nullptr;

// Called from the constructor. Each page class is registered under the class name that the page
// actions below give as their form string, for example "AuditPage" for ActPageAudit.
void RegisterClinicalPageClasses()
{
    // The lambda runs once per process, however many windows are built or callers arrive, even
    // from several threads; if it throws, std::call_once leaves the flag unset and the next call
    // runs it again.
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterPageClass<HomePage>();
        RegisterPageClass<CodeListPage>();
        RegisterPageClass<PatientPage>();
        RegisterPageClass<FollowUpPage>();
        RegisterPageClass<StatisticsPage>();
        RegisterPageClass<DataQualityPage>();
        RegisterPageClass<DuplicatesPage>();
        RegisterPageClass<AuditPage>();
        RegisterPageClass<IndicatorsPage>();
        RegisterPageClass<WorkListsPage>();
        RegisterPageClass<TuberculosisPage>();
        RegisterPageClass<PregnancyPage>();
    });
}

// The steps run in this order: set the global, register the page classes, create the page actions
// root by root, set up the help menu, load the messages, hook the data module, create the database
// actions, and install the identification dialog.
ClinicalMainWindow::ClinicalMainWindow(QWidget* parent)
    : ShellWindow(QStringLiteral("FrmVevuMDI"), parent)
{
    FrmVevuMDI = this;
    // Registered before any page action below names a page class.
    RegisterClinicalPageClasses();

    // The English caption is stored first as the default; translate gets the key, that default and
    // a setter that stores the translated text into the same field.
    ActPageRootData->CaptionTree = QStringLiteral("Choose a form");
    translate(QStringLiteral("ActPageRootData.CaptionTree"), ActPageRootData->CaptionTree,
              [this](const QString& t) { ActPageRootData->CaptionTree = t; });

    // Page actions in list order: the tree shows a root's pages in this order.
    ActPageDataPatient = dataPage("ActPageDataPatient", QStringLiteral("Patient Form"),
                                  "PatientPage", "QrPatient", 1,
                                  QStringLiteral("Patient Form|Register patients and edit their "
                                                 "identification and background."));
    // Each hint has the form "caption|sentence": the part before the bar repeats the caption and
    // the rest describes the page.
    ActPageDataFollowUp =
        dataPage("ActPageDataFollowUp", QStringLiteral("Follow-Up Form"), "FollowUpPage",
                 "QrFollowUp", 2, QStringLiteral("Follow-Up Form|Record the follow-up visits."));
    ActPageDataFollowUpTb = dataPage("ActPageDataFollowUpTb", QStringLiteral("Tuberculosis Form "),
                                     "TuberculosisPage", "QrFollowUpTb", 3,
                                     QStringLiteral("Tuberculosis Form|Record the tuberculosis "
                                                    "treatment episodes."));
    // PageSort runs 1 to 4 for the four patient forms; the reference lists below all pass 0.
    ActPageDataPregnancy = dataPage("ActPageDataPregnancy", QStringLiteral("PMTCT Form"),
                                    "PregnancyPage", "QrPregnancy", 4,
                                    QStringLiteral("PMTCT Form|Record the pregnancies followed "
                                                   "in the mother-to-child programme."));
    // An entry with no caption and no form, made with addPageAction instead of dataPage, so its
    // Categorie is set by hand on the next line.
    ActPageDataSep = addPageAction<DataPageAction>(QStringLiteral("ActPageDataSep"),
                                                   ActPageRootData, QString(), QString());
    ActPageDataSep->Categorie = QStringLiteral("PageData");
    // Disabled so the entry can never be chosen as a page.
    ActPageDataSep->setEnabled(false);
    // Every reference list opens the same CodeListPage with its own dataset ("QrDrug" here), so
    // that dataset name is the only thing telling the lists apart.
    ActPageDataDrug =
        dataPage("ActPageDataDrug", QStringLiteral("List of drugs"), "CodeListPage", "QrDrug", 0,
                 QStringLiteral("List of drugs|Edit the list of drugs."));
    ActPageDataIntolerance =
        dataPage("ActPageDataIntolerance", QStringLiteral("List of intolerances"), "CodeListPage",
                 "QrIntolerance", 0,
                 QStringLiteral("List of intolerances|Edit the list of "
                                "intolerances."));
    // The home page belongs to the content root, so creating it here does not place it among the
    // data root's entries.
    ActPageContentHome = addPageAction<ContentPageAction>(
        QStringLiteral("ActPageContentHome"), ActPageRootContent, QStringLiteral("Home"),
        QStringLiteral("HomePage"), QStringLiteral("Home|Show the home page."));
    // Content 0 and the translated title of the welcome text are set apart from the caption, which
    // stays "Home".
    ActPageContentHome->Categorie = QStringLiteral("PageContent");
    ActPageContentHome->Content = 0;
    translateContentTitle(ActPageContentHome, QStringLiteral("Welcome to Tenrod"));
    // Although created after the home page, this list belongs to the data root, so within that
    // root it comes right after the intolerance list.
    ActPageDataLocation = dataPage("ActPageDataLocation", QStringLiteral("List of locations"),
                                   "CodeListPage", "QrLocation", 0,
                                   QStringLiteral("List of locations|Edit the list of "
                                                  "locations."));
    ActPageDataMaritalStatus =
        dataPage("ActPageDataMaritalStatus", QStringLiteral("List of marital status"),
                 "CodeListPage", "QrStatus", 0,
                 QStringLiteral("List of marital status|Edit the list of "
                                "marital status."));
    ActPageDataModeEntry =
        dataPage("ActPageDataModeEntry", QStringLiteral("List of modes of entry"), "CodeListPage",
                 "QrModeEntry", 0,
                 QStringLiteral("List of modes of entry|Edit the list of "
                                "modes of entry."));
    ActPageDataOrigin = dataPage("ActPageDataOrigin", QStringLiteral("List of geo. origins"),
                                 "CodeListPage", "QrOrigin", 0,
                                 QStringLiteral("List of geo. origins|Edit the list of "
                                                "geographic origins."));
    ActPageDataProfession = dataPage("ActPageDataProfession", QStringLiteral("List of professions"),
                                     "CodeListPage", "QrProfession", 0,
                                     QStringLiteral("List of professions|Edit the list of "
                                                    "professions."));
    ActPageDataProgram = dataPage("ActPageDataProgram", QStringLiteral("List of programmes"),
                                  "CodeListPage", "QrProgram", 0,
                                  QStringLiteral("List of programmes|Edit the list of "
                                                 "programmes."));
    ActPageDataReferred = dataPage("ActPageDataReferred", QStringLiteral("List of referreds"),
                                   "CodeListPage", "QrReferred", 0,
                                   QStringLiteral("List of referreds|Edit the list of referring "
                                                  "services."));
    // The report pages are plain PageActions under the query root, with no dataset and no
    // PageSort, and with Categorie "PageReport".
    ActPageIndicators = addPageAction<PageAction>(
        QStringLiteral("ActPageIndicators"), ActPageRootQuery, QStringLiteral("Programme indicators"),
        QStringLiteral("IndicatorsPage"),
        QStringLiteral("Programme indicators|Count the patients on treatment, their results and "
                       "outcomes for a period, by sex and age."));
    ActPageIndicators->Categorie = QStringLiteral("PageReport");
    ActPageWorkLists = addPageAction<PageAction>(
        QStringLiteral("ActPageWorkLists"), ActPageRootQuery, QStringLiteral("Work lists"),
        QStringLiteral("WorkListsPage"),
        QStringLiteral("Work lists|The patients to call back, to trace or to test, most urgent "
                       "first."));
    ActPageWorkLists->Categorie = QStringLiteral("PageReport");
    ActPageEditorR = addPageAction<PageAction>(
        QStringLiteral("ActPageEditorR"), ActPageRootQuery,
        QStringLiteral("Statistical software R"), QStringLiteral("StatisticsPage"),
        QStringLiteral("Statistical software R|Run the report and statistical scripts with R."));
    ActPageEditorR->Categorie = QStringLiteral("PageReport");
    ActPageDataQuality = addPageAction<PageAction>(
        QStringLiteral("ActPageDataQuality"), ActPageRootQuery, QStringLiteral("Data quality"),
        QStringLiteral("DataQualityPage"),
        QStringLiteral("Data quality|List the records that break a data-quality check, and "
                       "open each on its form."));
    ActPageDataQuality->Categorie = QStringLiteral("PageReport");
    ActPageDuplicates = addPageAction<PageAction>(
        QStringLiteral("ActPageDuplicates"), ActPageRootQuery,
        QStringLiteral("Possible duplicates"), QStringLiteral("DuplicatesPage"),
        QStringLiteral("Possible duplicates|List the patients recorded twice and merge them."));
    ActPageDuplicates->Categorie = QStringLiteral("PageReport");
    // Created after the report actions but placed in the data root, so this list comes last among
    // that root's reference lists.
    ActPageDataRegimen = dataPage("ActPageDataRegimen", QStringLiteral("List of TB regimens"),
                                  "CodeListPage", "QrRegime", 0,
                                  QStringLiteral("List of TB regimens|Edit the list of "
                                                 "tuberculosis regimens."));
    // The audit action is created hidden; only updateAuditPage shows it.
    ActPageAudit = addPageAction<PageAction>(
        QStringLiteral("ActPageAudit"), ActPageRootQuery, QStringLiteral("Audit trail"),
        QStringLiteral("AuditPage"),
        QStringLiteral("Audit trail|Who added, changed or deleted which record, and when."));
    ActPageAudit->Categorie = QStringLiteral("PageReport");
    // Offered only on a database whose user may read its trail (offerAuditPage).
    ActPageAudit->setVisible(false);

    // "&?": Help Topics and Technical Guide are hidden; F1 still opens the help.
    ActHelpContents->setVisible(false);
    // Created hidden like Help Topics, but still wired to its handler and placed in the Help menu,
    // so making it visible is enough to offer it.
    ActHelpLinkGuide =
        createAction(QStringLiteral("ActHelpLinkGuide"), QStringLiteral("Technical Guide"),
                     QStringLiteral("Technical Guide|Open the technical guide."));
    ActHelpLinkGuide->setVisible(false);
    onExecute(ActHelpLinkGuide, [this] { ActHelpLinkGuideExecute(); });
    // QMenu::insertAction puts the guide before ActHelpLinkKorvalden, and the separator then goes
    // in between, so the order is guide, separator, link.
    MnuHelp->insertAction(ActHelpLinkKorvalden, ActHelpLinkGuide);
    MnuHelp->insertSeparator(ActHelpLinkKorvalden);

    // The two parts wrap the file path in quotes. For example, the message becomes "Can't open
    // technical guide. Path is '" + path + "'. Reinstall …" with path ending in
    // "Document\Technical Guide.pdf".
    translate(QStringLiteral("SGuidePath"), QStringLiteral("Can't open technical guide. Path is '"),
              [this](const QString& t) { m_sGuidePath = t; });
    translate(QStringLiteral("SGuideReinstall"),
              QStringLiteral("'. Reinstall Tenrod or download last version on korvalden website."),
              [this](const QString& t) { m_sGuideReinstall = t; });
    translate(QStringLiteral("SGuideNoReader"),
              QStringLiteral("Can't open technical guide. You need Acrobat Reader to open it. "
                             "Install Acrobat."),
              [this](const QString& t) { m_sGuideNoReader = t; });

    // With no data module there is no progress display and no audit update, and
    // setupDatabaseAction leaves the actions without a database. Nothing calls updateAuditPage
    // here, so the audit page stays hidden until the first connectedChanged signal.
    if (DmData) {
        installProgress(DmData);
        connect(DmData->DAODatabase(), &Database::connectedChanged, this,
                [this] { updateAuditPage(); });
    }
    createDatabaseActions();

    // New patient and follow-up records ask for the identification again here.
    m_nidDialog = Form::create<IdentificationDialog>(this);
    // setNidConfirmation returns the confirmation it replaces; the destructor puts that one back.
    m_previousNid = setNidConfirmation(m_nidDialog);
}

// The page is offered only when the module's database is connected. Otherwise offerAuditPage
// receives null.
void ClinicalMainWindow::updateAuditPage()
{
    EngineDatabase* db = DmData && DmData->DAODatabase()->Connected()
                             ? DmData->DAODatabase()->EngineDatabase()
                             : nullptr;
    bool offered = false;
    try {
        // Any std::exception from the check counts as not offered; other exception types still
        // propagate.
        offered = offerAuditPage(db);
    } catch (const std::exception&) {
        // A server that cannot say: the page stays away.
    }
    // A connection change that does not change the answer leaves the page tree alone.
    if (ActPageAudit->isVisible() == offered)
        return;
    ActPageAudit->setVisible(offered);
    // The tree is rebuilt so the audit entry appears or disappears with the action's new
    // visibility.
    RebuildPageTree();
}

ClinicalMainWindow::~ClinicalMainWindow()
{
    // Restores the previous confirmation only while this window's dialog is still the one
    // installed; a confirmation installed since then is left in place.
    if (nidConfirmation() == m_nidDialog)
        setNidConfirmation(m_previousNid);
    if (FrmVevuMDI == this)
        FrmVevuMDI = nullptr;
}

// Every action made here joins the data root with Categorie "PageData"; name, form and dataset are
// read as Latin-1 C strings.
DataPageAction* ClinicalMainWindow::dataPage(const char* name, const QString& caption,
                                             const char* form, const char* dataset, int sort,
                                             const QString& hint)
{
    auto* action = addPageAction<DataPageAction>(QString::fromLatin1(name), ActPageRootData,
                                                 caption, QString::fromLatin1(form), hint);
    action->Dataset = QString::fromLatin1(dataset);
    action->PageSort = sort;
    action->Categorie = QStringLiteral("PageData");
    return action;
}

QString ClinicalMainWindow::technicalGuideFile()
{
    // The path is ApplicationFolder() + "/Document/Technical Guide.pdf", with separators then made
    // native, so on Windows every slash becomes a backslash.
    return QDir::toNativeSeparators(ApplicationFolder() + QStringLiteral("/Document/") +
                                    QStringLiteral("Technical Guide.pdf"));
}

void ClinicalMainWindow::ActHelpLinkGuideExecute()
{
    OpenTechnicalGuide(technicalGuideFile());
}

void ClinicalMainWindow::OpenTechnicalGuide(const QString& file)
{
    // A missing file gives one information message with the path and returns before any viewer is
    // tried.
    if (!QFileInfo::exists(file)) {
        // Nothing to open: one message, not a second one about the viewer.
        showMessage(MsgKind::Information, m_sGuidePath + file + m_sGuideReinstall);
        return;
    }
    // A file that exists but that the desktop cannot open gives the warning about the viewer
    // instead.
    if (!dialogs().openDocument(file))
        showMessage(MsgKind::Warning, m_sGuideNoReader);
}

// The window tries to connect the module's database on each activation, except when the
// application is ending, while an attempt is already under way, or when the path is the one that
// failed last. For example, if "a.db" fails, m_failedPath becomes "a.db" and later activations
// skip it. Once Path() names another file, or openRecent clears the mark, a new attempt is made.
void ClinicalMainWindow::FormActivate()
{
    // m_connecting stops a nested attempt when the connection itself gives focus away and back,
    // which activates the window again during setConnected.
    if (DmData && !applicationTerminating() && !m_connecting) {
        Database* db = DmData->DAODatabase();
        const QString path = db->Path();
        // An empty m_failedPath never equals the path, so the first activation always tries.
        if (!db->Connected() && m_failedPath != path) {
            m_connecting = true;
            try {
                db->setConnected(true);
            } catch (...) {
                m_connecting = false;
                m_failedPath = path;
                throw;
            }
            m_connecting = false;
            // setConnected can return without connecting, so the outcome is read back from
            // Connected() instead of being assumed.
            if (db->Connected())
                m_failedPath.reset();
            else
                m_failedPath = path;
        }
    }
    ShellWindow::FormActivate();
}

QString ClinicalMainWindow::ConnectedDatabasePath() const
{
    // Empty when there is no data module or its database is not connected.
    if (!DmData || !DmData->DAODatabase()->Connected())
        return QString();
    return DmData->DAODatabase()->Path();
}

void ClinicalMainWindow::openRecent(const QString& path)
{
    if (DmData) {
        // The mark is cleared first, so choosing a recent path explicitly always tries it, even if
        // it failed before.
        m_failedPath.reset();
        DmData->DAODatabase()->OpenPath(path);
        // A failed open is marked so the next activation does not try it again; the base
        // openRecent runs whether or not the open worked.
        if (!DmData->DAODatabase()->Connected())
            m_failedPath = path;
    }
    ShellWindow::openRecent(path);
}

// The action's name is also the stem of its translation keys. For example, "ActFileDbNew" uses
// "ActFileDbNew.MessageEnd" and "ActFileDbNew.MessageError"; empty defaults pass through
// unchanged.
void ClinicalMainWindow::setupDatabaseAction(DatabaseAction* action, const char* name,
                                             const QString& caption, const QString& hint,
                                             const QKeySequence& shortcut,
                                             const QString& messageEnd, const QString& messageError)
{
    const QString key = QString::fromLatin1(name);
    setupAction(action, key, caption, hint, shortcut);
    translate(key + QStringLiteral(".MessageEnd"), messageEnd,
              [action](const QString& t) { action->MessageEnd = t; });
    translate(key + QStringLiteral(".MessageError"), messageError,
              [action](const QString& t) { action->MessageError = t; });
    if (DmData) {
        action->SetDatabase(DmData->DAODatabase());
        action->SetProgressModule(DmData);
    }
}

// Creates ten database actions. ActFileDbExportDrug is the one left out of the list below, so it
// gets no DbAction slot and no accept handler.
void ClinicalMainWindow::createDatabaseActions()
{
    ActFileDbNew = new NewDatabaseAction(this);
    setupDatabaseAction(ActFileDbNew, "ActFileDbNew", QStringLiteral("&New database..."),
                        QStringLiteral("New database|Create a new database file."),
                        QKeySequence(Qt::CTRL | Qt::Key_N),
                        QStringLiteral("Creation of database completed."),
                        QStringLiteral("Creation of database fail for a unknow reason."));
    ActFileDbOpen = new OpenDatabaseAction(this);
    setupDatabaseAction(ActFileDbOpen, "ActFileDbOpen", QStringLiteral("&Open..."),
                        QStringLiteral("Open|Open a database file."),
                        QKeySequence(Qt::CTRL | Qt::Key_O), QString(),
                        QStringLiteral("Open of database fail for a unknow reason."));
    ActFileDbClose = new CloseDatabaseAction(this);
    setupDatabaseAction(ActFileDbClose, "ActFileDbClose", QStringLiteral("&Close"),
                        QStringLiteral("Close|Close the database."), QKeySequence(), QString(),
                        QString());
    ActFileDbBackup = new BackupDatabaseAction(this);
    setupDatabaseAction(ActFileDbBackup, "ActFileDbBackup",
                        QStringLiteral("&Backup database with compressing..."),
                        QStringLiteral("Backup database with compressing|Backup the database."),
                        QKeySequence(), QStringLiteral("Backup of database completed."),
                        QStringLiteral("Backup of database fail for a unknow reason."));
    ActFileDbRestore = new RestoreDatabaseAction(this);
    setupDatabaseAction(ActFileDbRestore, "ActFileDbRestore",
                        QStringLiteral("&Restore compressed database..."),
                        QStringLiteral("Restore compressed database|Restore the database."),
                        QKeySequence(), QStringLiteral("Restore of database completed."),
                        QStringLiteral("Restore of database fail for a unknow reason."));
    ActFileDbCompact = new CompactDatabaseAction(this);
    setupDatabaseAction(ActFileDbCompact, "ActFileDbCompact", QStringLiteral("&Compact database"),
                        QStringLiteral("Compact database|Compact the database file."),
                        QKeySequence(), QStringLiteral("Compact of database ended."),
                        QStringLiteral("Compact of database fail for a unknow reason."));
    ActFileDbCheck = new CheckDatabaseAction(this);
    setupDatabaseAction(ActFileDbCheck, "ActFileDbCheck", QStringLiteral("C&heck database"),
                        QStringLiteral("Check database|Check every page and index of the "
                                       "database file."),
                        QKeySequence(), QString(), QString());
    auto* importAction = new ImportDatabaseAction(this);
    // Version is set before setupDatabaseAction, so the import action has it as soon as it gets
    // its database.
    importAction->Version = QStringLiteral("1.2");
    ActFileDbImport = importAction;
    setupDatabaseAction(ActFileDbImport, "ActFileDbImport",
                        QStringLiteral("Import database v1.2..."),
                        QStringLiteral("Import database v1.2|Import a database of version 1.2."),
                        QKeySequence(), QStringLiteral("Import of database completed."),
                        QStringLiteral("Import of database fail for a unknow reason."));
    ActFileDbExport = new ExportDatabaseAction(this);
    setupDatabaseAction(ActFileDbExport, "ActFileDbExport", QStringLiteral("&Export..."),
                        QStringLiteral("Export|Export the database."), QKeySequence(), QString(),
                        QString());
    ActFileDbExportDrug = new ExportDatabaseAction(this);
    setupDatabaseAction(ActFileDbExportDrug, "ActFileDbExportDrug",
                        QStringLiteral("Export user-drugs ..."),
                        QStringLiteral("Export user-drugs|Export the drugs added by the users."),
                        QKeySequence(), QString(), QString());

    // New, open and restore record the path among the recent ones; every accepted
    // action lets the shown page re-bind to the database.
    const QList<std::pair<DatabaseAction*, DbAction>> places{
        {ActFileDbNew, DbAction::New},         {ActFileDbOpen, DbAction::Open},
        {ActFileDbClose, DbAction::Close},     {ActFileDbBackup, DbAction::Backup},
        {ActFileDbRestore, DbAction::Restore}, {ActFileDbCompact, DbAction::Compact},
        {ActFileDbImport, DbAction::Import},   {ActFileDbExport, DbAction::Export},
        {ActFileDbCheck, DbAction::Check}};
    // All nine listed actions are registered under their slot. Close, Export and Check stop there;
    // the other six (New, Open, Backup, Restore, Compact and Import) also get the accept handler.
    for (const auto& [action, slot] : places) {
        SetDatabaseAction(slot, action);
        if (slot == DbAction::Close || slot == DbAction::Export || slot == DbAction::Check)
            continue;
        // slot is captured by value, so each handler reports its own action's slot.
        action->OnAccept = [this, slot](DatabaseAction* sender) {
            Database* db = sender->database();
            // A database the action could not connect has said why: the window's next
            // activation must not try it again and say it twice.
            if (db && !db->Connected() && !db->Path().isEmpty())
                m_failedPath = db->Path();
            // An action with no database reports an empty path.
            DatabaseActionAccepted(slot, db ? db->Path() : QString());
        };
    }
}

// --- Patient seek -----------------------------------------------------------

void ClinicalMainWindow::PrmListBoxChange()
{
    // The inherited handling runs first; the seek follows only when the list box is enabled and
    // has at least one line.
    ShellWindow::PrmListBoxChange();
    if (!DmData || !PrmListBox->isEnabled() || PrmListBox->LineCount() == 0)
        return;
    const ParamListItem* first = PrmListBox->FirstValue(0);
    // Only the patient, follow-up, tuberculosis and PMTCT queries lead to a seek; any other query,
    // or a missing first value, stops here.
    QObject* query = ParamQuery();
    if (!first || !query)
        return;
    if (query != DmData->QrPatient && query != DmData->QrFollowUp &&
        query != DmData->QrFollowUpTb && query != DmData->QrPregnancy)
        return;
    SeekPatient(first->Value().toString());
}

// A partial-key Locate on FdsId matches by prefix, so "12" finds the first patient numbered "12…",
// such as "123".
bool ClinicalMainWindow::SeekPatient(const QString& number)
{
    if (!DmData)
        return false;
    SqlDataset* patient = DmData->QrPatient;
    if (!patient || !patient->Active())
        return false;
    // Compared in memory by the dataset, never written into SQL.
    const bool found = patient->Locate(QStringLiteral("FdsId"), {number}, LocateOption::PartialKey);
    // An empty dataset, or a record still being inserted, leaves the other datasets where they
    // are. The sync below runs even when found is false, so those datasets then follow the patient
    // QrPatient stayed on.
    if (patient->IsEmpty() || patient->State() == DatasetState::Insert)
        return found;
    // A null reference leaves the other datasets where they are and returns found as is.
    const QVariant key = patient->FieldByName(QStringLiteral("FdxReference"))->Value();
    if (key.isNull())
        return found;
    // Each open dataset is moved to the patient's first record by FdxReferencePatient; the result
    // of these Locate calls does not change the returned value.
    for (SqlDataset* records : {DmData->QrFollowUpTb, DmData->QrFollowUp, DmData->QrPregnancy}) {
        if (records && records->Active())
            records->Locate(QStringLiteral("FdxReferencePatient"), {key}, LocateOption::PartialKey);
    }
    return found;
}

} // namespace tenrod
