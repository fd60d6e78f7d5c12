#pragma once

// The byte form of property values, and the handles through which it is read and written. None of this may be shared
// between threads.

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VelmAlgorithm {

/// A shared owner.
template <class T>
using SimplePtr = std::shared_ptr<T>;

class ReadAbleInterface {
public:
    virtual ~ReadAbleInterface() = default;

    /// Copies the next `count` bytes and advances. False when there were fewer.
    virtual bool read(void* destination, unsigned long long count) = 0;
    virtual bool is_null() = 0;
    virtual unsigned long long tellg() = 0;
    virtual void seekg(unsigned long long position) = 0;
    virtual unsigned long long lenght() = 0;
    /// Whether the position is past the end.
    virtual bool exceed() = 0;
};

class WriteAbleInterface {
public:
    virtual ~WriteAbleInterface() = default;

    virtual bool write(const void* source, unsigned long long count) = 0;
    virtual bool is_null() = 0;
    virtual unsigned long long tellp() = 0;
    virtual void seekp(unsigned long long position) = 0;
};

class NullReadAble final : public ReadAbleInterface {
public:
    bool read(void*, unsigned long long) override { return false; }
    bool is_null() override { return true; }
    unsigned long long tellg() override { return 0; }
    void seekg(unsigned long long) override {}
    unsigned long long lenght() override { return 0; }
    bool exceed() override { return true; }
};

class NullWriteAble final : public WriteAbleInterface {
public:
    bool write(const void*, unsigned long long) override { return false; }
    bool is_null() override { return true; }
    unsigned long long tellp() override { return 0; }
    void seekp(unsigned long long) override {}
};

namespace ReadInternal {

/// Reads borrowed memory. A read past the end copies what is left and still advances by the whole request.
class BufferCapture final : public ReadAbleInterface {
public:
    BufferCapture(const void* data, unsigned long long length) : data_(static_cast<const char*>(data)), length_(length)
    {
    }

    bool read(void* destination, unsigned long long count) override;
    bool is_null() override { return false; }
    unsigned long long tellg() override { return position_; }
    void seekg(unsigned long long position) override { position_ = position; }
    unsigned long long lenght() override { return length_; }
    bool exceed() override { return position_ > length_; }

private:
    const char* data_;
    unsigned long long length_;
    unsigned long long position_ = 0;
};

} // namespace ReadInternal

/// A handle on a reader; copies share it, and its position.
class ReadAble final : public ReadAbleInterface {
public:
    ReadAble() = default;
    explicit ReadAble(SimplePtr<ReadAbleInterface> reader) : reader_(std::move(reader)) {}

    bool read(void* destination, unsigned long long count) override { return reader_->read(destination, count); }
    bool is_null() override { return reader_->is_null(); }
    unsigned long long tellg() override { return reader_->tellg(); }
    void seekg(unsigned long long position) override { reader_->seekg(position); }
    unsigned long long lenght() override { return reader_->lenght(); }
    bool exceed() override { return reader_->exceed(); }

private:
    SimplePtr<ReadAbleInterface> reader_ = std::make_shared<NullReadAble>();
};

/// A handle on a writer; copies share it.
class WriteAble final : public WriteAbleInterface {
public:
    WriteAble() = default;
    explicit WriteAble(SimplePtr<WriteAbleInterface> writer) : writer_(std::move(writer)) {}

    bool write(const void* source, unsigned long long count) override { return writer_->write(source, count); }
    bool is_null() override { return writer_->is_null(); }
    unsigned long long tellp() override { return writer_->tellp(); }
    void seekp(unsigned long long position) override { writer_->seekp(position); }

private:
    SimplePtr<WriteAbleInterface> writer_ = std::make_shared<NullWriteAble>();
};

using ArchiveOptions = std::map<std::string, std::string>;

/// How values of one type are archived.
template <class T>
struct ArchiveItem;

/// A 32-bit count, then the elements.
template <>
struct ArchiveItem<std::vector<int>> {
    static void Write(WriteAble writer, const std::vector<int>& list);
    static void Read(ReadAble reader, std::vector<int>& list);

    /// What a short archive lacks reads as zeros. With "get_old_std_vector_mode" set to "true" the reader is asked for
    /// one element at a time.
    static void Read_ex(ReadAble reader, std::vector<int>& list, const ArchiveOptions& options);
};

} // namespace VelmAlgorithm
