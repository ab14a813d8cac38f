#pragma once
// The launcher's writes into job files (pause, resume, cancel, queued and uninstall markers, the
// self-update job) take the write lock the updater takes around its own, held from the read of the
// file to the write, so neither side's change is lost between the other's read and write.
#include "platform/job_file_lock.h"

#include <QString>

platform::JobFileWriteLock lockJobFileForWrite(const QString& jobFile);
