#include "app/globals.h"

namespace tenrod {

bool ShowUpgradeDialogs = true;

} // namespace tenrod
