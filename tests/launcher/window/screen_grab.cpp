/*
 * Copies a rectangle of an X display's root window into a QImage, over a connection that is opened
 * and closed within the one call.
 */
#include "tests/launcher/window/screen_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

QImage grabScreenArea(const QString& display, const QRect& area)
{
    ::Display* connection = XOpenDisplay(display.toLatin1().constData());
    if (!connection)
        return {};
    QImage out;
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), area.x(), area.y(),
                              static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes,
                              ZPixmap);
    // Xvfb's 24-bit visual stores 32 bits per pixel, blue first: QImage's RGB32 on this machine.
    if (image && image->bits_per_pixel == 32) {
        out = QImage(area.size(), QImage::Format_RGB32);
        // A source row starts at y * bytes_per_line, which may be more than width * 4 bytes, so
        // rows are copied singly and padding stays behind.
        for (int y = 0; y < area.height(); ++y)
            std::memcpy(out.scanLine(y), image->data + static_cast<qsizetype>(y) * image->bytes_per_line,
                        static_cast<size_t>(area.width()) * 4);
    }
    if (image)
        XDestroyImage(image);
    XCloseDisplay(connection);
    return out;
}
