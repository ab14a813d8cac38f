#pragma once
// A downloaded document held by an open descriptor rather than as text: a schema v3 manifest is
// tens of megabytes, read once by the parser and once more only when it is saved. The descriptor
// keeps the bytes that were checked even after the file's name is gone.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace updater {

class OpenDocument {
public:
    OpenDocument() = default;
    // The regular file at `path` (a link is followed); nothing when it is not one or cannot be opened.
    static std::optional<OpenDocument> open(const std::filesystem::path& path);

    bool isOpen() const { return fd_ != nullptr; }
    // A path that names the open file itself, for readers that take a path.
    std::filesystem::path procPath() const;
    // The size of the file now; 0 when it cannot be queried.
    std::uint64_t size() const;
    // The whole content; nothing when it cannot be read.
    std::optional<std::string> readAll() const;
    // Writes the first `size` bytes into `fd`; false when fewer can be read or the write fails.
    bool copyTo(int fd, std::uint64_t size) const;

    // Reads the content from its start in blocks, one character at a time, for a parser that
    // takes a pair of input iterators. A read error ends the characters early and is remembered.
    class Characters {
    public:
        explicit Characters(const OpenDocument& document);
        bool failed() const { return failed_; }

        class iterator {
        public:
            using iterator_category = std::input_iterator_tag;
            using value_type = char;
            using difference_type = std::ptrdiff_t;
            using pointer = const char*;
            using reference = char;

            iterator() = default;
            explicit iterator(Characters* source) : source_(source) {}
            char operator*() const { return source_->current(); }
            iterator& operator++()
            {
                source_->advance();
                return *this;
            }
            iterator& operator++(int) { return ++*this; }
            // Only against the end: true while characters remain.
            bool operator!=(const iterator& end) const { return source_ != end.source_ && !source_->atEnd(); }
            bool operator==(const iterator& end) const { return !(*this != end); }

        private:
            Characters* source_ = nullptr;
        };
        iterator begin() { return iterator(this); }
        iterator end() { return iterator(); }

    private:
        // The parser asks for every character: the common case, a character left in the block,
        // stays inline; only a block's end calls out to read the next one.
        char current() const { return buffer_[position_]; }
        void advance() { ++position_; }
        bool atEnd() { return position_ < length_ ? false : refillEnded(); }
        bool refillEnded();
        void fill();

        int fd_;
        std::uint64_t offset_ = 0;
        std::unique_ptr<char[]> buffer_;
        std::size_t position_ = 0;
        std::size_t length_ = 0;
        bool finished_ = false;
        bool failed_ = false;
    };

private:
    struct Close {
        void operator()(int* fd) const;
    };
    std::shared_ptr<int> fd_;
};

} // namespace updater
