// Fuzz target: the INI-style settings file (IniFile, src/app/inifile.cpp).
// The input is the file's bytes. Besides not crashing, the reader must keep what it
// promises: every key it lists has a value, and after a value is set and the file
// saved, that value and every other key's value read back unchanged.
#include "app/inifile.h"
#include "support/fuzzfile.h"

#include <QList>
#include <tuple>

using namespace tenrod;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzz::writeScratch("settings.ini", data, size);
    IniFile ini(path);
    const QString section = QStringLiteral("Options");
    const QString key = QStringLiteral("Compact Limit");
    QList<std::tuple<QString, QString, QString>> before;
    for (const QString& s : ini.sections()) {
        for (const QString& k : ini.keys(s)) {
            const auto v = ini.value(s, k);
            FUZZ_CHECK(v.has_value(), "a listed key has no value");
            if (s.compare(section, Qt::CaseInsensitive) != 0 ||
                k.compare(key, Qt::CaseInsensitive) != 0)
                before.append({s, k, *v});
        }
    }

    // The application's own edit: a value set, saved and read back.
    const QString value = QStringLiteral("50 MB");
    ini.setValue(section, key, value);
    FUZZ_CHECK(ini.value(section, key) == value, "a value set is not read");
    FUZZ_CHECK(ini.save(), "the settings file cannot be written");
    const IniFile back(path);
    FUZZ_CHECK(back.value(section, key) == value, "a saved value does not read back");
    for (const auto& [s, k, v] : before)
        FUZZ_CHECK(back.value(s, k) == v, "saving changed another key's value");
    return 0;
}
