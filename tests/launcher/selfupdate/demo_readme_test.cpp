// What the README's demo walk-through says happens is what the launcher does with its default
// settings: the update steps name the defaults as the launcher has them, ask no question under
// the defaults that the defaults never ask, and say how to see the questions. The settings hint
// under "Download updates in the background" promises no question that the defaults never ask.
#include "launcher/selfupdate/update_service.h"
#include "tests/launcher/selfupdate/selfupdate_fixture.h"
#include "tests/support/test_paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace selfupdatetest;

QString readText(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonObject englishTexts()
{
    QFile file(QString::fromStdString((testsupport::sourceDir() / "launcher/assets/i18n/en.json").string()));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// The item of the README's numbered walk-through that starts with "N. ", up to the next item,
// its lines joined into one text.
QString walkThroughItem(const QString& readme, int number)
{
    const QString start = QStringLiteral("\n%1. ").arg(number);
    const qsizetype from = readme.indexOf(start);
    if (from < 0)
        return {};
    const qsizetype to = readme.indexOf(QStringLiteral("\n%1. ").arg(number + 1), from + 1);
    QString item = readme.mid(from + 1, to < 0 ? -1 : to - from - 1);
    return item.simplified();
}

struct Defaults {
    bool autoCheck = false;
    bool background = false;
};

// The settings of a launcher whose settings.json holds none of them.
Defaults launcherDefaults()
{
    resetFiles();
    removeFakeUpdater();
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0.0"));
    UpdateService service(nullptr);
    return {service.autoUpdateLauncher(), service.silentUpdateDownload()};
}

class DemoReadme : public ::testing::Test {
protected:
    void SetUp() override
    {
        readme = readText(testsupport::sourceDir() / "README.md");
        en = englishTexts();
        ASSERT_FALSE(readme.isEmpty());
        ASSERT_FALSE(en.isEmpty());
        defaults = launcherDefaults();
        autoLabel = en.value(QStringLiteral("autoUpdateLauncher")).toString();
        backgroundLabel = en.value(QStringLiteral("silentUpdateDownload")).toString();
        ASSERT_FALSE(autoLabel.isEmpty());
        ASSERT_FALSE(backgroundLabel.isEmpty());
    }

    // The texts of the questions a user may be asked about an update, as the window shows them.
    QStringList questionTexts() const
    {
        QStringList texts;
        for (const char* key : {"updateAvailable", "later", "updateInstallNow", "restartAndInstall", "viewUpdate"})
            texts << QLatin1Char('"') + en.value(QLatin1String(key)).toString() + QLatin1Char('"');
        return texts;
    }

    QString readme;
    QJsonObject en;
    Defaults defaults;
    QString autoLabel;
    QString backgroundLabel;
};

// Steps 3 (a product update) and 4 (the launcher's channel switch): each first tells what the
// default settings do, then, from "<background downloads> off", how the questions are seen.
// Background downloads alone decide whether a product update is offered first; the launcher's own
// update asks nothing only with the automatic check on too.
TEST_F(DemoReadme, UpdateStepsTellWhatTheDefaultSettingsDo)
{
    struct Step {
        int number;
        bool defaultAsks;
    };
    const Step steps[] = {
        {3, !defaults.background},
        {4, !(defaults.autoCheck && defaults.background)},
    };
    const QString offMark = QLatin1Char('"') + backgroundLabel + QStringLiteral("\" off");
    for (const Step& step : steps) {
        SCOPED_TRACE(step.number);
        const QString item = walkThroughItem(readme, step.number);
        ASSERT_FALSE(item.isEmpty());

        // The defaults as the step states them: each quoted setting, with "on" or "off".
        static const QRegularExpression stated(QStringLiteral(R"(With the default settings \(([^)]*)\))"));
        const QRegularExpressionMatch match = stated.match(item);
        ASSERT_TRUE(match.hasMatch()) << "the step does not say what the default settings do: "
                                      << item.toStdString();
        const QString named = match.captured(1);
        const QString state = named.endsWith(QStringLiteral(" on")) ? QStringLiteral("on")
                            : named.endsWith(QStringLiteral(" off")) ? QStringLiteral("off") : QString();
        ASSERT_FALSE(state.isEmpty()) << named.toStdString();
        for (const auto& [label, value] : {std::pair{autoLabel, defaults.autoCheck}, std::pair{backgroundLabel, defaults.background}}) {
            EXPECT_TRUE(named.contains(QLatin1Char('"') + label + QLatin1Char('"')))
                << "the defaults named leave out \"" << label.toStdString() << "\"";
            EXPECT_EQ(state == QStringLiteral("on"), value) << label.toStdString() << " is "
                                                            << (value ? "on" : "off") << " by default";
        }

        // Under the defaults, a question is quoted only when the defaults ask it.
        const qsizetype off = item.indexOf(offMark);
        ASSERT_GT(off, match.capturedEnd()) << "the step does not say how to see the questions ("
                                            << offMark.toStdString() << ")";
        const QString underDefaults = item.left(off);
        const QString underOff = item.mid(off);
        bool asked = false;
        for (const QString& question : questionTexts())
            asked = asked || underDefaults.contains(question);
        EXPECT_EQ(asked, step.defaultAsks) << underDefaults.toStdString();
        // With background downloads off, the update is offered first and may be put off.
        EXPECT_TRUE(underOff.contains(QLatin1Char('"') + en.value(QStringLiteral("later")).toString() + QLatin1Char('"')))
            << underOff.toStdString();
    }
}

// The hint under "Download updates in the background": whether a question comes before the
// launcher restarts depends on the automatic update check, so the hint names it; it promises no
// restart question that the defaults never ask.
TEST_F(DemoReadme, BackgroundDownloadHintPromisesNoQuestionTheDefaultsNeverAsk)
{
    const QString hint = en.value(QStringLiteral("silentUpdateDownloadHint")).toString();
    ASSERT_FALSE(hint.isEmpty());
    if (defaults.autoCheck && defaults.background) {
        EXPECT_TRUE(hint.contains(autoLabel, Qt::CaseInsensitive)) << hint.toStdString();
        EXPECT_FALSE(hint.contains(QStringLiteral("only asked"), Qt::CaseInsensitive)) << hint.toStdString();
    }
}

// The user manual tells of the same setting in each of its languages: its paragraph on background
// downloads says what the Settings hint says, so it promises no question the defaults never ask.
TEST_F(DemoReadme, HandbookSaysWhatTheBackgroundDownloadHintSays)
{
    const QString handbook = readText(testsupport::sourceDir() / "launcher/assets/docs/launcher-handbuch.html");
    ASSERT_FALSE(handbook.isEmpty());
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        QFile file(QString::fromStdString((testsupport::sourceDir() / "launcher/assets/i18n").string())
                   + QStringLiteral("/%1.json").arg(QLatin1String(language)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object();
        const QString label = texts.value(QStringLiteral("silentUpdateDownload")).toString();
        const QString hint = texts.value(QStringLiteral("silentUpdateDownloadHint")).toString();
        ASSERT_FALSE(label.isEmpty());
        ASSERT_FALSE(hint.isEmpty());
        // The paragraphs that name the setting, their markup left out.
        static const QRegularExpression paragraph(QStringLiteral(R"(<p>(.*?)</p>)"),
                                                  QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
        QStringList naming;
        for (auto it = paragraph.globalMatch(handbook); it.hasNext();) {
            const QString text = it.next().captured(1);
            if (text.contains(QStringLiteral("<b>") + label + QStringLiteral("</b>")))
                naming << QString(text).remove(markup).simplified();
        }
        ASSERT_FALSE(naming.isEmpty()) << "no paragraph names " << label.toStdString();
        for (const QString& text : naming)
            EXPECT_TRUE(text.contains(hint.simplified())) << text.toStdString();
    }
}

// Quitting from the tray ends the demo as Ctrl+C does: the sentence that names the products
// started from the launcher among the programs that end names the tray too.
TEST_F(DemoReadme, EndingTheDemoFromTheTrayIsDescribed)
{
    const QString text = readme.simplified();
    const qsizetype products = text.indexOf(QStringLiteral("the products started from the launcher"));
    ASSERT_GE(products, 0);
    const qsizetype sentenceStart = text.lastIndexOf(QStringLiteral(". "), products) + 2;
    const qsizetype sentenceEnd = text.indexOf(QStringLiteral(". "), products);
    const QString sentence = text.mid(sentenceStart, sentenceEnd - sentenceStart);
    EXPECT_TRUE(sentence.contains(QStringLiteral("tray"))) << sentence.toStdString();
    EXPECT_TRUE(sentence.contains(QStringLiteral("state folder is removed"))) << sentence.toStdString();
}

} // namespace
