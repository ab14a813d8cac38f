#pragma once
// A tmpfs mounted on a folder for the life of the object, for the tests of a product folder that
// is a mount point. The mount is made in a mount namespace of the test process when one can be
// had (the updater runs it starts inherit it), so that nothing stays mounted on the machine should
// the test die. Mounting needs root (CI runs as root).
#include <filesystem>
#include <string>

namespace flowtest {

class TmpfsMount {
public:
    // `size` as the tmpfs option takes it ("512m"): a small one makes a full disk of its own.
    explicit TmpfsMount(const std::filesystem::path& where, const std::string& size = "512m");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

} // namespace flowtest
