#include "launcher/news/news_image_cache.h"

#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/news/raster_picture.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

QString cacheNewsImage(const QString& fileName, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // Shown by Qt's picture readers, which go by the bytes whatever the file is named: an SVG
    // picture would open the files it names (a FIFO among them blocks the loader that every
    // picture of the window waits for).
    if (rasterPictureType(bytes).isEmpty()) {
        logWarn(QStringLiteral("News picture %1 dropped: its %2 bytes are not a PNG, JPEG, GIF or WebP picture")
                    .arg(fileName)
                    .arg(bytes.size()));
        return {};
    }
    // Decoded whole by the page, on the loader every picture of the window waits for: a few KB can
    // hold a picture of tens of millions of pixels. (One whose size cannot be read is not decoded.)
    const QSize size = rasterPictureSize(bytes);
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxNewsPicturePixels) {
        logWarn(QStringLiteral("News picture %1 dropped: its %2x%3 pixels are more than the page shows")
                    .arg(fileName)
                    .arg(size.width())
                    .arg(size.height()));
        return {};
    }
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
