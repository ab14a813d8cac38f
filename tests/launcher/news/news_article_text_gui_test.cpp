// The article's text on the real News page over the seeded news database: characters that stand
// for objects or markers leave every paragraph drawn, long runs without a chance to break a line
// cost the window little and wrap without characters added to the text, and ordinary text with
// addresses and hyphens shows every word as written.
#include "launcher/news/news_service.h"
#include "launcher/news/news_text.h"
#include "tests/launcher/news/event_wait.h"
#include "tests/launcher/news/hostile_news_bodies.h"
#include "tests/launcher/news/news_db_server.h"
#include "tests/launcher/news/news_page_window.h"
#include "tests/support/hang_guard.h"
#include "tests/support/qt_print.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

namespace articletext {

using testsupport::s;

// The processor time of this thread (the window's) in milliseconds.
qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Article {
    QString title;
    QString body;
};

class NewsArticleTextTest : public NewsPageWindowTest {
protected:
    void SetUp() override
    {
        NewsPageWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        framesDrawn = std::make_shared<int>(0);
        const auto counter = framesDrawn;
        counting = QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(),
                                    [counter] { ++*counter; }, Qt::QueuedConnection);
    }
    void TearDown() override { QObject::disconnect(counting); }

    // The articles, newest first, in place of the seed's; the page opened on them.
    void showArticles(const QList<Article>& articles)
    {
        ASSERT_TRUE(newsdb::adminExec(QStringLiteral("DELETE FROM launcher_news")));
        for (int i = 0; i < articles.size(); ++i) {
            QSqlQuery insert(newsdb::admin());
            insert.prepare(QStringLiteral("INSERT INTO launcher_news (product_id, id, title_en, body_en, published_at) "
                                          "VALUES (3, :id, :title, :body, NOW() - INTERVAL :age MINUTE)"));
            insert.bindValue(QStringLiteral(":id"), 600 + i);
            insert.bindValue(QStringLiteral(":title"), articles[i].title);
            insert.bindValue(QStringLiteral(":body"), articles[i].body);
            insert.bindValue(QStringLiteral(":age"), i);
            ASSERT_TRUE(insert.exec()) << s(insert.lastError().text());
        }
        const testsupport::HangGuard guard("opening the news page", std::chrono::seconds(60));
        controller.setCurrentPage(QStringLiteral("news"));
        ASSERT_TRUE(waitUntil([&] { return !service->loading(); }));
        ASSERT_EQ(service->model()->count(), articles.size());
    }

    // Selects the article and waits until it is laid out and drawn twice; returns the processor
    // time the window's thread took for it.
    qint64 show(const QString& title)
    {
        int row = -1;
        for (int i = 0; i < service->model()->count(); ++i)
            if (service->model()->entryAt(i).value(QStringLiteral("title")).toString() == title)
                row = i;
        EXPECT_GE(row, 0) << s(title);
        const testsupport::HangGuard guard("showing " + title.toStdString(), std::chrono::seconds(60));
        const qint64 start = threadCpuMs();
        *framesDrawn = 0;
        page->setProperty("selectedNews", row);
        window->update(); // a frame also when the article was shown already
        EXPECT_TRUE(waitUntil([&] { return *framesDrawn >= 1; }));
        const int drawn = *framesDrawn;
        window->update();
        EXPECT_TRUE(waitUntil([&] { return *framesDrawn > drawn; }));
        return threadCpuMs() - start;
    }

    QQuickItem* body() { return page->findChild<QQuickItem*>(QStringLiteral("articleBody")); }

    // The text of what the page's body shows, as its rich text reads it.
    QString shownText()
    {
        QTextDocument document;
        document.setHtml(body()->property("text").toString());
        return document.toPlainText();
    }

    // The rows of pixels in the body's area that hold anything but the panel behind it.
    int inkedRows()
    {
        const QImage image = window->grabWindow();
        const QRectF area = body()->mapRectToScene(QRectF(0, 0, body()->width(), body()->height()));
        const qreal ratio = image.devicePixelRatio();
        const QRect pixels = QRect(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio),
                                   int(area.height() * ratio)).intersected(image.rect());
        if (pixels.isEmpty())
            return 0;
        const QRgb panel = image.pixel(pixels.topLeft());
        int rows = 0;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                if (image.pixel(x, y) != panel) {
                    ++rows;
                    break;
                }
            }
        }
        return rows;
    }

    std::shared_ptr<int> framesDrawn;
    QMetaObject::Connection counting;
};

