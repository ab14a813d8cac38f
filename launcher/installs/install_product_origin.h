#pragma once
// Which product an installation folder holds. A copy may live in a folder of the user's own
// naming ("MyHuman", "human (2)"), so the folder's name is the last thing asked: first what was
// recorded when the product was put there (the launcher's registry, the updater's job file for
// the folder, the updater's installed state of the folder), then the name.
#include "launcher/installs/install_record.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

class InstallProductOrigins {
public:
    // What the records say, by folder key (normalizeInstallPath); empty sets are fine.
    // `registry` is the launcher's installed.json; `jobProducts` the product each folder's job
    // files name; `catalogueIds` the products the launcher offers.
    InstallProductOrigins(const InstallRecordList& registry, const QHash<QString, QString>& jobProducts,
                          const QStringList& catalogueIds);

    // Reads installed.json, the product job files and the catalogue cache once (any thread).
    static InstallProductOrigins load();

    // The product of the installation in the folder: the registry's when it says more than the
    // folder's name, else the one its job files name, else the one the updater's installed state
    // of the folder names, else the folder's name (productIdFromPath of the name, else
    // productIdForInstall).
    QString productFor(const QString& installDir) const;
    // The product named by the folder's name alone.
    static QString productOfFolderName(const QString& installDir);

    // The launcher offers this product (one of the three, or an entry of its catalogue).
    bool isCatalogueProduct(const QString& productId) const;
    // The folder's product was recorded by the launcher or its updater, not guessed from a name.
    bool isRecorded(const QString& installDir) const;
    // The folder holds one of the launcher's products: recorded as such, or named after one the
    // launcher offers. Every way of finding installations keeps exactly these.
    bool isKnownInstallation(const QString& installDir) const;

private:
    // The recorded product (registry, job files, updater's state); empty when none is recorded.
    QString recordedProduct(const QString& installDir) const;

    QHash<QString, QString> registryProducts_;
    QHash<QString, QString> jobProducts_;
    QStringList catalogueOrder_;
    QSet<QString> catalogueIds_;
    // The updater's answer per folder key, read once per discovery run.
    mutable QHash<QString, QString> updaterProducts_;
};

// The product each folder's product job files name, by folder key; of several files of one folder
// the one written last counts.
QHash<QString, QString> productsNamedByJobFiles();
// The product ids of the built-in catalogue and of the cached catalogue the server sent.
QStringList catalogueProductIds();

// The installation is one the user put in place or updated through this launcher: it lies in the
// launcher's install tree (outside its reserved folders), or the launcher's updater ran a job of
// the product for the folder (`jobProducts` as productsNamedByJobFiles gives it). Copies found
// elsewhere on the machine are not.
bool isLauncherManagedInstall(const QString& productId, const QString& installDir,
                              const QHash<QString, QString>& jobProducts);

// The product that the updater's installed state records for an installation folder: the first of
// `productIds` whose installed state for the folder names that very folder; empty when none does.
// A state that names no folder, or another one, says nothing about this folder.
QString productRecordedByUpdaterState(const QString& installDir, const QStringList& productIds);
