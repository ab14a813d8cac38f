/*
 * Assembles the update addresses and picks the channel in effect. loadUpdateEndpoints starts from
 * the built-in defaults, overlays the updater's config file and leaves the stable pair effective;
 * resolveUpdateEndpoints builds on it, settles the channel and puts the matching pair in place.
 * The two writing functions change only JSON files, so structures already handed out keep their
 * old channel until the caller loads or resolves again.
 */
#include "launcher/core/update_endpoints.h"

#include "launcher/core/json_file.h"
#include "launcher/core/logging.h"
#include "launcher/core/settings_file.h"
#include "launcher/core/well_known_files.h"
#include "platform/url_rule.h"

#include <QJsonObject>
#include <QUrl>

#ifndef QUORENTIX_UPDATE_BASE_URL
// Applies only when the build does not define the macro itself.
#define QUORENTIX_UPDATE_BASE_URL "https://updates.quorentix.invalid"
#endif

namespace {

QString withBase(const char* path)
{
    return updateServerBaseUrl() + QLatin1String(path);
}

// The trimmed string value of a key, or empty when it is absent, not a string or not an address
// the launcher may fetch from.
QString urlValue(const QJsonObject& object, const char* key, const QString& file)
{
    const QString value = object.value(QLatin1String(key)).toString().trimmed();
    if (value.isEmpty())
        return {};
    if (!isAllowedUpdateUrl(value)) {
        // The warning names the key and the file but leaves out the refused address.
        logWarn(QStringLiteral("Ignoring %1 in %2: only https addresses (http only to this machine) are used")
                    .arg(QLatin1String(key), file));
        return {};
    }
    return value;
}

QString configFile(const QString& configPath)
{
    return configPath.isEmpty() ? updaterConfigPath() : configPath;
}

} // namespace

