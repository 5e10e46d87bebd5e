// Operations on whole files that every whole-file command shares: naming the file a path
// leads to, telling whether two paths are one file, making a rename or a copy durable.
#pragma once

#include <QString>

namespace tenrod {

// The file a path names, symbolic links resolved once: an existing file's canonical path,
// else the canonical folder with the name. Whole-file operations act on it, so that
// replacing a file never replaces the link that leads to it.
QString resolvedFilePath(const QString& path);
// Whether two paths name the same file (links followed); false when either is missing.
bool isSameFile(const QString& a, const QString& b);
// Whether the file starts as an unencrypted database does.
bool hasPlainDatabaseHeader(const QString& path);
// Puts a folder's entries (a rename, a new file) on disk.
void syncFolder(const QString& folder);
// A new file `target` (0600) with the bytes of `source`, on disk before it returns; a
// failed copy leaves no target. Throws Error naming the file and the system's reason.
void copyFileDurably(const QString& source, const QString& target);

} // namespace tenrod
