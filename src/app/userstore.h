// The per-user store that stands in for the registry: the application key
// ("ActiveLanguage", "MRU") and the database alias configuration. Values keep their
// names, types and defaults; they live in an INI file under the XDG config folder.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace tenrod {

// Path of the store file (<config>/Korvalden/Tenrod/registry.ini). Every write leaves it
// 0600 and those two folders 0700.
QString userStoreFile();

// Reads a value with the type of the default; a missing key or value gives the
// default unchanged. Key paths use "\" between parts; a leading "\" is the root.
QVariant ReadRegistryValue(const QString& keyPath, const QString& name,
                           const QVariant& defaultValue);
// Writes the value with its own type, creating the key; false when the store
// cannot be written.
bool WriteRegistryValue(const QString& keyPath, const QString& name, const QVariant& value);
// Several values of one key in one write of the store (each write replaces the file).
bool WriteRegistryValues(const QString& keyPath, const QList<std::pair<QString, QVariant>>& values);
bool RegistryKeyExists(const QString& keyPath);
void DeleteRegistryValue(const QString& keyPath, const QString& name);

// "\Software\Korvalden\Tenrod\v1.7.1\"
QString applicationKeyPath();
QVariant ReadAppSetting(const QString& name, const QVariant& defaultValue);
bool WriteAppSetting(const QString& name, const QVariant& value);

} // namespace tenrod
