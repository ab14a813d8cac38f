// Every news test program runs in a temporary install root: settings.json and the picture cache
// land there and nowhere else.
#include "tests/support/temp_install_root.h"

namespace {

TempInstallRootEnvironment* g_env = TempInstallRootEnvironment::install();

} // namespace
