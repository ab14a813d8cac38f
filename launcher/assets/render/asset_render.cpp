// Build-time helper: renders the launcher's vector artwork into the raster files that the
// resources must carry under fixed names (product pictures as PNG, the window icon as ICO).
//
//   asset_render png <input.svg> <output.png> <width> <height>
//   asset_render ico <input.svg> <output.ico> <size> [<size>...]
//
// The ICO holds one PNG-compressed image per size, the layout every current reader accepts.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStringList>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Scales the drawing to fill exactly width by height, so a target of other proportions than the
// artwork stretches it.
QImage render(QSvgRenderer& svg, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; without the fill, they would show wherever the drawing
    // leaves the background open.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, width, height));
    // The painter has to let go of the image before the image is handed on.
    painter.end();
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void appendLe16(QByteArray& out, quint16 v)
{
    // After the conversion the low byte comes first in memory on any host: 1 is appended as 01 00.
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 2);
}

void appendLe32(QByteArray& out, quint32 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

QByteArray icoBytes(QSvgRenderer& svg, const QList<int>& sizes)
{
    QList<QByteArray> images;
    // The pictures are encoded before the directory is written, because each directory entry
    // states the length and position of its picture.
    for (int size : sizes)
        images << pngBytes(render(svg, size, size));
    QByteArray out;
    appendLe16(out, 0);  // reserved
    appendLe16(out, 1);  // type: icon
    appendLe16(out, quint16(images.size()));
    // The data starts after the 6-byte header and one 16-byte entry per image. With three images
    // the first lies at 6 + 48 = 54; if it is 1000 bytes long, the second lies at 1054.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int size = sizes[i];
        out.append(char(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        appendLe16(out, 1);   // colour planes
        appendLe16(out, 32);  // bits per pixel
        appendLe32(out, quint32(images[i].size()));
        appendLe32(out, offset);
        offset += quint32(images[i].size());
    }
    // The same order as the entries above, which the offsets depend on.
    for (const QByteArray& image : images)
        out.append(image);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target in commit(), so a failure at
    // any of the three steps leaves an existing output as it was.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int fail(const char* message, const QString& detail = {})
{
    std::fprintf(stderr, "asset_render: %s %s\n", message, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QGuiApplication is constructed, which picks its platform plugin then;
    // with this one, no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4)
        return fail("usage: asset_render png|ico <input.svg> <output> <sizes...>");
    QSvgRenderer svg(args[1]);
    if (!svg.isValid())
        return fail("cannot read", args[1]);
    QList<int> numbers;
    for (const QString& arg : args.mid(3)) {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || n < 1 || n > 4096)
            return fail("bad size", arg);
        numbers << n;
    }
    QByteArray bytes;
    // png takes exactly a width and a height. ico takes one to sixteen sizes: the argument count
    // above already ensures at least one.
    if (args[0] == "png" && numbers.size() == 2)
        bytes = pngBytes(render(svg, numbers[0], numbers[1]));
    else if (args[0] == "ico" && numbers.size() <= 16)
        bytes = icoBytes(svg, numbers);
    else
        return fail("unknown mode or wrong number of sizes:", args[0]);
    if (bytes.isEmpty() || !writeFile(args[2], bytes))
        return fail("cannot write", args[2]);
    return 0;
}
