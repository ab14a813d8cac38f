#pragma once
// Loads a type of a QML module compiled into the launcher, by module name and type name. Qt 6.4
// has no QQmlApplicationEngine::loadFromModule, so the type's file is looked up in the module's
// qmldir below the import path and loaded by its qrc: URL.
#include <QString>
#include <QUrl>

class QQmlApplicationEngine;

// The launcher's module and where the engine looks for it.
inline constexpr char kLauncherQmlModule[] = "Quorentix.Launcher";
inline constexpr char kLauncherQmlImportPath[] = "qrc:/";

// The URL of a type's file as the module's qmldir lists it ("Main 1.0 Main.qml"), below the import
// path "qrc:/"; empty when the module or the type does not exist.
QUrl qmlTypeUrl(const QString& moduleUri, const QString& typeName);

// engine.load() of that URL. False when the type is not found; the engine then reports the
// failure as for any other (objectCreationFailed).
bool loadFromModule(QQmlApplicationEngine& engine, const QString& moduleUri, const QString& typeName);
