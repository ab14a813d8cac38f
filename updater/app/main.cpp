// The updater program: updater.exe in the install tree.
#include "platform/version_stamp.h"
#include "updater/app/updater_run.h"

#include <csignal>
#include <curl/curl.h>

QUORENTIX_EMBED_VERSION_STAMP(QUORENTIX_VERSION);

int main(int argc, char** argv)
{
    // A closed standard output (a parent that went away) must not end an installation.
    std::signal(SIGPIPE, SIG_IGN);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int code = updater::runUpdater(arguments, updater::resolveRuntimePaths(), updater::defaultModes());
    curl_global_cleanup();
    return code;
}
