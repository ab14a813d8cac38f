/*
 * Makes ordinary news bodies as HTML together with a record of what they hold, and checks that
 * HTML made from them for the page still shows all of it. The bodies come from a fixed list of
 * forms or from a generator that draws their parts at random. Whatever writes a part into the HTML
 * also enters its words, tables, pictures, headings and list items in the Body, in the order
 * written. formLost() loads the shown HTML into a QTextDocument and compares it with that record,
 * so a part written without its entry, or entered out of order, is reported as a loss.
 */
#include "tests/launcher/news/ordinary_news_bodies.h"

#include "launcher/news/news_body_layout.h"
#include "tests/launcher/news/hostile_news_bodies.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <functional>

namespace ordinarybodies {

namespace {

// Words of several scripts, with characters that HTML escapes.
const QStringList& vocabulary()
{
    // No entry may hold a blank: formLost() splits the shown text at blanks and compares word by
    // word, so an entry of two words would count as one written and two shown.
    static const QStringList words = {
        QStringLiteral("update"),   QStringLiteral("server"),  QStringLiteral("patch"),    QStringLiteral("release"),
        QStringLiteral("players"),  QStringLiteral("map"),     QStringLiteral("weekend"),  QStringLiteral("event"),
        QStringLiteral("R&D"),      QStringLiteral("<beta>"),  QStringLiteral("\"quoted\""), QStringLiteral("2.0.1"),
        QStringLiteral("50%"),      QStringLiteral("Größe"),   QStringLiteral("café"),     QStringLiteral("новости"),
        QStringLiteral("обновление"), QStringLiteral("更新"),   QStringLiteral("horse"),    QStringLiteral("dog"),
        QStringLiteral("saddle"),   QStringLiteral("fixed"),   QStringLiteral("crash"),    QStringLiteral("faster"),
    };
    return words;
}

// A table of the body's words from the vocabulary, from *word on: its HTML, with the table and its
// words recorded in the body. Its first row is of header cells.
QString tableHtml(Body& body, int rows, int columns, const std::function<int(int, int)>& wordsIn, int* word)
{
    Table table;
    table.rows = rows;
    table.columns = columns;
    QString html = QStringLiteral("<table border=\"1\" cellpadding=\"4\">");
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columns; ++c) {
            QStringList cell;
            // *word runs on from cell to cell and from table to table and is taken modulo the 24
            // entries, so word 24 is "update" again.
            for (int w = wordsIn(r, c); w > 0; --w)
                cell << vocabulary().at((*word)++ % vocabulary().size());
            // The record keeps the plain words and the HTML gets them escaped; unescaped, "<beta>"
            // would be read as a tag and vanish. Cells are stored row by row, so cell r, c lies at
            // r * columns + c.
            table.cells << cell.join(QLatin1Char(' '));
            body.words << cell;
            const QString tag = r == 0 ? QStringLiteral("th") : QStringLiteral("td");
            html += QLatin1Char('<') + tag + QLatin1Char('>') + cell.join(QLatin1Char(' ')).toHtmlEscaped() +
                QStringLiteral("</") + tag + QLatin1Char('>');
        }
        html += QStringLiteral("</tr>");
    }
    body.tables.push_back(table);
    return html + QStringLiteral("</table>");
}

// Brings shown text to the form of the record. A zero-width space inside a word is removed, so the
// word still compares equal; a picture's character becomes a blank, so the words on both sides
// stay apart. The U+2029 that a cursor selection holds between blocks counts as a blank and is
// folded with the others.
QString simplified(QString text)
{
    text.remove(QChar(0x200B));
    text.replace(QChar::ObjectReplacementCharacter, QLatin1Char(' '));
    return text.simplified();
}

// Goes down through all frames, as a table may lie inside another frame or table. An outer table
// is listed before those within it.
void collectTables(QTextFrame* frame, std::vector<QTextTable*>& tables)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables.push_back(table);
        collectTables(child, tables);
    }
}

} // namespace

