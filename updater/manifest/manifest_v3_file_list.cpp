/*
 * Keeps many file entries in little memory: the eight strings of an entry lie back to back in one
 * text buffer, and a small record holds their offset, lengths and the two sizes. Copies of a list,
 * and lists filled by appendFrom, share the buffer through a shared_ptr. Before text is written,
 * reserveText makes sure the buffer belongs to this list alone, calling keepOwnText to copy out a
 * shared one. Reading goes the other way: operator[] rebuilds a whole entry, while field returns a
 * view of one string.
 */
#include "updater/manifest/manifest_v3_file_list.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace updater {

// The data comes from malloc and realloc, so it must go back through free; a null pointer is fine
// there. This runs when the last list sharing the buffer lets go of it.
ManifestV3FileList::Buffer::~Buffer()
{
    std::free(data);
}

ManifestV3FileList::ManifestV3FileList(std::initializer_list<ManifestV3File> files)
{
    for (const ManifestV3File& file : files)
        push_back(file);
}

ManifestV3FileList::ManifestV3FileList(const std::vector<ManifestV3File>& files)
{
    for (const ManifestV3File& file : files)
        push_back(file);
}

// A copy shares the text; the first write to either list gives it a buffer of its own.
ManifestV3FileList::ManifestV3FileList(const ManifestV3FileList& other) = default;

// The moved-from list has lost its text, so its records must go as well; otherwise they would
// point into a buffer it no longer holds.
ManifestV3FileList::ManifestV3FileList(ManifestV3FileList&& other) noexcept
    : text_(std::move(other.text_)), records_(std::move(other.records_))
{
    other.records_.clear();
}

ManifestV3FileList& ManifestV3FileList::operator=(const ManifestV3FileList& other) = default;

ManifestV3FileList& ManifestV3FileList::operator=(ManifestV3FileList&& other) noexcept
{
    // Without this check, moving a list onto itself would end with its records cleared.
    if (this != &other) {
        text_ = std::move(other.text_);
        records_ = std::move(other.records_);
        other.records_.clear();
    }
    return *this;
}

void ManifestV3FileList::clear()
{
    text_.reset();
    // Swapping with an empty vector gives the memory back, which clear() alone would not do.
    std::vector<Record>().swap(records_);
}

// Summed in 64 bits, since eight 32-bit lengths together can exceed 32 bits.
std::uint64_t ManifestV3FileList::recordLength(const Record& record) const
{
    std::uint64_t length = 0;
    for (const std::uint32_t part : record.length)
        length += part;
    return length;
}

// Gives the list a buffer holding exactly the text of its own records. A list that took one
// 100-byte entry from a 300-byte buffer ends up with 100 bytes at offset 0. Nothing is copied if
// the buffer is unshared and its size already matches.
void ManifestV3FileList::keepOwnText()
{
    if (!text_)
        return;
    std::uint64_t needed = 0;
    for (const Record& record : records_)
        needed += recordLength(record);
    if (text_.use_count() == 1 && needed == text_->used)
        return;
    auto own = std::make_shared<Buffer>();
    if (needed != 0) {
        own->data = static_cast<char*>(std::malloc(needed));
        if (!own->data)
            throw std::bad_alloc();
    }
    // Nothing can fail from here on: the records are rewritten only with the copy made.
    std::uint64_t at = 0;
    for (Record& record : records_) {
        const std::uint64_t length = recordLength(record);
        if (length != 0)
            std::memcpy(own->data + at, text_->data + record.offset, length);
        record.offset = at;
        at += length;
    }
    own->used = own->capacity = needed;
    text_ = std::move(own);
}

// Afterwards text_ exists, is not shared and has at least `more` bytes free. Views from field()
// may be invalid then, but records stay right because they hold offsets, not pointers.
void ManifestV3FileList::reserveText(std::size_t more)
{
    if (!text_)
        text_ = std::make_shared<Buffer>();
    else if (text_.use_count() > 1)
        keepOwnText();
    Buffer& buffer = *text_;
    if (buffer.capacity - buffer.used >= more)
        return;
    // Grows by half, from at least 4096, or to the exact need if that is more. With capacity 4096,
    // 4000 used and 5000 wanted, 6144 leaves only 2144 free, so it becomes 9000.
    std::size_t capacity = buffer.capacity < 4096 ? 4096 : buffer.capacity + buffer.capacity / 2;
    if (capacity - buffer.used < more)
        capacity = buffer.used + more;
    char* grown = static_cast<char*>(std::realloc(buffer.data, capacity));
    // A failed realloc leaves the old block in place, and buffer.data still points to it, so the
    // list stays usable.
    if (!grown)
        throw std::bad_alloc();
    buffer.data = grown;
    buffer.capacity = capacity;
}

