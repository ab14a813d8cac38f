#pragma once
// The file entries of a schema v3 runtime, held compactly: a release lists one entry per file
// (tens of thousands), and eight separate strings per entry cost several times the bytes of the
// text they came from. The strings of all entries share one buffer; an entry is handed out as a
// ManifestV3File value, and the fields the plan reads for every file also as views.
//
// A list may share its buffer with the list its entries were taken from (appendFrom, copies): a
// selection of a release's files then costs its records only, and the text outlives the list it
// was read into. The buffer is written only while one list holds it.
#include "updater/manifest/manifest_v3_file.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace updater {

class ManifestV3FileList {
public:
    ManifestV3FileList() = default;
    ManifestV3FileList(std::initializer_list<ManifestV3File> files);
    ManifestV3FileList(const std::vector<ManifestV3File>& files); // NOLINT: a list of entries is one
    ManifestV3FileList(const ManifestV3FileList& other);
    ManifestV3FileList(ManifestV3FileList&& other) noexcept;
    ManifestV3FileList& operator=(const ManifestV3FileList& other);
    ManifestV3FileList& operator=(ManifestV3FileList&& other) noexcept;
    ~ManifestV3FileList() = default;

    void push_back(const ManifestV3File& file);
    // Appends entry `index` of `source`, sharing source's buffer when this list holds no other.
    void appendFrom(const ManifestV3FileList& source, std::size_t index);
    // Gives the list a buffer of its own holding only its entries' text, when its buffer is shared
    // or holds more: a small selection then no longer keeps the whole release's text.
    void keepOwnText();
    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    // Releases every entry and the memory they held.
    void clear();

    ManifestV3File operator[](std::size_t index) const;
    ManifestV3File front() const { return (*this)[0]; }
    ManifestV3File back() const { return (*this)[size() - 1]; }

    std::string_view path(std::size_t index) const { return field(index, kPath); }
    std::string_view policy(std::size_t index) const { return field(index, kPolicy); }
    std::string_view sha256(std::size_t index) const { return field(index, kSha256); }
    std::string_view archiveSha256(std::size_t index) const { return field(index, kArchiveSha256); }
    std::uint64_t archiveSize(std::size_t index) const { return records_[index].archiveSize; }
    std::uint64_t fileSize(std::size_t index) const { return records_[index].size; }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = ManifestV3File;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ManifestV3File;

        const_iterator() = default;
        const_iterator(const ManifestV3FileList* list, std::size_t index) : list_(list), index_(index) {}
        ManifestV3File operator*() const { return (*list_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        const ManifestV3FileList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    std::vector<ManifestV3File> toVector() const;
    bool operator==(const ManifestV3FileList& other) const;
    friend bool operator==(const ManifestV3FileList& list, const std::vector<ManifestV3File>& files)
    {
        return list == ManifestV3FileList(files);
    }

private:
    enum Field : std::uint8_t { kPath, kPolicy, kDataId, kSha256, kFormat, kEntry, kUrl, kArchiveSha256, kFieldCount };
    struct Record {
        std::uint64_t offset = 0; // of the first field in the buffer; the fields follow one another
        std::uint64_t size = 0;
        std::uint64_t archiveSize = 0;
        std::uint32_t length[kFieldCount] = {};
    };
    // Grown with realloc: a large buffer is moved by remapping its pages, not by copying them, so
    // the old and the new one are never held side by side.
    struct Buffer {
        char* data = nullptr;
        std::size_t used = 0;
        std::size_t capacity = 0;
        Buffer() = default;
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        ~Buffer();
    };

    std::string_view field(std::size_t index, Field which) const;
    std::uint64_t recordLength(const Record& record) const;
    // Makes the buffer this list's own (a copy when it is shared) and room for `more` bytes.
    void reserveText(std::size_t more);
    void append(std::string_view text);

    std::shared_ptr<Buffer> text_;
    std::vector<Record> records_;
};

} // namespace updater
