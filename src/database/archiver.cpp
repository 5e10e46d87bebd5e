// The 7zz child process, its progress, and the private folders for plain copies.
#include "database/archiver.h"

#include "app/messages.h"
#include "database/fileops.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tenrod {

namespace {

// Falls back to a built-in sentence when the message table's text is empty, so ArchiverMissing
// never carries an empty message.
QString missingText()
{
    return SWinzipDontExist.isEmpty()
               ? QStringLiteral("The archiving program (7-Zip) cannot be found.")
               : SWinzipDontExist;
}

// The program's error lines, without its banner and blank lines.
QString errorSummary(const QByteArray& err)
{
    // Splits the standard error on newlines, trims each line, drops blank ones and joins the rest
    // with single spaces: "\nERROR: x\n\n  Wrong password\n" becomes "ERROR: x Wrong password".
    QStringList lines;
    for (const QString& line : QString::fromUtf8(err).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines << t;
    }
    return lines.join(u' ');
}

} // namespace

// ---------------------------------------------------------------------------------------

QStringList Archiver::archiveSeries(const QDir& dir, const QString& name)
{
    // The plain name comes first when it exists. Volumes are then probed from ".001" upward, and
    // the first missing number ends the series: with site.7z.001 and site.7z.003 present, only
    // "site.7z.001" is returned.
    QStringList out;
    if (QFileInfo::exists(dir.filePath(name)))
        out << name;
    for (int i = 1;; ++i) {
        const QString volume = name + QStringLiteral(".%1").arg(i, 3, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(dir.filePath(volume)))
            break;
        out << volume;
    }
    return out;
}

