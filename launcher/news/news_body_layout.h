#pragma once
// The article body laid out as the News page lays it out: its rich text at the article pane's
// width, in the page's body font and line height. Used to weigh a cleaned body off the window's
// thread before the page is given it.
#include <QString>

class QTextDocument;

// The narrowest and widest article text the page shows (its window at its smallest, and on a wide
// screen).
constexpr int kNewsBodyNarrowestWidth = 200;
constexpr int kNewsBodyWidestWidth = 3000;

// What laying out a body may cost, in processor time for each pass of a trial layout: the page
// lays a body out more than once (unbounded to find its natural width, and at its width).
constexpr int kNewsBodyTrialBudgetMs = 250;

// The page's line height, in percent of the font's. It comes with the body's HTML as a style
// sheet, read with the text: the text item's own line height is merged into every block one at a
// time, each merge laying out again what the block lies in, so that a table of 20 x 12 cells
// took seconds and one of 40 x 40 a minute.
constexpr int kNewsBodyLineHeightPercent = 145;

// The HTML the page is given for a cleaned body: the body with the page's line height set on every
// element that makes a block. Empty for an empty body.
QString newsBodyPageHtml(const QString& cleanedHtml);

// Sets the page's HTML (newsBodyPageHtml) into the document in the page's font and lays it out at
// the width (-1: no width, lines unbroken), as the page's text item does.
void layOutNewsBody(QTextDocument& document, const QString& pageHtml, qreal width);

// The page's HTML of a cleaned body (newsBodyPageHtml) when a trial layout at the narrowest, the
// widest and no width each takes at most budgetMs of this thread's processor time; else the page's
// HTML of its text alone in one paragraph, weighed the same way against kNewsBodyTrialBudgetMs (or
// budgetMs when larger) and cut until it passes. The trial costs the caller's thread, never the
// window's.
QString newsBodyWithinBudget(const QString& cleanedHtml, int budgetMs = kNewsBodyTrialBudgetMs, bool* overBudget = nullptr);
