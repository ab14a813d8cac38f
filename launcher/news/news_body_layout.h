#pragma once
// The article body laid out as the News page lays it out: its rich text at the article pane's
// width, in the page's body font and line height. Used to try a cleaned body off the window's
// thread before the page is given it.
#include <QString>

class QTextDocument;

// The narrowest and widest article text the page shows (its window at its smallest, and on a wide
// screen).
constexpr int kNewsBodyNarrowestWidth = 200;
constexpr int kNewsBodyWidestWidth = 3000;

// Sets the HTML into the document with the page's formats and lays it out at the width.
void layOutNewsBody(QTextDocument& document, const QString& html, qreal width);

// Whether the HTML lays out at the narrowest width within the time; laying it out is not cut
// short, so a body over the budget still costs the time it takes (on the caller's thread).
bool newsBodyLaysOutWithin(const QString& html, int budgetMs);
