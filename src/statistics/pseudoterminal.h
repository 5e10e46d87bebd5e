// Starting a program under a pseudo-terminal with echo off. An interpreter that sees
// a terminal prompts as it would for a person and does not repeat what it reads, and
// with the terminal's echo off nothing the console writes comes back as output.
#pragma once

#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace tenrod {

struct PtyChild
{
    pid_t pid = -1;  // the child, leader of its own session and process group
    int master = -1; // the terminal's master side: read output, write input
};

// Starts `program` (a path, or a name looked up on the PATH) with `arguments` in
// `workingFolder` (unchanged when empty) and the given environment ("NAME=value").
// The child's standard input, output and error are the terminal; the terminal does
// not echo and passes output unchanged (no carriage returns added). Returns a child
// with pid -1 and sets `error` when the program cannot be found or executed.
PtyChild startUnderPseudoTerminal(const QString& program, const QStringList& arguments,
                                  const QString& workingFolder, const QStringList& environment,
                                  QString* error);

} // namespace tenrod
