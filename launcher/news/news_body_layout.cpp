#include "launcher/news/news_body_layout.h"

#include "launcher/news/news_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextDocument>
#include <QTextOption>

#include <algorithm>
#include <ctime>

namespace {

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the page's HTML lays out within the budget: a trial layout at the narrowest, the widest
// and no width, each within budgetMs of this thread's processor time.
bool withinBudget(const QString& pageHtml, int budgetMs)
{
    for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
        const qint64 start = threadCpuMs();
        QTextDocument document;
        layOutNewsBody(document, pageHtml, width);
        if (threadCpuMs() - start > budgetMs)
            return false;
    }
    return true;
}

} // namespace

QString newsBodyPageHtml(const QString& cleanedHtml)
{
    if (cleanedHtml.isEmpty())
        return {};
    // Every element: the rich text gives each block the format of the element it starts in (the
    // text at the start of the body that of its body element; the cleaner puts text after a block
    // in an element of its own). A line height the body sets on an element (bounded by the
    // cleaner) stays.
    return QStringLiteral("<html><head><style>* { line-height: %1% }</style></head><body>").arg(kNewsBodyLineHeightPercent) +
        cleanedHtml + QStringLiteral("</body></html>");
}

void layOutNewsBody(QTextDocument& document, const QString& pageHtml, qreal width)
{
    // The page's body text: 14 pixels, wrapped at word boundaries or anywhere, design metrics, no
    // margin around it. The text item keeps its document and its width from one body to the next.
    QFont font = document.defaultFont();
    font.setPixelSize(14);
    document.setDefaultFont(font);
    document.setDocumentMargin(0);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    document.setDefaultTextOption(option);
    (void)document.documentLayout();
    document.setTextWidth(width);
    document.setHtml(pageHtml);
    (void)document.documentLayout()->documentSize();
}

QString newsBodyWithinBudget(const QString& cleanedHtml, int budgetMs, bool* overBudget)
{
    const QString pageHtml = newsBodyPageHtml(cleanedHtml);
    const bool over = !withinBudget(pageHtml, budgetMs);
    if (overBudget)
        *overBudget = over;
    if (!over)
        return pageHtml;
    // Its text alone in one paragraph, weighed like any body against the page's budget; should
    // even that cost too much, the text is cut until it does not.
    QString plain = htmlToPlainText(cleanedHtml);
    while (!plain.isEmpty()) {
        int run = 0;
        const QString text =
            newsBodyPageHtml(QStringLiteral("<p>") + htmlWithLongRunBreaks(plain, &run) + QStringLiteral("</p>"));
        if (withinBudget(text, std::max(budgetMs, kNewsBodyTrialBudgetMs)))
            return text;
        plain = leftWithoutSplitPair(plain, int(plain.size() / 2));
    }
    return {};
}
