/*
 * Finds a QML type's file by reading the module's qmldir from the compiled-in resources, then
 * hands its URL to the engine. A failed lookup still leads to a load, so the engine's own failure
 * signal fires.
 */
#include "launcher/shell/qml_module_loader.h"

#include <QFile>
#include <QQmlApplicationEngine>
#include <QRegularExpression>

QUrl qmlTypeUrl(const QString& moduleUri, const QString& typeName)
{
    if (moduleUri.isEmpty() || typeName.isEmpty())
        return {};
    QString folder = moduleUri;
    folder.replace(QLatin1Char('.'), QLatin1Char('/'));
    QFile qmldir(QStringLiteral(":/") + folder + QStringLiteral("/qmldir"));
    if (!qmldir.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(qmldir.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString& line : lines) {
        // "<Type> <version> <file>"; "singleton" and "internal" forms carry one word more.
        const QStringList words = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        // "Main 1.0 Main.qml" matches, while a "singleton" line has four words and is passed over;
        // the first match wins.
        if (words.size() == 3 && words.at(0) == typeName && words.at(2).endsWith(QLatin1String(".qml")))
            return QUrl(QStringLiteral("qrc:/") + folder + QLatin1Char('/') + words.at(2));
    }
    return {};
}

bool loadFromModule(QQmlApplicationEngine& engine, const QString& moduleUri, const QString& typeName)
{
    const QUrl url = qmlTypeUrl(moduleUri, typeName);
    if (!url.isEmpty()) {
        engine.load(url);
        // True means the type was listed; the engine may still fail to create the object.
        return true;
    }
    // Let the engine fail the usual way (objectCreationFailed), as loading a missing type would.
    QString folder = moduleUri;
    folder.replace(QLatin1Char('.'), QLatin1Char('/'));
    engine.load(QUrl(QStringLiteral("qrc:/") + folder + QLatin1Char('/') + typeName + QStringLiteral(".qml")));
    return false;
}
