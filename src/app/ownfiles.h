// Files and folders that hold this user's own data (the settings, the per-user store):
// readable by nobody else, whatever the umask.
#pragma once

#include <QString>

#include <functional>

namespace tenrod {

// Makes the folders of `relative` ("Korvalden/Tenrod/v1.7.1661") inside `base`, each of
// mode 0700, and gives that mode to those that exist with another. `base` is made 0700
// when missing and otherwise left as it is: it is the user's (~/.config), not ours.
// False when a folder cannot be made or is not this user's.
bool makeOwnFolders(const QString& base, const QString& relative);

// Runs `write`, which replaces the file `path` (through QSaveFile or QSettings), so that
// the file is never readable by others: the new file is made under umask 077, an
// existing one is made 0600 first (QSaveFile gives the new file the mode of the one it
// replaces), and the mode is checked again afterwards. Returns what `write` returns.
// The umask is the process's: files other threads make meanwhile are private too.
bool writeOwnFile(const QString& path, const std::function<bool()>& write);

} // namespace tenrod
