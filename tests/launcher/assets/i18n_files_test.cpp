// The eight built-in language files: every file must carry exactly the launcher's translation
// keys, as strings, with the same placeholders and line breaks as English, so that no language
// silently shows a key, drops a value that the caller fills in, or breaks a layout.
#include <algorithm>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Each code is also the name of a JSON file. English serves as the yardstick: its keys are pinned
// to kKeys, then every file is measured against its texts. English stays in this list so that its
// own bytes are checked for encoding faults too.
const QStringList kLanguages = {"ru", "en", "de", "fr", "es", "it", "nl", "cs"};

// Every key the launcher looks up, in file order.
const QStringList kKeys = {
    "applications", "updates", "news", "settings", "about", "launcherTitle", "launcherBrandTitle",
    "refresh", "launch", "appLaunching", "close", "closeProductPrompt", "closeAndContinue",
    "forceCloseProductPrompt", "forceClose", "appRunning", "installed", "notInstalled",
    "updateAvailable", "versionLabel", "selectAppHint", "applicationsSubtitle", "updatesSubtitle",
    "newsSubtitle", "settingsSubtitle", "aboutSubtitle", "openUserManual", "aboutDescription",
    "theme", "themeSystem", "themeDark", "themeLight", "language", "languageRu", "languageEn",
    "basePath", "status", "error", "ok", "onlineStatus", "offlineStatus", "networkLimited",
    "networkBlocksDatabaseTitle", "networkBlocksDatabase", "checkingStatus", "newsLoading",
    "newsEmpty", "newsError", "newsReady", "newsForProduct", "newsFeedTitle", "newsRefreshFeed",
    "newsShowMore", "newsWasUseful", "newsLike", "newsDislike", "newsShare", "newsShareCopied",
    "minimize", "maximize", "restoreWindow", "closeToTray", "menuSection", "updatesTabSoftware",
    "updatesTabLauncher", "autoUpdateLauncher", "autoUpdateLauncherHint", "checkUpdates",
    "checkAllUpdates", "updateNow", "trayOpen", "trayRefresh", "trayExit", "trayRunningMessage",
    "categoryUpdate", "categoryNew", "categoryImportant", "categoryEvent", "categoryInfo",
    "productHuman", "productDog", "productHorse", "changelog", "sizeLabel", "currentVersion",
    "updaterVersion", "updaterNotFound", "newVersion", "mockLauncherUpToDate",
    "productNotInstalled", "productInstallAvailable", "productInstallRequired",
    "productInstallHint", "productInstallStarted", "productInstallFailed",
    "productInstallChannelUnavailable",
    "productCatalogLoadFailed", "productCatalogOffline", "productCatalogChecking",
    "productCatalogEmpty", "installNow", "installStepDownload", "installStepVerify",
    "installStepInstall", "etaAboutSeconds", "etaAboutMinutes", "etaAboutHours",
    "productPackageUnavailable", "addApplicationAction", "addApplicationTitle",
    "addApplicationPrompt", "addApplicationNoProducts", "addApplicationType",
    "addApplicationFolder", "addApplicationFolderPlaceholder", "productInstanceExists",
    "productInstallAlreadyRunning", "productInstallFolderNotEmpty", "productInstallFolderRefused",
    "productInstallNoDiskSpace", "productInstallJobFailed",
    "installProductTitle", "installProductPrompt", "updateInstallNow", "confirmInstallUpdate",
    "operationContinuesTitle", "operationContinuesOnExit", "updatePackageMissing",
    "updateChecking", "updateUpToDate", "updateCheckFailed", "updatePlatformUnavailable",
    "updateNoUpdater", "updateStartFailed", "updateStarted", "updateStatusIdle",
    "updateStatusQueued", "updateStatusDownloading", "updateStatusPaused", "updateStatusReady",
    "updateStatusInstalling", "updateStatusCompleted", "updateStatusFailed",
    "updateStatusCancelled", "downloadProgress", "downloadComplete", "verifyingHint",
    "installQueuedHint", "installQueuePosition", "installBatchCounter", "downloadCompleteHint",
    "installWorkingHint", "pause", "resume", "cancel", "applicationsProducts",
    "productDesc_human", "productDesc_dog", "productDesc_horse", "installSearchTitle",
    "installSearchSubtitle", "installSearchAllDrives", "installSearchChooseFolder",
    "installSearchCancel", "installSearchIdle", "installSearchGlobalRunning",
    "installSearchFolderRunning", "installSearchCancelling", "installSearchCancelled",
    "installSearchNothingFound", "installSearchIncompatible", "installSearchCompleted",
    "installSearchFolderRequired", "installSearchFound", "installSearchScanning",
    "productCardDesc_human", "productCardDesc_dog", "productCardDesc_horse",
    "doubleClickLaunch", "productComingSoon", "productComingSoonHint", "launchReadyFor",
    "installRequiredToLaunch", "pressLaunch", "installPath", "installCopiesFound",
    "unknownInstallsTitle", "chooseApplicationTitle", "cardSelected", "cardSelect",
    "applicationCannotBeLaunched", "applicationNotAvailable", "selectInstallationFirst",
    "launcherVersionLabel", "launchSelectedApp", "languageDe", "languageFr", "languageEs",
    "languageIt", "languageNl", "languageCs", "runtimeLabel", "productRuntimeMigrationStarted",
    "runtimeMigrationAvailable", "runtimeMigrationHint", "migrateRuntimeNow",
    "productRuntimeMigrationFailed", "productChannelLabel", "productChannelSwitchTitle",
    "productChannelSwitchConfirm", "productChannelSwitchHint", "productChannelSwitchBody",
    "productChannelSwitchStarted", "productChannelSwitchFailed", "productChannelSwitchBlocked",
    "productChannelAlreadySelected", "updateChannel", "updateChannelStable", "updateChannelTest",
    "updateChannelHint", "updateChannelTestActive", "updateChannelSwitchedTest",
    "updateChannelSwitchedStable", "later", "updatesSectionTitle", "silentUpdateDownload",
    "silentUpdateDownloadHint", "launcherUpdateReadyMessage", "launcherAutoUpdateRestarting",
    "restartAndInstall", "updateInstalledTitle", "launcherUpdateInstalledMessage", "openLauncher",
    "updatesUpToDate", "noProductUpdatesNow", "startup", "startWithWindows",
    "startWithWindowsHint", "operationCheckCompleted", "stopAndExit", "closeProductSavePrompt",
    "closeProductUpdatePrompt", "closeProductUninstallPrompt", "closeAndSave", "stay",
    "exitContinueDownload", "launchBlockedByUpdate", "uninstall", "uninstallConfirmTitle",
    "uninstallConfirmPrompt", "uninstallConfirmAction", "uninstallBlockedUpdate",
    "productUninstallStarted", "productUninstallFailed", "uninstallCompleted",
    "updateStatusUninstalling", "confirmInstallUpdateRunning", "updateNotificationTitle",
    "launcherUpdateAvailable", "productUpdateAvailableOne", "productUpdateAvailableMany",
    "productUpdateDownloadingOne", "productUpdateDownloadingMany", "productUpdateInstalledOne",
    "productUpdateInstalledMany", "openApplications", "viewUpdate", "dismissNotification",
    "productRollbackButton", "productRollbackTitle", "productRollbackConfirm",
    "productRollbackBody", "productRollbackStarted", "productRollbackFailed",
    "productRollbackUnavailable", "productRollbackCompleted", "productUpdateStarted", "productCloseFailed",
    "productStatusFor",
    "statusInstalls", "statusMissingInstallsRemoved", "statusLaunched", "statusClosed", "statusApplicationClosed",
};

