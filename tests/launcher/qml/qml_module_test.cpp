// The QML module compiled into the launcher: every QML file of launcher/qml is a type of
// "Quorentix.Launcher" below the import path qrc:/, and types are loaded by module and name.
#include "tests/support/qt_print.h"
#include "launcher/shell/qml_module_loader.h"
#include "tests/support/test_paths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(QmlModule, EveryQmlFileIsATypeOfTheModule)
{
    // The ":/" path reads the qmldir from the resources linked into this program, so a module that
    // was not compiled in fails here.
    QFile qmldir(":/Quorentix/Launcher/qmldir");
    ASSERT_TRUE(qmldir.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(qmldir.readAll()).split('\n');
    EXPECT_EQ(lines.value(0), "module Quorentix.Launcher");

    // Files are listed from the source tree and checked against the resources, so a QML file added
    // on disk but left out of the module fails.
    const QString root = QString::fromStdString((testsupport::sourceDir() / "launcher/qml").string());
    QDirIterator it(root, {"*.qml"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = QDir(root).relativeFilePath(file);
        const QString type = QFileInfo(file).completeBaseName();
        // The whole line has to match: a file sub/Card.qml needs "Card 1.0 sub/Card.qml".
        EXPECT_TRUE(lines.contains(type + " 1.0 " + relative)) << relative.toStdString();
        EXPECT_EQ(qmlTypeUrl(kLauncherQmlModule, type), QUrl("qrc:/Quorentix/Launcher/" + relative));
        EXPECT_TRUE(QFileInfo::exists(":/Quorentix/Launcher/" + relative)) << relative.toStdString();
    }
}

TEST(QmlModule, ImportsFromTheCompiledModuleAndFailsCleanlyOnAMissingType)
{
    QQmlApplicationEngine engine;
    engine.addImportPath(kLauncherQmlImportPath);
    QQmlComponent probe(&engine);
    // The probe uses no type of the module; its import alone has to resolve before the component
    // can become Ready.
    probe.setData("import QtQuick\nimport Quorentix.Launcher\nItem {}\n", QUrl("qrc:/probe.qml"));
    EXPECT_EQ(probe.status(), QQmlComponent::Ready) << probe.errorString().toStdString();

    EXPECT_TRUE(qmlTypeUrl(kLauncherQmlModule, "NoSuchType").isEmpty());
    EXPECT_TRUE(qmlTypeUrl("No.Such.Module", "Main").isEmpty());
    // The spy is made before the load, because a failure reported during the call would otherwise
    // be missed.
    QSignalSpy failed(&engine, &QQmlApplicationEngine::objectCreationFailed);
    EXPECT_FALSE(loadFromModule(engine, kLauncherQmlModule, "NoSuchType"));
    EXPECT_EQ(failed.count(), 1);
    // A failed load must leave no half-made root object in the engine.
    EXPECT_TRUE(engine.rootObjects().isEmpty());
}
