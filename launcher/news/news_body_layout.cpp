#include "launcher/news/news_body_layout.h"

#include "launcher/news/news_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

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

QString newsBodyWithinBudget(const QString& html, int budgetMs, bool* overBudget)
{
    bool over = newsBodyLayoutWork(html) > kNewsBodyMaxLayoutWork;
    for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
        if (over)
            break;
        const qint64 start = threadCpuMs();
        QTextDocument document;
        layOutNewsBody(document, html, width);
        over = threadCpuMs() - start > budgetMs;
    }
    if (overBudget)
        *overBudget = over;
    if (!over)
        return html;
    int run = 0;
    const QString text = withLineBreakChances(htmlToPlainText(html), &run);
    return text.isEmpty() ? QString() : QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
