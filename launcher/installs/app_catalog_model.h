#pragma once
// The application list: one row per product of the application catalogue, with one selected row
// that the controller treats as the selected application.
#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantMap>

struct AppCardEntry {
    QString productId;
    QString name;
    QString description; // translation key of the description
    QString accent;      // colour name: "blue", "green", "purple", ...
    QString version;     // installed version, "unknown" when there is none
    QString installPath; // empty when not installed
    bool installed = false;
    bool updateAvailable = false;

    friend bool operator==(const AppCardEntry&, const AppCardEntry&) = default;
};

class AppCatalogModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)

public:
    // The numbers are part of what QML and saved bindings see; 263 and 265 are unused.
    enum AppRoles {
        ProductIdRole = Qt::UserRole + 1,
        NameRole = Qt::UserRole + 2,
        DescriptionRole = Qt::UserRole + 3,
        AccentRole = Qt::UserRole + 4,
        VersionRole = Qt::UserRole + 5,
        InstallPathRole = Qt::UserRole + 6,
        InstalledRole = Qt::UserRole + 8,
        UpdateAvailableRole = Qt::UserRole + 10,
        SelectedRole = Qt::UserRole + 11,
    };
    Q_ENUM(AppRoles)

    explicit AppCatalogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Replaces all rows in one reset; a selection past the new end is dropped without a signal.
    void setEntries(const QList<AppCardEntry>& entries);
    const QList<AppCardEntry>& entries() const { return entries_; }
    QString productIdAt(int row) const;

    int selectedRow() const { return selectedRow_; }
    // Ignored below -1, at or past the row count, and for the current row.
    void setSelectedRow(int row);

    // A row is selected, installed, and has a folder.
    Q_INVOKABLE bool canLaunch() const;
    Q_INVOKABLE QVariantMap entryAt(int row) const;

signals:
    void selectionChanged();

private:
    QList<AppCardEntry> entries_;
    int selectedRow_ = -1;
};
