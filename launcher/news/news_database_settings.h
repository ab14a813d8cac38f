#pragma once
// Where the news database is and how to log in: the object "newsDatabase" of settings.json
//   {"host": "...", "port": 3306, "user": "...", "password": "...", "caFile": "/path/ca.pem"}
// Nothing of it is built in and nothing of it is logged. Without host and user the feed stays
// off ("not configured") and the connectivity monitor does not probe the port.
#include <QString>

struct NewsDatabaseSettings {
    QString host;
    int port = 3306;
    QString user;
    QString password;
    // CA certificate that the server's certificate must chain to; the connection uses TLS when set.
    QString caFile;

    bool isConfigured() const { return !host.isEmpty() && !user.isEmpty(); }
};

// Read from settings.json on every call (safe on pool threads: the file is replaced atomically).
NewsDatabaseSettings readNewsDatabaseSettings();
