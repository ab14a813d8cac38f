#pragma once
// An argv or envp for execve/posix_spawn: the strings it owns, then a NUL-terminated array of
// pointers into them. Neither copied nor moved, so the pointers stay valid for its whole life.
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class CStringArray {
public:
    explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings))
    {
        pointers_.reserve(strings_.size() + 1);
        for (std::string& s : strings_)
            pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
    }
    CStringArray(const CStringArray&) = delete;
    CStringArray& operator=(const CStringArray&) = delete;

    char** data() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

} // namespace testsupport
