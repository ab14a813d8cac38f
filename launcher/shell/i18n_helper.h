#pragma once
// Looks up the launcher's visible texts by translation key in the built-in language files.
#include <QHash>
#include <QObject>
#include <QString>

class I18nHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)

public:
    // The built-in language files: <folder>/<code>.json.
    static QString defaultTableFolder();

    explicit I18nHelper(QObject* parent = nullptr);
    // tableFolder replaces the built-in files (tests use small fixture files).
    I18nHelper(const QString& tableFolder, QObject* parent);

    QString language() const { return language_; }
    // Switches to the normalised code; unsupported codes become "en".
    void setLanguage(const QString& code);

    // The text of a key in the current language, else in English, else the key itself.
    // languageDependency is unused: QML passes i18n.language so that bindings re-evaluate.
    Q_INVOKABLE QString t(const QString& key, const QString& languageDependency) const;
    Q_INVOKABLE QString t(const QString& key) const;

Q_SIGNALS:
    void languageChanged();

private:
    using Table = QHash<QString, QString>;
    const Table& loadLanguageTable(const QString& code) const;

    QString tableFolder_;
    QString language_ = QStringLiteral("en");
    // Each language is read at most once per run; a missing or invalid file caches as empty.
    mutable QHash<QString, Table> cache_;
};
