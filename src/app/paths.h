// Folders derived from the version record, and the settings file "settings.ini".
#pragma once

#include <QString>

namespace tenrod {

extern const QString ApplicationTitle; // "Tenrod"

QString ApplicationFolder();
// The application's folder, or its parent when that parent is named "build".
QString RootFolder();
QString rootFolderFor(const QString& applicationFolder);
// <local data>/<company>/<product>/v<a.b.d>, created when missing; those three folders
// are their owner's alone (0700).
QString ApplicationDataFolder();
// Settings key General/WorkingDir, default built like ApplicationDataFolder on the
// documents folder; written back and created when missing.
QString WorkingFolder();
QString SettingsFile();
// "a.b.d" from file version numbers 1, 2 and 4 ("1.7.1661").
QString versionFolderName();

// Settings file access. Every read writes the value it returns back at once, so the
// file always holds every key that was read; write failures are not reported.
QString readSetting(const QString& section, const QString& key, const QString& defaultValue);
int readSettingInt(const QString& section, const QString& key, int defaultValue);
bool readSettingBool(const QString& section, const QString& key, bool defaultValue);
void writeSetting(const QString& section, const QString& key, const QString& value);
void writeSettingInt(const QString& section, const QString& key, int value);
void writeSettingBool(const QString& section, const QString& key, bool value);

} // namespace tenrod
