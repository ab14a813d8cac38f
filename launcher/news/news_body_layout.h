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

// What laying out a body may cost the window's thread, in units of about a microsecond (see
// newsBodyLayoutWork), and in processor time for each pass of a trial layout: the page lays a
// body out more than once (at its width, and unbounded to find its natural width).
constexpr qint64 kNewsBodyMaxLayoutWork = 500 * 1000;
constexpr int kNewsBodyTrialBudgetMs = 250;

// Sets the HTML into the document with the page's formats and lays it out at the width (-1: no
// width, lines unbroken).
void layOutNewsBody(QTextDocument& document, const QString& html, qreal width);

// The work of laying out the HTML as the page does, from the blocks, cells and characters the rich
// text's own reader makes of it (read, not laid out: linear in its length). The page merges its
// line height into every block one at a time, each merge laying out again what the block lies in:
// B blocks outside tables cost about B * B / 2, a table of B blocks and cells and C characters
// about B * (16 * B + C); a table weighs as 6 blocks of the flow around it.
qint64 newsBodyLayoutWork(const QString& html);

// The body as the page may be given it: the HTML when its layout work is within
// kNewsBodyMaxLayoutWork and a trial layout at the narrowest, the widest and no width each takes
// at most budgetMs of this thread's processor time; else its text alone in one paragraph, weighed
// the same way against kNewsBodyTrialBudgetMs (or budgetMs when larger) and cut until it passes. A
// body over the budget costs the caller's thread, never the window's.
QString newsBodyWithinBudget(const QString& html, int budgetMs = kNewsBodyTrialBudgetMs, bool* overBudget = nullptr);
