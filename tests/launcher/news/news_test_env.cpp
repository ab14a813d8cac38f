// Every news test program runs on a temporary machine: install root (settings.json, the picture
// cache), home and XDG folders and the program folders that the launcher controller scans all lie
// in one temporary folder. Set during static initialisation, before the application object exists.
#include "tests/support/test_paths.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <filesystem>

namespace {

struct TemporaryMachine {
    TemporaryMachine()
    {
        const QString dir = QString::fromStdString(std::filesystem::canonical(tmp.path()).string());
        for (const char* sub : {"/root/launcher/config", "/root/config", "/home/.config", "/home/.local/share",
                                "/usr/share", "/pf", "/pf86", "/drive", "/public"})
            QDir().mkpath(dir + QLatin1String(sub));
        const auto set = [&](const char* name, const char* sub) {
            qputenv(name, QFile::encodeName(dir + QLatin1String(sub)).constData());
        };
        set("QUORENTIX_INSTALL_ROOT", "/root");
        set("HOME", "/home");
        set("XDG_CONFIG_HOME", "/home/.config");
        set("XDG_DATA_HOME", "/home/.local/share");
        set("XDG_DATA_DIRS", "/usr/share");
        set("ProgramFiles", "/pf");
        set("ProgramFiles(x86)", "/pf86");
        set("SystemDrive", "/drive");
        set("PUBLIC", "/public");
    }
    testsupport::TempDir tmp;
};

TemporaryMachine g_machine;

} // namespace
