// ThemeManager against a real settings.json in a temporary install root and a colour-scheme
// source the test controls.
#include "tests/support/qt_print.h"
#include "launcher/shell/color_scheme_source.h"
#include "launcher/shell/language_rules.h"
#include "launcher/shell/theme_manager.h"
#include "launcher/shell/theme_palette.h"
#include "tests/launcher/shell/shell_test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <gtest/gtest.h>

using shelltest::readSettingsText;
using shelltest::settingsPath;
using shelltest::writeSettingsText;

namespace {

// A colour-scheme source that changes only through set(). The new value is stored before the
// signal goes out, so a slot that calls colorScheme() at once already reads it.
class FixedColorSource : public ColorSchemeSource {
public:
    explicit FixedColorSource(SystemColorScheme scheme) : scheme_(scheme) {}
    SystemColorScheme colorScheme() const override { return scheme_; }
    void set(SystemColorScheme scheme)
    {
        scheme_ = scheme;
        Q_EMIT colorSchemeChanged();
    }

private:
    SystemColorScheme scheme_;
};

// A missing, unreadable or invalid file gives an empty object here, so a check that a key is
// absent passes in those cases too.
QJsonObject settingsObject()
{
    return QJsonDocument::fromJson(readSettingsText()).object();
}

class ThemeManagerTest : public ::testing::Test {
protected:
    // The null text removes the file, since all tests of the program share one settings path and a
    // value saved by an earlier test would otherwise be loaded.
    void SetUp() override { writeSettingsText(QByteArray()); }
    // Each manager keeps to this source while it lives; as a fixture member it outlasts the
    // managers, which are locals of the test bodies.
    FixedColorSource light{SystemColorScheme::Light};
};

} // namespace

// Width and height 0 are what a manager reports when no window geometry is stored. Building one
// and reading its values must not create the file.
TEST_F(ThemeManagerTest, DefaultsWithoutSettingsFileAndNothingWritten)
{
    ThemeManager theme(&light, nullptr);
    EXPECT_EQ(theme.themeMode(), "system");
    EXPECT_EQ(theme.effectiveTheme(), "light");
    EXPECT_EQ(theme.uiLanguage(), systemUiLanguage());
    EXPECT_FALSE(theme.windowMaximized());
    EXPECT_EQ(theme.windowedGeometry(),
              (QVariantMap{{"x", 0}, {"y", 0}, {"width", 0}, {"height", 0}}));
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));
}

TEST_F(ThemeManagerTest, ChoicesPersistAndComeBackKeepingOtherOwnersKeys)
{
    writeSettingsText(R"({"startWithWindows": false, "updateChannel": "test"})");
    {
        // The scope ends this manager before the file is read, so whatever the second manager
        // reports further down can only come from disk.
        ThemeManager theme(&light, nullptr);
        theme.setThemeMode("dark");
        // The region is dropped before saving: "de_AT" is stored and reported as "de".
        theme.setUiLanguage("de_AT");
        theme.setWindowMaximized(true);
        // Negative positions are valid and must survive the round trip; only the size is
        // restricted.
        theme.setWindowedGeometry(-5, -5, 1280, 800);
    }
    const QJsonObject saved = settingsObject();
    EXPECT_EQ(saved.value("themeMode").toString(), "dark");
    EXPECT_EQ(saved.value("language").toString(), "de");
    EXPECT_TRUE(saved.value("windowMaximized").toBool());
    EXPECT_EQ(saved.value("windowX").toInt(), -5);
    EXPECT_EQ(saved.value("windowWidth").toInt(), 1280);
    // Compared as a JSON value because toBool() also gives false for a missing key and would hide
    // its loss.
    EXPECT_EQ(saved.value("startWithWindows"), QJsonValue(false));
    EXPECT_EQ(saved.value("updateChannel").toString(), "test");

    ThemeManager again(&light, nullptr);
    EXPECT_EQ(again.themeMode(), "dark");
    EXPECT_EQ(again.effectiveTheme(), "dark");
    EXPECT_EQ(again.uiLanguage(), "de");
    EXPECT_TRUE(again.windowMaximized());
    EXPECT_EQ(again.windowedGeometry(),
              (QVariantMap{{"x", -5}, {"y", -5}, {"width", 1280}, {"height", 800}}));
}

