/*
 * Takes margins off the work area, caps the design and minimum sizes by what remains, then places
 * each axis separately; no state is kept between calls.
 */
#include "launcher/shell/window_fit_layout.h"

#include <algorithm>
#include <cmath>

int roundHalfAway(double value)
{
    return static_cast<int>(std::lround(value));
}

namespace {

// Start of the span along one axis: centred when it fits, else at the near edge.
int placeAlongAxis(int workStart, int workLength, int margin, int available, int length)
{
    const int low = workStart + margin;
    const int high = workStart + workLength - margin - length;
    // Reached when the margins use up the work area and the available length was raised to 1: from
    // 0, a work length of 10 with margin 12 gives high -3 and low 12, bounds std::clamp must not
    // receive.
    if (high < low)
        return low;
    return std::clamp(roundHalfAway((available - length) * 0.5) + low, low, high);
}

} // namespace

WindowFitLayout computeWindowFit(const QRect& work, double devicePixelRatio, const WindowFitRequest& request)
{
    const double ratio = devicePixelRatio > 0.0 ? devicePixelRatio : 1.0;
    // Eight physical pixels become logical ones: ratio 0.5 gives 16, which beats a requested 12,
    // while ratio 2 gives 4 and the 12 stays.
    int margin = std::max(request.marginDip, roundHalfAway(8.0 / ratio));
    if (margin < 2)
        margin = 1;

    int availableWidth = work.width() - 2 * margin;
    if (availableWidth < 2)
        availableWidth = 1;
    int availableHeight = work.height() - 2 * margin;
    if (availableHeight < 2)
        availableHeight = 1;

    const int width = std::min(request.designWidth, availableWidth);
    const int height = std::min(request.designHeight, availableHeight);
    const QSize minimum(std::min(request.designMinWidth, availableWidth),
                        std::min(request.designMinHeight, availableHeight));

    const int x = placeAlongAxis(work.x(), work.width(), margin, availableWidth, width);
    const int y = placeAlongAxis(work.y(), work.height(), margin, availableHeight, height);
    return {QRect(x, y, width, height), minimum};
}
