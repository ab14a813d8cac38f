#pragma once
// Every test program of this folder runs with QUORENTIX_INSTALL_ROOT pointing at a fresh temporary
// install root that already holds launcher/config, so the process-wide install root and launcher
// config folder resolve into it.
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <filesystem>

namespace coretest {

// A path below the temporary install root (canonical).
QString underRoot(const QString& relative);
// The probe program that runs core functions in a process of its own (tools/launcher_probe).
std::filesystem::path probeProgram();

// Writes a file with its parent folders; a failure fails the test.
void writeBytes(const QString& path, const QByteArray& bytes);
// The JSON object in a file; a file that does not hold one fails the test.
QJsonObject readObject(const QString& path);

} // namespace coretest
