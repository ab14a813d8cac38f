// Placement of the main window inside a work area, as a table of screens.
#include "tests/support/qt_print.h"
#include "launcher/shell/window_fit_layout.h"

#include <gtest/gtest.h>

// Each row goes through computeWindowFit and is checked with non-fatal EXPECTs, so a failing row
// is named by its label and the later rows still run.
TEST(WindowFitLayout, PlacesDesignSizeCentredWithinMargin)
{
    struct Case {
        const char* what;
        QRect work;
        // With a requested margin of 0 the ratio sets the margin: 8 / 1.5 = 5.33 rounds to 5, so a
        // width of 1280 leaves 1270.
        double ratio;
        WindowFitRequest request;
        QRect geometry;
        // The requested minimum, cut down where the fitted size is smaller: 1100x640 becomes
        // 798x598 on 800x600.
        QSize minimum;
    };
    // Design size, minimum size, then margin: a 1366 wide area leaves 1366 - 2 * 12 = 1342.
    const WindowFitRequest design{1440, 900, 1100, 640, 12};
    const Case cases[] = {
        {"full HD", {0, 0, 1920, 1040}, 1.0, design, {240, 70, 1440, 900}, {1100, 640}},
        {"small laptop", {0, 0, 1366, 728}, 1.0, design, {12, 12, 1342, 704}, {1100, 640}},
        {"odd width rounds half up", {0, 0, 1921, 1040}, 1.0, design, {241, 70, 1440, 900}, {1100, 640}},
        {"margin from 8 physical pixels", {0, 0, 1280, 680}, 1.5, {1440, 900, 1100, 640, 0}, {5, 5, 1270, 670},
         {1100, 640}},
        {"monitor left of primary", {-1920, 0, 1920, 1050}, 1.25, design, {-1680, 75, 1440, 900}, {1100, 640}},
        {"work area offset by a panel", {0, 30, 1920, 1050}, 1.0, design, {240, 105, 1440, 900}, {1100, 640}},
        {"tiny work area", {100, 0, 20, 1040}, 1.0, design, {112, 70, 1, 900}, {1, 640}},
        {"ratio not positive counts as 1", {0, 0, 1920, 1040}, 0.0, design, {240, 70, 1440, 900}, {1100, 640}},
        {"large ratio keeps at least one pixel of margin", {0, 0, 800, 600}, 16.0, {1440, 900, 1100, 640, 0},
         {1, 1, 798, 598}, {798, 598}},
    };
    for (const Case& c : cases) {
        const WindowFitLayout layout = computeWindowFit(c.work, c.ratio, c.request);
        EXPECT_EQ(layout.geometry, c.geometry) << c.what;
        EXPECT_EQ(layout.minimumSize, c.minimum) << c.what;
        EXPECT_TRUE(c.work.contains(layout.geometry)) << c.what;
    }
}

TEST(WindowFitLayout, RoundsHalvesAwayFromZero)
{
    EXPECT_EQ(roundHalfAway(228.5), 229);
    // The negative half tells this rule from floor(x + 0.5), which would give -228.
    EXPECT_EQ(roundHalfAway(-228.5), -229);
    EXPECT_EQ(roundHalfAway(5.33), 5);
    EXPECT_EQ(roundHalfAway(6.4), 6);
}
