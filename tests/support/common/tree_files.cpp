/*
 * Writes and reads whole files, and describes a folder tree as text per relative path, so that two
 * states of it can be compared. Its static initializer also sets the umask of the whole process.
 */
#include "tests/support/tree_files.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace testtree {

namespace {
// Expected modes in the tests (0755 folders, 0644 files) assume the usual file-creation mask,
// whatever the shell that runs them uses.
const bool kUsualUmask = [] {
    ::umask(022);
    return true;
}();
} // namespace

void writeFile(const fs::path& path, const std::string& content)
{
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so a reader that comes next
    // finds the content written out.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Snapshot snapshot(const fs::path& root)
{
    Snapshot result;
    if (!fs::exists(root))
        return result;
    // The iterator does not enter folders through symbolic links, so a link is one entry,
    // described by its target.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path p = it->path();
        const std::string rel = p.lexically_relative(root).generic_string();
        struct stat st {};
        ::lstat(p.c_str(), &st);
        // The mode is in decimal: 0755 reads "493" and 0644 reads "420".
        const std::string mode = std::to_string(st.st_mode & 07777);
        if (S_ISLNK(st.st_mode))
            result[rel] = "link " + fs::read_symlink(p).string();
        else if (S_ISDIR(st.st_mode))
            result[rel] = "dir " + mode;
        else if (!S_ISREG(st.st_mode))
            result[rel] = "special " + std::to_string(st.st_mode); // a FIFO is never opened
        else
            result[rel] = "file " + mode + " " + readFile(p);
    }
    return result;
}

void writeFiles(const fs::path& root, const std::map<std::string, std::string>& files)
{
    for (const auto& [rel, content] : files)
        writeFile(root / rel, content);
}

} // namespace testtree
