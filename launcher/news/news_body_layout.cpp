#include "launcher/news/news_body_layout.h"

#include "launcher/news/news_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>

#include <algorithm>
#include <ctime>

namespace {

constexpr qint64 kTableBlockWork = 16;
constexpr qint64 kTableFlowWeight = 6;

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Count {
    qint64 blocks = 0;
    qint64 characters = 0;
    qint64 tables = 0;
};

// The blocks and characters of a frame and all frames inside it; cells count as blocks.
void countFrame(const QTextFrame* frame, Count& count)
{
    if (const auto* table = qobject_cast<const QTextTable*>(frame)) {
        count.blocks += qint64(table->rows()) * table->columns();
        ++count.tables;
    }
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* child = it.currentFrame()) {
            countFrame(child, count);
        } else {
            const QTextBlock block = it.currentBlock();
            ++count.blocks;
            count.characters += block.length();
        }
    }
}

} // namespace

void layOutNewsBody(QTextDocument& document, const QString& html, qreal width)
{
    // The page's body text: 14 pixels, lines 1.45 high. The text item applies its line height to
    // every block of the document, as done here.
    QFont font = document.defaultFont();
    font.setPixelSize(14);
    document.setDefaultFont(font);
    // The text item keeps its document and its width from one body to the next, and merges the
    // line height into each block of a new text one by one, each merge laid out again at once.
    (void)document.documentLayout();
    // The page's Text.Wrap: at word boundaries, and inside a word where it does not fit.
    QTextOption wrap = document.defaultTextOption();
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(wrap);
    document.setTextWidth(width);
    document.setHtml(html);
    QTextBlockFormat lineHeight;
    lineHeight.setLineHeight(145, QTextBlockFormat::ProportionalHeight);
    for (QTextBlock block = document.begin(); block != document.end(); block = block.next())
        QTextCursor(block).mergeBlockFormat(lineHeight);
    (void)document.documentLayout()->documentSize();
}

qint64 newsBodyLayoutWork(const QString& html)
{
    // A document whose layout is never asked for is only read: nothing of it is laid out.
    QTextDocument document;
    document.setHtml(html);
    qint64 work = 0;
    qint64 flowBlocks = 0;
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* frame = it.currentFrame()) {
            Count count;
            countFrame(frame, count);
            if (count.tables > 0) {
                work += count.blocks * (kTableBlockWork * count.blocks + count.characters);
                flowBlocks += kTableFlowWeight;
            } else {
                flowBlocks += count.blocks;
            }
        } else {
            ++flowBlocks;
        }
    }
    return work + flowBlocks * (flowBlocks - 1) / 2;
}

namespace {

// Whether the HTML lays out within the budget: its layout work, then a trial layout at the
// narrowest, the widest and no width, each within budgetMs of this thread's processor time.
bool withinBudget(const QString& html, int budgetMs)
{
    if (newsBodyLayoutWork(html) > kNewsBodyMaxLayoutWork)
        return false;
    for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
        const qint64 start = threadCpuMs();
        QTextDocument document;
        layOutNewsBody(document, html, width);
        if (threadCpuMs() - start > budgetMs)
            return false;
    }
    return true;
}

} // namespace

QString newsBodyWithinBudget(const QString& html, int budgetMs, bool* overBudget)
{
    const bool over = !withinBudget(html, budgetMs);
    if (overBudget)
        *overBudget = over;
    if (!over)
        return html;
    // Its text alone in one paragraph, weighed like any body against the page's budget; should
    // even that cost too much, the text is cut until it does not.
    QString plain = htmlToPlainText(html);
    while (!plain.isEmpty()) {
        int run = 0;
        const QString text = QStringLiteral("<p>") + htmlWithLongRunBreaks(plain, &run) + QStringLiteral("</p>");
        if (withinBudget(text, std::max(budgetMs, kNewsBodyTrialBudgetMs)))
            return text;
        plain = leftWithoutSplitPair(plain, int(plain.size() / 2));
    }
    return {};
}
