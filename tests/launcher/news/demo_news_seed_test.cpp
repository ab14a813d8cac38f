// The demo's news rows (tools/news-db/make_demo_seed.py): every author photo and news picture is
// an image the launcher can show, and the rows come in several languages.
#include "tests/support/test_paths.h"
#include "tests/support/hang_guard.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace {

QString demoSeed()
{
    QProcess generator;
    generator.start(QStringLiteral("python3"),
                    {QString::fromStdString((testsupport::sourceDir() / "tools/news-db/make_demo_seed.py").string())});
    if (!generator.waitForFinished(testsupport::scaledMs(60000)) || generator.exitCode() != 0)
        return {};
    return QString::fromUtf8(generator.readAllStandardOutput());
}

TEST(DemoNewsSeed, PicturesDecodeAndTextsComeInSeveralLanguages)
{
    const QString sql = demoSeed();
    ASSERT_FALSE(sql.isEmpty());

    int pictures = 0;
    auto blobs = QRegularExpression(QStringLiteral("X'([0-9A-F]+)'")).globalMatch(sql);
    while (blobs.hasNext()) {
        const QByteArray bytes = QByteArray::fromHex(blobs.next().captured(1).toLatin1());
        const QImage image = QImage::fromData(bytes);
        EXPECT_FALSE(image.isNull()) << "picture " << pictures << " does not decode";
        EXPECT_GE(image.width(), 64);
        ++pictures;
    }
    EXPECT_GE(pictures, 5); // two author photos and the news pictures

    // Titles in at least English, German, Russian, French and one right-to-left language.
    QSet<QString> languages;
    for (const char* sample : {"Human 1.5.0.2 is out", "Human 1.5.0.2 ist da", "Вышел Human 1.5.0.2",
                               "Human 1.5.0.2 est disponible", "صيانة مجدولة"}) {
        if (sql.contains(QString::fromUtf8(sample)))
            languages.insert(QString::fromUtf8(sample));
    }
    EXPECT_EQ(languages.size(), 5);
}

} // namespace