// One bad value must not spoil the others. An unsupported language such as "pt" becomes "en",
// while a missing one or a number gives the system language. A size counts only if both sides are
// present, whole and above zero, so 1200.5 by 700 is dropped. A bad position costs only its own
// coordinate.
TEST_F(ThemeManagerTest, LoadsEachStoredValueOnItsOwn)
{
    const QString systemLanguage = systemUiLanguage();
    struct Case {
        const char* json;
        const char* mode;
        const char* effective;
        QString language;
        bool maximized;
        // Expected width, where 0 means that the stored geometry was not taken.
        int width;
    };
    const Case cases[] = {
        {R"({"themeMode": "blue"})", "blue", "light", systemLanguage, false, 0},
        {R"({"themeMode": "", "language": "pt"})", "system", "light", "en", false, 0},
        {R"({"language": "de_AT", "windowMaximized": "yes"})", "system", "light", "de", false, 0},
        {R"({"language": 7, "windowMaximized": true})", "system", "light", systemLanguage, true, 0},
        {R"({"windowWidth": 0, "windowHeight": 700, "windowX": 3})", "system", "light", systemLanguage, false, 0},
        {R"({"windowWidth": 1200.5, "windowHeight": 700})", "system", "light", systemLanguage, false, 0},
        {R"({"windowHeight": 700})", "system", "light", systemLanguage, false, 0},
        {R"({"windowWidth": 1200, "windowHeight": 700, "windowX": "a", "windowY": 9})", "system", "light",
         systemLanguage, false, 1200},
        {R"({"themeMode": "light", "language": "cs"})", "light", "light", "cs", false, 0},
        {"not json", "system", "light", systemLanguage, false, 0},
        {"[1, 2]", "system", "light", systemLanguage, false, 0},
    };
    for (const Case& c : cases) {
        writeSettingsText(c.json);
        // Built after the write in each round, because the stored values are taken when a manager
        // is created.
        ThemeManager theme(&light, nullptr);
        EXPECT_EQ(theme.themeMode(), c.mode) << c.json;
        EXPECT_EQ(theme.effectiveTheme(), c.effective) << c.json;
        EXPECT_EQ(theme.uiLanguage(), c.language) << c.json;
        EXPECT_EQ(theme.windowMaximized(), c.maximized) << c.json;
        EXPECT_EQ(theme.windowedGeometry().value("width").toInt(), c.width) << c.json;
        // Only the row with "windowX": "a" and "windowY": 9 gets here: x falls back to 0, while y
        // and the size are kept.
        if (c.width > 0) {
            EXPECT_EQ(theme.windowedGeometry().value("x").toInt(), 0) << c.json;
            EXPECT_EQ(theme.windowedGeometry().value("y").toInt(), 9) << c.json;
        }
    }
}

TEST_F(ThemeManagerTest, ThemeModeIsValidatedAndUnchangedValuesDoNothing)
{
    ThemeManager theme(&light, nullptr);
    // Moves away from the default "system" before the spies exist. Otherwise the fallback to
    // "system" below would be no change and nothing would be signalled.
    theme.setThemeMode("dark");
    QSignalSpy modeSpy(&theme, &ThemeManager::themeModeChanged);
    QSignalSpy effectiveSpy(&theme, &ThemeManager::effectiveThemeChanged);

    theme.setThemeMode("Dark"); // not one of the three: "system"
    EXPECT_EQ(theme.themeMode(), "system");
    EXPECT_EQ(settingsObject().value("themeMode").toString(), "system");
    EXPECT_EQ(modeSpy.count(), 1);
    EXPECT_EQ(effectiveSpy.count(), 1); // dark -> light (the system is light)

    // Unchanged or refused values neither signal nor write.
    writeSettingsText(QByteArray());
    // The file has just been removed, so any save by the next calls would bring it back and fail
    // the exists() check below.
    theme.setThemeMode("system");
    theme.setUiLanguage(theme.uiLanguage());
    theme.setWindowMaximized(false);
    // A zero or negative side refuses the whole call, position included; the width therefore stays
    // at its initial 0.
    theme.setWindowedGeometry(10, 10, 0, 500);
    theme.setWindowedGeometry(10, 10, 500, -1);
    EXPECT_EQ(modeSpy.count(), 1);
    EXPECT_EQ(theme.windowedGeometry().value("width").toInt(), 0);
    EXPECT_FALSE(QFileInfo::exists(settingsPath()));

    QSignalSpy languageSpy(&theme, &ThemeManager::uiLanguageChanged);
    // Picks a language other than the current one, so this call is a change on any machine. The
    // next goes from "de" or "fr" to the fallback "en", which makes two signals whatever the
    // system language is.
    theme.setUiLanguage(theme.uiLanguage() == "de" ? "fr" : "de");
    theme.setUiLanguage("zh");
    EXPECT_EQ(theme.uiLanguage(), "en");
    EXPECT_EQ(languageSpy.count(), 2);
    EXPECT_EQ(settingsObject().value("language").toString(), "en");
}