// Texts that are the same in every language: the product title and the language names, so that
// a user always finds their own language in the list.
const QStringList kSameEverywhere = {"launcherTitle", "languageRu", "languageEn", "languageDe",
                                     "languageFr", "languageEs", "languageIt", "languageNl",
                                     "languageCs"};

// A missing resource and an empty one both come back as empty bytes, so callers that need the file
// must check for that.
QByteArray readResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray languageFile(const QString& code)
{
    return readResource(QStringLiteral(":/assets/launcher/i18n/%1.json").arg(code));
}

// The result is a set, so order and repetition do not count: "%1 of %2" and "%2: %1, %1" both give
// {%1, %2}, and a translation may move its values around. Only one digit is read, so "%10" would
// count as "%1".
QSet<QString> placeholders(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("%[1-9]"));
    QSet<QString> found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// Everything that is wrong with one language file, measured against the English texts; an
// empty list means the file is sound.
QStringList languageFileProblems(const QByteArray& bytes, const QJsonObject& english)
{
    // Faults are collected rather than returned one at a time, so a single run shows everything to
    // mend in a file. Only bytes that do not parse to an object end the check early, because the
    // key checks need an object to look into.
    QStringList problems;
    // Checked on the raw bytes, since decoding may drop the mark and leave no trace of it in the
    // text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        problems << "starts with a byte-order mark";
    QStringDecoder decoder(QStringDecoder::Utf8);
    // decode() returns a lazy result, and storing it in a QString is what runs the conversion.
    // hasError() below means something only after that, so this line must stay although the text
    // is not used again.
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        problems << "not valid UTF-8";
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // The parser's own words follow the fixed prefix "not JSON: ", so a test can match the prefix
    // alone.
    if (error.error != QJsonParseError::NoError)
        return problems << "not JSON: " + error.errorString();
    // Valid JSON can still be an array, as in ["greeting"]. Its object() would be empty and every
    // key would be reported missing, which hides the real fault.
    if (!doc.isObject())
        return problems << "not a JSON object";
    const QJsonObject texts = doc.object();
    // This pass goes through the English keys and so finds what a file lacks or has changed. Keys
    // that only the file has are left to the second loop.
    for (auto it = english.begin(); it != english.end(); ++it) {
        const QString key = it.key();
        if (!texts.contains(key)) {
            problems << "missing key " + key;
            // The remaining checks are skipped, because the absent text would read as empty and
            // add misleading reports about placeholders and line breaks.
            continue;
        }
        // toString() on a number gives an empty string, so a value of 5 has to be caught here or
        // it would look like a lost translation.
        if (!texts.value(key).isString()) {
            problems << "not a string: " + key;
            continue;
        }
        const QString text = texts.value(key).toString();
        const QString reference = it.value().toString();
        // Against "Hello %1", the text "Hallo" gives {} and "Hallo %2" gives {%2}. Both differ
        // from {%1}: the first drops the caller's value, the second never takes it in.
        if (placeholders(text) != placeholders(reference))
            problems << "placeholders differ: " + key;
        // Only the number of breaks is compared, not their place: "Eins Zwei" has none where "Line
        // one\nLine two" has one.
        if (text.count('\n') != reference.count('\n'))
            problems << "line breaks differ: " + key;
        // Comparing the two answers catches both directions at once. A text that is empty in both
        // files, like "ready" in the test below, is accepted.
        if (text.isEmpty() != reference.isEmpty())
            problems << "empty where English is not, or the other way round: " + key;
    }
    // The reverse direction: a misspelt key shows up here as extra and in the first loop as
    // missing.
    for (auto it = texts.begin(); it != texts.end(); ++it)
        if (!english.contains(it.key()))
            problems << "extra key " + it.key();
    return problems;
}

