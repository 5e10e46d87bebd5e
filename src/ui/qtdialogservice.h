// The dialog service on real Qt message boxes and file dialogs.
#pragma once

#include "app/dialogs.h"
#include "language/language.h"

class QWidget;

namespace tenrod {

class QtDialogService : public DialogService
{
public:
    MsgButton message(MsgKind kind, const QString& text, MsgButtons buttons,
                      MsgButton defaultButton) override;
    std::optional<FileChoice> fileDialog(const FileDialogRequest& request) override;
    bool openDocument(const QString& path) override;
    std::optional<DatabaseLocation> databaseLocation(const DatabaseLocationRequest& request) override;
    std::optional<QString> passwordEntry(const QString& title, const QString& prompt) override;

    // "desc|pattern" entries as Qt name filters ("desc (pattern)").
    static QStringList qtNameFilters(const QStringList& filters);
};

// True when real windows can be shown: a display is there and the platform is
// not offscreen or minimal.
bool interactiveDisplay();

// Opens the help page with the desktop's default viewer.
void openHelp();
// Help/<language>/Tenrod.html beside the executable, in the interface language when
// that guide exists, else the English one.
QString helpFile();
QString helpFile(const QString& applicationFolder, Language language);

} // namespace tenrod
