// The version rules live beside the application cards, whose one call into the launcher's
// controller is never reached from the readers; the controller itself is not part of the fuzz
// programs.
#include "launcher/installs/launcher_controller.h"

#include <cstdlib>

QString LauncherController::productIdOfInstall(const InstallRecord&)
{
    std::abort();
}
