#pragma once
// The update server's three resources (index, product catalogue, launcher manifest), each in a
// stable and a test variant, and the update channel that picks the pair in effect. Nothing is
// cached: every call reads the files again.
#include <QString>

struct UpdateEndpoints {
    QString indexUrl;
    QString catalogUrl;
    QString manifestUrl;
    QString updateChannel;
    QString catalogUrlStable;
    QString catalogUrlTest;
    QString manifestUrlStable;
    QString manifestUrlTest;
};

QString updateServerBaseUrl();
QString defaultIndexUrl();
QString defaultCatalogUrl();
QString defaultTestCatalogUrl();
QString defaultLauncherManifestUrl();
QString defaultTestLauncherManifestUrl();

// "test" for "test", "beta", "dev" (trimmed, any case); "stable" for everything else.
QString normalizeUpdateChannel(const QString& channel);
bool isTestUpdateChannel(const QString& channel);
QString testCatalogUrlFor(const QString& stableCatalogUrl);
QString testManifestUrlFor(const QString& stableManifestUrl);
// Whether the launcher may fetch from the address: https, or http to this machine only.
bool isAllowedUpdateUrl(const QString& url);

// Defaults overlaid with updater.config.json (empty path: updaterConfigPath()); the effective pair
// is the stable one. Addresses that are not allowed are ignored with a warning.
UpdateEndpoints loadUpdateEndpoints(const QString& configPath = QString());
// "updateChannel" of settings.json, normalised; empty when not chosen.
QString readUpdateChannelSetting();
bool writeUpdateChannelSetting(const QString& channel);
// Writes the normalised channel into updater.config.json, keeping the updater's other keys.
bool syncUpdateChannelToUpdaterConfig(const QString& channel, const QString& configPath = QString());
// Channel precedence: the argument, settings.json, updater.config.json, "stable".
UpdateEndpoints resolveUpdateEndpoints(const QString& channel = QString(), const QString& configPath = QString());
