// The page class registry.
#include "ui/pageregistry.h"

#include <QHash>
#include <QMetaObject>

namespace tenrod {

// The table is a function-local static, so it is built on first use, even when a registration runs
// during another file's static initialisation.
static QHash<QString, PageClass>& registry()
{
    static QHash<QString, PageClass> classes;
    return classes;
}

QString pageClassName(const QMetaObject& meta)
{
    const QString name = QString::fromLatin1(meta.className());
    // Keeps what follows the last colon: "tenrod::PatientPage" gives "PatientPage", and a name
    // without a colon gives index -1 + 1 = 0, so the whole name.
    return name.mid(name.lastIndexOf(u':') + 1);
}

void RegisterPageClass(const PageClass& pageClass)
{
    registry().insert(pageClass.name, pageClass);
}

void UnregisterPageClass(const QString& name)
{
    registry().remove(name);
}

const PageClass* FindPageClass(const QString& name)
{
    const auto it = registry().constFind(name);
    // The pointer points into the hash, so a later register or unregister can invalidate it.
    return it == registry().cend() ? nullptr : &*it;
}

} // namespace tenrod
