// ClinicalMainWindow: the clinical main window. Its page actions name the clinical pages
// (patient, follow-up, tuberculosis, PMTCT, the reference lists, the home page and
// the statistics console); its menus hold the database actions; it shows the data
// module's progress.
#pragma once

#include "ui/shellwindow.h"

#include <optional>

namespace tenrod {

class DatabaseAction;
class IdentificationDialog;
class INidConfirmation;

class ClinicalMainWindow : public ShellWindow
{
    Q_OBJECT
    Q_CLASSINFO("TextKey", "FrmVevuMDI")
public:
    explicit ClinicalMainWindow(QWidget* parent = nullptr);
    ~ClinicalMainWindow() override;

    // Opens "Technical Guide.pdf" of the "Document" folder with the desktop's viewer.
    void ActHelpLinkGuideExecute();
    static QString technicalGuideFile();
    // Opens `file` as the technical guide, or says why it cannot.
    void OpenTechnicalGuide(const QString& file);

    Action* ActHelpLinkGuide = nullptr;

    DataPageAction* ActPageDataPatient = nullptr;
    DataPageAction* ActPageDataFollowUp = nullptr;
    DataPageAction* ActPageDataFollowUpTb = nullptr;
    DataPageAction* ActPageDataPregnancy = nullptr;
    DataPageAction* ActPageDataSep = nullptr;
    DataPageAction* ActPageDataDrug = nullptr;
    DataPageAction* ActPageDataIntolerance = nullptr;
    ContentPageAction* ActPageContentHome = nullptr;
    DataPageAction* ActPageDataLocation = nullptr;
    DataPageAction* ActPageDataMaritalStatus = nullptr;
    DataPageAction* ActPageDataModeEntry = nullptr;
    DataPageAction* ActPageDataOrigin = nullptr;
    DataPageAction* ActPageDataProfession = nullptr;
    DataPageAction* ActPageDataProgram = nullptr;
    DataPageAction* ActPageDataReferred = nullptr;
    PageAction* ActPageIndicators = nullptr;
    PageAction* ActPageWorkLists = nullptr;
    PageAction* ActPageEditorR = nullptr;
    PageAction* ActPageDataQuality = nullptr;
    PageAction* ActPageDuplicates = nullptr;
    PageAction* ActPageAudit = nullptr;
    DataPageAction* ActPageDataRegimen = nullptr;

    // Database actions, on the data module's database; Import and Export have no menu item.
    DatabaseAction* ActFileDbNew = nullptr;
    DatabaseAction* ActFileDbOpen = nullptr;
    DatabaseAction* ActFileDbClose = nullptr;
    DatabaseAction* ActFileDbBackup = nullptr;
    DatabaseAction* ActFileDbRestore = nullptr;
    DatabaseAction* ActFileDbCompact = nullptr;
    DatabaseAction* ActFileDbCheck = nullptr;
    DatabaseAction* ActFileDbImport = nullptr;
    DatabaseAction* ActFileDbExport = nullptr;
    DatabaseAction* ActFileDbExportDrug = nullptr;

    // Connects the database at each activation (unless the application is ending).
    void FormActivate() override;
    QString ConnectedDatabasePath() const override;
    void openRecent(const QString& path) override;

    // The header's sentence changed: the inherited apply, then the patient seek when
    // the sentence is the one of the patient, follow-up, tuberculosis or PMTCT page.
    void PrmListBoxChange() override;
    // Moves QrPatient (when open) to the first patient whose number begins with
    // `number`, then QrFollowUpTb, QrFollowUp and QrPregnancy (each when open) to the
    // first record of the patient current in QrPatient. False when no number
    // matches; QrPatient then stays on its record.
    bool SeekPatient(const QString& number);

    // The identification dialog, installed as the application's confirmation.
    IdentificationDialog* NidDialog() const { return m_nidDialog; }

private:
    IdentificationDialog* m_nidDialog = nullptr;
    tenrod::INidConfirmation* m_previousNid = nullptr;

    // Path of the last connection attempt that failed: activation does not retry it,
    // or the failure message would return each time its own box gave focus back.
    std::optional<QString> m_failedPath;
    bool m_connecting = false;

    DataPageAction* dataPage(const char* name, const QString& caption, const char* form,
                             const char* dataset, int sort, const QString& hint);
    void createDatabaseActions();
    // The audit trail page is offered on a server database whose user may read it.
    void updateAuditPage();
    void setupDatabaseAction(DatabaseAction* action, const char* name, const QString& caption,
                             const QString& hint, const QKeySequence& shortcut,
                             const QString& messageEnd, const QString& messageError);

    QString m_sGuidePath;
    QString m_sGuideReinstall;
    QString m_sGuideNoReader;
};

// The main window; set while it exists.
extern ClinicalMainWindow* FrmVevuMDI;

// Registers the clinical page form classes by name (once). Each page class joins
// this list as it is written: CodeListPage, PatientPage,
// FollowUpPage, TuberculosisPage, PregnancyPage,
// HomePage, StatisticsPage.
void RegisterClinicalPageClasses();

} // namespace tenrod
