#include "launcher/news/news_body_layout.h"

#include "launcher/news/news_text.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFont>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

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

QString newsBodyWithinBudget(const QString& html, int budgetMs, bool* overBudget)
{
    QElapsedTimer timer;
    timer.start();
    QTextDocument document;
    layOutNewsBody(document, html, kNewsBodyNarrowestWidth);
    const bool over = timer.elapsed() > budgetMs;
    if (overBudget)
        *overBudget = over;
    if (!over)
        return html;
    const QString text = htmlToPlainText(html);
    return text.isEmpty() ? QString() : QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
