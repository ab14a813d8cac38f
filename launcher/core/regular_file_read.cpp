#include "launcher/core/regular_file_read.h"

#include "platform/posix_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

RegularFileRead readRegularFileBounded(const QString& path, qint64 maxBytes)
{
    RegularFileRead result;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return result;
    std::uint64_t size = 0;
    const platform::UniqueFd fd(platform::openRegularFile(QFile::encodeName(path).toStdString(), &size));
    if (fd.get() < 0) {
        result.status = RegularFileRead::Status::CannotOpen;
        return result;
    }
    if (size > std::uint64_t(maxBytes)) {
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    // A buffer of the file's size and one byte more, so that the end is seen without a second
    // buffer; a file that grows meanwhile is read on up to one byte beyond the bound.
    QByteArray bytes(qsizetype(size) + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got <= maxBytes) {
        if (got == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, qsizetype(maxBytes) + 1));
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.status = RegularFileRead::Status::CannotOpen;
            return result;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > maxBytes) {
        result.status = RegularFileRead::Status::TooLarge;
        return result;
    }
    bytes.truncate(got);
    result.status = RegularFileRead::Status::Ok;
    result.bytes = std::move(bytes);
    return result;
}
