#pragma once
// What tells one write of a job file from another without reading it: the file's identity, size
// and change times. The updater replaces the file by renaming a new one over it (a new inode) or
// rewrites it in place (new times), so a stamp that differs from an earlier one means a later write.
#include <QString>
#include <QtGlobal>

struct JobFileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    bool operator==(const JobFileStamp&) const = default;
};

// The stamp of the file at the path; a missing or unreadable file gives the empty stamp.
JobFileStamp jobFileStamp(const QString& path);
