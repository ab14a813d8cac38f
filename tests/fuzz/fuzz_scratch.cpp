/*
 * Gives the fuzz process one private temporary folder, made on the first request and shared by the
 * later ones. Inputs are written below it, and the folder goes at normal exit.
 */
#include "tests/fuzz/fuzz_scratch.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

struct Scratch {
    fs::path dir;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "quorentix-fuzz-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        dir = pattern;
    }
    ~Scratch()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

} // namespace

fs::path scratchDir()
{
    static Scratch scratch;
    return scratch.dir;
}

fs::path writeScratchFile(const fs::path& relative, const std::uint8_t* data, std::size_t size)
{
    const fs::path path = scratchDir() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

fs::path freshScratchSubdir(const fs::path& relative)
{
    // The argument must be relative: joining an absolute path would drop the scratch folder, and
    // remove_all would act there.
    const fs::path dir = scratchDir() / relative;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

} // namespace fuzz
