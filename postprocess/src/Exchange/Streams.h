#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

namespace CommonLib {
class VelmSharedMemory;
}

namespace VelmPostProcess {

/// A positioned byte stream of fixed capacity. Every copy is clipped to the room that is left. A stream belongs to one
/// thread. This base holds nothing: it has no capacity and refuses to be created, opened or bound.
class StreamWritable {
public:
    virtual ~StreamWritable() = default;

    virtual bool create(const char* /*key*/, int /*size*/) { return false; }
    virtual bool open(const char* /*key*/) { return false; }
    virtual bool open(const char* /*key*/, const QByteArray& /*data*/) { return false; }
    virtual bool bind(char* /*buffer*/, int /*length*/) { return false; }

    /// The capacity in bytes.
    virtual int size() const { return 0; }
    /// Moves to the offset, clamped to 0 .. size().
    virtual void seek(int offset);
    virtual bool lock() { return true; }
    virtual bool unlock() { return true; }
    /// Both return the number of bytes copied, and advance by it.
    virtual int read(char* /*target*/, int /*length*/) { return 0; }
    virtual int write(const char* /*source*/, int /*length*/) { return 0; }
    virtual int remain() const;

    /// Only an in-process stream has a key; its notices then carry the key and data().
    virtual QString key() const { return {}; }
    virtual const QString* data() const { return &store_; }
    virtual void setData(const QString& /*text*/) {}
    virtual void setData(const char* /*bytes*/, int /*length*/) {}

protected:
    /// Copy at the position within `buffer`, which is null or holds size() bytes.
    int readFrom(const char* buffer, char* target, int length);
    int writeTo(char* buffer, const char* source, int length);

    int position() const { return position_; }
    QString& store() { return store_; }

private:
    QString store_;
    int position_ = 0;
};

/// A stream over a named shared-memory segment, which stays the host's.
class ClusterStream : public StreamWritable {
public:
    /// What the host is expected to give a segment that it writes.
    static constexpr int kHostSegmentBytes = 100 << 20;

    ClusterStream();
    ~ClusterStream() override;

    using StreamWritable::open;
    /// Makes the segment, or takes the one of that name.
    bool create(const char* key, int size) override;
    /// Attaches to a segment that the host wrote.
    bool open(const char* key) override;

    int size() const override;
    int read(char* target, int length) override;
    /// Holds the segment's write lock for this one copy.
    int write(const char* source, int length) override;

private:
    QPointer<CommonLib::VelmSharedMemory> segment_;
};

/// A stream within the process: over the caller's buffer once one is bound, and until then over a string of its own,
/// which offers one byte for each of its characters.
class BufferStream : public StreamWritable {
public:
    bool create(const char* key, int size) override;
    bool open(const char* key) override;
    /// `data` is read as UTF-8 up to its first zero byte.
    bool open(const char* key, const QByteArray& data) override;
    /// The buffer is borrowed.
    bool bind(char* buffer, int length) override;

    int size() const override;
    int read(char* target, int length) override;
    int write(const char* source, int length) override;

    QString key() const override { return name_; }
    using StreamWritable::data;
    /// The byte at the position.
    char* data();
    void setData(const QString& text) override;
    void setData(const char* bytes, int length) override;

private:
    char* buffer();

    QString name_;
    char* boundBuffer_ = nullptr;
    int boundLength_ = 0;
    bool bound_ = false;
};

} // namespace VelmPostProcess
