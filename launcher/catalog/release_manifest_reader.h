#pragma once
// The launcher's reader of schema v2 release manifests ("schemaVersion", "version", "runtimes" with
// their "packages", or top-level "packages"): which package, or chain of packages, brings a local
// installation up to the release. Free functions without state; they read an object the caller
// has parsed and write only their out-parameters.
#include <QJsonObject>
#include <QList>
#include <QString>

// One package of a release manifest, read member by member; a missing member or one of another
// JSON type reads as the default.
struct ReleasePackage {
    QString platform;
    QString format;
    QString kind;      // lower case; "full" when the manifest gives none
    QString url;
    QString sha256;
    qint64 size = 0;   // fraction dropped
    QString runtimeId; // the enclosing runtime's id when the package names none
    QString distribution;
    QString storeUrl;
    QString fromVersion;
    QString toVersion; // an "update" without one gets the manifest's version
};

// The error texts of parseReleaseManifest and pickPlatformPackage.
inline constexpr const char* kManifestErrorSchema = "unsupported manifest schemaVersion";
inline constexpr const char* kManifestErrorNoPackages = "manifest has no packages / runtimes";
inline constexpr const char* kManifestErrorNoPlatformPackage = "no package for platform";

// The release platform label packages are published under (the same on every system we run on).
QString platformKey();

// Chooses what to install for the platform, given the local installation's version and runtime id
// (both empty: no installation). On success: the chain in installation order (at least one
// package), its first package, the sum of its positive sizes and the version it reaches. On
// failure *error is one of the three texts above; on success it is left as it was. Every
// out-parameter may be null.
bool parseReleaseManifest(const QJsonObject& manifest, const QString& platform, const QString& localVersion,
                          const QString& localRuntimeId, QList<ReleasePackage>* chain = nullptr,
                          ReleasePackage* package = nullptr, qint64* totalSize = nullptr,
                          QString* targetVersion = nullptr, QString* error = nullptr);

// The complete package ("full" or "runtime") for the platform, the last one that fits; for the
// launcher's own manifest.
bool pickPlatformPackage(const QJsonObject& manifest, const QString& platform, ReleasePackage* package,
                         QString* error);

// The version a package installs: its toVersion, else the version in a url file name of the form
// <name>-<version>-windows-<arch>.zip; empty when neither gives one.
QString releasePackageVersion(const ReleasePackage& package);
