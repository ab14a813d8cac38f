// A FIFO planted where the launcher reads one of its files (its settings, its installation registry,
// the updater's job files) is refused at once: the reader must not wait for a writer that never
// comes, which would hold the launcher's start-up for good.
#include "launcher/catalog/active_job_files.h"
#include "launcher/core/json_file.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "launcher/installs/install_registry.h"
#include "launcher/selfupdate/update_service.h"
#include "tests/launcher/core/core_test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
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

} // namespace

TEST(FifoInPlaceOfAFile, EveryReaderRefusesItAtOnce)
{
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
