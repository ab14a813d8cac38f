/*
 * One stat call fills the whole stamp, so its fields describe one file even when a rename replaces
 * it meanwhile; on failure exists stays false.
 */
#include "launcher/selfupdate/job_file_stamp.h"

#include <QFile>

#include <sys/stat.h>

JobFileStamp jobFileStamp(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    JobFileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}
