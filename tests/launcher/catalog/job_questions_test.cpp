// The job questions the cards and the launcher controller ask about every installation
// (isDownloadActiveForProduct, jobStatusKeyForProduct) when no job state answers them: the job
// files on disk decide, read once per round of questions, and read again after every write of the
// launcher's own.
#include "launcher/catalog/product_catalog_service.h"

#include "launcher/core/install_paths.h"
#include "launcher/core/json_file.h"
#include "launcher/core/well_known_files.h"
#include "tests/launcher/catalog/catalog_test_env.h"
#include "tests/launcher/catalog/fake_updater.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace catalogtest;

namespace {

// A job file of "human" as the updater writes it, last written `ageMs` ago.
void writeUpdaterJob(const QString& file, const QString& productDir, const QString& status, qint64 ageMs = 0)
{
    QJsonObject job{{"product", "human"}, {"status", status}, {"message", status}, {"bytesDownloaded", 1},
                    {"bytesTotal", 2}, {"speedKbps", 0}};
    if (!productDir.isNull())
        job.insert("productDir", productDir);
    ASSERT_TRUE(writeJsonObject(file, job));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime));
}

class JobQuestions : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        installRecordingUpdater();
        a = makeInstall(QDir(installRoot()).filePath("QUORENTIX HUMAN KT"), "1.0.0.0");
        b = makeInstall(rootDir() + "/games/Human B", "1.0.0.0");
        writeRegistry({{"human", a}, {"human", b}});
    }
    QString a;
    QString b;
};

// Without a job state, a job file with an active status that was written in the last two minutes
// says a job runs: for its folder, for any folder when it names none, for any installation of the
// product when the question names no folder.
TEST_F(JobQuestions, AJobFileAloneAnswersForTwoMinutes)
{
    const struct {
        const char* name;
        const char* status;
        qint64 age;
        int fileFolder; // 0 installation A, 1 installation B, 2 none (a job filed by product alone)
        int askedFolder; // 0 A, 1 B, 2 no folder
        bool active;
    } cases[] = {
        {"running job of the folder", "downloading", 0, 0, 0, true},
        {"written a little under two minutes ago", "installing", 118000, 0, 0, true},
        {"written more than two minutes ago", "installing", 122000, 0, 0, false},
        {"ended job", "completed", 0, 0, 0, false},
        {"job of another folder", "downloading", 0, 1, 0, false},
        {"job without a folder counts for every folder", "paused", 0, 2, 0, true},
        {"question without a folder: any folder of the product", "ready", 0, 1, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& file : listProductJobFiles())
            QFile::remove(file);
        const QString folders[] = {a, b, QString()};
        const QString fileFolder = folders[c.fileFolder];
        writeUpdaterJob(productJobFilePath("human", fileFolder), fileFolder, c.status, c.age);

        ProductCatalogService service;
        const QString asked = folders[c.askedFolder];
        EXPECT_EQ(service.isDownloadActiveForProduct("human", asked), c.active);
        EXPECT_EQ(service.jobStatusKeyForProduct("human", asked),
                  c.active ? statusKeyForJobStatus(c.status) : QString("updateStatusIdle"));
        {
            // Asked within a round: the same answers.
            const ProductCatalogService::JobQuestionRound round(&service);
            EXPECT_EQ(service.isDownloadActiveForProduct("human", asked), c.active);
            EXPECT_EQ(service.isDownloadActiveForProduct("dog", asked), false);
        }
    }
}

// One round (one poll tick) reads the job files once for all its questions; the next round reads
// them again, so the folder may change between two rounds.
TEST_F(JobQuestions, EachRoundReadsTheJobFilesAnew)
{
    ProductCatalogService service;
    {
        const ProductCatalogService::JobQuestionRound round(&service);
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", a));
        // The updater starts writing during the round: the round keeps its one reading.
        writeUpdaterJob(productJobFilePath("human", a), a, "downloading");
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", a));
    }
    {
        const ProductCatalogService::JobQuestionRound round(&service);
        EXPECT_TRUE(service.isDownloadActiveForProduct("human", a));
        EXPECT_EQ(service.jobStatusKeyForProduct("human", a), "updateStatusDownloading");
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", b));
    }
    writeUpdaterJob(productJobFilePath("human", a), a, "completed");
    {
        const ProductCatalogService::JobQuestionRound round(&service);
        EXPECT_FALSE(service.isDownloadActiveForProduct("human", a));
        EXPECT_EQ(service.jobStatusKeyForProduct("human", a), "updateStatusIdle");
    }
}

// The cards' bindings ask outside any round, about every installation on every redraw: they share
// one reading per pass of the event loop, and the next pass reads the files anew.
TEST_F(JobQuestions, QuestionsOutsideARoundShareOnePassOfTheEventLoop)
{
    ProductCatalogService service;
    QCoreApplication::processEvents(); // its first refresh and job poll
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", a));
    writeUpdaterJob(productJobFilePath("human", b), b, "installing");
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", b)) << "the same redraw";
    QCoreApplication::processEvents();
    EXPECT_TRUE(service.isDownloadActiveForProduct("human", b));
    EXPECT_EQ(service.jobStatusKeyForProduct("human", b), "updateStatusInstalling");

    // A round (a tick) does not take over the reading of a redraw.
    writeUpdaterJob(productJobFilePath("human", a), a, "downloading");
    const ProductCatalogService::JobQuestionRound round(&service);
    EXPECT_TRUE(service.isDownloadActiveForProduct("human", a));
}

// What the launcher itself writes into the job files, or starts, is seen by the very next
// question of the same round.
TEST_F(JobQuestions, TheLaunchersOwnWritesAreSeenByTheNextQuestion)
{
    writeUpdaterJob(productJobFilePath("human", a), a, "downloading");
    ProductCatalogService service;
    const ProductCatalogService::JobQuestionRound round(&service);
    ASSERT_TRUE(service.isDownloadActiveForProduct("human", a));
    ASSERT_FALSE(service.isDownloadActiveForProduct("human", b));

    // Cancelled by the launcher: only the job file says so, as the service follows no job of A.
    service.cancelProductDownload("human", a);
    EXPECT_EQ(readObject(productJobFilePath("human", a)).value("status").toString(), "cancelled");
    EXPECT_FALSE(service.isDownloadActiveForProduct("human", a));

    // Started by the launcher.
    service.uninstallProduct("human", b);
    ASSERT_EQ(service.statusMessage(), "productUninstallStarted");
    EXPECT_TRUE(service.isDownloadActiveForProduct("human", b));
    EXPECT_EQ(service.jobStatusKeyForProduct("human", b), "updateStatusUninstalling");
}

} // namespace
