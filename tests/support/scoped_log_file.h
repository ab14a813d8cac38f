#pragma once
// The launcher's process-wide log sent to a test's own file for the life of the object, then back
// to where the program logged before. Without the way back, every later message of the program
// (other tests') would open the file again in the test's removed folder and leave it behind.
#include <QString>

namespace testsupport {

class ScopedLogFile {
public:
    explicit ScopedLogFile(const QString& path);
    ~ScopedLogFile();
    ScopedLogFile(const ScopedLogFile&) = delete;
    ScopedLogFile& operator=(const ScopedLogFile&) = delete;

private:
    QString previous_;
};

} // namespace testsupport
