#pragma once
// The real staged updater against a release tree served over HTTPS on 127.0.0.1, for the tests
// whose launcher runs the updater itself.
#include "tests/support/fixture_server.h"
#include "tests/support/test_paths.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace catalogtest {

class RealUpdaterBench : public ::testing::Test {
protected:
    void SetUp() override;
    // Writes the release tree with these arguments of the release tree tool.
    void publish(const std::vector<std::string>& arguments);
    QString latestUrl() const;
    // Installs "human" from the stable channel into the folder with the updater alone.
    void installDirectly(const QString& folder);
    static int startedRuns();
    static int finishedRuns();

    testsupport::TempDir tree;
    std::unique_ptr<testserver::FixtureServer> server;
};

} // namespace catalogtest
