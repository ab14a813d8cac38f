#include "launcher/news/news_image_cache.h"

#include "launcher/core/well_known_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString cacheNewsImage(const QString& fileName, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    const QString dirPath = newsImageCacheDir();
    if (!QDir().mkpath(dirPath))
        return {};
    const QString path = QDir(dirPath).filePath(fileName);
    const QString url = QUrl::fromLocalFile(path).toString();
    if (QFileInfo::exists(path))
        return url;
    // Never a half-written picture under the final name: a crash or a full disk would leave it
    // there for good, since an existing file is not rewritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return url;
}
