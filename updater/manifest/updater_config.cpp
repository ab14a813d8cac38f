/*
 * Loads the updater's settings and works out which launcher manifest and product catalogue to
 * read. loadUpdaterConfig starts from the defaults, lets ConfigReader overwrite the fields that
 * have usable values, and then derives missing test-channel URLs from the configured ones.
 * launcherManifestUrl and productsCatalogUrl pick the first non-empty source for the channel and
 * end at a built-in URL, so they need no network or file access of their own.
 */
#include "updater/manifest/updater_config.h"

#include "updater/app/log.h"
#include "updater/app/update_options.h"
#include "updater/manifest/json_readers.h"
#include "updater/manifest/json_value.h"

#include <limits>

namespace updater {

namespace {

constexpr std::string_view kCatalogSuffix = "catalog.json";

void warnInvalid(const std::filesystem::path& path, std::string_view key)
{
    logWarn("Ignoring invalid value of \"" + std::string(key) + "\" in " + path.string() + "; using the default.");
}

// Each reader keeps the default when the key is missing; a key that is present with an unusable
// value keeps it too, but says so. The file is parsed once; the readers look up its members.
struct ConfigReader {
    // Both members are references, so the reader must not outlive the parsed document or the path.
    const Json& doc;
    const std::filesystem::path& path;