// A file that is missing or does not parse gives an empty object without any error, so a test that
// leans on these texts should make sure that they are there.
QJsonObject englishTexts()
{
    return QJsonDocument::fromJson(languageFile("en")).object();
}

TEST(LanguageFiles, EnglishHoldsExactlyTheLauncherKeys)
{
    const QJsonObject english = englishTexts();
    // Both lists are sorted before comparing because kKeys keeps file order while a JSON object
    // does not. An object holds each key once, so a key entered twice in kKeys makes the
    // comparison fail.
    QStringList englishKeys = english.keys();
    QStringList expected = kKeys;
    englishKeys.sort();
    expected.sort();
    // Adding or removing a key means changing this number, kKeys and all eight language files
    // together.
    EXPECT_EQ(kKeys.size(), 284);
    EXPECT_EQ(englishKeys, expected);
    // The texts that the launcher's own surfaces quote word for word.
    EXPECT_EQ(english.value("launcherTitle").toString(), "Quorentix Launcher");
    EXPECT_EQ(english.value("trayRunningMessage").toString(), "Launcher is running in the tray");
    EXPECT_EQ(english.value("installQueuePosition").toString(), QString::fromUtf8("In queue · %1 of %2"));
    // As the reference text, this also binds the translations: each must carry %1 to %4 and
    // exactly three line breaks.
    EXPECT_EQ(english.value("productChannelSwitchBody").toString(),
              "Switch from %1 to %2?\nTarget version: %3\nRuntime: %4\n"
              "User databases are preserved when compatibility matches.");
}

TEST(LanguageFiles, EveryLanguageMatchesEnglish)
{
    const QJsonObject english = englishTexts();
    // With no English texts, every key of the other files would be reported as extra; stopping
    // here leaves one clear failure instead.
    ASSERT_FALSE(english.isEmpty());
    for (const QString& code : kLanguages) {
        SCOPED_TRACE(code.toStdString());
        const QByteArray bytes = languageFile(code);
        // An absent file ends the test at that language, whereas faults inside a file are only
        // expected not to occur, so the languages after it are still checked.
        ASSERT_FALSE(bytes.isEmpty()) << "no built-in file for " << code.toStdString();
        // Joining the list puts all of a file's faults into one failure message; an empty string
        // means there were none.
        EXPECT_EQ(languageFileProblems(bytes, english).join("; ").toStdString(), "");
    }
}

