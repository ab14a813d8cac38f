#pragma once
// Starting, watching, closing and ending the product application of an installation.
//
// A product process is known by its pid together with its start time, so a pid that the system
// has handed to another program since, or a process that has exited but was not reaped yet, is
// never signalled. The functions keep no state and never wait for a process.
#include "launcher/installs/install_record.h"

#include <QMetaType>
#include <QString>
#include <QtGlobal>

struct ProductProcess {
    qint64 pid = 0;
    quint64 startTime = 0; // clock ticks since boot, as the kernel reports it

    bool isValid() const { return pid > 0; }
    friend bool operator==(const ProductProcess&, const ProductProcess&) = default;
};

// The variable the launcher sets for its own news connection; the product must not inherit it.
QString productEnvironmentBlockedVariable();

// The running process with this pid as it is now (empty when there is none).
ProductProcess productProcessForPid(qint64 pid);

// Starts <record.path>/vozurevozev.exe detached, without arguments, in the installation folder.
bool startVozurevozev(const InstallRecord& record, ProductProcess* process = nullptr, QString* error = nullptr);

// The process exists, is the one that was started (same start time) and has not exited.
bool isProcessAlive(const ProductProcess& process);

// Polite close: SIGTERM to exactly this process. True also when it has already gone (nothing to
// close; the caller notices the exit).
bool requestProcessClose(const ProductProcess& process, QString* error = nullptr);

// Forced end: SIGKILL to exactly this process. Does not wait for it to end.
bool terminateProcess(const ProductProcess& process, QString* error = nullptr);
