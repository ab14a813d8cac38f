#include "launcher/news/raster_picture.h"

#include <QBuffer>
#include <QImageReader>

namespace {

struct RasterType {
    const char* mediaType;
    const char* readerFormat; // the name of Qt's reader for it
    bool (*matches)(const QByteArray& data);
};

const RasterType kRasterTypes[] = {
    {"image/png", "png", [](const QByteArray& d) { return d.startsWith("\x89PNG\r\n\x1a\n"); }},
    {"image/jpeg", "jpeg", [](const QByteArray& d) { return d.startsWith("\xff\xd8\xff"); }},
    {"image/gif", "gif", [](const QByteArray& d) { return d.startsWith("GIF87a") || d.startsWith("GIF89a"); }},
    {"image/webp", "webp", [](const QByteArray& d) { return d.startsWith("RIFF") && d.mid(8, 4) == "WEBP"; }},
};

} // namespace

QString rasterPictureType(const QByteArray& bytes)
{
    for (const RasterType& type : kRasterTypes) {
        if (!type.matches(bytes))
            continue;
        // The signature alone is not enough: a reader that looks at more of the first bytes (the
        // SVG reader takes any that hold "<svg" or "<!--") may be asked first. Qt picks the reader
        // for a picture without a known name the way imageFormat() does here; none at all (no
        // WebP reader installed) shows nothing, which is harmless.
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        if (!buffer.open(QIODevice::ReadOnly))
            return {};
        const QByteArray reader = QImageReader::imageFormat(&buffer);
        if (!reader.isEmpty() && reader != type.readerFormat)
            return {};
        return QString::fromLatin1(type.mediaType);
    }
    return {};
}

QSize rasterPictureSize(const QByteArray& bytes)
{
    for (const RasterType& type : kRasterTypes) {
        if (!type.matches(bytes))
            continue;
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        if (!buffer.open(QIODevice::ReadOnly))
            return {};
        // No reader here for the format (WebP without its plugin): nothing is decoded.
        if (QImageReader::imageFormat(&buffer).isEmpty())
            return QSize(0, 0);
        QImageReader reader(&buffer, type.readerFormat);
        const QSize size = reader.size();
        // The GIF reader gives no size when the first frame is cut short, but still makes a
        // picture of the screen size its header names.
        if (!size.isValid() && type.readerFormat == QByteArrayView("gif") && bytes.size() >= 10) {
            const auto le16 = [&bytes](int at) { return int(uchar(bytes.at(at))) | int(uchar(bytes.at(at + 1))) << 8; };
            return QSize(le16(6), le16(8));
        }
        return size;
    }
    return {};
}

bool isRasterMediaType(const QString& mediaType)
{
    for (const RasterType& type : kRasterTypes) {
        if (mediaType == QLatin1String(type.mediaType))
            return true;
    }
    return false;
}
