#include "launcher/news/news_image_cache.h"

#include "launcher/core/logging.h"
#include "launcher/core/well_known_files.h"
#include "launcher/news/raster_picture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {

// Larger files are not read back: no picture of the feed comes near it.
constexpr qint64 kMaxCachedPictureBytes = 64 * 1024 * 1024;

// Why the page must not be given these bytes; empty when it may.
QString refusal(const QByteArray& bytes)
{
    // Shown by Qt's picture readers, which go by the bytes whatever the file is named: an SVG
    // picture would open the files it names (a FIFO among them blocks the loader that every
    // picture of the window waits for).
    if (rasterPictureType(bytes).isEmpty())
        return QStringLiteral("its %1 bytes are not a PNG, JPEG, GIF or WebP picture").arg(bytes.size());
    // Decoded whole by the page, on the loader every picture of the window waits for: a few KB can
    // hold a picture of tens of millions of pixels. (One whose size cannot be read is not decoded.)
    const QSize size = rasterPictureSize(bytes);
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxNewsPicturePixels)
        return QStringLiteral("its %1x%2 pixels are more than the page shows").arg(size.width()).arg(size.height());
    return {};
}

// Whether the file cached under the path may be shown: it may come from an older launcher that
// checked less, or have been put there by anything else. A regular file only, read without
// following a link (a FIFO would block the read).
bool cachedPictureFits(const QString& path, QString* why)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxCachedPictureBytes) {
        *why = QStringLiteral("it is not a regular file of a picture's size");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    *why = refusal(file.read(kMaxCachedPictureBytes));
    return why->isEmpty();
}

} // namespace

QString cacheNewsImage(const QString& fileName, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    if (const QString why = refusal(bytes); !why.isEmpty()) {
        logWarn(QStringLiteral("News picture %1 dropped: %2").arg(fileName, why));
        return {};
    }
    const QString dirPath = newsImageCacheDir();
    if (!QDir().mkpath(dirPath))
        return {};
    const QString path = QDir(dirPath).filePath(fileName);
    const QString url = QUrl::fromLocalFile(path).toString();
    const QFileInfo existing(path);
    if (existing.exists() || existing.isSymLink()) {
        QString why;
        if (cachedPictureFits(path, &why))
            return url;
        // Written again from the bytes just checked.
        logWarn(QStringLiteral("News picture %1: cached file replaced, %2").arg(fileName, why));
        if (!QFile::remove(path))
            return {};
    }
    // Never a half-written picture under the final name: a crash or a full disk would leave it
    // there for good, since an existing file is not rewritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    return url;
}
