// Start-up and shutdown: the singletons in their order, the command line, the
// batch operation, the main window and the event loop.
#pragma once

#include <QStringList>

namespace tenrod {

// Runs the whole application; returns the process exit code.
int runApplication(int argc, char** argv);

// Applies the switches S, D: (with N), FR and US (the language ones in the fixed order: FR sets
// 1 then 2, US sets 2 then 1, so English wins when both are given). False when the batch
// operation failed.
bool applyStartupSwitches(const QStringList& arguments);

// With D: (and N), creates or opens the database file at the switch's path; the path
// stays recorded as the current database. False, with a line on standard error, when the
// file could not be created or opened (refused, damaged, not upgraded).
bool runBatchOperation(const QStringList& arguments);

} // namespace tenrod
