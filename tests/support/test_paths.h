#pragma once
#include <filesystem>
#include <string>

namespace testsupport {

// The source tree (for fixtures under tests/fixtures and tools/).
std::filesystem::path sourceDir();
// The build tree.
std::filesystem::path binaryDir();
// The staged install tree the build produces: launcher/launcher.exe, updater.exe, ...
std::filesystem::path stageDir();
// A fresh, empty temporary folder that is removed when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
private:
    std::filesystem::path path_;
};

} // namespace testsupport
