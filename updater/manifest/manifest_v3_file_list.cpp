#include "updater/manifest/manifest_v3_file_list.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace updater {

void ManifestV3FileList::FreeBuffer::operator()(char* p) const
{
    std::free(p);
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

ManifestV3FileList::ManifestV3FileList(const ManifestV3FileList& other) : records_(other.records_)
{
    if (other.used_ != 0) {
        text_.reset(static_cast<char*>(std::malloc(other.used_)));
        if (!text_)
            throw std::bad_alloc();
        std::memcpy(text_.get(), other.text_.get(), other.used_);
        used_ = capacity_ = other.used_;
    }
}

ManifestV3FileList::ManifestV3FileList(ManifestV3FileList&& other) noexcept
    : text_(std::move(other.text_)), used_(other.used_), capacity_(other.capacity_), records_(std::move(other.records_))
{
    other.used_ = other.capacity_ = 0;
    other.records_.clear();
}

ManifestV3FileList& ManifestV3FileList::operator=(const ManifestV3FileList& other)
{
    if (this != &other) {
        ManifestV3FileList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ManifestV3FileList& ManifestV3FileList::operator=(ManifestV3FileList&& other) noexcept
{
    if (this != &other) {
        text_ = std::move(other.text_);
        used_ = other.used_;
        capacity_ = other.capacity_;
        records_ = std::move(other.records_);
        other.used_ = other.capacity_ = 0;
        other.records_.clear();
    }
    return *this;
}

void ManifestV3FileList::clear()
{
    text_.reset();
    used_ = capacity_ = 0;
    std::vector<Record>().swap(records_);
}

void ManifestV3FileList::append(std::string_view text)
{
    if (text.empty())
        return;
    if (capacity_ - used_ < text.size()) {
        std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_ + capacity_ / 2;
        if (capacity - used_ < text.size())
            capacity = used_ + text.size();
        char* grown = static_cast<char*>(std::realloc(text_.get(), capacity));
        if (!grown)
            throw std::bad_alloc();
        static_cast<void>(text_.release());
        text_.reset(grown);
        capacity_ = capacity;
    }
    std::memcpy(text_.get() + used_, text.data(), text.size());
    used_ += text.size();
}

void ManifestV3FileList::push_back(const ManifestV3File& file)
{
    Record record;
    record.offset = used_;
    record.size = file.size;
    record.archiveSize = file.archive.size;
    const std::string* fields[kFieldCount] = {&file.path,           &file.policy,        &file.dataId,
                                              &file.sha256,         &file.archive.format, &file.archive.entry,
                                              &file.archive.url,    &file.archive.sha256};
    // Room for the record before the buffer grows: a failure then leaves both as they were.
    if (records_.size() == records_.capacity())
        records_.reserve(records_.empty() ? 64 : records_.size() * 2);
    const std::size_t usedBefore = used_;
    try {
        for (int i = 0; i < kFieldCount; ++i) {
            record.length[i] = static_cast<std::uint32_t>(fields[i]->size());
            if (record.length[i] != fields[i]->size())
                throw std::length_error("manifest file field too long");
            append(*fields[i]);
        }
    } catch (...) {
        used_ = usedBefore;
        throw;
    }
    records_.push_back(record);
}

std::string_view ManifestV3FileList::field(std::size_t index, Field which) const
{
    const Record& record = records_[index];
    std::uint64_t offset = record.offset;
    for (int i = 0; i < which; ++i)
        offset += record.length[i];
    return {text_.get() + offset, record.length[which]};
}

ManifestV3File ManifestV3FileList::operator[](std::size_t index) const
{
    const Record& record = records_[index];
    ManifestV3File file;
    std::string* fields[kFieldCount] = {&file.path,           &file.policy,        &file.dataId,
                                        &file.sha256,         &file.archive.format, &file.archive.entry,
                                        &file.archive.url,    &file.archive.sha256};
    const char* at = text_.get() + record.offset;
    for (int i = 0; i < kFieldCount; ++i) {
        fields[i]->assign(at, record.length[i]);
        at += record.length[i];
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
