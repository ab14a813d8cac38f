// Reading the product job files that the updater writes: which members the catalogue takes, how
// numbers from another process are made safe, and which files are passed over.
#include "launcher/catalog/product_job_file_reader.h"
#include "launcher/core/json_file.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Each row of the table pairs one JSON text with the values readProductJobFile must return for it,
// and the loop in the first test compares them member by member. Texts that must give no record at
// all have their own table in the second test, so a row here always expects a record, even when
// its product is empty.
struct RecordCase {
    const char* name;
    const char* json;
    const char* product;
    const char* productDir;
    // Follows from productDir but is not the same as it being non-empty: the row with three spaces
    // keeps them in productDir and still expects false.
    bool dirKeyed;
    // Tells an absent or unusable status from a written one: the number 3 gives false and an empty
    // status, while " Failed " gives true with its spaces and capital kept.
    bool hasStatus;
    const char* status;
    const char* message;
    const char* version;
    // 64 bits wide because a total such as 5000000000 does not fit a 32-bit int. Negative counts
    // within range stay, so -5 is read as -5, but -1e19 lies below the qint64 minimum and becomes
    // 0.
    qint64 bytesDownloaded;
    qint64 bytesTotal;
    // Unlike the byte counts, held between 0 and the int maximum: -3.5 gives 0 and
    // 9007199254740993 gives kIntMax.
    int speedKbps;
};

TEST(ProductJobFileReader, ReadsTheRecord)
{
    constexpr int kIntMax = std::numeric_limits<int>::max();
    const RecordCase cases[] = {
        {"what the updater writes",
         R"({
  "status": "downloading",
  "product": "human",
  "version": "1.3.0.0",
  "packageUrl": "https://u.test/p.zip",
  "packagePath": "/tmp/p.zip",
  "productDir": "/home/u/Quorentix Human",
  "bytesDownloaded": 10,
  "bytesTotal": 5000000000,
  "speedKbps": 64,
  "message": "Downloading \"human\"\n",
  "updatedAt": "2026-12-15T02:00:00Z"
})",
         "human", "/home/u/Quorentix Human", true, true, "downloading", "Downloading \"human\"\n", "1.3.0.0", 10,
         5000000000LL, 64},
        {"job filed by product alone; product trimmed",
         R"({"status":"queued","product":"  human\t","productDir":"   "})", "human", "   ", false, true, "queued", "",
         "", 0, 0, 0},
        {"status of another type is no status", R"({"product":"human","status":3,"message":["x"],"version":7})",
         "human", "", false, false, "", "", "", 0, 0, 0},
        {"status kept as written", R"({"product":"human","status":" Failed "})", "human", "", false, true,
         " Failed ", "", "", 0, 0, 0},
        {"fractions dropped, strings are no numbers",
         R"({"product":"h","bytesDownloaded":12.9,"bytesTotal":"100","speedKbps":-3.5})", "h", "", false, false, "",
         "", "", 12, 0, 0},
        {"out-of-range numbers read as 0, speed clamped",
         R"({"product":"h","bytesDownloaded":1e300,"bytesTotal":-1e19,"speedKbps":9007199254740993})", "h", "",
         false, false, "", "", "", 0, 0, kIntMax},
        {"negative byte counts pass as they are", R"({"product":"h","bytesDownloaded":-5,"bytesTotal":-1})", "h",
         "", false, false, "", "", "", -5, -1, 0},
        {"no product: the record says so", R"({"status":"downloading","product":null})", "", "", false, true,
         "downloading", "", "", 0, 0, 0},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<ProductJobFileRecord> read = readProductJobFile(QByteArray(c.json));
        // Must come before the reads below, which dereference the optional. A failure here ends
        // the whole test, so later rows do not run.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->product, QString::fromUtf8(c.product));
        EXPECT_EQ(read->productDir, QString::fromUtf8(c.productDir));
        EXPECT_EQ(read->dirKeyed(), c.dirKeyed);
        EXPECT_EQ(read->hasStatus, c.hasStatus);
        EXPECT_EQ(read->status, QString::fromUtf8(c.status));
        EXPECT_EQ(read->message, QString::fromUtf8(c.message));
        EXPECT_EQ(read->version, QString::fromUtf8(c.version));
        EXPECT_EQ(read->bytesDownloaded, c.bytesDownloaded);
        EXPECT_EQ(read->bytesTotal, c.bytesTotal);
        EXPECT_EQ(read->speedKbps, c.speedKbps);
    }
}

TEST(ProductJobFileReader, PassesOverWhatIsNoJob)
{
    // A file being rewritten is empty or cut short; the others are not one object with members.
    QByteArray tooLarge = R"({"product":"human","message":")";
    // The filler alone is as long as the limit, so the text around it takes the total over. The
    // JSON is otherwise well formed, which leaves size as the only ground for refusal.
    tooLarge += QByteArray(kMaxJsonFileBytes, 'x');
    tooLarge += R"("})";
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty file", QByteArray()},
        {"cut short", QByteArray(R"({"status":"downloading","product":"hu)")},
        {"empty object", QByteArray("{}")},
        {"array", QByteArray(R"([{"product":"human"}])")},
        {"string", QByteArray(R"("human")")},
        {"trailing garbage", QByteArray(R"({"product":"human"} x)")},
        {"larger than any launcher JSON file", tooLarge},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(readProductJobFile(bytes).has_value());
    }
}

} // namespace