// A paragraph holding the object replacement character is not drawn at all, and the frame
// markers break it into three: each such character, raw or as a reference, leaves the paragraph
// drawn as it is without it. A body with a picture shown as its text alone (its form costs too
// much) shows its text too.
TEST_F(NewsArticleTextTest, CharactersStandingForObjectsOrMarkersLeaveEveryParagraphDrawn)
{
    const QString words = QStringLiteral("Alpha beta gamma delta");
    const QString picture = hostilebodies::inlinePicture(hostilebodies::blankPng(40, 40), "image/png");
    QString table = QStringLiteral("<table border=\"1\">");
    for (int row = 0; row < 10; ++row)
        table += QStringLiteral("<tr>") + QStringLiteral("<td>cell</td>").repeated(10) + QStringLiteral("</tr>");
    table += QStringLiteral("</table>");
    const struct Case {
        const char* title;
        QString body;
    } cases[] = {
        {"object replacement", QStringLiteral("<p>Alpha beta \uFFFC gamma delta</p>")},
        {"object replacement reference", QStringLiteral("<p>Alpha beta &#xFFFC; gamma delta</p>")},
        {"frame start", QStringLiteral("<p>Alpha beta \uFDD0 gamma delta</p>")},
        {"frame end", QStringLiteral("<p>Alpha beta &#xFDD1; gamma delta</p>")},
        {"noncharacters", QStringLiteral("<p>Alpha beta \uFDEF\uFFFF gamma delta</p>")},
    };
    QList<Article> articles{{QStringLiteral("plain"), QStringLiteral("<p>") + words + QStringLiteral("</p>")},
                            {QStringLiteral("picture and table"),
                             QStringLiteral("<h2>Heading</h2><p>") + words + QStringLiteral("</p><p>Second paragraph</p>") +
                                 picture + QStringLiteral("<ul><li>one</li><li>two</li></ul>") + table}};
    for (const Case& c : cases)
        articles.append({QString::fromLatin1(c.title), c.body});
    showArticles(articles);

    show(QStringLiteral("plain"));
    const qreal plainHeight = body()->property("contentHeight").toReal();
    const int plainRows = inkedRows();
    ASSERT_GT(plainRows, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        show(QString::fromLatin1(c.title));
        EXPECT_EQ(shownText().simplified(), words);
        EXPECT_EQ(body()->property("contentHeight").toReal(), plainHeight);
        EXPECT_EQ(inkedRows(), plainRows);
    }

    // Whichever form it is shown in, all of its text is drawn.
    show(QStringLiteral("picture and table"));
    const QString shown = shownText();
    for (const QString& word : (QStringLiteral("Heading Second paragraph one two cell ") + words).split(QLatin1Char(' ')))
        EXPECT_TRUE(shown.contains(word)) << s(word);
    EXPECT_FALSE(shown.contains(QChar(0xFFFC)) && !body()->property("text").toString().contains(QLatin1String("<img")))
        << "a picture's place without its picture";
    EXPECT_GT(inkedRows(), 6 * plainRows);
}

// Runs without a chance to break a line cost the window's thread about what an ordinary text of
// their length costs, at the narrowest article the window allows: 60 KB of "-1" (a hyphen before
// a digit allows no break) took seconds at each showing; one letter with 60,000 combining marks is
// shaped with a bounded number of them. Every word of an ordinary text with addresses and hyphens
// is shown as written at every width: an address wider than the article wraps inside its width
// without a character added to it, so that it is copied as written.
TEST_F(NewsArticleTextTest, LongRunsCostLittleAndWrapWithoutAddedCharacters)
{
    const QString address = QStringLiteral("https://downloads.example.com/releases/2026-12/quorentix-launcher-setup-x64-"
                                           "full-offline-installer.exe?channel=stable&token=a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6e7f8#notes");
    const QString ordinary = QStringLiteral("The well-known co-op release is out: get it from %1 and read the notes.").arg(address);
    showArticles({
        {QStringLiteral("ordinary"), QStringLiteral("<p>") + ordinary.toHtmlEscaped() + QStringLiteral("</p>")},
        {QStringLiteral("words"), QStringLiteral("<p>") + QStringLiteral("-1 ").repeated(20000) + QStringLiteral("</p>")},
        {QStringLiteral("minus ones"), QStringLiteral("<p>") + QStringLiteral("-1").repeated(30000) + QStringLiteral("</p>")},
        {QStringLiteral("marks"), QStringLiteral("<p>e") + QString(QChar(0x0301)).repeated(60000) + QStringLiteral(" end</p>")},
    });
    // The page at its narrowest: the window at its smallest width less the side bar.
    for (const int width : {1100, 520}) {
        SCOPED_TRACE(width);
        window->resize(width, 720);
        show(QStringLiteral("words"));
        show(QStringLiteral("ordinary"));
        EXPECT_EQ(shownText().simplified(), ordinary);
        EXPECT_LE(body()->property("contentWidth").toReal(), body()->width());
        EXPECT_GT(body()->property("contentHeight").toReal(), 14 * 1.45 * 2); // wrapped
    }
    // The least of three showings, each after the short article: what the text itself costs.
    const auto cheapest = [&](const char* title) {
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            show(QStringLiteral("ordinary"));
            least = std::min(least, show(QString::fromLatin1(title)));
        }
        return least;
    };
    const qint64 words = cheapest("words");
    for (const char* title : {"minus ones", "marks"})
        EXPECT_LE(cheapest(title), 2 * words + 150) << title << "; the same length in words took " << words << " ms";
    EXPECT_EQ(shownText().simplified(), QStringLiteral("e") + QString(QChar(0x0301)).repeated(kNewsMaxGraphemeCodePoints - 1) + QStringLiteral(" end"));
}

} // namespace articletext
