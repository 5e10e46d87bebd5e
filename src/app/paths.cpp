// Folders and the settings file.
#include "app/paths.h"

#include "app/inifile.h"
#include "app/ownfiles.h"
#include "app/versioninfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tenrod {

const QString ApplicationTitle = QStringLiteral("Tenrod");

QString ApplicationFolder()
{
    return QCoreApplication::applicationDirPath();
}

// Goes one level up only for a parent named exactly "build": "/opt/t/build/bin" gives
// "/opt/t/build", while "/opt/t/bin" stays as it is. The test against `app` stops at the
// filesystem root, whose parent is itself.
QString rootFolderFor(const QString& applicationFolder)
{
    const QString app = QDir::cleanPath(applicationFolder);
    const QFileInfo self(app);
    const QString parent = self.path(); // the folder that holds the application's folder
    if (parent != app && QFileInfo(parent).fileName() == QLatin1String("build"))
        return QDir::toNativeSeparators(parent);
    return QDir::toNativeSeparators(app);
}

QString RootFolder()
{
    return rootFolderFor(ApplicationFolder());
}

QString versionFolderName()
{
    // Skips the third number: {1, 7, 1, 1661} gives "1.7.1661", so builds that differ only in that
    // number share one data folder.
    const auto& n = applicationVersionRecord().fileVersionNumbers;
    return QStringLiteral("%1.%2.%3").arg(n[0]).arg(n[1]).arg(n[3]);
}

// "<company>/<product>/v<a.b.d>"
static QString versionedPath()
{
    const auto& r = applicationVersionRecord();
    const QString product = r.productName.isEmpty() ? ApplicationTitle : r.productName;
    return r.companyName + u'/' + product + QStringLiteral("/v") + versionFolderName();
}

static QString versionedFolder(const QString& base)
{
    const QString path = base + u'/' + versionedPath();
    // Made with mkpath under the process umask, without the owner-only modes that
    // ApplicationDataFolder enforces; a failure is not reported.
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString ApplicationDataFolder()
{
    // It holds the settings: its folders are the user's alone, checked at every use.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The result is not checked: the path is returned whether or not the folders could be made or
    // made private.
    makeOwnFolders(base, versionedPath());
    return QDir::toNativeSeparators(base + u'/' + versionedPath());
}

QString SettingsFile()
{
    return ApplicationDataFolder() + QDir::separator() + QStringLiteral("settings.ini");
}

QString WorkingFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The default is built, and its folders made, on every call, even when a stored value is used;
    // readSetting stores that default on first use.
    const QString path =
        readSetting(QStringLiteral("General"), QStringLiteral("WorkingDir"), versionedFolder(docs));
    QDir().mkpath(path);
    return path;
}

QString readSetting(const QString& section, const QString& key, const QString& defaultValue)
{
    IniFile ini(SettingsFile());
    // A missing key takes the default; either way the value is saved back, so each read rewrites
    // the whole file.
    const QString value = ini.value(section, key).value_or(defaultValue);
    ini.setValue(section, key, value);
    ini.save();
    return value;
}

int readSettingInt(const QString& section, const QString& key, int defaultValue)
{
    IniFile ini(SettingsFile());
    bool ok = false;
    // A missing key becomes an empty text, which fails toInt; "12a" fails too, so the default also
    // replaces it in the file.
    int value = ini.value(section, key).value_or(QString()).toInt(&ok);
    if (!ok)
        value = defaultValue;
    ini.setValue(section, key, QString::number(value));
    ini.save();
    return value;
}

bool readSettingBool(const QString& section, const QString& key, bool defaultValue)
{
    IniFile ini(SettingsFile());
    bool ok = false;
    const int stored = ini.value(section, key).value_or(QString()).toInt(&ok);
    // Any integer counts: "2" reads true and is saved back as "1"; "yes" is not an integer and
    // gives the default.
    const bool value = ok ? stored != 0 : defaultValue;
    ini.setValue(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
    ini.save();
    return value;
}

void writeSetting(const QString& section, const QString& key, const QString& value)
{
    IniFile ini(SettingsFile());
    ini.setValue(section, key, value);
    ini.save();
}

void writeSettingInt(const QString& section, const QString& key, int value)
{
    writeSetting(section, key, QString::number(value));
}

void writeSettingBool(const QString& section, const QString& key, bool value)
{
    writeSetting(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace tenrod
