/*
 * Plants a second installation and some user files inside a demo session's folder, and turns the
 * state of that surrounding into sorted text lines. What placeOtherInstallation writes lands in
 * two of the folders listMachine walks, so listings taken after the planting and again later can
 * be compared as plain vectors. Entries are described by metadata alone; file contents are not
 * read.
 */
#include "tests/e2e/machine_around_demo.h"

#include "tests/support/fake_product.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr const char* kMachineFolders[] = {"home", "drive", "programs", "public"};

bool writeText(const fs::path& file, const std::string& text)
{
    std::error_code ec;
    // The error is dropped here because a missing folder makes the open below fail, which the
    // returned stream state reports.
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // Flushing first lets a failed write, such as on a full disk, count as failure.
    return static_cast<bool>(out.flush());
}

} // namespace

fs::path placeOtherInstallation(const DemoSession& demo, const std::string& version)
{
    const fs::path folder = demo.sessionFolder() / "drive" / "Apps" / "Quorentix Human";
    try {
        testsupport::writeFakeProduct(folder / "vozurevozev.exe", {version, false, {}});
    } catch (const std::exception&) {
        return {};
    }
    const fs::path home = demo.sessionFolder() / "home";
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Quorentix Human\nExec=\""
                              + (folder / "vozurevozev.exe").string() + "\"\nPath=" + folder.string() + "\n";
    const bool written = writeText(home / "Desktop" / "Quorentix Human.desktop", entry)
                         && writeText(home / ".local" / "share" / "applications" / "quorentix-human.desktop", entry)
                         && writeText(home / ".config" / "own-settings.conf", "the user's own\n");
    return written ? folder : fs::path();
}

std::vector<std::string> listMachine(const DemoSession& demo)
{
    std::vector<std::string> lines;
    const auto describe = [&lines](const fs::path& path) {
        // lstat does not follow links, so a dangling link is listed as itself, not as missing.
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            lines.push_back(path.string() + " missing");
            return;
        }
        const long long mtime = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        // Type and mode come out in decimal: permissions 0755 read as mode=493.
        lines.push_back(path.string() + " type=" + std::to_string(st.st_mode & S_IFMT) + " mode="
                        + std::to_string(st.st_mode & 07777) + " size="
                        + (S_ISDIR(st.st_mode) ? std::string("-") : std::to_string(st.st_size))
                        + " mtime=" + std::to_string(mtime));
    };
    for (const char* name : kMachineFolders) {
        const fs::path top = demo.sessionFolder() / name;
        describe(top);
        std::error_code ec;
        // An error ends the walk of this folder only; lines gathered so far stay.
        for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
            describe(it->path());
    }
    // Directory iteration has no fixed order, so equal trees compare equal only after sorting.
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace e2e