// Returns one line of text for each difference found, and an empty list when nothing is lost. It
// goes on after a difference, so one call reports lost words, tables and pictures together.
QStringList formLost(const Body& body, const QString& shownHtml)
{
    QStringList lost;
    QTextDocument shown;
    shown.setHtml(shownHtml);
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList words = simplified(shown.toPlainText()).split(blanks, Qt::SkipEmptyParts);
    if (words != body.words) {
        // Finds the first word that differs and quotes six words of each side from there. For "a
        // c" shown and "a b c" written it stops at word 1 and quotes "c" and "b c". If one side is
        // merely shorter, its quote is empty.
        qsizetype at = 0;
        while (at < words.size() && at < body.words.size() && words.at(at) == body.words.at(at))
            ++at;
        lost << QStringLiteral("words differ from word %1 of %2: shown \"%3\", written \"%4\"")
                    .arg(at)
                    .arg(body.words.size())
                    .arg(words.mid(at, 6).join(QLatin1Char(' ')), body.words.mid(at, 6).join(QLatin1Char(' ')));
    }
    std::vector<QTextTable*> tables;
    collectTables(shown.rootFrame(), tables);
    if (tables.size() != body.tables.size())
        lost << QStringLiteral("%1 tables shown of %2").arg(tables.size()).arg(body.tables.size());
    // Tables are paired by position, as far as both lists reach; a difference in number has
    // already been reported above.
    for (std::size_t t = 0; t < std::min(tables.size(), body.tables.size()); ++t) {
        const Table& written = body.tables[t];
        QTextTable* table = tables[t];
        if (table->rows() != written.rows || table->columns() != written.columns) {
            lost << QStringLiteral("table %1 shown %2 x %3, written %4 x %5")
                        .arg(t)
                        .arg(table->rows())
                        .arg(table->columns())
                        .arg(written.rows)
                        .arg(written.columns);
            // With another number of rows or columns the recorded cells have no sure counterpart,
            // and cellAt() could be asked for a cell outside the table.
            continue;
        }
        for (int r = 0; r < written.rows; ++r) {
            for (int c = 0; c < written.columns; ++c) {
                const QTextTableCell cell = table->cellAt(r, c);
                // Selects from the first to the last position of the cell, so a cell of several
                // blocks is compared whole.
                QTextCursor cursor = cell.firstCursorPosition();
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                const QString text = simplified(cursor.selectedText());
                const QString& expected = written.cells.at(r * written.columns + c);
                if (text != expected)
                    lost << QStringLiteral("table %1 cell %2,%3 shows \"%4\", written \"%5\"").arg(t).arg(r).arg(c).arg(text, expected);
            }
        }
    }
    int pictures = 0;
    int headings = 0;
    int listItems = 0;
    int withoutLineHeight = 0;
    for (QTextBlock block = shown.begin(); block.isValid(); block = block.next()) {
        // Pictures that follow each other in the same format can share one fragment, with one
        // character for each, so the fragment's length is added and not just one.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            pictures += it.fragment().charFormat().isImageFormat() ? it.fragment().length() : 0;
        headings += block.blockFormat().headingLevel() > 0 ? 1 : 0;
        listItems += block.textList() ? 1 : 0;
        const QTextBlockFormat format = block.blockFormat();
        // A block's length counts its closing separator, so an empty block has length 1. Such
        // blocks are passed over, among them the one the rich text puts after a table.
        if (block.length() > 1 &&
            (format.lineHeightType() != QTextBlockFormat::ProportionalHeight || format.lineHeight() != kNewsBodyLineHeightPercent))
            ++withoutLineHeight;
    }
    if (pictures != body.pictures)
        lost << QStringLiteral("%1 pictures shown of %2").arg(pictures).arg(body.pictures);
    if (headings != body.headings)
        lost << QStringLiteral("%1 headings shown of %2").arg(headings).arg(body.headings);
    if (listItems != body.listItems)
        lost << QStringLiteral("%1 list items shown of %2").arg(listItems).arg(body.listItems);
    if (withoutLineHeight > 0)
        lost << QStringLiteral("%1 blocks without the page's line height").arg(withoutLineHeight);
    return lost;
}

