// A FIFO planted where the launcher reads one of its files (its settings, its installation registry,
// the updater's job files) or a file of another program (the product's hand-off request and
// version.h, the desktop's autostart and shortcut entries) is refused at once: the reader must not
// wait for a writer that never comes, which would hold the launcher's start-up or its poll for good.
#include "launcher/catalog/active_job_files.h"
#include "launcher/core/desktop_entry.h"
#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/installs/install_validation.h"
#include "launcher/installs/launcher_controller.h"
#include "launcher/selfupdate/update_service.h"
#include "launcher/shell/auto_start_manager.h"
#include "tests/launcher/core/core_test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs `read` on a thread of its own; true when it returned within the bound. A reader that waits
// on the FIFO is released by opening its other end, so the test ends either way.
bool returnsWithoutWaiting(const QString& fifo, const std::function<void()>& read)
{
    auto done = std::async(std::launch::async, read);
    if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        done.get();
        return true;
    }
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    done.wait();
    return false;
}

// Points the variables that name the user's and the machine's folders into the test's own root for
// the life of the object, and puts them back afterwards.
class MachineFoldersUnderRoot {
public:
    MachineFoldersUnderRoot()
    {
        const QString base = coretest::underRoot(QStringLiteral("machine"));
        const std::pair<const char*, const char*> names[] = {
            {"HOME", "home"}, {"XDG_CONFIG_HOME", "home/.config"}, {"XDG_DATA_HOME", "home/.local/share"},
            {"XDG_DATA_DIRS", "usr/share"}, {"ProgramFiles", "pf"}, {"ProgramFiles(x86)", "pf86"},
            {"SystemDrive", "drive"}, {"PUBLIC", "public"}};
        for (const auto& [name, folder] : names) {
            const char* before = std::getenv(name);
            saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
            const QString path = base + QLatin1Char('/') + QLatin1String(folder);
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path).constData());
        }
    }
    ~MachineFoldersUnderRoot()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                qputenv(name.c_str(), value->c_str());
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace

TEST(FifoInPlaceOfAFile, EveryReaderRefusesItAtOnce)
{
    const MachineFoldersUnderRoot machine;
    // Built here, on the test's thread: the cases run on threads of their own.
    auto controller = std::make_unique<LauncherController>();
    const struct {
        const char* name;
        QString path;
        std::function<void()> read;
    } cases[] = {
        {"launcher job file, read as JSON", launcherJobFilePath(),
         [] {
             QJsonObject job;
             QString error;
             EXPECT_EQ(readJsonObjectStatus(launcherJobFilePath(), &job, &error), JsonReadStatus::CannotOpen);
             EXPECT_EQ(error, "Cannot open file: " + launcherJobFilePath());
         }},
        {"launcher job file, at the self-update service's start", launcherJobFilePath(),
         [] {
             UpdateService service;
             EXPECT_EQ(service.jobStatus(), "idle");
         }},
        {"settings", launcherSettingsPath(), [] { EXPECT_TRUE(readSettings().isEmpty()); }},
        {"installation registry", installRegistryPath(),
         [] {
             QString error;
             EXPECT_TRUE(loadInstallRegistry(&error).isEmpty());
         }},
        {"product job file", productJobFilePath("human", coretest::underRoot("human")),
         [] { EXPECT_TRUE(readActiveJobFiles().isEmpty()); }},
        // Written by the product application; read at every poll.
        {"product hand-off request", productUpdateRequestPath("human"),
         [&] {
             controller->handleProductUpdateRequest(QStringLiteral("human"));
             EXPECT_TRUE(controller->updateHandoffs().isEmpty());
         }},
        {"product version.h", coretest::underRoot("Human/version.h"),
         [] { EXPECT_TRUE(readVersionHeader(coretest::underRoot("Human")).isEmpty()); }},
        {"shortcut entry", coretest::underRoot("machine/home/Desktop/human.desktop"),
         [] { EXPECT_FALSE(readDesktopEntry(coretest::underRoot("machine/home/Desktop/human.desktop"))); }},
        // The start-at-login entry is replaced by the launcher's own.
        {"autostart entry", AutoStartManager::autostartEntryPath(),
         [] {
             AutoStartManager manager;
             manager.syncToSystem();
             QFile::remove(launcherSettingsPath());
             EXPECT_TRUE(QFileInfo(AutoStartManager::autostartEntryPath()).isFile());
             EXPECT_TRUE(readDesktopEntry(AutoStartManager::autostartEntryPath()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.path).absolutePath()));
        QFile::remove(c.path);
        ASSERT_EQ(::mkfifo(QFile::encodeName(c.path).constData(), 0600), 0);
        EXPECT_TRUE(returnsWithoutWaiting(c.path, c.read));
        QFile::remove(c.path);
    }
}