// The check itself must catch each kind of fault a hand-edited file can carry.
TEST(LanguageFiles, CheckCatchesEachKindOfFault)
{
    // Each text exercises one rule: a placeholder, a line break, and an empty value that must stay
    // empty. The \n here is a real newline, while in the raw strings below it is a JSON escape
    // that the parser turns into one.
    const QJsonObject english{{"greeting", "Hello %1"},
                              {"body", "Line one\nLine two"},
                              {"ready", ""}};
    // `expected` is the start of one reported problem, or empty when the file must pass. In the
    // "broken UTF-8" row the byte \xC3 opens a two-byte character, but a space follows instead of
    // its second byte.
    const struct {
        const char* name;
        QByteArray file;
        const char* expected;
    } cases[] = {
        {"sound file", R"({"greeting":"Hallo %1","body":"Eins\nZwei","ready":""})", ""},
        {"missing key", R"({"greeting":"Hallo %1","body":"Eins\nZwei"})", "missing key ready"},
        {"extra key", R"({"greeting":"Hallo %1","body":"Eins\nZwei","ready":"","x":"y"})",
         "extra key x"},
        {"number value", R"({"greeting":5,"body":"Eins\nZwei","ready":""})",
         "not a string: greeting"},
        {"lost placeholder", R"({"greeting":"Hallo","body":"Eins\nZwei","ready":""})",
         "placeholders differ: greeting"},
        {"other placeholder", R"({"greeting":"Hallo %2","body":"Eins\nZwei","ready":""})",
         "placeholders differ: greeting"},
        {"lost line break", R"({"greeting":"Hallo %1","body":"Eins Zwei","ready":""})",
         "line breaks differ: body"},
        {"untranslated gap", R"({"greeting":"","body":"Eins\nZwei","ready":""})",
         "empty where English is not, or the other way round: greeting"},
        {"not an object", R"(["greeting"])", "not a JSON object"},
        {"cut short", R"({"greeting":"Hallo %1",)", "not JSON"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "starts with a byte-order mark"},
        {"broken UTF-8", "{\"greeting\":\"Hallo \xC3 %1\",\"body\":\"Eins\\nZwei\",\"ready\":\"\"}",
         "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fault can bring others with it: the "byte-order mark" file holds only {}, so it also
        // lacks all three keys. The check therefore asks whether any problem starts with the
        // expected words, not whether it is the only one.
        const QStringList problems = languageFileProblems(c.file, english);
        if (QByteArray(c.expected).isEmpty())
            EXPECT_TRUE(problems.isEmpty()) << problems.join("; ").toStdString();
        else
            EXPECT_TRUE(std::any_of(problems.begin(), problems.end(),
                                    [&](const QString& p) { return p.startsWith(c.expected); }))
                << problems.join("; ").toStdString();
    }
}

TEST(LanguageFiles, TranslationsAreRealAndSharedNamesStayTheSame)
{
    const QJsonObject english = englishTexts();
    for (const QString& code : kLanguages) {
        // English compared with itself would count every non-empty text as untranslated.
        if (code == "en")
            continue;
        SCOPED_TRACE(code.toStdString());
        const QJsonObject texts = QJsonDocument::fromJson(languageFile(code)).object();
        // A language name that got translated would fail here, even though its key, placeholders
        // and line breaks are all in order.
        for (const QString& key : kSameEverywhere)
            EXPECT_EQ(texts.value(key).toString(), english.value(key).toString()) << key.toStdString();
        // A copy of the English file saved under another name would pass every other check.
        int leftInEnglish = 0;
        // Texts that are empty in English are left out, since they have to be equal. A key the
        // file lacks gives an undefined value, which equals no string and so is not counted.
        for (const QString& key : kKeys)
            if (!english.value(key).toString().isEmpty() && texts.value(key) == english.value(key))
                ++leftInEnglish;
        // Some short words are rightly the same in two languages, so a share is allowed. With 284
        // keys the integer division gives 56, so up to 55 equal texts pass. The nine shared names
        // use up part of that allowance.
        EXPECT_LT(leftInEnglish, kKeys.size() / 5) << "texts identical to English";
    }
}

} // namespace