QList<Body> knownForms()
{
    QList<Body> forms;
    // One counter for all the tables here: the first uses 100 words, so the second starts at word
    // 100, which is entry 4, "players".
    int word = 0;
    const auto one = [](int, int) { return 1; };
    const auto three = [](int, int) { return 3; };
    const auto four = [](int, int) { return 4; };
    const auto add = [&](const char* name, int rows, int columns, const std::function<int(int, int)>& wordsIn) {
        Body body;
        body.name = QString::fromLatin1(name);
        body.html = tableHtml(body, rows, columns, wordsIn, &word);
        forms << body;
    };
    add("10 x 10 table of one-word cells", 10, 10, one);
    add("10 x 10 table of three-word cells", 10, 10, three);
    add("20 x 12 table of four-word cells", 20, 12, four);

    Body article;
    article.name = QStringLiteral("article with a picture, a list and a 10 x 10 table");
    // Records the words and returns the same words escaped, so the article's HTML and its record
    // come from one list.
    const auto text = [&](const QStringList& words) {
        article.words << words;
        return words.join(QLatin1Char(' ')).toHtmlEscaped();
    };
    article.html = QStringLiteral("<h2>") + text({QStringLiteral("Season"), QStringLiteral("update")}) + QStringLiteral("</h2>");
    article.headings = 1;
    // One statement a part: the words are recorded in the order they are written.
    for (const char* paragraph : {"The new season brings a map and fixes for the server.", "Read the notes below before you play."})
        article.html += QStringLiteral("<p>") + text(QString::fromLatin1(paragraph).split(QLatin1Char(' '))) + QStringLiteral("</p>");
    article.html += QStringLiteral("<p>") + hostilebodies::inlinePicture(hostilebodies::blankPng(40, 40), "image/png") + QStringLiteral("</p><ul>");
    // A picture adds to the count only; it has no words to record.
    article.pictures = 1;
    for (const char* item : {"New map", "Faster loading", "Fewer crashes"}) {
        article.html += QStringLiteral("<li>") + text(QString::fromLatin1(item).split(QLatin1Char(' '))) + QStringLiteral("</li>");
        ++article.listItems;
    }
    article.html += QStringLiteral("</ul>");
    article.html += tableHtml(article, 10, 10, one, &word);
    forms << article;
    return forms;
}

// Both bounds can be drawn, and low must not be above high. All draws share random_, so a draw
// added or left out changes everything made after it. The standard leaves the distribution's
// method open, so the same seed may give other bodies with another standard library.
int Generator::uniform(int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random_);
}

// Draws the words, records them plain and returns them escaped. The result must go into the HTML
// before words() is called again, or the record is out of order.
QString Generator::words(int count, Body& body)
{
    QStringList picked;
    for (int i = 0; i < count; ++i)
        picked << vocabulary().at(uniform(0, int(vocabulary().size()) - 1));
    body.words << picked;
    return picked.join(QLatin1Char(' ')).toHtmlEscaped();
}

// One to six runs of one to twelve words, so 72 words at most. Of five equal draws one gives bold,
// one italic, one a link and two plain text.
QString Generator::paragraph(Body& body)
{
    QString html = QStringLiteral("<p>");
    for (int runs = uniform(1, 6); runs > 0; --runs) {
        const int count = uniform(1, 12);
        switch (uniform(0, 4)) {
        case 0: html += QStringLiteral("<b>") + words(count, body) + QStringLiteral("</b>"); break;
        case 1: html += QStringLiteral("<i>") + words(count, body) + QStringLiteral("</i>"); break;
        case 2:
            html += QStringLiteral("<a href=\"https://example.com/news/%1\">").arg(made_) + words(count, body) + QStringLiteral("</a>");
            break;
        default: html += words(count, body); break;
        }
        // A blank between runs only; without it the last word of one run and the first of the next
        // would be shown as a single word.
        if (runs > 1)
            html += QLatin1Char(' ');
    }
    return html + QStringLiteral("</p>");
}

