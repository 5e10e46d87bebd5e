// The page class registry.
#include "ui/pageregistry.h"

#include <QHash>

namespace tenrod {

static QHash<QString, PageClass>& registry()
{
    static QHash<QString, PageClass> classes;
    return classes;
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
    return it == registry().cend() ? nullptr : &*it;
}

} // namespace tenrod
