#pragma once
// Raster pictures told apart by their bytes: PNG, JPEG, GIF and WebP, the formats whose readers
// open nothing but their own bytes. Qt's picture readers go by the bytes, not by a name or a
// declared type: an SVG picture labelled image/png, or a file named .jpg, is still read by the SVG
// reader, which opens the files its <image> elements name (a FIFO among them blocks the reader).
#include <QByteArray>
#include <QSize>
#include <QString>

// The media type ("image/png", "image/jpeg", "image/gif", "image/webp") of bytes that start with
// that format's signature and that no other picture reader of this process claims; empty for any
// other bytes. Safe on any thread.
QString rasterPictureType(const QByteArray& bytes);

// The size in pixels of the picture Qt's reader makes of a raster picture, read from its header
// without decoding it (for a GIF, its logical screen); invalid when it cannot be read, none when
// no reader of this process takes the format. Decoding and laying out a picture costs about its
// pixel count, which a few KB of well compressed bytes can make tens of millions.
QSize rasterPictureSize(const QByteArray& bytes);

// The pixels a picture of the news (its own picture, an author's photo) may hold: one of 2048x2048.
constexpr qint64 kMaxNewsPicturePixels = 4 * 1024 * 1024;

// Whether the lower-case media type is one of the four above.
bool isRasterMediaType(const QString& mediaType);
