#pragma once
// GUI tests of this folder change what every window on a display sees (a tray host appears, a
// panel takes part of the screen), so each runs on an X server of its own: the test starts Xvfb
// and openbox on a free display and runs its checks in a child copy of the test program there.
#include "tests/support/own_x_display.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace shelltest {

class PrivateDisplay {
public:
    // Starts Xvfb (1920x1080) and openbox; check ok() before use.
    PrivateDisplay() = default;

    bool ok() const { return display_.ready(); }

    // Runs this test program again on the display with only the named test
    // ("Suite.Name") and SHELL_GUI_CHILD=1; returns its exit code, or -2 when it did not run and
    // pass exactly that one test (output printed on failure).
    int runChild(const QString& testName, const QStringList& extraEnv = {}) const;

private:
    OwnXDisplay display_;
};

// True inside the child that runChild started.
bool inGuiChild();

// Starts a program on the current display (the child's); stopped when the object goes away.
std::unique_ptr<QProcess> startOnDisplay(const QString& program, const QStringList& arguments);

} // namespace shelltest
