/*
 * Keeps one temporary install root for the whole test program and replaces, removes or reads the
 * settings.json in it.
 */
#include "tests/launcher/shell/shell_test_env.h"

#include "tests/support/temp_install_root.h"

#include <QDir>
#include <QFile>

namespace shelltest {

namespace {

TempInstallRootEnvironment* g_env = TempInstallRootEnvironment::install();

} // namespace

QString settingsPath()
{
    return g_env->root() + QStringLiteral("/launcher/config/settings.json");
}

void writeSettingsText(const QByteArray& text)
{
    // A test may have left a folder at this path, which QFile::remove would not delete.
    QDir(settingsPath()).removeRecursively();
    QFile::remove(settingsPath());
    // Only a null text stops here; an empty, non-null one still creates an empty file.
    if (text.isNull())
        return;
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

QByteArray readSettingsText()
{
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace shelltest
