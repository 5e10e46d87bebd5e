// QtDialogService, help opening.
#include "ui/qtdialogservice.h"

#include "app/messages.h"
#include "app/paths.h"
#include "language/languagemodule.h"
#include "language/translationstore.h"
#include "ui/databaselocationdialog.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

namespace tenrod {

// Translates one button value into a single Qt standard button. None, and any value outside the
// listed cases, falls through to NoButton.
static QMessageBox::StandardButton toQt(MsgButton b)
{
    switch (b) {
    case MsgButton::Ok:
        return QMessageBox::Ok;
    case MsgButton::Cancel:
        return QMessageBox::Cancel;
    case MsgButton::Yes:
        return QMessageBox::Yes;
    case MsgButton::No:
        return QMessageBox::No;
    case MsgButton::Abort:
        return QMessageBox::Abort;
    case MsgButton::Retry:
        return QMessageBox::Retry;
    case MsgButton::Ignore:
        return QMessageBox::Ignore;
    case MsgButton::None:
        break;
    }
    return QMessageBox::NoButton;
}

// Reverse mapping of the int that QMessageBox::exec returns. Any value other than the seven listed
// buttons becomes None, so that message() can choose a fallback answer.
static MsgButton fromQt(int b)
{
    switch (b) {
    case QMessageBox::Ok:
        return MsgButton::Ok;
    case QMessageBox::Cancel:
        return MsgButton::Cancel;
    case QMessageBox::Yes:
        return MsgButton::Yes;
    case QMessageBox::No:
        return MsgButton::No;
    case QMessageBox::Abort:
        return MsgButton::Abort;
    case QMessageBox::Retry:
        return MsgButton::Retry;
    case QMessageBox::Ignore:
        return MsgButton::Ignore;
    default:
        return MsgButton::None;
    }
}

MsgButton QtDialogService::message(MsgKind kind, const QString& text, MsgButtons buttons,
                                   MsgButton defaultButton)
{
    // The box is parented to the active window so that it is modal over it. activeWindow may be
    // null, which gives a top-level box.
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ApplicationTitle);
    box.setText(text);
    switch (kind) {
    case MsgKind::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgKind::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgKind::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgKind::Confirmation:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgKind::Plain:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    QMessageBox::StandardButtons set;
    // MsgButtons and QMessageBox::StandardButtons are separate flag types, so each requested flag
    // is translated one by one into the Qt set.
    for (MsgButton b : {MsgButton::Ok, MsgButton::Yes, MsgButton::No, MsgButton::Cancel,
                        MsgButton::Abort, MsgButton::Retry, MsgButton::Ignore}) {
        if (buttons & b)
            set |= toQt(b);
    }
    // An empty request is replaced by Ok, so a caller that asks for no buttons still gets a box
    // with one button to close it.
    if (!set)
        set = QMessageBox::Ok;
    box.setStandardButtons(set);
    if (defaultButton != MsgButton::None)
        box.setDefaultButton(toQt(defaultButton));
    const int result = box.exec();
    const MsgButton answer = fromQt(result);
    // If exec's result maps to no known button, the answer is left to safeAnswer, given the
    // requested buttons and the default, rather than returning None.
    return answer == MsgButton::None ? safeAnswer(buttons, defaultButton) : answer;
}

// Example: "Text Files (*.txt)|*.txt;*.log" gives the description "Text Files (*.txt)" and the
// pattern "*.txt *.log". The old parentheses are cut, so the result is "Text Files (*.txt *.log)".
// An entry without a bar, such as "All", becomes "All (*)".
QStringList QtDialogService::qtNameFilters(const QStringList& filters)
{
    QStringList out;
    for (const QString& entry : filters) {
        const qsizetype bar = entry.indexOf(u'|');
        const QString desc = bar < 0 ? entry : entry.left(bar).trimmed();
        QString pattern = bar < 0 ? QStringLiteral("*") : entry.mid(bar + 1).trimmed();
        pattern.replace(u';', u' ');
        // Qt reads the patterns from the last parentheses of the text; keep the
        // description readable and put the real patterns there.
        QString shown = desc;
        const qsizetype paren = shown.lastIndexOf(u'(');
        // The test is paren > 0, not >= 0, so a description that is only a parenthesis group stays
        // whole: "(*.r)" becomes "(*.r) (*.r)".
        if (paren > 0 && shown.endsWith(u')'))
            shown = shown.left(paren).trimmed();
        out.append(shown + QStringLiteral(" (") + pattern + u')');
    }
    return out;
}

std::optional<FileChoice> QtDialogService::fileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(QApplication::activeWindow(), request.title);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Replacement is asked by PromptSaveFile itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    const QStringList names = qtNameFilters(request.filters);
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        // filterIndex is 1-based and is clamped to 1..count. An index of 0 selects the first
        // filter, and a too-large index selects the last.
        const int index = qBound(1, request.filterIndex, int(names.size()));
        dialog.selectNameFilter(names[index - 1]);
    }
    if (!request.initialDir.isEmpty())
        dialog.setDirectory(request.initialDir);
    // A relative default name is cut to its file part, so "sub/a.txt" preselects "a.txt" in the
    // dialog's directory. An absolute name is passed whole.
    if (!request.defaultName.isEmpty()) {
        const QFileInfo info(request.defaultName);
        if (info.isAbsolute())
            dialog.selectFile(request.defaultName);
        else
            dialog.selectFile(info.fileName());
    }
    // Both a cancelled dialog and an accepted dialog with no selection give nullopt.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Turns the chosen filter back into the 1-based index that callers use. indexOf gives -1 when
    // nothing matches (for example, when no filters were set), and the index then falls back to 1.
    const int index = int(names.indexOf(dialog.selectedNameFilter())) + 1;
    return FileChoice{QDir::toNativeSeparators(dialog.selectedFiles().first()),
                      index > 0 ? index : 1};
}

