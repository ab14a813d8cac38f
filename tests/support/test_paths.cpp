/*
 * Supplies the build's configured folders and temporary folders tied to an object's lifetime.
 */
#include "tests/support/test_paths.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {

std::filesystem::path sourceDir() { return QUORENTIX_SOURCE_DIR; }
std::filesystem::path binaryDir() { return QUORENTIX_BINARY_DIR; }
std::filesystem::path stageDir() { return QUORENTIX_STAGE_DIR; }

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quorentix-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // The error code keeps remove_all from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

} // namespace testsupport
