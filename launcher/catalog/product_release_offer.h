#pragma once
// What a product's release offers: the evaluation of the release manifest a check received (which
// package URL to probe, or how the check ends) and, per installation or product without one, the
// update, install and runtime migration the row offers. Free functions without state.
#include "launcher/catalog/product_update_row.h"
#include "launcher/catalog/release_manifest_reader.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>

// "schemaVersion" 3 and a "runtimes" array.
bool isManifestV3(const QJsonObject& manifest);

struct V3RuntimeSelection {
    QString runtimeId;
    QStringList replacesRuntimeIds;
    QString objectUrl;
    int64_t totalSize = 0; // each distinct archive URL counted once
    bool hasObjectUrl = false;
};

// The runtime of the platform (letter case ignored) with an id and an archive URL: the one whose
// id is the current runtime id, else the first such entry; empty when there is none.
V3RuntimeSelection selectV3Runtime(const QJsonObject& manifest, const QString& platform,
                                   const QString& currentRuntimeId);

// A schema v2 package a product could migrate to: direct download for the platform, a complete
// kind, and a runtime other than the current one.
bool isMigrationCandidate(const QString& platform, const QString& currentRuntimeId, const ReleasePackage& package,
                          const QString& runtimeId);

// The outcome of evaluating a received release manifest for one product.
struct ManifestEvaluation {
    ProductCheckState state;
    QString probeUrl; // the package to probe; empty when the product's check ends now
    QString warning;  // a line for the log, or empty
    QString info;
};

// `state` is the product's state as the check left it; `localVersion` the highest version of its
// installations and `installedRuntimeId` its runtime (both empty without an installation).
// `notFound`: the server answered 404 or 410. Addresses the launcher may not fetch from (plain
// http to another machine) fail the check like malformed ones.
ManifestEvaluation evaluateReleaseManifest(const QString& productId, ProductCheckState state, bool haveManifest,
                                           const QJsonObject& manifest, bool notFound, const QString& platform,
                                           const QString& localVersion, const QString& installedRuntimeId);

// Takes the product's check state over into a row and decides what the row offers. `comingSoon`:
// the product cannot be installed yet.
void applyReleaseOffer(ProductUpdateRow& row, const ProductCheckState& state, const QString& platform,
                       bool comingSoon);
