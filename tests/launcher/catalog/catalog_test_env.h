#pragma once
// Every test program of this folder runs below one temporary install root (with launcher/config
// and the shared config folder) and logs into a file there.
#include "launcher/catalog/product_catalog_service.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace catalogtest {

QString rootDir();
QString sharedPath(const QString& relative); // <root>/config/<relative>

// Writes a file (creating folders); returns its path.
QString writeFile(const QString& file, const QByteArray& content);
QByteArray readFile(const QString& file);
QJsonObject readObject(const QString& file);
// Removes the shared config folder's and the launcher config folder's contents and every
// product folder under the root.
void resetState();

// A product installation: <folder>/vozurevozev.exe, a fake product stamped with the version (no
// stamp when empty). Returns the folder.
QString makeInstall(const QString& folder, const QString& version);
// Records installations in the launcher's registry (product id and folder each).
void writeRegistry(const QList<QPair<QString, QString>>& installs);

// Writes an update-server tree with tools/release-tree/make_release_tree.py into the folder, its
// documents naming the base URL; false (and a test failure) when the generator fails.
bool writeReleaseTree(const std::string& folder, const std::string& baseUrl,
                      const std::vector<std::string>& generatorArguments = {});

// Log lines written since the last call.
QStringList takeLogLines();
// The entries' ids, in their order.
QStringList ids(const QList<ProductCatalogEntry>& entries);
// The job file of "human" installed in `folder`.
QString jobPath(const QString& folder);
bool hasLine(const QStringList& lines, const QString& text);

// Runs the event loop until the condition holds (at most 60 s); returns whether it held.
bool waitFor(const std::function<bool()>& condition);
// Lets the service's first catalogue request run to its end.
bool waitForCatalogReply(ProductCatalogService& service);

} // namespace catalogtest
