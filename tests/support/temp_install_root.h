#pragma once
// A GoogleTest environment for a launcher test program: a fresh temporary install root holding
// launcher/config and config, with QUORENTIX_INSTALL_ROOT pointing at it, so that the process-wide
// install root, settings.json and the shared config folder all land there and nowhere else.
#include "tests/support/test_paths.h"

#include <QString>

#include <gtest/gtest.h>

#include <memory>

class TempInstallRootEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

    // The root (canonical); empty before SetUp.
    const QString& root() const { return root_; }

    // Registers one with GoogleTest (which owns it); for a folder's test helpers at static
    // initialisation.
    static TempInstallRootEnvironment* install();

private:
    std::unique_ptr<testsupport::TempDir> tmp_;
    QString root_;
};