QString updateServerBaseUrl()
{
    QString base = QStringLiteral(QUORENTIX_UPDATE_BASE_URL);
    // The appended paths begin with a slash, so one left on the base would be doubled.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString defaultIndexUrl() { return withBase("/index.json"); }
QString defaultCatalogUrl() { return withBase("/catalog.json"); }
QString defaultTestCatalogUrl() { return withBase("/catalog-test.json"); }
QString defaultLauncherManifestUrl() { return withBase("/launcher/stable/manifest.json"); }
QString defaultTestLauncherManifestUrl() { return withBase("/launcher/test/manifest.json"); }

QString normalizeUpdateChannel(const QString& channel)
{
    const QString c = channel.trimmed().toLower();
    if (c == QLatin1String("test") || c == QLatin1String("beta") || c == QLatin1String("dev"))
        return QStringLiteral("test");
    return QStringLiteral("stable");
}

bool isTestUpdateChannel(const QString& channel)
{
    return normalizeUpdateChannel(channel) == QLatin1String("test");
}

QString testCatalogUrlFor(const QString& stableCatalogUrl)
{
    if (stableCatalogUrl.isEmpty())
        return defaultTestCatalogUrl();
    // A stable address ending in "catalog.json" yields its sibling "catalog-test.json". Any other
    // file name gives nothing to derive from, so the stable address then serves both channels.
    if (stableCatalogUrl.endsWith(QLatin1String("catalog.json")))
        return QString(stableCatalogUrl).replace(QLatin1String("catalog.json"), QLatin1String("catalog-test.json"));
    return stableCatalogUrl;
}

QString testManifestUrlFor(const QString& stableManifestUrl)
{
    if (stableManifestUrl.isEmpty())
        return defaultTestLauncherManifestUrl();
    // Without a "/stable/" folder in the address nothing is replaced, and both channels read the
    // same manifest.
    return QString(stableManifestUrl).replace(QLatin1String("/stable/"), QLatin1String("/test/"));
}

bool isAllowedUpdateUrl(const QString& url)
{
    // Strict mode rejects a malformed address, where Qt's default tolerant mode would try to
    // repair it and the rule would then judge a different text.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return false;
    return platform::isAllowedFetchUrl(parsed.scheme().toStdString(), parsed.host().toStdString());
}

UpdateEndpoints loadUpdateEndpoints(const QString& configPath)
{
    UpdateEndpoints e;
    // All defaults are set before the file is read, so a missing or unreadable config still gives
    // a complete set.
    e.indexUrl = defaultIndexUrl();
    e.catalogUrlStable = defaultCatalogUrl();
    e.catalogUrlTest = defaultTestCatalogUrl();
    e.manifestUrlStable = defaultLauncherManifestUrl();
    e.manifestUrlTest = defaultTestLauncherManifestUrl();
    e.updateChannel = QStringLiteral("stable");

    const QString file = configFile(configPath);
    QJsonObject config;
    if (readJsonObject(file, &config)) {
        if (const QString v = urlValue(config, "indexUrl", file); !v.isEmpty())
            e.indexUrl = v;
        // "catalogUrl" wins; "productsCatalogUrl" is looked at only when the first is absent or
        // was refused.
        QString catalog = urlValue(config, "catalogUrl", file);
        if (catalog.isEmpty())
            catalog = urlValue(config, "productsCatalogUrl", file);
        if (!catalog.isEmpty())
            e.catalogUrlStable = catalog;
        if (const QString v = urlValue(config, "manifestUrl", file); !v.isEmpty())
            e.manifestUrlStable = v;
        const QString catalogTest = urlValue(config, "catalogUrlTest", file);
        // Must follow the stable overlay, because the test address is derived from the stable one
        // in effect. A config that sets only "catalogUrl" thereby moves the test catalogue as
        // well, instead of leaving it on the default server.
        e.catalogUrlTest = catalogTest.isEmpty() ? testCatalogUrlFor(e.catalogUrlStable) : catalogTest;
        const QString manifestTest = urlValue(config, "manifestUrlTest", file);
        e.manifestUrlTest = manifestTest.isEmpty() ? testManifestUrlFor(e.manifestUrlStable) : manifestTest;
        const QString channel = config.value(QLatin1String("updateChannel")).toString().trimmed();
        if (!channel.isEmpty())
            e.updateChannel = normalizeUpdateChannel(channel);
    }
    // The stable pair is used even when updateChannel was just read as "test"; applying the
    // channel is left to resolveUpdateEndpoints.
    e.catalogUrl = e.catalogUrlStable;
    e.manifestUrl = e.manifestUrlStable;
    return e;
}

QString readUpdateChannelSetting()
{
    QJsonObject settings;
    if (!readJsonObject(settingsFilePath(), &settings))
        return {};
    const QString channel = settings.value(QLatin1String("updateChannel")).toString();
    if (channel.isEmpty())
        return {};
    return normalizeUpdateChannel(channel);
}

bool writeUpdateChannelSetting(const QString& channel)
{
    return writeSettingsValues({{QStringLiteral("updateChannel"), normalizeUpdateChannel(channel)}});
}

bool syncUpdateChannelToUpdaterConfig(const QString& channel, const QString& configPath)
{
    QString error;
    const bool ok = updateJsonFileLocked(
        configFile(configPath),
        [&](QJsonObject& config, JsonReadStatus status) {
            // The damaged file has been moved aside and the object is empty, so the default
            // addresses are written out again. A merely missing file gets the channel alone, since
            // loading fills in the addresses anyway.
            if (status == JsonReadStatus::Invalid) {
                config.insert(QStringLiteral("indexUrl"), defaultIndexUrl());
                config.insert(QStringLiteral("catalogUrl"), defaultCatalogUrl());
                config.insert(QStringLiteral("manifestUrl"), defaultLauncherManifestUrl());
            }
            config.insert(QStringLiteral("updateChannel"), normalizeUpdateChannel(channel));
        },
        &error);
    if (!ok)
        logWarn(QStringLiteral("Cannot sync updateChannel to updater.config.json: %1").arg(error));
    return ok;
}

UpdateEndpoints resolveUpdateEndpoints(const QString& channel, const QString& configPath)
{
    UpdateEndpoints e = loadUpdateEndpoints(configPath);
    QString chosen;
    if (!channel.isEmpty()) {
        chosen = normalizeUpdateChannel(channel);
    } else {
        chosen = readUpdateChannelSetting();
        // The loaded channel is at least "stable", so a channel is chosen in every case.
        if (chosen.isEmpty())
            chosen = normalizeUpdateChannel(e.updateChannel);
    }
    // Overwrites the channel from the config so that the field agrees with the pair selected
    // below.
    e.updateChannel = chosen;
    const bool test = chosen == QLatin1String("test");
    e.catalogUrl = test ? e.catalogUrlTest : e.catalogUrlStable;
    e.manifestUrl = test ? e.manifestUrlTest : e.manifestUrlStable;
    return e;
}
