/*
 * Runs a Python HTTP server as a child process for as long as one object lives. The constructor
 * writes the served folder, starts the process and polls a file until the server's port appears in
 * it, or throws; url() builds addresses from that port.
 */
#include "tests/launcher/news/loopback_http_server.h"

#include "tests/support/hang_guard.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <stdexcept>

LoopbackHttpServer::LoopbackHttpServer()
{
    const QString dir = QString::fromStdString(dir_.str());
    QDir().mkpath(dir + QStringLiteral("/www"));
    QFile index(dir + QStringLiteral("/www/index.json"));
    if (index.open(QIODevice::WriteOnly))
        index.write("{}");
    index.close();
    const QString portFile = dir + QStringLiteral("/port");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {QString::fromStdString((testsupport::sourceDir() / "tools" / "fixture-server" / "fixture_server.py").string()),
                    QStringLiteral("--root"), dir + QStringLiteral("/www"), QStringLiteral("--port-file"), portFile,
                    QStringLiteral("--log"), dir + QStringLiteral("/requests.log")});
    // Python can take long to start on a busy machine: a minute, times the test time factor, unless
    // the server has already ended.
    for (int i = 0; i < 1200 * testsupport::timeFactor() && port_ == 0; ++i) {
        if (process_.state() == QProcess::NotRunning)
            throw std::runtime_error("fixture server ended before it listened");
        QFile file(portFile);
        // An empty file or one without a number reads as 0, which keeps the loop waiting.
        if (file.open(QIODevice::ReadOnly))
            port_ = file.readAll().trimmed().toInt();
        if (port_ == 0)
            QThread::msleep(50);
    }
    if (port_ == 0)
        throw std::runtime_error("fixture server did not start");
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    process_.terminate();
    // No time limit, so the process has ended before the members, its folder among them, are
    // destroyed.
    process_.waitForFinished(-1);
}

QString LoopbackHttpServer::url(const QString& pathAndQuery) const
{
    // The path goes in last, so percent escapes in it, such as %2F, are not taken for
    // placeholders.
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}
