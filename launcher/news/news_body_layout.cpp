#include "launcher/news/news_body_layout.h"

#include "launcher/news/news_text.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QTextDocument>
#include <QTextOption>

#include <ctime>

namespace {

qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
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
    bool over = false;
    for (const int width : {kNewsBodyNarrowestWidth, kNewsBodyWidestWidth, -1}) {
        const qint64 start = threadCpuMs();
        QTextDocument document;
        layOutNewsBody(document, pageHtml, width);
        over = threadCpuMs() - start > budgetMs;
        if (over)
            break;
    }
    if (overBudget)
        *overBudget = over;
    if (!over)
        return pageHtml;
    int run = 0;
    const QString text = withLineBreakChances(htmlToPlainText(cleanedHtml), &run);
    return text.isEmpty() ? QString() : newsBodyPageHtml(QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>"));
}
