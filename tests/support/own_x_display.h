#pragma once
// A private X server (tests/support/x11/private_x_server.h) for Qt tests: the environment that
// points programs at it and a way to run X tools there.
#include "tests/support/x11/private_x_server.h"

#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

class OwnXDisplay {
public:
    explicit OwnXDisplay(QSize screen = QSize(1920, 1080));

    // True once the server is up and openbox manages it.
    bool ready() const { return server_.ready(); }
    QString name() const { return QString::fromStdString(server_.name()); } // ":N"

    // The system environment with DISPLAY set to this server and Qt on xcb.
    QProcessEnvironment environment() const;

    // Runs a program on this display and returns its standard output ("" on failure).
    QString run(const QString& program, const QStringList& arguments) const;

private:
    testsupport::PrivateXServer server_;
};
