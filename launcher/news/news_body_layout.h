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

// The body as the page may be given it: the HTML when it lays out at the narrowest width within
// the budget, else its text alone in one paragraph (which lays out at once). The trial is not cut
// short: a body over the budget costs the caller's thread the time it takes, never the window's.
QString newsBodyWithinBudget(const QString& html, int budgetMs, bool* overBudget = nullptr);