TEST_F(ThemeManagerTest, SystemModeFollowsTheColourSource)
{
    ThemeManager theme(&light, nullptr);
    ASSERT_EQ(theme.effectiveTheme(), "light");
    QSignalSpy effectiveSpy(&theme, &ThemeManager::effectiveThemeChanged);
    QSignalSpy colorsSpy(&theme, &ThemeManager::colorsChanged);

    light.set(SystemColorScheme::Dark);
    EXPECT_EQ(theme.effectiveTheme(), "dark");
    EXPECT_EQ(theme.bgMain(), QColor("#07111F"));
    EXPECT_EQ(effectiveSpy.count(), 1);
    // One switch of the source gives one effectiveThemeChanged but two colorsChanged; a change in
    // how the manager emits them shows up here.
    EXPECT_EQ(colorsSpy.count(), 2);

    light.set(SystemColorScheme::Unknown); // neither light nor dark: light
    EXPECT_EQ(theme.effectiveTheme(), "light");

    // An explicit mode cuts the link to the source. The spy is cleared afterwards so that it
    // counts only what the source's next change causes.
    theme.setThemeMode("light");
    effectiveSpy.clear();
    light.set(SystemColorScheme::Dark);
    EXPECT_EQ(theme.effectiveTheme(), "light");
    EXPECT_EQ(effectiveSpy.count(), 0);
    // The effective theme is worked out from mode and source and is never among the saved keys.
    EXPECT_FALSE(settingsObject().contains("effectiveTheme"));
}

// An unknown mode such as "blue" takes the source's scheme once, when the manager is created.
// Later changes are ignored, since only the mode "system" follows the source.
TEST_F(ThemeManagerTest, UnknownStoredModeFollowsSystemOnlyAtLoad)
{
    writeSettingsText(R"({"themeMode": "blue"})");
    // Starts dark on purpose: with a light source, the result could not be told from a plain light
    // default.
    FixedColorSource source(SystemColorScheme::Dark);
    ThemeManager theme(&source, nullptr);
    EXPECT_EQ(theme.effectiveTheme(), "dark");
    source.set(SystemColorScheme::Light);
    EXPECT_EQ(theme.effectiveTheme(), "dark");
}

TEST_F(ThemeManagerTest, SaveOverInvalidFileKeepsOnlyThemeKeysAndUnreadableFileIsLeftAlone)
{
    ThemeManager theme(&light, nullptr);
    // Broken after the manager was created, so it is the save that meets the invalid text. With no
    // keys to carry over, it writes a fresh object.
    writeSettingsText("{ broken");
    theme.setThemeMode("dark");
    QStringList keys = settingsObject().keys();
    keys.sort();
    // No window position or size appears, because this manager was never given one.
    EXPECT_EQ(keys, (QStringList{"language", "themeMode", "windowMaximized"}));

    // A folder where the file should be: it cannot be read, so it must not be replaced.
    writeSettingsText(QByteArray());
    // Makes settings.json itself a folder. The file had to be removed first, as mkpath cannot
    // create a folder where a file lies.
    ASSERT_TRUE(QDir().mkpath(settingsPath()));
    theme.setThemeMode("light");
    // The choice holds in memory even though it could not be saved.
    EXPECT_EQ(theme.themeMode(), "light");
    EXPECT_TRUE(QFileInfo(settingsPath()).isDir());
    ThemeManager fresh(&light, nullptr); // unreadable settings: defaults
    EXPECT_EQ(fresh.themeMode(), "system");
    QDir(settingsPath()).removeRecursively();
}

