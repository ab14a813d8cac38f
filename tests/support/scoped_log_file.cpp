#include "tests/support/scoped_log_file.h"

#include "launcher/core/logging.h"

namespace testsupport {

ScopedLogFile::ScopedLogFile(const QString& path)
    : previous_(currentLogFilePath())
{
    initLogging(path);
}

ScopedLogFile::~ScopedLogFile()
{
    shutdownLogging();
    initLogging(previous_);
    shutdownLogging(); // the next message opens the previous file again
}

} // namespace testsupport
