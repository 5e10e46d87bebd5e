// Per-user store on QSettings (INI format).
#include "app/userstore.h"

#include "app/ownfiles.h"
#include "app/paths.h"
#include "app/versioninfo.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include <functional>

namespace tenrod {

// "<company>/<product>", the store's folders inside the config folder.
static QString storeFolder()
{
    const auto& r = applicationVersionRecord();
    const QString product = r.productName.isEmpty() ? ApplicationTitle : r.productName;
    // Unlike the data folder in paths.cpp, this path has no version part: every release reads and
    // writes the same store file.
    return r.companyName + u'/' + product;
}

static QString configFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userStoreFile()
{
    return configFolder() + u'/' + storeFolder() + QStringLiteral("/registry.ini");
}

// Every write replaces the file: it and its folders are made the user's alone each time.
static bool writeStore(const std::function<void(QSettings&)>& change)
{
    // The result is not checked; the write is attempted either way.
    makeOwnFolders(configFolder(), storeFolder());
    return writeOwnFile(userStoreFile(), [&] {
        // QSettings is opened inside the callback, so it reads the file and saves its replacement
        // while writeOwnFile's private umask is in force.
        QSettings store(userStoreFile(), QSettings::IniFormat);
        change(store);
        store.sync();
        return store.status() == QSettings::NoError;
    });
}

static QString groupOf(const QString& keyPath)
{
    // Empty parts are dropped, so leading and trailing backslashes vanish: "\Software\A\B\" gives
    // the group "Software/A/B", and a part "a/b" becomes "a_b".
    QStringList parts = keyPath.split(u'\\', Qt::SkipEmptyParts);
    // QSettings treats "/" as a group separator; keep it out of key names.
    for (QString& p : parts)
        p.replace(u'/', u'_');
    return parts.join(u'/');
}

static QString fullKey(const QString& keyPath, const QString& name)
{
    const QString group = groupOf(keyPath);
    QString n = name;
    n.replace(u'/', u'_');
    // An empty key path, or one made of backslashes only, puts the value at the top level of the
    // file.
    return group.isEmpty() ? n : group + u'/' + n;
}

QVariant ReadRegistryValue(const QString& keyPath, const QString& name,
                           const QVariant& defaultValue)
{
    QSettings store(userStoreFile(), QSettings::IniFormat);
    const QString key = fullKey(keyPath, name);
    if (!store.contains(key))
        return defaultValue;
    const QVariant raw = store.value(key);
    bool ok = true;
    QVariant out;
    // The stored text is converted to the type of the default; every integer type below 64 bits
    // comes back as an int.
    switch (defaultValue.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::UChar:
    case QMetaType::Char:
    case QMetaType::SChar:
        out = raw.toString().toInt(&ok);
        break;
    case QMetaType::LongLong:
        out = raw.toString().toLongLong(&ok);
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        out = raw.toString().toDouble(&ok);
        break;
    // Only true, false, 1 and 0 are accepted, in any case; "yes" gives the default.
    case QMetaType::Bool: {
        const QString s = raw.toString().toLower();
        out = (s == QLatin1String("true") || s == QLatin1String("1"));
        ok = s == QLatin1String("true") || s == QLatin1String("false") || s == QLatin1String("1") ||
             s == QLatin1String("0");
        break;
    }
    case QMetaType::QDateTime:
        // Matches the ISO text with milliseconds that WriteRegistryValues stores; text that does
        // not parse gives the default.
        out = QDateTime::fromString(raw.toString(), Qt::ISODateWithMs);
        ok = out.toDateTime().isValid();
        break;
    default:
        out = raw.toString();
        break;
    }
    // A failed conversion returns the default, never a zero or empty value of its type.
    return ok ? out : defaultValue;
}

bool WriteRegistryValue(const QString& keyPath, const QString& name, const QVariant& value)
{
    return WriteRegistryValues(keyPath, {{name, value}});
}

bool WriteRegistryValues(const QString& keyPath, const QList<std::pair<QString, QVariant>>& values)
{
    return writeStore([&](QSettings& store) {
        for (const auto& [name, value] : values) {
            QVariant v = value;
            // Date-times are stored as the ISO text that ReadRegistryValue parses, and unsigned
            // 16- and 32-bit values as int, the type read back for them.
            if (v.typeId() == QMetaType::QDateTime)
                v = v.toDateTime().toString(Qt::ISODateWithMs);
            else if (v.typeId() == QMetaType::UShort || v.typeId() == QMetaType::UInt)
                v = v.toInt();
            store.setValue(fullKey(keyPath, name), v);
        }
    });
}

bool RegistryKeyExists(const QString& keyPath)
{
    QSettings store(userStoreFile(), QSettings::IniFormat);
    // allKeys is recursive, so a key with values only in its subgroups still exists; an empty path
    // looks at the whole file.
    store.beginGroup(groupOf(keyPath));
    return !store.allKeys().isEmpty();
}

void DeleteRegistryValue(const QString& keyPath, const QString& name)
{
    // The result of the write is dropped; removing a missing value still rewrites the file.
    writeStore([&](QSettings& store) { store.remove(fullKey(keyPath, name)); });
}

QString applicationKeyPath()
{
    const auto& r = applicationVersionRecord();
    // Uses productVersion ("1.7.1" in the record), not the a.b.d form of the data folder name.
    const QString product = r.productName.isEmpty() ? ApplicationTitle : r.productName;
    return QStringLiteral("\\Software\\") + r.companyName + u'\\' + product +
           QStringLiteral("\\v") + r.productVersion + u'\\';
}

QVariant ReadAppSetting(const QString& name, const QVariant& defaultValue)
{
    return ReadRegistryValue(applicationKeyPath(), name, defaultValue);
}

bool WriteAppSetting(const QString& name, const QVariant& value)
{
    return WriteRegistryValue(applicationKeyPath(), name, value);
}

} // namespace tenrod
