// Test environment: a private home for the whole test process, and helpers.
#pragma once

#include <QString>

namespace tenrod::test {

// The private home folder of this test process (HOME and XDG_* point inside it).
QString homeFolder();
// A fresh, empty folder inside the private home.
QString freshFolder(const QString& name = QStringLiteral("work"));
// Sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR to
// folders of a new temporary directory. Called by the test main before Qt starts.
void isolateHome();
// Path of a tool built beside the tests (bin/<name>).
QString builtProgram(const QString& name);
// Why Qt's own French texts cannot be tested here (its catalogue qtbase_fr.qm is not
// installed); empty when they can.
QString missingQtFrenchCatalogue();

} // namespace tenrod::test