TEST_F(ThemeManagerTest, PaletteMetricsAndColourFunctions)
{
    ThemeManager theme(&light, nullptr);
    theme.setThemeMode("light");
    EXPECT_EQ(theme.bgMain(), QColor(0xE6, 0xEB, 0xEF));
    EXPECT_EQ(theme.borderGlow(), QColor(0x3B, 0x9A, 0xE8, 85));
    EXPECT_EQ(theme.colors().value("glassHighlight"), QVariant(QStringLiteral("#22FFFFFF")));
    // Qt reads eight hex digits as #AARRGGBB, so the leading 22 is the alpha: 0x22 = 34.
    EXPECT_EQ(theme.glassHighlight().alpha(), 34);
    const QVariantMap lightColors = theme.colors();

    theme.setThemeMode("dark");
    EXPECT_EQ(theme.bgMain(), QColor(0x07, 0x11, 0x1F));
    EXPECT_EQ(theme.borderGlow(), QColor(0x2F, 0x8C, 0xFF, 68));
    // These totals are exact, so adding or removing a palette colour or a metric means changing
    // them here.
    EXPECT_EQ(theme.colors().size(), 25);
    EXPECT_EQ(theme.metrics().size(), 14);
    EXPECT_EQ(theme.windowRadius(), 0);
    EXPECT_EQ(theme.panelRadius(), 12);
    EXPECT_EQ(theme.controlFontSize(), 14);

    QSignalSpy colorsSpy(&theme, &ThemeManager::colorsChanged);
    theme.setThemeMode("light");
    // Compares the whole map with the one taken before the dark theme, so a single colour left
    // over from dark fails.
    EXPECT_EQ(theme.colors(), lightColors);
    EXPECT_GE(colorsSpy.count(), 1);

    // Every palette key is a readable colour property of the object QML binds to.
    for (const PaletteEntry& e : paletteEntries()) {
        // property() looks the name up at run time and returns an invalid variant for an unknown
        // one, so a palette entry without a matching property is caught here. The comparison with
        // e.light holds only because the theme was switched back to light above.
        const QVariant v = theme.property(e.key);
        ASSERT_TRUE(v.isValid()) << e.key;
        EXPECT_EQ(v.value<QColor>(), QColor::fromString(QString::fromLatin1(e.light))) << e.key;
    }

    // Numbers and texts follow different rules. The number 7 is unknown and becomes "human", but
    // the text "7" is kept as its own key. Texts are trimmed (" 2 " gives "dog"), lowered in case
    // ("Xyz" gives "xyz") and known plurals reduced ("Horses" gives "horse"). Keys without an
    // accent of their own get blue.
    struct KeyCase { QVariant id; const char* key; QColor accent; };
    // The accents are read while the table is built, so the theme must not change before the loop
    // has used them.
    const KeyCase keys[] = {
        {QVariant(2), "dog", theme.accentGreen()},
        {QVariant(3u), "horse", theme.accentPurple()},
        {QVariant(7), "human", theme.accentBlue()},
        {QVariant(QString("Horses")), "horse", theme.accentPurple()},
        {QVariant(QString(" 2 ")), "dog", theme.accentGreen()},
        {QVariant(QString()), "human", theme.accentBlue()},
        {QVariant(QString("7")), "7", theme.accentBlue()},
        {QVariant(QString("Xyz")), "xyz", theme.accentBlue()},
    };
    for (const KeyCase& k : keys) {
        EXPECT_EQ(theme.productKey(k.id), k.key) << k.id.toString().toStdString();
        EXPECT_EQ(theme.productAccent(k.id), k.accent) << k.id.toString().toStdString();
    }
    EXPECT_EQ(theme.accentColor("green"), theme.accentGreen());
    // Accent names are case-sensitive, and one that does not match falls back to blue.
    EXPECT_EQ(theme.accentColor("Green"), theme.accentBlue());
    EXPECT_EQ(theme.accentColor("purple"), theme.accentPurple());

    const QColor tinted = theme.withAlpha(QColor("#2F8CFF"), 0.26);
    // rgb() leaves the alpha out, so this checks that the colour itself is untouched.
    EXPECT_EQ(tinted.rgb(), QColor("#2F8CFF").rgb());
    // The tolerance leaves room for an alpha rounded to 8 bits: 0.26 * 255 = 66.3, and 66 / 255 is
    // about 0.2588.
    EXPECT_NEAR(tinted.alphaF(), 0.26, 0.002);
}

TEST(ThemeFonts, FirstInstalledFamilyOfAList)
{
    // Roboto stands before Segoe UI here but after it in the first list below, which shows that
    // the order of the requested list decides. Matching ignores case, quotes and outer blanks, and
    // the result has the installed spelling: "segoe ui" gives "Segoe UI". Without a match the
    // result is empty.
    const QStringList installed{"Roboto", "Segoe UI", "DejaVu Sans"};
    EXPECT_EQ(firstInstalledFamily("Inter, Segoe UI, Roboto", installed), "Segoe UI");
    EXPECT_EQ(firstInstalledFamily("Rajdhani, Bahnschrift, \"segoe ui\", sans-serif", installed), "Segoe UI");
    EXPECT_EQ(firstInstalledFamily("Inter", installed), "");
    EXPECT_EQ(firstInstalledFamily(" roboto ", installed), "Roboto");
}

TEST(ThemeFonts, ExposesInstalledAndEmbeddedFamilies)
{
    // This test does not use the fixture, so it needs its own source, and settings.json is not
    // removed first; the checks look only at font families.
    FixedColorSource source(SystemColorScheme::Light);
    ThemeManager theme(&source, nullptr);
    // Inter comes from the system fonts, Rajdhani is built into the launcher.
    EXPECT_EQ(theme.fontFamily(), "Inter");
    EXPECT_EQ(theme.brandFontFamily(), "Rajdhani");
}
