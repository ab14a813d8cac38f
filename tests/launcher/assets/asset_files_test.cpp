// The pictures, fonts and the manual that the launcher looks up by fixed resource names: each
// must be present, readable and drawn the way its users rely on (icons tinted through their
// alpha on a transparent ground, flags filling their box, portraits taller than wide).
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace {

const QString kRoot = QStringLiteral(":/assets/launcher/");

// Every icon key the launcher knows, with the view box its glyph is drawn on.
const struct {
    const char* key;
    int viewBox;
} kIcons[] = {
    {"applications", 24}, {"updates", 24},  {"news", 24},          {"settings", 24},
    {"about", 17},        {"minimize", 24}, {"close", 24},         {"play", 24},
    {"refresh", 24},      {"launch", 24},   {"add", 24},           {"like", 24},
    {"dislike", 24},      {"share", 24},    {"download", 24},      {"check", 24},
    {"search", 24},       {"folder", 24},   {"product_human", 24}, {"product_dog", 24},
    {"product_horse", 24},
};

const char* const kFlags[] = {"ru", "gb", "de", "fr", "es", "it", "nl", "cz"};

QImage render(QSvgRenderer& svg, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(0, 0, width, height));
    return image;
}

// Share of pixels that are fully transparent and share that carry any colour.
std::pair<double, double> coverage(const QImage& image)
{
    int clear = 0;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            clear += alpha == 0;
            inked += alpha > 0;
        }
    const double all = double(image.width()) * image.height();
    return {clear / all, inked / all};
}

TEST(AssetFiles, IconsAreGlyphsOnTransparentGround)
{
    for (const auto& icon : kIcons) {
        const QString path = kRoot + "icons/" + icon.key + ".svg";
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer svg(path);
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, icon.viewBox, icon.viewBox));
        // The tint keeps only the alpha: a glyph must have ink and clear ground.
        const auto [clear, inked] = coverage(render(svg, 48, 48));
        EXPECT_GT(inked, 0.08);
        EXPECT_GT(clear, 0.2);
    }
}

TEST(AssetFiles, FlagsFillTheirWholeBox)
{
    for (const char* code : kFlags) {
        const QString path = kRoot + "flags/" + code + ".svg";
        SCOPED_TRACE(path.toStdString());
        QSvgRenderer svg(path);
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, 22, 16));
        const QImage image = render(svg, 44, 32);
        const auto [clear, inked] = coverage(image);
        EXPECT_EQ(clear, 0.0);
        EXPECT_EQ(inked, 1.0);
        // A flag is never one plain colour.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 2);
    }
}

TEST(AssetFiles, BrandLogoAndWindowIcon)
{
    QSvgRenderer mark(kRoot + "brand/qx-qel-no-margin.svg");
    ASSERT_TRUE(mark.isValid());
    // The mark has no margin: its drawing reaches the edges of a box slightly wider than tall.
    EXPECT_EQ(mark.viewBoxF(), QRectF(0, 0, 2121, 2033));
    EXPECT_GT(coverage(render(mark, 212, 203)).second, 0.3);

    QSvgRenderer logo(kRoot + "brand/logo.svg");
    ASSERT_TRUE(logo.isValid());
    EXPECT_GT(coverage(render(logo, 64, 64)).second, 0.5);

    // The window and tray icon: one ICO with the small sizes a desktop asks for and a large one.
    QImageReader reader(kRoot + "brand/launcher.ico");
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    QSet<int> sizes;
    for (int i = 0; i < reader.imageCount(); ++i) {
        ASSERT_TRUE(reader.jumpToImage(i));
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << "image " << i << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.width(), image.height());
        sizes.insert(image.width());
    }
    for (int size : {16, 32, 48, 256})
        EXPECT_TRUE(sizes.contains(size)) << size;
}

TEST(AssetFiles, ProductPicturesArePortraits)
{
    for (const char* product : {"human", "dog", "horse"}) {
        const QString path = kRoot + "products/" + product + ".png";
        SCOPED_TRACE(path.toStdString());
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(image.height(), image.width());
        // Sharp on a high-density screen at the card's largest width of 280.
        EXPECT_GE(image.width(), 2 * 280 * 0.9);
        EXPECT_GT(coverage(image).second, 0.9);
    }
}

TEST(AssetFiles, BrandFontsAreEmbedded)
{
    // The fonts are fetched by tools/setup.sh into third_party/ and embedded when the build is
    // configured; a tree that never ran the setup has none (the configure step warns).
    if (!QFile::exists(kRoot + "fonts"))
        GTEST_SKIP() << "no fonts embedded in this build: run tools/setup.sh and configure again";
    for (const char* file : {"fonts/Rajdhani-Bold.ttf", "fonts/Rajdhani-Medium.ttf"}) {
        SCOPED_TRACE(file);
        const int id = QFontDatabase::addApplicationFont(kRoot + file);
        ASSERT_NE(id, -1);
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("Rajdhani"));
        QFontDatabase::removeApplicationFont(id);
    }
}

TEST(AssetFiles, ManualCoversTheSameTopicsInGermanAndEnglish)
{
    QFile file(kRoot + "docs/launcher-handbuch.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    QSet<QString> topics[2];
    static const QRegularExpression section(QStringLiteral("<section[^>]* id=\"(en|de)-([a-z]+)\""));
    for (auto it = section.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        topics[match.captured(1) == "de"].insert(match.captured(2));
    }
    EXPECT_GE(topics[0].size(), 5);
    EXPECT_EQ(topics[0], topics[1]);
    // Every table-of-contents link leads to a section of the page.
    static const QRegularExpression link(QStringLiteral("href=\"#([a-z]+)-([a-z]+)\""));
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        EXPECT_TRUE(topics[match.captured(1) == "de"].contains(match.captured(2)))
            << match.captured(0).toStdString();
    }
    // The launcher opens the page with ?lang=de or ?lang=en.
    EXPECT_TRUE(html.contains("lang=")) << "the page must read its language from the address";
}

} // namespace
