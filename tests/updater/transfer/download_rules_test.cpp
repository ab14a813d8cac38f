/*
 * Checks the decisions behind a download as plain functions, with no server or file: which URLs
 * may be fetched, which Range header to send, what to do with a part file of a given length, and
 * what a response means for it. The answers build on each other in a transfer: the part file's
 * length becomes the offset of the request, and the response is judged against that same offset.
 * The cases are tables of inputs and expected answers.
 */
#include "updater/transfer/download_url_rules.h"
#include "updater/transfer/resume_rules.h"

#include <gtest/gtest.h>

namespace {

using updater::ResponsePlan;

TEST(DownloadUrlRules, HttpsEverywherePlainHttpOnlyToLoopback)
{
    const struct {
        const char* url;
        bool allowed;
        // Separate from a refusal: the ftp row can be parsed and is merely not allowed, while a
        // URL with no host or no scheme is invalid as well as not allowed.
        bool invalid;
    } cases[] = {
        {"https://updates.example.com/launcher/stable/manifest.json", true, false},
        {"HTTPS://updates.example.com/a.zip", true, false},
        {"http://127.0.0.1:8080/catalog.json", true, false},
        {"http://127.12.0.3/a.zip", true, false},
        {"http://localhost/a.zip", true, false},
        {"http://LOCALHOST./a.zip", true, false},
        {"http://[::1]:9000/a.zip", true, false},
        {"http://updates.example.com/a.zip", false, false},
        {"http://128.0.0.1/a.zip", false, false},
        {"http://localhost.example.com/a.zip", false, false},
        {"http://127.0.0.1.example.com/a.zip", false, false},
        {"http://[::2]/a.zip", false, false},
        {"http://127.0.0.1@evil.example.com/a.zip", false, false},
        {"ftp://127.0.0.1/a.zip", false, false},
        {"file:///etc/passwd", false, true},
        {"", false, true},
        {"no scheme at all", false, true},
    };
    for (const auto& c : cases) {
        const auto check = updater::checkDownloadUrl(c.url);
        EXPECT_EQ(check.allowed, c.allowed) << c.url;
        EXPECT_EQ(check.invalid, c.invalid) << c.url;
    }
}

TEST(ResumeRules, RangeHeaderAndPartFile)
{
    EXPECT_EQ(updater::rangeHeaderValue(0, 0), "");
    // The first argument is the offset and the second a byte count, where 0 means no end. HTTP
    // ranges include their last byte, so 4096 bytes from 1000 end at 1000 + 4096 - 1 = 5095.
    EXPECT_EQ(updater::rangeHeaderValue(1000, 0), "bytes=1000-");
    EXPECT_EQ(updater::rangeHeaderValue(0, 1048576), "bytes=0-1048575");
    EXPECT_EQ(updater::rangeHeaderValue(1000, 4096), "bytes=1000-5095") << "a probe that continues a part file";

    using updater::PartFilePlan;
    EXPECT_EQ(updater::planPartFile(0, 500), PartFilePlan::Resume);
    EXPECT_EQ(updater::planPartFile(499, 500), PartFilePlan::Resume);
    EXPECT_EQ(updater::planPartFile(500, 500), PartFilePlan::AlreadyComplete);
    EXPECT_EQ(updater::planPartFile(501, 500), PartFilePlan::Restart);
    EXPECT_EQ(updater::planPartFile(501, 0), PartFilePlan::Resume) << "unknown size: ask the server";
}

TEST(ResumeRules, WhatAResponseMeansForThePartFile)
{
    const struct {
        long status;
        std::uint64_t offset;
        // Where the server says its 206 body begins, if it says so. At offset 1000 a start of 1000
        // or none is appended, a start of 0 is the file from its beginning, and 900 fits neither,
        // so the part is dropped.
        std::optional<std::uint64_t> rangeStart;
        ResponsePlan plan;
    } cases[] = {
        {200, 0, std::nullopt, ResponsePlan::Write},
        {206, 0, 0, ResponsePlan::Write},
        {404, 0, std::nullopt, ResponsePlan::FailStatus},
        {500, 0, std::nullopt, ResponsePlan::FailStatus},
        {206, 1000, 1000, ResponsePlan::Append},
        {206, 1000, std::nullopt, ResponsePlan::Append},
        {206, 1000, 0, ResponsePlan::RestartFromZero},
        {206, 1000, 900, ResponsePlan::DropPartAndFail},
        {200, 1000, std::nullopt, ResponsePlan::RestartFromZero},
        {416, 1000, std::nullopt, ResponsePlan::DropPartAndFail},
        {503, 1000, std::nullopt, ResponsePlan::FailStatus},
        {302, 1000, std::nullopt, ResponsePlan::FailStatus},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::planResponse(c.status, c.offset, c.rangeStart), c.plan)
            << c.status << " at " << c.offset;
    }

    EXPECT_EQ(updater::contentRangeStart(" bytes 1000-1999/2000"), std::optional<std::uint64_t>(1000));
    EXPECT_EQ(updater::contentRangeStart("bytes 0-0/1"), std::optional<std::uint64_t>(0));
    // An asterisk in place of the range, as a 416 answer carries it, gives no start.
    EXPECT_EQ(updater::contentRangeStart("bytes */2000"), std::nullopt);
    EXPECT_EQ(updater::contentRangeStart("items 1-2/3"), std::nullopt);
    EXPECT_EQ(updater::contentRangeStart("bytes 12"), std::nullopt);
}

} // namespace
