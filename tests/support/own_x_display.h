#pragma once
// An X server of a test's own: Xvfb on a display number it picks itself (-displayfd, so that
// tests running at the same time never share or tear down each other's server) with openbox
// managing it. Both are stopped when the object goes.
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

class OwnXDisplay {
public:
    explicit OwnXDisplay(QSize screen = QSize(1920, 1080));
    ~OwnXDisplay();
    OwnXDisplay(const OwnXDisplay&) = delete;
    OwnXDisplay& operator=(const OwnXDisplay&) = delete;

    // True once the server is up and openbox manages it.
    bool ready() const { return ready_; }
    QString name() const { return name_; } // ":N"

    // The system environment with DISPLAY set to this server and Qt on xcb.
    QProcessEnvironment environment() const;

    // Runs a program on this display and returns its standard output ("" on failure).
    QString run(const QString& program, const QStringList& arguments) const;

private:
    QProcess xvfb_;
    QProcess wm_;
    QString name_;
    bool ready_ = false;
};
