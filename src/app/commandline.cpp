// Command-line switch matching.
#include "app/commandline.h"

#include <QCoreApplication>

namespace tenrod {

static bool carries(const QString& argument, const QString& name)
{
    return argument.size() > name.size() &&
           QStringView(argument).mid(1, name.size()).compare(name, Qt::CaseInsensitive) == 0;
}

bool HasSwitch(const QString& name, const QStringList& arguments)
{
    for (const QString& arg : arguments) {
        if (arg.isEmpty() || (arg[0] != u'-' && arg[0] != u'/'))
            continue;
        if (carries(arg, name))
            return true;
    }
    return false;
}

QString SwitchValue(const QString& name, const QStringList& arguments)
{
    for (const QString& arg : arguments) {
        if (arg.isEmpty() || (arg[0] != u'-' && arg[0] != u'/' && arg[0] != u'\\'))
            continue;
        if (carries(arg, name))
            return arg.mid(1 + name.size(), 260);
    }
    return QString();
}

static QStringList programArguments()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

bool HasSwitch(const QString& name)
{
    return HasSwitch(name, programArguments());
}

QString SwitchValue(const QString& name)
{
    return SwitchValue(name, programArguments());
}

} // namespace tenrod
