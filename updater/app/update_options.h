#pragma once
// What main hands to a mode (the parsed command line) and what a mode hands back.
#include "updater/manifest/manifest_v2.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace updater {

// The parsed command line of one run; every string empty and every flag false before parsing.
struct UpdateOptions {
    std::string manifestUrl;          // --manifest-url
    std::string productId;            // --install-product, --rollback-product, --uninstall-product, --background-product
    std::string productDir;           // --product-dir
    std::string productChannel;       // --product-channel
    std::string switchProductChannel; // --switch-product-channel
    std::string latestUrl;            // --latest-url
    std::string targetRuntime;        // --target-runtime
    bool checkOnly = false;           // --check-only
    bool noLaunch = false;            // --no-launch
    bool skipUpdate = false;          // --skip-update
    bool forceUpdate = false;         // --force-update
    bool syncUpdate = false;          // --sync-update
    bool backgroundUpdate = false;    // --background-update
    bool downloadOnly = false;        // --download-only (kept only with --background-update)
    bool backgroundProduct = false;   // --background-product
    bool noUi = false;                // --no-ui
    bool migrateRuntime = false;      // --migrate-runtime
    bool uninstall = false;           // --uninstall-product
    bool rollback = false;            // --rollback-product
    bool schemaV2 = false;            // --schema-v2 (internal: the release to install is the schema v2 one)

    bool operator==(const UpdateOptions&) const = default;
};

// What a mode returns. main reads exitCode, which becomes the process exit code, and runs
// afterReport once the run's last log line is written.
struct UpdateResult {
    std::int32_t exitCode = 1;
    bool installed = false;          // a package was installed
    bool backgroundStarted = false;  // the work was handed to a background updater
    std::string localVersion;        // version of the installation as the mode read it
    std::optional<Manifest> manifest; // the schema v2 release manifest the mode read, if any
    // The run's last change, made after its outcome is logged: a record that must outlive every
    // other step, so that a run killed before it is taken as not yet reported.
    std::function<void()> afterReport;
};

} // namespace updater
