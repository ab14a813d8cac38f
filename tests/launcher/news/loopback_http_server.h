#pragma once
// The project's fixture HTTP server (tools/fixture-server/fixture_server.py) on 127.0.0.1 at a
// free port, serving an empty folder; misbehaviour is asked for in the query (status=404,
// redirect=URL, delayMs=N). Stopped when the object goes away.
#include "tests/support/test_paths.h"

#include <QProcess>
#include <QString>

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    // "http://127.0.0.1:<port>" + pathAndQuery.
    QString url(const QString& pathAndQuery) const;

private:
    testsupport::TempDir dir_;
    QProcess process_;
    int port_ = 0;
};
