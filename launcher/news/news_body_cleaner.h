#pragma once
// The cleaning of an article body before it is shown as rich text. The body is read by a real HTML
// parser (libxml2) and written out again from the tree through an allow-list of elements and
// attributes, so that nothing in it can make the rich text fetch, read or run anything: every
// address that is not an inline raster picture (data: of PNG, JPEG, GIF or WebP bytes) is dropped,
// style attributes keep only plain values of a few properties, style sheets and scripts go with
// their content. Inline pictures are decoded, checked and written again in one plain form, so
// that the bytes shown are the bytes checked. The body is also bounded in size, nesting, the grids
// its tables make, the pixels of its pictures and the boxes they are drawn in, and the lengths its
// styles set, so that laying it out stays quick whatever it holds; past a bound only the part that
// costs too much is made cheaper (that table, that picture, that length). Safe on any thread,
// about linear in the length of the body.
#include <QString>

struct NewsBodyLimits {
    // Longer sources are cut before they are parsed.
    int maxSourceUnits = 512 * 1024;
    // The written HTML stops growing here (open elements are still closed).
    int maxHtmlUnits = 64 * 1024;
    // Elements deeper than this lose their tags; their text stays.
    int maxDepth = 16;
};

struct CleanedNewsBody {
    QString html;
    bool cut = false;       // text was left out for size
    bool flattened = false; // elements were unwrapped for depth
    bool tablesSimplified = false; // tables too large to lay out lost their spans or became blocks
};

CleanedNewsBody cleanNewsBody(const QString& html, const NewsBodyLimits& limits = NewsBodyLimits());