QString Archiver::programPath() const
{
    // A name holding a slash is taken as a path, and it counts only if it is an executable regular
    // file. Any other name is searched for on the PATH.
    if (Program.contains(u'/')) {
        const QFileInfo info(Program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(Program);
}

void Archiver::requireProgram() const
{
    if (programPath().isEmpty())
        throw ArchiverMissing(missingText());
}

qint64 Archiver::freeBytes(const QString& folder) const
{
    // An assigned FreeSpace replaces the system query. A folder whose storage is not valid reports
    // the largest qint64, so a check against it never fails.
    if (FreeSpace)
        return FreeSpace(folder);
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : std::numeric_limits<qint64>::max();
}

QString Archiver::workBase() const
{
    return WorkFolder.isEmpty() ? QDir::tempPath() : WorkFolder;
}

void Archiver::start(QProcess& process, const QStringList& arguments, const QString& workingFolder,
                     const QString& password) const
{
    // The program is looked up again on every start, so a changed Program takes effect on the next
    // run.
    const QString program = programPath();
    if (program.isEmpty())
        throw ArchiverMissing(missingText());
    // The password is one line of the program's input.
    if (password.contains(u'\n') || password.contains(u'\r'))
        throw ArchiverError(QStringLiteral("The password cannot be given to the archiver."));
    process.setProgram(program);
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    // The password's bytes are read in the locale's encoding: make it UTF-8 everywhere.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides every other locale variable, so the child reads its input as UTF-8 whatever
    // the user's locale is.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    // The modifier runs in the child after fork and before exec. The umask therefore applies only
    // to the archiver's files, and PR_SET_PDEATHSIG has the kernel kill the child when this
    // process dies.
    process.setChildProcessModifier([] {
        // Extracted plain files are for their owner only; and the child does not
        // outlive us holding a plain copy open.
        ::umask(077);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start();
    // A timeout of -1 waits without limit, so a failure here means the program could not be
    // executed at all.
    if (!process.waitForStarted(-1))
        throw ArchiverMissing(missingText());
    // Asked for with -p (create) or when an encrypted archive is opened; an unneeded
    // line is never read.
    process.write(password.toUtf8() + '\n');
    // Closing the channel gives the child end of file, so a second password prompt reads nothing
    // rather than waiting for input.
    process.closeWriteChannel();
}

QByteArray Archiver::run(const QStringList& arguments, const QString& workingFolder,
                         const QString& password)
{
    QProcess process;
    start(process, arguments, workingFolder, password);
    // processId() reports this pid while the run lasts. The Reset guard puts it back to 0 on every
    // way out, including the throws below.
    m_pid = process.processId();
    struct Reset
    {
        qint64& pid;
        ~Reset() { pid = 0; }
    } reset{m_pid};

    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    QByteArray output, errors, pending;
    int reported = -1;
    auto collect = [&] {
        const QByteArray chunk = process.readAllStandardOutput();
        output += chunk;
        errors += process.readAllStandardError();
        // pending holds standard output that has not yet been scanned for percentages.
        pending += chunk;
        // Progress lines are rewritten with backspaces: the last percentage counts.
        int last = -1;
        qsizetype consumed = 0;
        const QString text = QString::fromLatin1(pending);
        for (auto it = percent.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            last = m.captured(1).toInt();
            consumed = m.capturedEnd();
        }
        // Only the text after the last percentage is kept, capped at 16 bytes. A number split
        // across chunks ("4", then "2%") is still matched on the next call, and the buffer never
        // grows.
        pending = pending.mid(consumed).right(16);
        if (last >= 0 && last != reported) {
            reported = last;
            // The pattern accepts up to three digits, so the value is clamped to 0..100. Repeats
            // of the same figure are not reported.
            reportProgress(qBound(0, last, 100));
        }
    };
    while (process.state() != QProcess::NotRunning) {
        // Waiting in 200 ms steps lets progress be reported while the child runs instead of only
        // when it ends.
        process.waitForReadyRead(200);
        collect();
    }
    process.waitForFinished(-1);
    // Picks up whatever the child wrote between the last poll and its exit.
    collect();

    // A crash or kill is reported apart from a nonzero exit code. Only the nonzero exit code
    // carries the trimmed error lines.
    if (process.exitStatus() != QProcess::NormalExit)
        throw ArchiverError(QStringLiteral("The archiver %1 was stopped.").arg(process.program()));
    if (process.exitCode() != 0) {
        throw ArchiverError(QStringLiteral("The archiver %1 failed (exit code %2): %3")
                                .arg(process.program())
                                .arg(process.exitCode())
                                .arg(errorSummary(errors)));
    }
    return output;
}

void Archiver::create(const QString& archive, const QString& folder, const QString& fileName,
                      const QString& password, qint64 volumeSize)
{
    requireProgram();
    const QFileInfo target(archive);
    const QDir dir = target.absoluteDir();
    // What a killed run left here (also found through the journal at start-up).
    removeAbandonedFolders(dir.absolutePath(), StagingFolderPrefix);
    // Built beside its place, so that moving it there is a rename.
    std::optional<StagingFolder> staging;
    try {
        staging.emplace(dir.absolutePath());
    } catch (const Error&) {
        throw ArchiverError(QStringLiteral("Cannot write in the folder %1.").arg(dir.path()));
    }
    const QDir stagingDir(staging->path());

    // a adds to a 7z archive; -y answers yes to every query; -bso0 silences normal messages; -bsp1
    // sends progress to standard output for collect; -sccUTF-8 sets the console charset.
    QStringList arguments{QStringLiteral("a"),        QStringLiteral("-t7z"),
                          QStringLiteral("-m0=LZMA"), QStringLiteral("-mx=9"),
                          QStringLiteral("-y"),       QStringLiteral("-bso0"),
                          QStringLiteral("-bsp1"),    QStringLiteral("-sccUTF-8")};
    if (!password.isEmpty())
        arguments << QStringLiteral("-mhe=on") << QStringLiteral("-p");
    if (volumeSize > 0)
        arguments << QStringLiteral("-v%1b").arg(volumeSize);
    // "--" ends the switches, so a name starting with a dash is read as a file. fileName is
    // resolved against the working folder `folder`.
    arguments << QStringLiteral("--") << stagingDir.filePath(target.fileName()) << fileName;
    run(arguments, folder, password);

    const QStringList made = Archiver::archiveSeries(stagingDir, target.fileName());
    if (made.isEmpty())
        throw ArchiverError(QStringLiteral("The archiver wrote no archive %1.").arg(archive));
    // The older series is listed before the move. Example: an old .001 to .003 and a new .001 to
    // .002 means .003 is removed below.
    const QStringList older = Archiver::archiveSeries(dir, target.fileName());
    for (const QString& name : made) {
        if (std::rename(QFile::encodeName(stagingDir.filePath(name)).constData(),
                        QFile::encodeName(dir.filePath(name)).constData()) != 0)
            throw ArchiverError(QStringLiteral("Cannot move the archive to %1.").arg(archive));
    }
    // What is left of an older archive of that name would be read as its next volume.
    for (const QString& name : older) {
        if (!made.contains(name))
            QFile::remove(dir.filePath(name));
    }
    syncFolder(dir.path());
}

QList<ArchiveEntry> Archiver::entries(const QString& archive, const QString& password)
{
    const QByteArray output =
        run({QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-bsp0"),
             QStringLiteral("-sccUTF-8"), QStringLiteral("--"), archive},
            QString(), password);
    // Technical listing: the archive's own block, a "----------" line, then one block of
    // "Key = value" lines per item.
    QList<ArchiveEntry> out;
    // Stays false until the "----------" line, so the archive's own Path and Size block is
    // skipped.
    bool items = false;
    std::optional<ArchiveEntry> entry;
    auto flush = [&] {
        // Items without a path are dropped.
        if (entry && !entry->path.isEmpty())
            out << *entry;
        entry.reset();
    };
    for (const QString& raw : QString::fromUtf8(output).split(u'\n')) {
        const QString line = raw.trimmed();
        if (!items) {
            items = line == QStringLiteral("----------");
            continue;
        }
        if (line.isEmpty()) {
            flush();
        } else if (line.startsWith(QStringLiteral("Path = "))) {
            // A new "Path = " line starts an item even when no blank line came before it.
            flush();
            entry.emplace();
            entry->path = line.mid(7);
        } else if (!entry) {
            continue;
        } else if (line.startsWith(QStringLiteral("Size = "))) {
            // toLongLong gives 0 for a size it cannot parse.
            entry->size = line.mid(7).toLongLong();
        } else if (line == QStringLiteral("Folder = +") ||
                   line.startsWith(QStringLiteral("Attributes = D"))) {
            entry->folder = true;
        }
    }
    flush();
    return out;
}

QStringList Archiver::list(const QString& archive, const QString& password)
{
    QStringList names;
    for (const ArchiveEntry& e : entries(archive, password)) {
        if (!e.folder)
            names << e.path;
    }
    return names;
}

QByteArray Archiver::head(const QString& archive, const QString& password, qsizetype bytes)
{
    QProcess process;
    // x with -so writes the extracted data to standard output instead of to disk.
    start(process,
          {QStringLiteral("x"), QStringLiteral("-so"), QStringLiteral("-bsp0"),
           QStringLiteral("-sccUTF-8"), QStringLiteral("--"), archive},
          QString(), password);
    QByteArray out;
    while (out.size() < bytes && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(200);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    // Nothing more is wanted: the rest of the file is never decompressed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(-1);
    } else if (out.size() < bytes &&
               (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        throw ArchiverError(QStringLiteral("The archiver %1 failed (exit code %2): %3")
                                .arg(process.program())
                                .arg(process.exitCode())
                                .arg(errorSummary(process.readAllStandardError())));
    }
    // The last chunk can overshoot, so the result is cut to exactly `bytes`.
    return out.left(bytes);
}

void Archiver::extract(const QString& archive, const QString& password, const QString& destination)
{
    // e extracts without stored folder paths. -o takes the destination attached, with no space
    // between.
    run({QStringLiteral("e"), QStringLiteral("-y"), QStringLiteral("-bso0"),
         QStringLiteral("-bsp1"), QStringLiteral("-sccUTF-8"), QStringLiteral("-o") + destination,
         QStringLiteral("--"), archive},
        QString(), password);
}

// ---------------------------------------------------------------------------------------

// A literal, not PrivateFolderPrefix: static initialisation has no order across files.
const QString PrivateFolder::Prefix = QStringLiteral("tenrod-private-");

namespace {

// The base, made when missing and rid of what processes that ended left there.
const QString& preparedBase(const QString& base)
{
    // mkpath also creates any missing parents. Stale folders are cleared before the new private
    // folder is made.
    QDir().mkpath(base);
    PrivateFolder::removeStale(base);
    return base;
}

} // namespace

PrivateFolder::PrivateFolder(const QString& base)
    : m_folder(preparedBase(base), PrivateFolderPrefix)
{
}

QString PrivateFolder::filePath(const QString& name) const
{
    return QDir(path()).filePath(name);
}

void PrivateFolder::removeStale(const QString& base)
{
    // The base is made absolute, so a relative WorkFolder names the same folder as the one the
    // constructor used.
    removeAbandonedFolders(QDir(base).absolutePath(), PrivateFolderPrefix);
}

// ---------------------------------------------------------------------------------------

PrivateFileMode::PrivateFileMode() : m_previous(::umask(077)) {}

// Restores the mask that the constructor's umask(077) returned. Objects destroyed in reverse order
// of creation each bring back the mask that was in force before them.
PrivateFileMode::~PrivateFileMode()
{
    ::umask(mode_t(m_previous));
}

} // namespace tenrod
