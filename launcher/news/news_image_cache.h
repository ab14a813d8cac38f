#pragma once
// News and author pictures cached as files under newsImageCacheDir(), so that QML shows them by
// local URL. A cached file is not written again while it holds a picture the page may show; a new
// picture needs a new file name.
#include <QByteArray>
#include <QString>

// The file URL of <cache>/<fileName> holding the bytes; empty when there are no bytes, when they
// are not a raster picture the page shows (PNG, JPEG, GIF, WebP: nothing else is written, and a
// log line says so), when it declares more pixels than kMaxNewsPicturePixels (raster_picture.h; a
// log line too) or when the file cannot be written. The file appears complete or not at all
// (written aside, then renamed). A file already cached is checked as the bytes are (it may be
// from an older launcher, or not a picture at all) and written again from the bytes when it fails.
QString cacheNewsImage(const QString& fileName, const QByteArray& bytes);
