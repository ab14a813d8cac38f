// Language rules and the translation lookup, over small fixture language files.
#include "tests/support/qt_print.h"
#include "launcher/shell/i18n_helper.h"
#include "launcher/shell/language_rules.h"
#include "tests/support/test_paths.h"

#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// Covers two layers: the free functions that reduce a language tag to a supported code, and
// I18nHelper, which looks texts up by key. The fixture writes its language files into a temporary
// folder before each test, some of them deliberately unusable, and each test builds its own helper
// on that folder. Lookups go from the current language to English and finally to the key itself.
void writeFile(const std::filesystem::path& path, const QByteArray& bytes)
{
    QFile f(QString::fromStdString(path.string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(UiLanguage, NormalisesTagsToSupportedCodes)
{
    struct Case { const char* in; const char* canonical; const char* normalized; };
    // The canonical form is trimmed, lower-cased and cut at the region separator, so "  DE_at "
    // becomes "de". Normalising then replaces an unsupported code with English: "pt-BR" gives
    // "pt", then "en".
    const Case cases[] = {
        {"de", "de", "de"},
        {"  DE_at ", "de", "de"},
        {"EN_us", "en", "en"},
        {"pt-BR", "pt", "en"},
        {"zh", "zh", "en"},
        {"cs-CZ", "cs", "cs"},
        {"-de", "-de", "en"},   // a leading dash is not a region separator
        {"", "", "en"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicalLanguageTag(QString::fromUtf8(c.in)), QString::fromUtf8(c.canonical)) << c.in;
        EXPECT_EQ(normalizeUiLanguage(QString::fromUtf8(c.in)), QString::fromUtf8(c.normalized)) << c.in;
    }
    // The list is compared in order, so reordering the languages fails here as well as adding or
    // dropping one.
    EXPECT_EQ(supportedUiLanguages(),
              (QStringList{"ru", "en", "de", "fr", "es", "it", "nl", "cs"}));
}

// Preferences are tried in order with their region removed: "ja-JP" is skipped and "fr-FR" gives
// "fr", even though the locale is "ja". The second argument counts only when no preference is
// supported, and English remains when that fails too.
TEST(UiLanguage, PicksFirstSupportedPreferenceThenLocaleThenEnglish)
{
    EXPECT_EQ(pickUiLanguage({"de-CH", "fr-CH", "en"}, "de"), "de");
    EXPECT_EQ(pickUiLanguage({"ja-JP", "fr-FR"}, "ja"), "fr");
    EXPECT_EQ(pickUiLanguage({"ja-JP"}, "nl"), "nl");
    EXPECT_EQ(pickUiLanguage({"ja-JP"}, "ja"), "en");
    EXPECT_EQ(pickUiLanguage({}, QString()), "en");
}

class I18nHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir.path() / "en.json",
                  R"({"closeToTray": "Close to tray", "onlyEnglish": "English only",
                      "emptyText": "x", "numberValue": "Number in English",
                      "trayRunningMessage": "Line one\nline two"})");
        // Each key tests a different fallback: an empty string, a number that English has as text,
        // and an object that English lacks.
        writeFile(dir.path() / "de.json",
                  R"({"closeToTray": "In den Infobereich", "emptyText": "",
                      "numberValue": 42, "objectValue": {"a": "b"}})");
        writeFile(dir.path() / "cs.json", "not json at all");
        writeFile(dir.path() / "fr.json", R"(["an", "array"])");
    }
    testsupport::TempDir dir;
};

TEST_F(I18nHelperTest, LooksUpCurrentLanguageThenEnglishThenKey)
{
    I18nHelper i18n(QString::fromStdString(dir.str()), nullptr);
    // English is in force before any setLanguage call.
    EXPECT_EQ(i18n.language(), "en");
    EXPECT_EQ(i18n.t("trayRunningMessage"), "Line one\nline two");

    i18n.setLanguage("de");
    struct Case { const char* key; const char* text; };
    const Case cases[] = {
        {"closeToTray", "In den Infobereich"},
        {"emptyText", ""},                         // present but empty: no fallback
        {"onlyEnglish", "English only"},           // missing: English
        {"numberValue", "Number in English"},      // not a string: ignored, English
        {"objectValue", "objectValue"},            // nowhere usable: the key
        {"noSuchKey", "noSuchKey"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(i18n.t(c.key), QString::fromUtf8(c.text)) << c.key;
        // Passing "fr" changes nothing: a missing key still returns the key, not this argument.
        EXPECT_EQ(i18n.t(c.key, "fr"), QString::fromUtf8(c.text)) << c.key << " (second argument)";
    }

    // Invalid or non-object files behave like empty tables.
    for (const char* code : {"cs", "fr", "it"}) {
        // "cs" holds invalid JSON, "fr" a JSON array, and "it" has no file at all.
        i18n.setLanguage(code);
        EXPECT_EQ(i18n.t("closeToTray"), "Close to tray") << code;
        EXPECT_EQ(i18n.t("noSuchKey"), "noSuchKey") << code;
    }
}

TEST_F(I18nHelperTest, SetLanguageNormalisesAndSignalsOnlyOnChange)
{
    I18nHelper i18n(QString::fromStdString(dir.str()), nullptr);
    QSignalSpy spy(&i18n, &I18nHelper::languageChanged);
    i18n.setLanguage("de");
    i18n.setLanguage("de");
    i18n.setLanguage("DE_at");
    // Only the step from "en" to "de" counts, since "DE_at" normalises to the language already
    // set.
    EXPECT_EQ(spy.count(), 1);
    i18n.setLanguage("zh");
    EXPECT_EQ(i18n.language(), "en");
    i18n.setLanguage("EN_us");
    // "zh" fell back to English, which was the second change; "EN_us" is English again and stays
    // silent.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(I18nHelperTest, ReadsEachLanguageOnceForTheRun)
{
    I18nHelper i18n(QString::fromStdString(dir.str()), nullptr);
    i18n.setLanguage("de");
    // This first lookup makes sure the German table is loaded before the file is overwritten.
    EXPECT_EQ(i18n.t("closeToTray"), "In den Infobereich");
    // A changed file is not re-read: lookups inside QML bindings never touch the disk again.
    writeFile(dir.path() / "de.json", R"({"closeToTray": "Changed"})");
    EXPECT_EQ(i18n.t("closeToTray"), "In den Infobereich");
}
