// Application-wide flags set from the command line.
#pragma once

namespace tenrod {

// True unless the switch S was given; read by the database upgrade.
extern bool ShowUpgradeDialogs;

} // namespace tenrod
