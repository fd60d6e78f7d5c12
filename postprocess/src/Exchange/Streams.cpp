/*
 * Puts one cursor over two kinds of memory: a named shared memory segment for ClusterStream, and a
 * string's storage or a bound buffer for BufferStream. The subclasses supply size() and the
 * buffer, while readFrom() and writeTo() clip the length, copy and advance. Reading and writing
 * share that one position, and neither create() nor open() moves it, so a caller that starts over
 * has to seek.
 */
#include "Exchange/Streams.h"

#include "Core/Log.h"
#include "platform/framework/VelmSharedMemory.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace VelmPostProcess {
namespace {

using CommonLib::VelmSharedMemory;

/// Logs when there is none.
VelmSharedMemory* segmentNamed(const char* key, int size, VelmSharedMemory::CreateMode mode, int sizeToLog)
{
    // A negative size is raised to 0 before it becomes unsigned; -1 would otherwise ask for
    // 4294967295 bytes.
    VelmSharedMemory* segment =
        CommonLib::VelmSharedMemoryManager::instance()->createSharedMemory(key, unsigned(std::max(size, 0)), mode);
    if (!segment)
        VELM_LOG(0) << "Open SharedMemory failed. " << (key ? key : "") << ", size:" << sizeToLog;
    return segment;
}

} // namespace

void StreamWritable::seek(int offset)
{
    // An offset outside the stream lands on the nearer end, so seek(-5) goes to 0.
    position_ = std::clamp(offset, 0, size());
}

int StreamWritable::remain() const
{
    // The size may shrink below the position, for instance when setData() stores a shorter text;
    // the result is then 0 and not negative.
    return std::max(size() - position_, 0);
}

int StreamWritable::readFrom(const char* buffer, char* target, int length)
{
    const int count = std::min(length, remain());
    if (!buffer || !target || count <= 0)
        return 0;
    std::memcpy(target, buffer + position_, std::size_t(count));
    position_ += count;
    return count;
}

int StreamWritable::writeTo(char* buffer, const char* source, int length)
{
    // Of 25 bytes offered at position 90 of 100, 10 are copied and 10 is returned; the next call
    // returns 0. A negative length stops at the test below, before the cast to std::size_t could
    // make it huge.
    const int count = std::min(length, remain());
    if (!buffer || !source || count <= 0)
        return 0;
    std::memcpy(buffer + position_, source, std::size_t(count));
    position_ += count;
    return count;
}

ClusterStream::ClusterStream() = default;
ClusterStream::~ClusterStream() = default;

bool ClusterStream::create(const char* key, int size)
{
    segment_ = segmentNamed(key, size, VelmSharedMemory::CreateForWriting, size);
    return !segment_.isNull();
}

bool ClusterStream::open(const char* key)
{
    segment_ = segmentNamed(key, kHostSegmentBytes, VelmSharedMemory::AttachForReading, 0);
    return !segment_.isNull();
}

int ClusterStream::size() const
{
    // Positions and lengths are int, so of a larger segment only the first INT_MAX bytes can be
    // reached. Before a successful create() or open() the size is 0.
    return segment_ ? int(std::min<std::size_t>(segment_->bufferSize(), INT_MAX)) : 0;
}

int ClusterStream::read(char* target, int length)
{
    if (!segment_)
        return 0;
    const CommonLib::VelmSharedMemoryReader reader = segment_->reader();
    return readFrom(reader.buffer(), target, length);
}

int ClusterStream::write(const char* source, int length)
{
    if (!segment_)
        return 0;
    CommonLib::VelmSharedMemoryWriter writer = segment_->writer();
    // Held while the bytes are copied and, being declared after the writer, released before the
    // writer is destroyed.
    const CommonLib::WriteLocker lock(writer);
    return writeTo(writer.buffer(), source, length);
}

bool BufferStream::create(const char* key, int size)
{
    name_ = key;
    store().resize(std::max(size, 0), QChar());
    return true;
}

bool BufferStream::open(const char* key)
{
    return open(key, QByteArray());
}

bool BufferStream::open(const char* key, const QByteArray& data)
{
    name_ = key;
    // The bytes are decoded into UTF-16 text, whereas setData() with a length stores them as they
    // are.
    store() = QString::fromUtf8(data);
    return true;
}

bool BufferStream::bind(char* buffer, int length)
{
    // From here on size() and buffer() use the caller's memory, which is not copied and has to
    // outlive its use. create(), open() and setData() still change the store, but transfers no
    // longer see it. A null buffer makes them return 0.
    boundBuffer_ = buffer;
    boundLength_ = std::max(length, 0);
    bound_ = true;
    return true;
}

int BufferStream::size() const
{
    return bound_ ? boundLength_ : data()->size();
}

int BufferStream::read(char* target, int length)
{
    return readFrom(buffer(), target, length);
}

int BufferStream::write(const char* source, int length)
{
    return writeTo(buffer(), source, length);
}

char* BufferStream::data()
{
    char* start = buffer();
    // A bound buffer may be null, and the position must not be added to a null pointer.
    return start ? start + position() : nullptr;
}

void BufferStream::setData(const QString& text)
{
    store() = text;
}

void BufferStream::setData(const char* bytes, int length)
{
    if (!bytes || length < 0)
        return;
    // A QChar takes two bytes, so this many characters have ample room for the raw bytes, which
    // fill the first half.
    store().resize(length, QChar());
    std::memcpy(static_cast<void*>(store().data()), bytes, std::size_t(length));
}

char* BufferStream::buffer()
{
    return bound_ ? boundBuffer_ : reinterpret_cast<char*>(store().data());
}

} // namespace VelmPostProcess
