// The database page's action images (16 and 32 pixels), drawn in the application's
// colours.
#pragma once

#include "ui/datasetaction.h"

#include <QIcon>
#include <QString>

namespace tenrod {

// The image of a record action (moves, new, save, cancel, delete, ...); null when the
// action has none.
QIcon recordIcon(DatasetAction::Kind kind);
// A grid option: "preview", "group", "lines", "columns", "expand", "collapse".
QIcon gridIcon(const char* what);
// A filter action: "funnel", "clear", "add", "outdent", "indent".
QIcon filterIcon(const QString& what);

} // namespace tenrod
