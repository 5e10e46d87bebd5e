// PromptOpenFile, PromptSaveFile and their rules.
#include "app/filedialogs.h"

#include "app/dialogs.h"
#include "app/messages.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace tenrod {

ChosenFile ChosenFileName;

// Runs pending events before the dialog opens; this is skipped when no Qt application object
// exists.
static void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

bool PromptOpenFile(const QString& title, const QString& defaultName, const QStringList& filters,
                    int filterIndex, const QString& initialDir)
{
    processPendingEvents();
    FileDialogRequest request;
    request.save = false;
    request.title = title;
    request.defaultName = defaultName;
    request.filters = filters;
    request.filterIndex = filterIndex;
    request.initialDir = initialDir;
    const auto choice = dialogs().fileDialog(request);
    if (!choice)
        return false;
    // Recorded before the read-only check, so a refused read-only file still leaves its name here.
    ChosenFileName = ChosenFile{choice->fileName, choice->filterIndex};
    // Only an existing regular file without the owner write bit is refused; a new name or a
    // directory passes.
    const QFileInfo info(choice->fileName);
    // The attribute counts, not whether this user could write anyway (root can).
    if (info.exists() && info.isFile() && !(info.permissions() & QFile::WriteOwner)) {
        showMessage(MsgKind::Information, Format(SConfirmFileOpenReadOnly, choice->fileName));
        return false;
    }
    return true;
}

QString extensionFromFilter(const QString& filterEntry)
{
    // Either spelling of the all-files entry gives no extension, so the typed name is kept.
    if (filterEntry == SFilterAll || filterEntry == QLatin1String("All files (*.*)|*.*"))
        return QString();
    const qsizetype bar = filterEntry.indexOf(u'|');
    if (bar < 0)
        return QString();
    // The characters that start two places after the bar, skipping the "*".
    QString ext = filterEntry.mid(bar + 2, 10);
    // With "Text (*.txt;*.log)|*.txt;*.log", the ten characters after "|*" are ".txt;*.log", and
    // cutting at ";" leaves ".txt". A longer extension is cut to ten characters.
    const qsizetype sep = ext.indexOf(u';');
    if (sep >= 0)
        ext = ext.left(sep);
    return ext.trimmed();
}

QString applyFilterExtension(const QString& fileName, const QString& filterEntry)
{
    const QString ext = extensionFromFilter(filterEntry);
    // A pattern "*.*" gives ".*", which also keeps the name.
    if (ext.isEmpty() || ext == QLatin1String(".*"))
        return fileName;
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    QString base = fileName;
    // Only the last suffix is replaced: "data.tar.gz" with ".7z" becomes "data.tar.7z", and
    // "report" becomes "report.7z".
    if (!suffix.isEmpty())
        base.chop(suffix.size() + 1);
    return base + ext;
}

bool PromptSaveFileName(const QString& title, const QString& defaultName,
                        const QStringList& filters)
{
    processPendingEvents();
    FileDialogRequest request;
    request.save = true;
    request.title = title;
    request.defaultName = defaultName;
    request.filters = filters;
    request.filterIndex = 1;
    const auto choice = dialogs().fileDialog(request);
    if (!choice)
        return false;
    QString name = choice->fileName;
    const int index = choice->filterIndex;
    // An index outside the list leaves the typed name as it is.
    if (index >= 1 && index <= filters.size())
        name = applyFilterExtension(name, filters[index - 1]);
    ChosenFileName = ChosenFile{name, index};
    return true;
}

bool PromptSaveFile(const QString& title, const QString& defaultName, const QStringList& filters,
                    const QStringList& inUse)
{
    if (!PromptSaveFileName(title, defaultName, filters))
        return false;
    const QString name = ChosenFileName.fileName;
    if (QFileInfo::exists(name)) {
        for (const QString& used : inUse) {
            // The paths are compared as QFileInfo rather than as strings, so two spellings of one
            // path can match.
            if (!used.isEmpty() && QFileInfo(used) == QFileInfo(name)) {
                showMessage(MsgKind::Information, Format(SConfirmFileOpen, name));
                return false;
            }
        }
        if (showMessage(MsgKind::Confirmation, Format(SConfirmFileSwap, name), YesNo) !=
            MsgButton::Yes)
            return false;
        // The old file is deleted here, before the caller writes; if it cannot be deleted the
        // caller gets false and writes nothing.
        if (!QFile::remove(name)) {
            showMessage(MsgKind::Information, Format(SConfirmFileOpen, name));
            return false;
        }
    }
    return true;
}

} // namespace tenrod
