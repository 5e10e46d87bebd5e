// TFrmVevuMDI: the clinical main window. Its page actions name the clinical pages
// (patient, follow-up, tuberculosis, PMTCT, the reference lists, the home page and
// the statistics console); its menus hold the database actions; it shows the data
// module's progress.
#pragma once

#include "ui/frmmoutlook.h"

#include <optional>

class TRxDAODatabaseAction;
class TFrmVevuDatabaseNid;
namespace tenrod {
class INidConfirmation;
}

class TFrmVevuMDI : public TFrmMOutlook
{
    Q_OBJECT
public:
    explicit TFrmVevuMDI(QWidget* parent = nullptr);
    ~TFrmVevuMDI() override;

    // Opens "Technical Guide.pdf" of the "Document" folder with the desktop's viewer.
    void ActHelpLinkGuideExecute();
    static QString technicalGuideFile();
    // Opens `file` as the technical guide, or says why it cannot.
    void OpenTechnicalGuide(const QString& file);

    TRxCustomAction* ActHelpLinkGuide = nullptr;

    TRxActionPageData* ActPageDataPatient = nullptr;
    TRxActionPageData* ActPageDataFollowUp = nullptr;
    TRxActionPageData* ActPageDataFollowUpTb = nullptr;
    TRxActionPageData* ActPageDataPregnancy = nullptr;
    TRxActionPageData* ActPageDataSep = nullptr;
    TRxActionPageData* ActPageDataDrug = nullptr;
    TRxActionPageData* ActPageDataIntolerance = nullptr;
    TRxActionPageContent* ActPageContentHome = nullptr;
    TRxActionPageData* ActPageDataLocation = nullptr;
    TRxActionPageData* ActPageDataMaritalStatus = nullptr;
    TRxActionPageData* ActPageDataModeEntry = nullptr;
    TRxActionPageData* ActPageDataOrigin = nullptr;
    TRxActionPageData* ActPageDataProfession = nullptr;
    TRxActionPageData* ActPageDataProgram = nullptr;
    TRxActionPageData* ActPageDataReferred = nullptr;
    TRxActionPage* ActPageEditorR = nullptr;
    TRxActionPageData* ActPageDataRegimen = nullptr;

    // Database actions, on the data module's database; Import and Export have no menu item.
    TRxDAODatabaseAction* ActFileDbNew = nullptr;
    TRxDAODatabaseAction* ActFileDbOpen = nullptr;
    TRxDAODatabaseAction* ActFileDbClose = nullptr;
    TRxDAODatabaseAction* ActFileDbBackup = nullptr;
    TRxDAODatabaseAction* ActFileDbRestore = nullptr;
    TRxDAODatabaseAction* ActFileDbCompact = nullptr;
    TRxDAODatabaseAction* ActFileDbImport = nullptr;
    TRxDAODatabaseAction* ActFileDbExport = nullptr;
    TRxDAODatabaseAction* ActFileDbExportDrug = nullptr;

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
    TFrmVevuDatabaseNid* NidDialog() const { return m_nidDialog; }

private:
    TFrmVevuDatabaseNid* m_nidDialog = nullptr;
    tenrod::INidConfirmation* m_previousNid = nullptr;

    // Path of the last connection attempt that failed: activation does not retry it,
    // or the failure message would return each time its own box gave focus back.
    std::optional<QString> m_failedPath;
    bool m_connecting = false;

    TRxActionPageData* dataPage(const char* name, const QString& caption, const char* form,
                                const char* dataset, int sort, const QString& hint);
    void createDatabaseActions();
    void setupDatabaseAction(TRxDAODatabaseAction* action, const char* name, const QString& caption,
                             const QString& hint, const QKeySequence& shortcut,
                             const QString& messageEnd, const QString& messageError);

    QString m_sGuidePath;
    QString m_sGuideReinstall;
    QString m_sGuideNoReader;
};

// The main window; set while it exists.
extern TFrmVevuMDI* FrmVevuMDI;

// Registers the clinical page form classes by name (once). Each page class joins
// this list as it is written: TFrmVevuDatabaseReference, TFrmVevuDatabasePatient,
// TFrmVevuDatabaseFollowUp, TFrmVevuDatabaseFollowUpTb, TFrmVevuDatabasePregnancy,
// TFrmVevuContent, TFrmVevuEditorR.
void RegisterClinicalPageClasses();
