// Times the cleaning of one news body read from a file, printing the seconds it took:
//   bench_news_body clean FILE    cleanNewsBody (parse, allow-list, bounds)
//   bench_news_body parse FILE    the HTML parser alone on the same bytes (the reference)
//   bench_news_body layout FILE   cleanNewsBody, then the rich-text layout of the result at 600 px
#include "launcher/news/news_body_cleaner.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTextDocument>

#include <libxml/HTMLparser.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_news_body clean|parse|layout FILE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.readAll();
    const QString body = QString::fromUtf8(bytes);
    QElapsedTimer timer;
    timer.start();
    std::size_t size = 0;
    if (std::strcmp(argv[1], "parse") == 0) {
        const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
        xmlDoc* doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", options);
        size = doc ? 1 : 0;
        xmlFreeDoc(doc);
    } else {
        const CleanedNewsBody cleaned = cleanNewsBody(body);
        size = std::size_t(cleaned.html.size());
        if (std::strcmp(argv[1], "layout") == 0) {
            QTextDocument document;
            document.setHtml(cleaned.html);
            document.setTextWidth(600);
            size = std::size_t(document.documentLayout()->documentSize().height());
        }
    }
    std::printf("%.4f\n", double(timer.nsecsElapsed()) / 1e9);
    std::fprintf(stderr, "result size %zu\n", size);
    return 0;
}
