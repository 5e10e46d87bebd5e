// The two file dialogs through which every operation asks for a file name.
#pragma once

#include <QString>
#include <QStringList>

namespace tenrod {

struct ChosenFile
{
    QString fileName;
    int filterIndex = 1;
};
// The file name last chosen by either dialog, with the filter chosen with it.
extern ChosenFile ChosenFileName;

// Filters are entries "description|pattern". False on cancel, and for a read-only
// file (after the read-only message).
bool PromptOpenFile(const QString& title, const QString& defaultName, const QStringList& filters,
                    int filterIndex = 1, const QString& initialDir = QString());
// The name chosen in a save dialog, with the chosen filter's extension; nothing is asked
// about an existing file (the caller decides). False on cancel.
bool PromptSaveFileName(const QString& title, const QString& defaultName,
                        const QStringList& filters);
// False on cancel, or when an existing file is not to be replaced or cannot be
// deleted. The extension of the chosen filter replaces the typed one unless the
// filter is "All files".
// `inUse` lists files that must never be replaced (the open database): choosing one
// is refused with SConfirmFileOpen and nothing is deleted.
bool PromptSaveFile(const QString& title, const QString& defaultName, const QStringList& filters,
                    const QStringList& inUse = {});

// The extension a save filter entry gives ("Archive 7z (*.7z)|*.7z" -> ".7z"); empty
// for the "All files" entry.
QString extensionFromFilter(const QString& filterEntry);
QString applyFilterExtension(const QString& fileName, const QString& filterEntry);

} // namespace tenrod
