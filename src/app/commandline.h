// Command-line switches: "-" or "/" followed by a name, matched without regard to
// case on as many characters as the name has; the first matching argument counts.
#pragma once

#include <QString>
#include <QStringList>

namespace tenrod {

bool HasSwitch(const QString& name, const QStringList& arguments);
// The characters that follow the name (at most 260) in the first argument that
// starts with "-", "/" or "\" and carries the name; empty when none does.
QString SwitchValue(const QString& name, const QStringList& arguments);

// The first argument that is not a switch carrying one of `names` (a value switch such
// as "D:" must carry a value); empty when every argument is known. Empty arguments are
// skipped.
QString FirstUnknownArgument(const QStringList& arguments, const QStringList& names);

// The same on the running application's arguments (program name excluded).
bool HasSwitch(const QString& name);
QString SwitchValue(const QString& name);

} // namespace tenrod
