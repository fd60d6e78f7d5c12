#pragma once

#include <QFlags>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace CommonLib {

struct SharedMapping;

/// A view for reading. It takes no lock (reader and writer take turns by messages) and keeps the bytes mapped.
class VelmSharedMemoryReader {
public:
    explicit VelmSharedMemoryReader(std::shared_ptr<SharedMapping> mapping = nullptr) : mapping_(std::move(mapping)) {}

    explicit operator bool() const { return mapping_ != nullptr; }
    const char* buffer() const;
    std::size_t bufferSize() const;
    /// What the writer declared with `setDataSize`; 0 when it declared nothing.
    std::size_t dataSize() const;

private:
    std::shared_ptr<SharedMapping> mapping_;
};

/// A view for writing, which keeps the bytes mapped. Hold a `WriteLocker` over each copy.
class VelmSharedMemoryWriter {
public:
    char* buffer() const;
    std::size_t bufferSize() const;
    /// Clipped to `bufferSize()`.
    void setDataSize(std::size_t bytes);

    void lock();
    void unlock();

private:
    friend class VelmSharedMemory;
    explicit VelmSharedMemoryWriter(std::shared_ptr<SharedMapping> mapping) : mapping_(std::move(mapping)) {}

    std::shared_ptr<SharedMapping> mapping_;
};

/// Keeps other writers of the segment out for its scope.
using WriteLocker = std::lock_guard<VelmSharedMemoryWriter>;

/// One named segment, zeroed when made. It belongs to the manager; hold it in a QPointer.
class VelmSharedMemory : public QObject {
public:
    enum CreateModeFlag {
        Create = 0x01,
        Attach = 0x02,
        Read = 0x10,
        Write = 0x20,
        CreateForWriting = Create | Write,
        AttachForReading = Attach | Read,
    };
    using CreateMode = QFlags<CreateModeFlag>;

    explicit VelmSharedMemory(std::shared_ptr<SharedMapping> mapping);

    VelmSharedMemoryWriter writer() const { return VelmSharedMemoryWriter(mapping_); }
    VelmSharedMemoryReader reader() const { return VelmSharedMemoryReader(mapping_); }
    std::size_t bufferSize() const;

private:
    std::shared_ptr<SharedMapping> mapping_;
};

/// The segments of this host process. They are operating-system shared memory, but their names are known only here:
/// two hosts never meet, and nothing is left behind however the process ends. Safe from any thread.
class VelmSharedMemoryManager {
public:
    static VelmSharedMemoryManager* instance();

    /// The segment of that name if there is one, whatever `size` says. Otherwise a new one of `size` bytes when the
    /// mode has `Create`, and null when it has not, when `size` is 0 or when the system refuses.
    VelmSharedMemory* createSharedMemory(const QString& key, unsigned long size, VelmSharedMemory::CreateMode mode);

    /// For the host, between requests: the way to give a name a larger segment.
    void removeSharedMemory(const QString& key);
    void removeAll();

private:
    VelmSharedMemoryManager() = default;

    std::mutex mutex_;
    std::map<QString, std::unique_ptr<VelmSharedMemory>> segments_;
};

} // namespace CommonLib
