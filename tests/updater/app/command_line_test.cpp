/*
 * Checks what a list of arguments turns into: the parsed options, the mode of the run and the
 * first text of the busy window. Each row of the table goes through parseCommandLine and then
 * applyDownloadOnlyRule, and only the options left after both are compared and handed to
 * chooseMode and busyWindowText. Two smaller tests cover the help options and the check of product
 * ids.
 */
#include "updater/app/command_line.h"

#include <gtest/gtest.h>

namespace {

using updater::Mode;
using updater::UpdateOptions;

// The expected options are a function applied to a default UpdateOptions, so a row names just the
// fields that differ. A field the row does not name must still hold its default, which catches an
// argument that sets too much.
struct Case {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    std::optional<std::string> busy; // the busy window's first text, or none
    std::function<void(UpdateOptions&)> expect; // the options besides the defaults
    // The initialiser lets a row leave this out; the row with --download-only alone sets it.
    bool downloadOnlyWarning = false;
};

// Spelled out here and not read from the updater, so a change of wording there fails the rows that
// expect a window.
const std::string kLauncherText = "Checking for launcher updates...";
const std::string kProductText = "Checking for product updates...";

TEST(CommandLine, MapsToModeOptionsAndBusyWindow)
{
    // Several rows pin precedence. Of two product options the later one gives the id, but the
    // flags of both stay set: --uninstall-product human --rollback-product dog ends with the id
    // dog, and rollback wins the mode. A value option takes the next argument whatever it looks
    // like, so --product-dir --no-ui sets a folder and leaves the window on; as the last argument
    // it has no value and changes nothing. An empty background id sets its flag and closes the
    // window, yet the mode stays a launcher update.
    const std::vector<Case> cases = {
        {"no arguments", {}, Mode::LauncherUpdate, kLauncherText, [](auto&) {}},
        {"install without no-launch", {"--install-product", "human"}, Mode::ProductInstall, kProductText,
         [](auto& o) { o.productId = "human"; }},
        {"install with no-launch", {"--install-product", "human", "--no-launch"}, Mode::ProductInstall, std::nullopt,
         [](auto& o) { o.productId = "human"; o.noLaunch = true; }},
        {"no-launch alone keeps the window", {"--no-launch"}, Mode::LauncherUpdate, kLauncherText,
         [](auto& o) { o.noLaunch = true; }},
        {"background product job", {"--background-product", "dog", "--product-dir", "/opt/Q Dog"},
         Mode::BackgroundProductJob, std::nullopt,
         [](auto& o) { o.productId = "dog"; o.backgroundProduct = true; o.productDir = "/opt/Q Dog"; }},
        {"rollback as the last argument", {"--rollback-product"}, Mode::LauncherUpdate, kLauncherText, [](auto&) {}},
        {"uninstall then rollback", {"--uninstall-product", "human", "--rollback-product", "dog"},
         Mode::RollbackProduct, std::nullopt,
         [](auto& o) { o.productId = "dog"; o.uninstall = true; o.rollback = true; }},
        {"uninstall", {"--uninstall-product", "horse", "--product-dir", "/p"}, Mode::UninstallProduct, std::nullopt,
         [](auto& o) { o.productId = "horse"; o.uninstall = true; o.productDir = "/p"; }},
        {"value taken verbatim", {"--product-dir", "--no-ui"}, Mode::LauncherUpdate, kLauncherText,
         [](auto& o) { o.productDir = "--no-ui"; }},
        {"background product with empty id", {"--background-product", ""}, Mode::LauncherUpdate, std::nullopt,
         [](auto& o) { o.backgroundProduct = true; }},
        {"background product with empty id and background update", {"--background-product", "", "--background-update"},
         Mode::BackgroundLauncherUpdate, std::nullopt,
         [](auto& o) { o.backgroundProduct = true; o.backgroundUpdate = true; }},
        {"download-only alone", {"--download-only"}, Mode::LauncherUpdate, kLauncherText, [](auto&) {}, true},
        {"download-only with background update", {"--background-update", "--download-only", "--manifest-url", "https://h/m"},
         Mode::BackgroundLauncherUpdate, std::nullopt,
         [](auto& o) { o.backgroundUpdate = true; o.downloadOnly = true; o.manifestUrl = "https://h/m"; }},
        {"no-ui", {"--force-update", "--sync-update", "--no-ui"}, Mode::LauncherUpdate, std::nullopt,
         [](auto& o) { o.forceUpdate = true; o.syncUpdate = true; o.noUi = true; }},
        {"unknown and misspelt arguments", {"--Help", "/?", "--help=1", "--no-launch=1", "word", "--NO-UI", "-H"},
         Mode::LauncherUpdate, kLauncherText, [](auto&) {}},
        {"last value wins, flags stay set",
         {"--manifest-url", "a", "--manifest-url", "b", "--check-only", "--check-only"}, Mode::LauncherUpdate,
         kLauncherText, [](auto& o) { o.manifestUrl = "b"; o.checkOnly = true; }},
        {"last product option gives the id", {"--background-product", "dog", "--install-product", "human"},
         Mode::BackgroundProductJob, std::nullopt,
         [](auto& o) { o.productId = "human"; o.backgroundProduct = true; }},
        {"value option without value at the end", {"--skip-update", "--latest-url"}, Mode::LauncherUpdate,
         kLauncherText, [](auto& o) { o.skipUpdate = true; }},
        {"every schema v3 option",
         {"--install-product", "human", "--product-channel", "lts-1", "--switch-product-channel", "test",
          "--latest-url", "https://h/l.json", "--target-runtime", "rt2", "--migrate-runtime"},
         Mode::ProductInstall, kProductText,
         [](auto& o) {
             // No option records the install itself: an id without the uninstall, rollback or
             // background flag is what makes chooseMode answer ProductInstall.
             o.productId = "human";
             o.productChannel = "lts-1";
             o.switchProductChannel = "test";
             o.latestUrl = "https://h/l.json";
             o.targetRuntime = "rt2";
             o.migrateRuntime = true;
         }},
    };
    // The checks are all EXPECT, so a failing row does not hide the rows after it; the name in the
    // message tells them apart.
    for (const auto& c : cases) {
        auto parsed = updater::parseCommandLine(c.args);
        EXPECT_FALSE(parsed.helpRequested) << c.name;
        // Has to come before the comparison. For --download-only alone it returns true and the
        // options must then equal the defaults, so the flag does not survive; with
        // --background-update it returns false and the flag stays.
        EXPECT_EQ(updater::applyDownloadOnlyRule(parsed.options), c.downloadOnlyWarning) << c.name;
        UpdateOptions expected;
        c.expect(expected);
        EXPECT_EQ(parsed.options, expected) << c.name;
        EXPECT_EQ(updater::chooseMode(parsed.options), c.mode) << c.name;
        // The mode alone would not give this answer: installing human with and without --no-launch
        // is ProductInstall both times, but only the second shows a window.
        EXPECT_EQ(updater::busyWindowText(parsed.options), c.busy) << c.name;
    }
}

TEST(CommandLine, HelpStopsReadingAtOnce)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"--check-only", "-h", "--no-ui"}, {"--install-product", "human", "--help", "--no-ui"}}) {
        const auto parsed = updater::parseCommandLine(args);
        EXPECT_TRUE(parsed.helpRequested) << args.front();
        // The last two lists carry the weight here: they have --no-ui behind the help option, so
        // reading on would set noUi.
        EXPECT_FALSE(parsed.options.noUi) << "nothing after the help option is read";
    }
    // The folder option consumes --help as its value, so the parser never sees it as an option.
    EXPECT_FALSE(updater::parseCommandLine({"--product-dir", "--help"}).helpRequested) << "a value is not an option";
}

TEST(CommandLine, ProductIds)
{
    // Letters of both cases, digits, underscore and hyphen pass, and 64 characters is the longest
    // length allowed.
    for (const std::string& id : std::vector<std::string>{"human", "dog", "horse", "Product_2-b", std::string(64, 'a')})
        EXPECT_TRUE(updater::isValidProductId(id)) << id;
    // Covers the empty id, both kinds of slash, dots, a space, a letter outside ASCII (two bytes
    // in UTF-8) and 65 characters, one over the limit.
    for (const std::string& id : std::vector<std::string>{"", "../x", "a/b", "a b", ".", "..", "h\xC3\xA9", std::string(65, 'a'), "a\\b"})
        EXPECT_FALSE(updater::isValidProductId(id)) << id;
}

} // namespace
