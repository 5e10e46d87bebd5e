// Private home folder for a test process.
#include "support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QUuid>

#include <cstdlib>
#include <string>

using namespace tenrod;

namespace tenrod::test {

namespace {
// Shared by every helper here and empty until isolateHome runs, which the test main calls before
// GoogleTest and Qt start.
QString g_home;
}

void isolateHome()
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The 128-bit UUID form, with no braces or
    // dashes, gives each test process a home of its own, so programs run side by side never share
    // one.
    QString base = tmp && *tmp ? QString::fromLocal8Bit(tmp) : QStringLiteral("/tmp");
    g_home = base + QStringLiteral("/tenrod-test-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString config = g_home + QStringLiteral("/.config");
    const QString data = g_home + QStringLiteral("/.local/share");
    const QString cache = g_home + QStringLiteral("/.cache");
    const QString runtime = g_home + QStringLiteral("/runtime");
    // mkpath also creates missing parents, so the first entry creates g_home itself.
    for (const QString& d : {config, data, cache, runtime, g_home + QStringLiteral("/Documents")})
        QDir().mkpath(d);
    // Only the owner may use the runtime folder, as XDG runtime directories are expected to be;
    // the other folders keep their default permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", g_home.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    qputenv("XDG_CACHE_HOME", cache.toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // A platform the caller chose is kept; otherwise offscreen lets GUI test programs create
    // widgets without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString homeFolder()
{
    return g_home;
}

QString freshFolder(const QString& name)
{
    // The first eight hex digits of a new UUID follow the name, so repeated calls with the same
    // name give different folders, such as work- followed by eight digits.
    const QString path = g_home + QStringLiteral("/") + name + u'-' +
                         QUuid::createUuid().toString(QUuid::Id128).left(8);
    QDir().mkpath(path);
    return path;
}

QString missingQtFrenchCatalogue()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // An empty string means the catalogue is present; otherwise the text names the folder that was
    // searched.
    if (QFileInfo::exists(folder + QStringLiteral("/qtbase_fr.qm")))
        return QString();
    return QStringLiteral("qtbase_fr.qm is not installed in %1 (scripts/setup installs "
                          "qt6-translations-l10n)")
        .arg(folder);
}

QString builtProgram(const QString& name)
{
#ifdef TENROD_BINARY_DIR
    // The build folder is joined to the name at compile time by string-literal concatenation;
    // without it, the bare name comes back.
    return QStringLiteral(TENROD_BINARY_DIR "/bin/") + name;
#else
    return name;
#endif
}

} // namespace tenrod::test
