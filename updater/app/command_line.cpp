/*
 * Turns the updater's arguments into UpdateOptions and derives from them what the run will do.
 * parseCommandLine looks each argument up in two tables of member pointers, one for plain flags
 * and one for options followed by a value. The remaining functions work on the filled options: one
 * drops a download-only flag that does not apply, one picks the single Mode, and one picks the
 * busy window's first text or none. applyDownloadOnlyRule changes the options it is given;
 * chooseMode and busyWindowText just read them.
 */
#include "updater/app/command_line.h"

#include <functional>
#include <map>

namespace updater {

namespace {

using Flag = bool UpdateOptions::*;
using Value = std::string UpdateOptions::*;

// Maps an option to the bool member it sets, so a new plain flag needs one entry here and no
// change to the parser.
const std::map<std::string, Flag>& flagOptions()
{
    static const std::map<std::string, Flag> flags = {
        {"--migrate-runtime", &UpdateOptions::migrateRuntime}, {"--check-only", &UpdateOptions::checkOnly},
        {"--no-launch", &UpdateOptions::noLaunch},             {"--skip-update", &UpdateOptions::skipUpdate},
        {"--force-update", &UpdateOptions::forceUpdate},       {"--sync-update", &UpdateOptions::syncUpdate},
        {"--background-update", &UpdateOptions::backgroundUpdate},
        {"--download-only", &UpdateOptions::downloadOnly},     {"--no-ui", &UpdateOptions::noUi},
        {"--schema-v2", &UpdateOptions::schemaV2},
    };
    return flags;
}

struct ValueOption {
    Value field;
    Flag flag = nullptr; // the product options also set a flag of their own
};

// Several options share productId and differ in the flag: "--rollback-product dog" sets productId
// to "dog" and rollback to true, while "--install-product dog" sets no flag.
const std::map<std::string, ValueOption>& valueOptions()
{
    static const std::map<std::string, ValueOption> values = {
        {"--manifest-url", {&UpdateOptions::manifestUrl}},
        {"--install-product", {&UpdateOptions::productId}},
        {"--uninstall-product", {&UpdateOptions::productId, &UpdateOptions::uninstall}},
        {"--rollback-product", {&UpdateOptions::productId, &UpdateOptions::rollback}},
        {"--background-product", {&UpdateOptions::productId, &UpdateOptions::backgroundProduct}},
        {"--product-dir", {&UpdateOptions::productDir}},
        {"--product-channel", {&UpdateOptions::productChannel}},
        {"--switch-product-channel", {&UpdateOptions::switchProductChannel}},
        {"--latest-url", {&UpdateOptions::latestUrl}},
        {"--target-runtime", {&UpdateOptions::targetRuntime}},
    };
    return values;
}

} // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    UpdateOptions& o = parsed.options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // Help ends the parsing at once: options before it are already stored, those after it are
        // not read.
        if (arg == "-h" || arg == "--help") {
            parsed.helpRequested = true;
            return parsed;
        }
        // Names must match exactly, including case. An argument found in neither table is passed
        // over without an error.
        if (auto f = flagOptions().find(arg); f != flagOptions().end()) {
            o.*(f->second) = true;
            continue;
        }
        if (auto v = valueOptions().find(arg); v != valueOptions().end()) {
            if (i + 1 >= arguments.size())
                break; // a value option without its value is ignored as a whole
            // The next argument is taken as it is, even if it looks like an option: "--latest-url
            // --no-ui" stores "--no-ui" as the URL. When an option is repeated, the last value
            // stays.
            o.*(v->second.field) = arguments[++i];
            if (v->second.flag)
                o.*(v->second.flag) = true;
        }
    }
    return parsed;
}

const std::string& usageText()
{
    static const std::string text =
        "QUORENTIX updater\n"
        "Usage:\n"
        "  updater.exe [options]\n"
        "\n"
        "Options:\n"
        "  --manifest-url <url>     Override manifest URL\n"
        "  --install-product <id>   Install or update product (human/dog/horse)\n"
        "  --uninstall-product <id> Delete product folder including settings\n"
        "  --product-dir <path>     Target product folder (with vozurevozev.exe)\n"
        "  --check-only             Check for updates and exit\n"
        "  --no-launch              Do not start launcher.exe\n"
        "  --skip-update            Start launcher without update check\n"
        "  --force-update           Force install from manifest\n"
        "  --migrate-runtime        Product: install full package for a new runtimeId\n"
        "  --rollback-product <id>  Product: restore files/state saved before the last install\n"
        "  --product-channel <id>   Prefer product channel (stable|test|lts-\xE2\x80\xA6)\n"
        "  --switch-product-channel <id> Explicit channel switch (allows lower version)\n"
        "  --latest-url <url>       Override products/.../channels/.../latest.json\n"
        "  --target-runtime <id>    Prefer runtimeId from manifest runtimes\n"
        "  --sync-update            Force immediate download before launch\n"
        "  --background-update      Internal: download launcher in background\n"
        "  --download-only          With --background-update: download only, do not install\n"
        "  --no-ui                  Suppress the native update splash (caller shows progress)\n"
        "  --background-product <id> Internal: download product in background\n"
        "  --help                   Show this help\n";
    return text;
}

bool applyDownloadOnlyRule(UpdateOptions& options)
{
    // Download-only has a meaning only together with the background update. Returns true when the
    // flag was dropped, so the caller can tell that the options changed.
    if (options.downloadOnly && !options.backgroundUpdate) {
        options.downloadOnly = false;
        return true;
    }
    return false;
}

Mode chooseMode(const UpdateOptions& o)
{
    // The order decides when several flags are set: rollback wins over uninstall, and both win
    // over an installation. "--uninstall-product dog --rollback-product dog" gives
    // RollbackProduct.
    if (o.rollback)
        return Mode::RollbackProduct;
    if (o.uninstall)
        return Mode::UninstallProduct;
    // Has to come before the plain product check, which would also match and turn the background
    // job into an ordinary installation.
    if (!o.productId.empty() && o.backgroundProduct)
        return Mode::BackgroundProductJob;
    if (!o.productId.empty())
        return Mode::ProductInstall;
    // Reached only with an empty productId, so a product option takes precedence over
    // --background-update.
    if (o.backgroundUpdate)
        return Mode::BackgroundLauncherUpdate;
    return Mode::LauncherUpdate;
}

std::optional<std::string> busyWindowText(const UpdateOptions& o)
{
    // No value means that no window is to be shown: background work, removal, rollback, or a
    // caller that shows progress itself.
    if (o.backgroundUpdate || o.backgroundProduct || o.uninstall || o.rollback || o.noUi)
        return std::nullopt;
    // --no-launch suppresses the window for a product run only; a launcher update with it still
    // gets a text.
    if (!o.productId.empty() && o.noLaunch)
        return std::nullopt;
    return o.productId.empty() ? "Checking for launcher updates..." : "Checking for product updates...";
}

bool isValidProductId(const std::string& id)
{
    // Lengths from 1 to 64 pass; an empty id and one of 65 characters are refused.
    if (id.empty() || id.size() > 64)
        return false;
    for (char c : id) {
        // Spelled-out ASCII ranges do not depend on the locale. Dots, slashes and blanks fail, so
        // "dog-2" passes while "../dog" stops at its first character.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace updater