    // Null means the key is missing, which the readers pass over silently. The pointer refers into
    // doc and is valid only as long as doc is.
    const Json* find(std::string_view key) const
    {
        const auto it = doc.find(std::string(key));
        return it == doc.end() ? nullptr : &*it;
    }
    void string(std::string_view key, std::string& field) const
    {
        if (const Json* v = find(key)) {
            if (v->is_string())
                field = v->get<std::string>();
            else
                warnInvalid(path, key);
        }
    }
    void uint64(std::string_view key, std::uint64_t& field) const
    {
        if (const Json* v = find(key)) {
            if (const auto n = unsignedValue(*v))
                field = *n;
            else
                warnInvalid(path, key);
        }
    }
    // Reads the value as unsigned first and then checks the upper bound, so the cast cannot
    // overflow. For example, 3000000000 for downloadRetries is above 2147483647 and leaves the
    // default of 3, with a warning.
    void int32(std::string_view key, std::int32_t& field) const
    {
        if (const Json* v = find(key)) {
            const auto n = unsignedValue(*v);
            if (n && *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
                field = static_cast<std::int32_t>(*n);
            else
                warnInvalid(path, key);
        }
    }
    void boolean(std::string_view key, bool& field) const
    {
        if (const Json* v = find(key)) {
            if (v->is_boolean())
                field = v->get<bool>();
            else
                warnInvalid(path, key);
        }
    }
};

bool endsWith(std::string_view s, std::string_view suffix)
{
    // The size test must come first: for a shorter string the subtraction would wrap around.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

// The path constants begin with "/", so the base URL is expected without a trailing slash.
std::string builtinStableLauncherManifestUrl() { return std::string(kUpdateServerBaseUrl) + kStableLauncherManifestPath; }
std::string builtinTestLauncherManifestUrl() { return std::string(kUpdateServerBaseUrl) + kTestLauncherManifestPath; }
std::string builtinStableCatalogUrl() { return std::string(kUpdateServerBaseUrl) + kStableCatalogPath; }
std::string builtinTestCatalogUrl() { return std::string(kUpdateServerBaseUrl) + kTestCatalogPath; }

// Normalizes again, so a config whose channel was set in code to "Beta" also counts as test.
bool UpdaterConfig::isTestChannel() const
{
    return normalizeChannel(updateChannel) == "test";
}

std::string normalizeChannel(std::string_view channel)
{
    std::string lower(channel);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return (lower == "dev" || lower == "beta" || lower == "test") ? "test" : "stable";
}

std::string testCatalogUrlFrom(std::string_view url)
{
    if (url.empty())
        return builtinTestCatalogUrl();
    // Only the end of the URL is compared, so a query string after the file name leaves it
    // unchanged. Applying this twice does no harm, since "catalog-test.json" does not end in
    // "catalog.json".
    if (endsWith(url, kCatalogSuffix))
        return std::string(url.substr(0, url.size() - kCatalogSuffix.size())) + "catalog-test.json";
    return std::string(url);
}

std::string testManifestUrlFrom(std::string_view url)
{
    const auto at = url.find("/stable/");
    if (at != std::string_view::npos)
        return std::string(url.substr(0, at)) + "/test/" + std::string(url.substr(at + 8));
    if (url.empty())
        return builtinTestLauncherManifestUrl();
    return std::string(url);
}

UpdaterConfig loadUpdaterConfig(const std::filesystem::path& path)
{
    UpdaterConfig config;
    // A few URLs and numbers: anything much larger is not this file, and is not read into memory.
    std::error_code ec;
    // The error_code overload does not throw for a missing file. On failure the returned size is
    // the largest possible value, so ec has to be tested before the size, or a missing file would
    // be reported as too large.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxConfigFileBytes) {
        logWarn(path.string() + " is larger than " + std::to_string(kMaxConfigFileBytes)
                + " bytes; it is not read, using the default settings.");
        return config;
    }
    const std::string text = readTextFile(path);
    if (text.empty())
        return config;
    const Json doc = parseJson(text);
    // Must come before the readers, which look up members by key; valid JSON such as an array or a
    // number is turned away here too.
    if (!doc.is_object()) {
        logWarn("Invalid JSON in " + path.string() + "; using the default settings.");
        return config;
    }
    const ConfigReader r{doc, path};
    r.string("indexUrl", config.indexUrl);
    r.string("catalogUrl", config.catalogUrl);
    r.string("catalogUrlTest", config.catalogUrlTest);
    r.string("manifestUrl", config.manifestUrl);
    r.string("manifestUrlTest", config.manifestUrlTest);
    r.string("productsCatalogUrl", config.productsCatalogUrl);
    r.string("updateChannel", config.updateChannel);
    // Runs only when the file holds a string, because normalizing the empty default would turn it
    // into "stable" and hide that no channel was configured.
    if (const auto it = doc.find("updateChannel"); it != doc.end() && it->is_string())
        config.updateChannel = normalizeChannel(config.updateChannel);
    r.uint64("maxImmediatePackageSizeBytes", config.maxImmediatePackageSizeBytes);
    r.uint64("speedProbeBytes", config.speedProbeBytes);
    r.int32("minDownloadSpeedKbps", config.minDownloadSpeedKbps);
    r.int32("connectTimeoutSec", config.connectTimeoutSec);
    r.int32("readTimeoutSec", config.readTimeoutSec);
    r.int32("downloadRetries", config.downloadRetries);
    r.boolean("deferLargeDownloads", config.deferLargeDownloads);
    r.boolean("enableSpeedProbe", config.enableSpeedProbe);
    r.string("orphanSweep", config.orphanSweep);
    r.string("orphanSweepOnRuntimeMigrate", config.orphanSweepOnRuntimeMigrate);
    r.boolean("postInstallSelfCheck", config.postInstallSelfCheck);
    r.int32("selfCheckTimeoutSec", config.selfCheckTimeoutSec);
    r.string("caFile", config.caFile);

    // The test URLs are derived only from configured ones. With both empty the field stays empty;
    // calling testCatalogUrlFrom anyway would store the built-in URL, which would then win over
    // productsCatalogUrl later.
    if (config.catalogUrlTest.empty() && !config.catalogUrl.empty())
        config.catalogUrlTest = testCatalogUrlFrom(config.catalogUrl);
    if (config.manifestUrlTest.empty() && !config.manifestUrl.empty())
        config.manifestUrlTest = testManifestUrlFrom(config.manifestUrl);
    return config;
}

std::string launcherManifestUrl(const UpdaterConfig& config, const UpdateOptions& options)
{
    // The command-line URL wins on either channel and is used as given, without a test variant
    // being derived.
    if (!options.manifestUrl.empty())
        return options.manifestUrl;
    if (config.isTestChannel()) {
        if (!config.manifestUrlTest.empty())
            return config.manifestUrlTest;
        // loadUpdaterConfig has already filled manifestUrlTest when manifestUrl is set, so this
        // step serves a config that was built or changed elsewhere.
        if (!config.manifestUrl.empty())
            return testManifestUrlFrom(config.manifestUrl);
        return builtinTestLauncherManifestUrl();
    }
    if (!config.manifestUrl.empty())
        return config.manifestUrl;
    return builtinStableLauncherManifestUrl();
}

std::string productsCatalogUrl(const UpdaterConfig& config)
{
    if (config.isTestChannel()) {
        if (!config.catalogUrlTest.empty())
            return config.catalogUrlTest;
        if (!config.catalogUrl.empty())
            return testCatalogUrlFrom(config.catalogUrl);
        // productsCatalogUrl ranks below catalogUrl on both channels. Its test variant is derived
        // here because loading does not store one.
        if (!config.productsCatalogUrl.empty())
            return testCatalogUrlFrom(config.productsCatalogUrl);
        return builtinTestCatalogUrl();
    }
    if (!config.catalogUrl.empty())
        return config.catalogUrl;
    if (!config.productsCatalogUrl.empty())
        return config.productsCatalogUrl;
    return builtinStableCatalogUrl();
}

} // namespace updater