QString Generator::heading(Body& body)
{
    ++body.headings;
    const int level = uniform(1, 4);
    return QStringLiteral("<h%1>").arg(level) + words(uniform(1, 6), body) + QStringLiteral("</h%1>").arg(level);
}

// Each item is a single run of text and so one block, which lets formLost() count items by
// counting the blocks that belong to a list.
QString Generator::list(Body& body)
{
    const QString tag = uniform(0, 1) ? QStringLiteral("ul") : QStringLiteral("ol");
    QString html = QLatin1Char('<') + tag + QLatin1Char('>');
    for (int items = uniform(2, 8); items > 0; --items) {
        ++body.listItems;
        html += QStringLiteral("<li>") + words(uniform(1, 10), body) + QStringLiteral("</li>");
    }
    return html + QStringLiteral("</") + tag + QLatin1Char('>');
}

QString Generator::picture(Body& body)
{
    ++body.pictures;
    const int width = uniform(16, 400);
    const int height = uniform(16, 300);
    // One picture in three gets a width of its own, which can shrink or enlarge it: a picture 16
    // wide may be asked to show at 600.
    const QString box = uniform(0, 2) == 0 ? QStringLiteral("width=\"%1\"").arg(uniform(50, 600)) : QString();
    return QStringLiteral("<p>") + hostilebodies::inlinePicture(hostilebodies::blankPng(width, height), "image/png", box) +
        QStringLiteral("</p>");
}

QString Generator::table(Body& body)
{
    const int rows = uniform(2, 20);
    const int columns = uniform(2, 12);
    // A random start in the vocabulary, so that tables do not all begin with the same words.
    int word = uniform(0, 1000);
    // Cells of one to four words, the same count in a whole table or a mix.
    const int fixed = uniform(0, 4);
    // With fixed at 0, one draw in five, every cell gets its own count. The counts are drawn
    // before the HTML is written and laid out row by row, the way the callback below looks them
    // up.
    std::vector<int> counts;
    for (int i = 0; i < rows * columns; ++i)
        counts.push_back(fixed > 0 ? fixed : uniform(1, 4));
    return tableHtml(body, rows, columns, [&](int r, int c) { return counts[std::size_t(r * columns + c)]; }, &word);
}

// Puts together an optional heading, one to twelve random parts and, where needed, the tables
// added at the end. Each part is appended as soon as it is made, so the HTML and the record stay
// in the same order.
Body Generator::next()
{
    Body body;
    body.name = QStringLiteral("ordinary body %1").arg(made_);
    QString html;
    if (uniform(0, 1))
        html += heading(body);
    for (int parts = uniform(1, 12); parts > 0; --parts) {
        // Eleven equal draws: four give a paragraph, one a heading, two a list, one a picture, two
        // a table and one bare text. The blanks around bare text keep two such parts in a row from
        // joining their words. Bare text drawn right after a table is left out, so a body can have
        // fewer parts than drawn.
        const int kind = uniform(0, 10);
        if (kind == 10) {
            // Text outside any paragraph; not right after a table, where it takes the block the
            // rich text puts after every table, which has no line height of the page's.
            if (!html.endsWith(QLatin1String("</table>")))
                html += QLatin1Char(' ') + words(uniform(1, 20), body) + QLatin1Char(' ');
        } else if (kind < 4)
            html += paragraph(body);
        else if (kind < 5)
            html += heading(body);
        else if (kind < 7)
            html += list(body);
        else if (kind < 8)
            html += picture(body);
        else
            html += table(body);
    }
    // Every body holds a table or two at least, up to the largest.
    if (body.tables.empty())
        html += table(body);
    // Every tenth ends with a table of the largest size.
    if (made_ % 10 == 0) {
        // The start comes from the body's number and not from a draw, so this table, 960 words
        // long, takes nothing from the random sequence.
        int word = made_;
        html += tableHtml(body, 20, 12, [](int, int) { return 4; }, &word);
    }
    body.html = html;
    // Counted up last: the name, the link addresses and the test for every tenth body must all see
    // the same number.
    ++made_;
    return body;
}

} // namespace ordinarybodies
