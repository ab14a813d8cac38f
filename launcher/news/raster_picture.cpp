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

// The raster type whose signature the bytes start with, with the bytes open for Qt's readers and
// the name of the reader Qt picks for them. The signature alone is not enough: a reader that looks
// at more of the first bytes (the SVG reader takes any that hold "<svg" or "<!--") may be asked
// first. Qt picks the reader for a picture without a known name the way imageFormat() does here.
struct RasterMatch {
    explicit RasterMatch(const QByteArray& bytes)
    {
        for (const RasterType& candidate : kRasterTypes) {
            if (!candidate.matches(bytes))
                continue;
            buffer.setData(bytes);
            if (!buffer.open(QIODevice::ReadOnly))
                return;
            type = &candidate;
            reader = QImageReader::imageFormat(&buffer);
            return;
        }
    }

    const RasterType* type = nullptr; // none: no raster signature, or the bytes could not be opened
    QBuffer buffer;
    QByteArray reader; // empty: no reader of this process takes the format (WebP without its plugin)
};

} // namespace

QString rasterPictureType(const QByteArray& bytes)
{
    const RasterMatch match(bytes);
    // No reader at all shows nothing, which is harmless.
    if (!match.type || (!match.reader.isEmpty() && match.reader != match.type->readerFormat))
        return {};
    return QString::fromLatin1(match.type->mediaType);
}

QSize rasterPictureSize(const QByteArray& bytes)
{
    RasterMatch match(bytes);
    if (!match.type)
        return {};
    // No reader here for the format: nothing is decoded.
    if (match.reader.isEmpty())
        return QSize(0, 0);
    QImageReader reader(&match.buffer, match.type->readerFormat);
    QSize size = reader.size();
    // The GIF reader makes a picture of the logical screen its header names, whatever the size of
    // its frames (and gives no size at all when the first frame is cut short).
    if (match.type->readerFormat == QByteArrayView("gif")) {
        if (bytes.size() < 10)
            return {};
        const auto le16 = [&bytes](int at) { return int(uchar(bytes.at(at))) | int(uchar(bytes.at(at + 1))) << 8; };
        const QSize screen(le16(6), le16(8));
        size = size.isValid() ? size.expandedTo(screen) : screen;
    }
    return size;
}

bool isRasterMediaType(const QString& mediaType)
{
    for (const RasterType& type : kRasterTypes) {
        if (mediaType == QLatin1String(type.mediaType))
            return true;
    }
    return false;
}
