/*
 * Keeps named blocks of anonymous shared memory in one process-wide map and hands out views of
 * them. A segment, its readers and its writers hold the same mapping through a shared_ptr, so
 * removing a name destroys the segment object while the pages stay mapped until the last view
 * goes. The manager's mutex guards the map alone; the bytes have a mutex of their own, which a
 * writer's lock and unlock take.
 */
#include "platform/framework/VelmSharedMemory.h"

#include <algorithm>
#include <atomic>

#include <sys/mman.h>

namespace CommonLib {

/// Anonymous shared memory: it has no entry in any file system, and takes pages only as they are touched.
struct SharedMapping {
    explicit SharedMapping(std::size_t bytes) : size(bytes)
    {
        void* const address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        // A failed mmap leaves `data` null, which createSharedMemory tests before it registers the
        // mapping.
        if (address != MAP_FAILED)
            data = static_cast<char*>(address);
    }

    ~SharedMapping()
    {
        if (data)
            munmap(data, size);
    }

    char* data = nullptr;
    const std::size_t size;
    std::atomic<std::size_t> dataSize{0};
    std::mutex writing;
};

const char* VelmSharedMemoryReader::buffer() const
{
    return mapping_ ? mapping_->data : nullptr;
}

std::size_t VelmSharedMemoryReader::bufferSize() const
{
    return mapping_ ? mapping_->size : 0;
}

std::size_t VelmSharedMemoryReader::dataSize() const
{
    return mapping_ ? mapping_->dataSize.load() : 0;
}

char* VelmSharedMemoryWriter::buffer() const
{
    return mapping_->data;
}

std::size_t VelmSharedMemoryWriter::bufferSize() const
{
    return mapping_->size;
}

void VelmSharedMemoryWriter::setDataSize(std::size_t bytes)
{
    // Clipping keeps dataSize() within the mapping: 500 declared on a segment of 400 bytes is
    // stored as 400.
    mapping_->dataSize = std::min(bytes, mapping_->size);
}

void VelmSharedMemoryWriter::lock()
{
    mapping_->writing.lock();
}

void VelmSharedMemoryWriter::unlock()
{
    mapping_->writing.unlock();
}

VelmSharedMemory::VelmSharedMemory(std::shared_ptr<SharedMapping> mapping) : mapping_(std::move(mapping))
{
    // It outlives the request thread that makes it.
    moveToThread(nullptr);
}

std::size_t VelmSharedMemory::bufferSize() const
{
    return mapping_->size;
}

VelmSharedMemoryManager* VelmSharedMemoryManager::instance()
{
    static auto* const manager = new VelmSharedMemoryManager;
    return manager;
}

VelmSharedMemory* VelmSharedMemoryManager::createSharedMemory(const QString& key, unsigned long size,
                                                              VelmSharedMemory::CreateMode mode)
{
    // Lookup and insertion share one lock, so two threads that ask for the same new key get the
    // same segment.
    const std::lock_guard lock(mutex_);
    if (const auto found = segments_.find(key); found != segments_.end())
        return found->second.get();
    if (!mode.testFlag(VelmSharedMemory::Create) || size == 0)
        return nullptr;
    auto mapping = std::make_shared<SharedMapping>(size);
    if (!mapping->data)
        return nullptr;
    return segments_.emplace(key, std::make_unique<VelmSharedMemory>(std::move(mapping))).first->second.get();
}

void VelmSharedMemoryManager::removeSharedMemory(const QString& key)
{
    const std::lock_guard lock(mutex_);
    // Raw pointers from createSharedMemory dangle after this and a QPointer turns null, while
    // views already taken go on with the old bytes.
    segments_.erase(key);
}

void VelmSharedMemoryManager::removeAll()
{
    const std::lock_guard lock(mutex_);
    segments_.clear();
}

} // namespace CommonLib
