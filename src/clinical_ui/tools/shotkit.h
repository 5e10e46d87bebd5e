// What every screenshot driver shares: waiting for the window to settle, saving a
// picture, and the run itself (application, recorded boxes, data module, database file
// in a temporary folder, the clinical main window shown at the top left).
#pragma once

#include "app/dialogs.h"
#include "clinical/clinicaldatamodule.h"
#include "clinical_ui/clinicalmainwindow.h"
#include "language/languagemodule.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace tenrod {

namespace shots {

inline void settle(int ms = 400)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

inline bool report(bool ok, const QString& path)
{
    std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(path));
    return ok;
}

// A grab of the screen area (menus and dialogs included).
inline bool save(const QString& folder, const QString& name, const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return report(shot.save(path, "PNG"), path);
}

// The widget as it paints itself, whatever its size on the screen.
inline bool save(QWidget* widget, const QString& folder, const QString& name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return report(widget->grab().save(path, "PNG"), path);
}

struct Session
{
    QString folder;     // where the pictures go
    QString tempFolder; // removed at the end of the run
    LanguageModule& translateRoot;
    ClinicalDataModule& data;
    ClinicalMainWindow* window = nullptr;

    void setLanguage(Language language)
    {
        translateRoot.LangDispatcher()->setActiveLanguage(language);
        settle();
    }
};

// Creates a new database file named `name` in the session's temporary folder.
inline bool createDatabase(Session& s, const QString& name = QStringLiteral("shots.tenrod"))
{
    return s.data.DAODatabase()->CreateDatabaseFile(QDir(s.tempFolder).filePath(name));
}

// Runs a driver: `prepare` (may be empty) readies the data before the window opens,
// `shoot` takes the pictures. The first argument names the output folder. Boxes are
// recorded and listed at the end instead of blocking the run.
inline int run(int argc, char** argv, QSize windowSize,
               const std::function<bool(Session&)>& prepare,
               const std::function<bool(Session&)>& shoot)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tenrod"));
    const QStringList args = QApplication::arguments();
    const QString folder = args.size() > 1 ? args[1] : QStringLiteral("screenshots");
    QDir().mkpath(folder);

    ScriptedDialogService dialogs;
    bool ok = true;
    {
        QTemporaryDir files;
        LanguageModule translateRoot;
        ClinicalDataModule data;
        Session session{folder, files.path(), translateRoot, data};
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        if (prepare && !prepare(session)) {
            std::fprintf(stderr, "FAILED: the data could not be prepared\n");
            return 1;
        }
        std::unique_ptr<ClinicalMainWindow> window(Form::create<ClinicalMainWindow>());
        session.window = window.get();
        window->resize(windowSize);
        window->move(0, 0);
        window->show();
        window->activateWindow();
        settle(800);
        ok = shoot(session);
        translateRoot.LangDispatcher()->setActiveLanguage(Language::English);
        window->hide();
        window.reset();
        data.DAODatabase()->setConnected(false);
    }
    for (const auto& m : dialogs.messages)
        std::fprintf(stderr, "box [%s]: %s\n", qPrintable(kindName(m.kind)), qPrintable(m.text));
    return ok ? 0 : 1;
}

} // namespace shots

} // namespace tenrod
