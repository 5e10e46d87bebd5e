// A fixture for pages that work on a whole cohort: the main window on a private copy of
// a generated cohort (made once per test suite), its dialogs answered by the test.
#pragma once

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "database/database.h"
#include "database/engine.h"
#include "language/languagemodule.h"
#include "support/testenv.h"
#include "tools/cohort.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>

#include <memory>

namespace tenrod {

// A fixture that builds the cohort file once per suite. SetUp gives each test its own copy,
// connects the data module to that copy, and shows the main window on it.
class CohortWindowTest : public ::testing::Test
{
protected:
    // The cohort is generated through a local module (60 patients, seed 3, four visits each) and
    // then disconnected, so SetUp can connect to a private copy instead.
    static void SetUpTestSuite()
    {
        LanguageModule root;
        ClinicalDataModule data;
        cohortPath = test::freshFolder(QStringLiteral("cohort")) + "/cohort.tenrod";
        demo::createCohortFile(data, cohortPath,
                               {.patients = 60, .seed = 3, .visitsPerPatient = 4});
        data.DAODatabase()->setConnected(false);
    }

    void SetUp() override
    {
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        previousPath = data.DAODatabase()->Path();
        // Each test writes only to its own copy, so changes never reach the shared cohort file or
        // other tests.
        file = test::freshFolder() + "/cohort.tenrod";
        ASSERT_TRUE(QFile::copy(cohortPath, file));
        data.DAODatabase()->setPath(file);
        data.DAODatabase()->setConnected(true);
        ASSERT_TRUE(data.DAODatabase()->Connected());
        db = data.DAODatabase()->EngineDatabase();
        window.reset(Form::create<ClinicalMainWindow>());
        window->show();
        window->FormActivate();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window is destroyed and its deferred deletions are flushed before the module
        // disconnects and gets its previous path back.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        data.DAODatabase()->setConnected(false);
        data.DAODatabase()->setPath(previousPath);
    }

    ScriptedDialogService dialogs;
    LanguageModule translateRoot;
    ClinicalDataModule data;
    EngineDatabase* db = nullptr;
    std::unique_ptr<ClinicalMainWindow> window;
    QString file;
    QString previousPath;
    // Shared by every test of the suite; set once in SetUpTestSuite.
    static inline QString cohortPath;
};

} // namespace tenrod
