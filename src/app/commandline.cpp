// Command-line switch matching.
#include "app/commandline.h"

#include <QCoreApplication>

#include <algorithm>

namespace tenrod {

// Tests only the characters after the first one, as a prefix of the argument and without regard to
// case: with name "D", the arguments "-D", "/debug" and "-dx" all match. The argument must be
// longer than the name. The caller checks the lead character.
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
        // The value starts right after the name: name "D:" on "-D:/tmp/x" gives "/tmp/x". Unlike
        // in HasSwitch, a backslash also opens a switch here.
        if (carries(arg, name))
            return arg.mid(1 + name.size(), 260);
    }
    return QString();
}

QString FirstUnknownArgument(const QStringList& arguments, const QStringList& names)
{
    for (const QString& arg : arguments) {
        if (arg.isEmpty())
            continue;
        const bool known = (arg[0] == u'-' || arg[0] == u'/') &&
                           std::any_of(names.begin(), names.end(), [&](const QString& name) {
                               // A name ending in ":" also needs at least one character after it:
                               // "-D:" is unknown, "-D:x" is known.
                               return carries(arg, name) &&
                                      (!name.endsWith(u':') || arg.size() > name.size() + 1);
                           });
        if (!known)
            return arg;
    }
    return QString();
}

static QStringList programArguments()
{
    QStringList args = QCoreApplication::arguments();
    // Drops the program path, which Qt puts first.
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