bool QtDialogService::openDocument(const QString& path)
{
    // The result only tells whether the desktop accepted the URL for opening.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

std::optional<DatabaseLocation>
QtDialogService::databaseLocation(const DatabaseLocationRequest& request)
{
    DatabaseLocationDialog dialog(request, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.location();
}

std::optional<QString> QtDialogService::passwordEntry(const QString& title, const QString& prompt)
{
    bool ok = false;
    // ok is false on cancel. This separates a cancel (nullopt) from an empty password, which is
    // returned as an empty string.
    const QString text = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                               QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

bool interactiveDisplay()
{
    const QString platform = QGuiApplication::platformName();
    // Qt's offscreen and minimal platforms show no real windows. Any other platform name counts as
    // interactive.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return false;
    return true;
}

QString helpFile()
{
    return helpFile(ApplicationFolder(), activeLanguage());
}

QString helpFile(const QString& applicationFolder, Language language)
{
    // Example: folder "/opt/app" and code "fr" give "/opt/app/Help/fr/" followed by
    // ApplicationTitle and ".html", built with the native separator.
    const auto inLanguage = [&applicationFolder](const char* code) {
        return applicationFolder + QDir::separator() + QStringLiteral("Help") + QDir::separator() +
               QLatin1String(code) + QDir::separator() + ApplicationTitle + QStringLiteral(".html");
    };
    // The guide in the interface language, else the English one (always shipped).
    if (language == Language::French) {
        const QString french = inLanguage("fr");
        if (QFileInfo::exists(french))
            return french;
    }
    return inLanguage("en");
}

void openHelp()
{
    const QString file = helpFile();
    // Existence is checked here because helpFile can return the English path unchecked. If the
    // file is missing, the translated warning is shown with the path filled in.
    if (!QFileInfo::exists(file)) {
        const QString text = TranslationStore::instance().text(QStringLiteral("Tenrod.HelpMissing"),
                                                               activeLanguage());
        showMessage(MsgKind::Warning, Format(text, file));
        return;
    }
    // Whether the viewer actually opened is not checked.
    dialogs().openDocument(file);
}

} // namespace tenrod
