#pragma once
// The updater's installed state of a product (config/products/<id>/installed.json) as it holds
// for the folder on disk: while the updater exchanges a product folder, the state of the release
// now in place may still wait beside installed.json (platform/pending_release_state.h).
#include <QJsonObject>
#include <QString>

// False when the installation has no readable state (or `productId` names no state folder). Each
// installation has its own (an empty `installDir`: the product's own state folder's).
bool readProductInstalledState(const QString& productId, const QString& installDir, QJsonObject* state);