// `text` must not lie in this list's own buffer, because growing may move that buffer before the
// copy.
void ManifestV3FileList::append(std::string_view text)
{
    if (text.empty())
        return;
    reserveText(text.size());
    std::memcpy(text_->data + text_->used, text.data(), text.size());
    text_->used += text.size();
}

// Copies just the record when both lists can use the same buffer. With different buffers, the
// entry is rebuilt and its text copied by push_back.
void ManifestV3FileList::appendFrom(const ManifestV3FileList& source, std::size_t index)
{
    // Without a buffer the list holds only empty fields, which read the same from any buffer.
    if (!source.text_ || (text_ && text_ != source.text_)) {
        push_back(source[index]);
        return;
    }
    // The step that can throw comes first; taking a share of the buffer cannot fail, so a failure
    // leaves the list unchanged.
    records_.push_back(source.records_[index]);
    text_ = source.text_;
}

void ManifestV3FileList::push_back(const ManifestV3File& file)
{
    Record record;
    record.size = file.size;
    record.archiveSize = file.archive.size;
    // The order of the fields is the layout in the buffer; operator[] has to list them in the same
    // order, and field() adds up the lengths by it.
    const std::string* fields[kFieldCount] = {&file.path,           &file.policy,        &file.dataId,
                                              &file.sha256,         &file.archive.format, &file.archive.entry,
                                              &file.archive.url,    &file.archive.sha256};
    std::size_t total = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        record.length[i] = static_cast<std::uint32_t>(fields[i]->size());
        // Lengths are kept in 32 bits; a longer field would be cut by the cast, and the comparison
        // catches that before anything is stored.
        if (record.length[i] != fields[i]->size())
            throw std::length_error("manifest file field too long");
        total += fields[i]->size();
    }
    // Room for the record and its text first: a failure then leaves the list as it was.
    if (records_.size() == records_.capacity())
        records_.reserve(records_.empty() ? 64 : records_.size() * 2);
    if (total != 0) {
        reserveText(total);
        // Read only after reserveText, which may move the list to a compacted buffer and so change
        // `used`.
        record.offset = text_->used;
        for (const std::string* field : fields)
            append(*field);
    }
    records_.push_back(record);
}

// The view points into the shared buffer and is valid only while that buffer lives and is not
// moved by a write. The index is not checked.
std::string_view ManifestV3FileList::field(std::size_t index, Field which) const
{
    const Record& record = records_[index];
    // A list with only empty fields may have no buffer at all, so text_ must not be touched for
    // them.
    if (record.length[which] == 0)
        return {};
    std::uint64_t offset = record.offset;
    // With lengths 7, 7, 0 and 64, the fourth field starts 14 bytes after the record's offset.
    for (int i = 0; i < which; ++i)
        offset += record.length[i];
    return {text_->data + offset, record.length[which]};
}

// Returns an independent copy, so changing it does not change the list.
ManifestV3File ManifestV3FileList::operator[](std::size_t index) const
{
    const Record& record = records_[index];
    ManifestV3File file;
    std::string* fields[kFieldCount] = {&file.path,           &file.policy,        &file.dataId,
                                        &file.sha256,         &file.archive.format, &file.archive.entry,
                                        &file.archive.url,    &file.archive.sha256};
    if (recordLength(record) != 0) {
        const char* at = text_->data + record.offset;
        for (int i = 0; i < kFieldCount; ++i) {
            fields[i]->assign(at, record.length[i]);
            at += record.length[i];
        }
    }
    file.size = record.size;
    file.archive.size = record.archiveSize;
    return file;
}

std::vector<ManifestV3File> ManifestV3FileList::toVector() const
{
    std::vector<ManifestV3File> files;
    files.reserve(size());
    for (std::size_t i = 0; i < size(); ++i)
        files.push_back((*this)[i]);
    return files;
}

// Compares the rebuilt entries, not the records: equal entries may lie at different offsets in
// different buffers.
bool ManifestV3FileList::operator==(const ManifestV3FileList& other) const
{
    if (size() != other.size())
        return false;
    for (std::size_t i = 0; i < size(); ++i) {
        if ((*this)[i] != other[i])
            return false;
    }
    return true;
}

} // namespace updater
