#pragma once
// Reads what an X display shows, for tests that look at a program of another process.
#include <QImage>
#include <QRect>
#include <QString>

// The pixels of `area` of the root window of `display` (":N"); a null image on failure.
QImage grabScreenArea(const QString& display, const QRect& area);
