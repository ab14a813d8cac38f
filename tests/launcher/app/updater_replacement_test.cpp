// Putting a staged updater in place at start-up.
#include "launcher/app/updater_replacement.h"
#include "launcher/core/logging.h"
#include "tests/support/test_paths.h"
#include "tests/support/scoped_log_file.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// An existing file is truncated. The temporary stream closes at the end of the statement, so the
// content is written out before the caller's next step.
void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so comparing it with expected content
// fails instead of throwing.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QString logText(const fs::path& log)
{
    // Flushes buffered lines before the file is read. The next message starts logging again, which
    // lets a test read the log after each row of a table.
    shutdownLogging();
    QFile file(QString::fromStdString(log.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each test gets its own folder holding the updater, its ".new" and ".old" neighbours and the log.
// TearDown lets go of the log before dir_ is destroyed, so the log never outlives its folder.
class UpdaterReplacementTest : public ::testing::Test {
protected:
    void SetUp() override { logFile_.emplace(QString::fromStdString((dir_.path() / "launcher.log").string())); }
    void TearDown() override { logFile_.reset(); }
    QString updater() const { return QString::fromStdString((dir_.path() / "updater.exe").string()); }
    fs::path path(const char* name) const { return dir_.path() / name; }

    testsupport::TempDir dir_;
    std::optional<testsupport::ScopedLogFile> logFile_;
};

TEST_F(UpdaterReplacementTest, StagedUpdaterTakesThePlaceOfTheOldOne)
{
    // The expected mode is the staged mode with all three execute bits added: 0644 | 0111 gives
    // 0755, 0600 | 0111 gives 0711, and 0755 stays as it is.
    const struct {
        const char* name;
        bool oldUpdater;
        bool staleBackup;
        mode_t stagedMode;
        fs::perms expected;
    } cases[] = {
        {"old updater present", true, false, 0755, fs::perms(0755)},
        {"no updater yet", false, false, 0700, fs::perms(0711)},
        {"with a stale backup", true, true, 0755, fs::perms(0755)},
        {"staged without execute bits", true, false, 0644, fs::perms(0755)},
        {"staged private", false, false, 0600, fs::perms(0711)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.oldUpdater)
            writeFile(path("updater.exe"), "old");
        if (c.staleBackup)
            writeFile(path("updater.exe.old"), "older");
        // A newly created file gets its mode through the umask, so the chmod that follows sets the
        // exact bits of the row.
        writeFile(path("updater.exe.new"), "new");
        ::chmod(path("updater.exe.new").c_str(), c.stagedMode);

        applyPendingUpdaterReplacement(updater());

        EXPECT_EQ(readFile(path("updater.exe")), "new");
        // Read and write bits as staged, executable for whoever may read it.
        EXPECT_TRUE(fs::status(path("updater.exe")).permissions() == c.expected);
        EXPECT_FALSE(fs::exists(path("updater.exe.new")));
        EXPECT_FALSE(fs::exists(path("updater.exe.old")));
        const QString text = logText(path("launcher.log"));
        EXPECT_TRUE(text.contains(QStringLiteral("Applying pending updater replacement: %1.new").arg(updater())));
        EXPECT_TRUE(text.contains(QStringLiteral("Pending updater replacement applied.")));
        // The rows share one folder: a leftover updater would spoil the "no updater yet" rows, and
        // a leftover log would let an earlier row's messages satisfy the next one.
        fs::remove(path("updater.exe"));
        fs::remove(path("launcher.log"));
    }
}

TEST_F(UpdaterReplacementTest, NothingStagedOnlyDropsAStaleBackup)
{
    writeFile(path("updater.exe"), "current");
    writeFile(path("updater.exe.old"), "older");
    applyPendingUpdaterReplacement(updater());
    EXPECT_EQ(readFile(path("updater.exe")), "current");
    EXPECT_FALSE(fs::exists(path("updater.exe.old")));
    // This fragment occurs in both the "Applying pending" and the "applied" message, so one check
    // rules out the two of them.
    EXPECT_FALSE(logText(path("launcher.log")).contains(QStringLiteral("updater replacement")));
}

TEST_F(UpdaterReplacementTest, FailedMoveKeepsTheOldUpdaterAndTheStagedFile)
{
    // A folder in the updater's place that rename(2) cannot replace.
    fs::create_directories(path("updater.exe") / "keep");
    writeFile(path("updater.exe.new"), "new");
    applyPendingUpdaterReplacement(updater());
    EXPECT_TRUE(fs::exists(path("updater.exe") / "keep"));
    EXPECT_EQ(readFile(path("updater.exe.new")), "new");
    const QString text = logText(path("launcher.log"));
    EXPECT_TRUE(text.contains(QStringLiteral("[warning]")));
    // The error number is matched as any digits, so the test does not depend on which errno the
    // failed move gives.
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Could not move updater\\.exe\\.new into place \\(err=\\d+\\)"))))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Pending updater replacement applied.")));
}

TEST_F(UpdaterReplacementTest, AnUpdaterExistsAtEveryMomentOfTheSwap)
{
    // A second thread looks for the updater without pause while swaps run; a delete-then-move
    // would leave it a moment without one.
    writeFile(path("updater.exe"), "0");
    // Both variables are shared between the threads, hence atomic: `done` ends the watcher's loop
    // and `misses` counts the failed lookups.
    std::atomic<bool> done{false};
    std::atomic<int> misses{0};
    std::thread watcher([&] {
        struct stat st {};
        const std::string target = path("updater.exe").string();
        while (!done.load())
            if (::stat(target.c_str(), &st) != 0)
                ++misses;
    });
    for (int i = 1; i <= 300; ++i) {
        writeFile(path("updater.exe.new"), std::to_string(i));
        applyPendingUpdaterReplacement(updater());
    }
    done = true;
    // The join comes before `misses` is read, so the count is final. Destroying a thread that is
    // still joinable would end the whole program.
    watcher.join();
    EXPECT_EQ(misses.load(), 0);
    // Shows that the swaps really took place; a call that did nothing would also give zero misses.
    EXPECT_EQ(readFile(path("updater.exe")), "300");
}

} // namespace
