#pragma once
// The one way the launcher reads a small file it did not write in this run (its JSON files, the
// updater's job files, state and info files). The file is opened without waiting, so a FIFO or
// a device planted under the name is refused at once instead of holding up the GUI thread, and
// it is read only up to a bound.
#include <QByteArray>
#include <QString>

struct RegularFileRead {
    enum class Status {
        Ok,
        Missing,    // nothing under the name (a dangling link included)
        CannotOpen, // not a regular file (folder, FIFO, device, socket) or not readable
        TooLarge,   // more than the bound
    };
    Status status = Status::Missing;
    QByteArray bytes; // the content when Ok
};

RegularFileRead readRegularFileBounded(const QString& path, qint64 maxBytes);
