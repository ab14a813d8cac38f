#pragma once
// Where the main window goes inside a monitor's work area: the design size reduced to what fits
// within a margin, centred. Pure arithmetic, so the placement rules are tested without a screen.
#include <QRect>
#include <QSize>

struct WindowFitRequest {
    int designWidth = 1440;
    int designHeight = 900;
    int designMinWidth = 1100;
    int designMinHeight = 640;
    int marginDip = 12;
};

struct WindowFitLayout {
    QRect geometry;
    QSize minimumSize;
};

// Rounds to the nearest integer, halves away from zero.
int roundHalfAway(double value);

// Layout for a valid work area (logical pixels) and device pixel ratio (<= 0 counts as 1.0).
// The margin is at least the requested one and at least about 8 physical pixels.
WindowFitLayout computeWindowFit(const QRect& workArea, double devicePixelRatio, const WindowFitRequest& request);
