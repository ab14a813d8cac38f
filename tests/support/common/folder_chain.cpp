/*
 * Builds, measures, reads and removes a chain of nested folders by stepping from one directory
 * descriptor to the next. Each call below `top` names a single component, so the length of the
 * whole path never matters. The walks close the parent after opening the child and stop where no
 * "d" can be opened; the remover also keeps some descriptors as marks to work back from.
 */
#include "tests/support/folder_chain.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

// A chain of `levels` nested folders named "d" below `top` (made and removed one level at a time:
// the path of the deepest one is far longer than a path may be).
void makeFolderChain(const fs::path& top, std::size_t levels, const std::string& bottomFile, const std::string& bottomText)
{
    fs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (std::size_t n = 0; n < levels; ++n) {
        // An existing "d" makes mkdirat fail, so `top` must not hold one yet. A failed ASSERT
        // leaves only this function, and the caller runs on unless it checks for a fatal failure.
        ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
    }
    if (!bottomFile.empty()) {
        const int file = ::openat(fd, bottomFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(::write(file, bottomText.data(), bottomText.size()), static_cast<ssize_t>(bottomText.size()));
        ::close(file);
    }
    ::close(fd);
}

// How many "d" folders are nested below `top`.
std::size_t folderChainLevels(const fs::path& top)
{
    std::size_t levels = 0;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // ++levels runs only after a successful step, so a `top` that has no "d" or cannot be opened
    // gives 0.
    for (int sub; fd >= 0 && (sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0; ++levels) {
        ::close(fd);
        fd = sub;
    }
    if (fd >= 0)
        ::close(fd);
    return levels;
}

FolderChainRemover::~FolderChainRemover()
{
    constexpr std::size_t kStretch = 256;
    std::vector<int> marks;
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Duplicated because the walk closes `fd` at its next step, while the mark must stay open.
    marks.push_back(::dup(fd));
    for (std::size_t level = 1;; ++level) {
        const int sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (sub < 0)
            break;
        ::close(fd);
        fd = sub;
        if (level % kStretch == 0)
            marks.push_back(::dup(fd));
    }
    ::close(fd);
    // Deepest mark first: 600 levels leave marks at 0, 256 and 512. The stretch from 512 removes
    // levels 513 to 600, then the one from 256 finds 512 to be the bottom and removes 257 to 512.
    while (!marks.empty()) {
        std::vector<int> stretch = {marks.back()};
        marks.pop_back();
        for (int sub; (sub = ::openat(stretch.back(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;)
            stretch.push_back(sub);
        // Only an empty folder can be removed, hence the backward order; the bottom file must be
        // called "f.txt" for that. `top` itself stays.
        for (std::size_t n = stretch.size(); n-- > 0;) {
            ::unlinkat(stretch[n], "f.txt", 0);
            ::unlinkat(stretch[n], "d", AT_REMOVEDIR);
            ::close(stretch[n]);
        }
    }
}

std::optional<std::string> folderChainBottomFile(const fs::path& top, const std::string& name)
{
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int sub; fd >= 0 && (sub = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) >= 0;) {
        ::close(fd);
        fd = sub;
    }
    if (fd < 0)
        return std::nullopt;
    const int file = ::openat(fd, name.c_str(), O_RDONLY | O_CLOEXEC);
    ::close(fd);
    if (file < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(file);
    return text;
}

} // namespace testsupport
