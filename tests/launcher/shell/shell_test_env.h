#pragma once
// Every test program of this folder runs with QUORENTIX_INSTALL_ROOT pointing at a fresh temporary
// install root holding launcher/config, so settings.json and the shared config folder of the
// services under test land there and nowhere else.
#include <QString>

namespace shelltest {

// <root>/launcher/config/settings.json
QString settingsPath();
// Replaces settings.json with the given text (or removes it for a null text).
void writeSettingsText(const QByteArray& text);
QByteArray readSettingsText();

} // namespace shelltest
