#pragma once

#include <QVariantMap>

#include <cstddef>
#include <cstring>
#include <vector>

namespace VelmHost {

/// One section of a result: a count, then that many elements.
struct SectionLayout {
    /// The key under which a notice gives the elements sent so far; null when it does not.
    const char* progressKey;
    std::size_t elementBytes;
    std::size_t countBytes = 4;
    /// Chunks end only between groups of this many elements.
    std::size_t group = 1;
};

enum class ResultKind { Mesh, HolePatch, Markers, PointCloud };

/// The places of the sections that a mesh and a point cloud have.
enum MeshSection { kVertices, kNormals, kFaces, kMeshColours, kTextureImage, kTextureIds, kTextureUVs };

std::vector<SectionLayout> layoutOf(ResultKind kind, bool textured = false);

/// Puts one result together from its chunks. A chunk does not say how long it is: it ends where the next count or group
/// of elements no longer fits into the buffer. This reader shares no code with the plug-in's writer, so that each
/// checks the other.
class ChunkReader {
public:
    /// Without `keepBytes` only the counts are read, at no cost however large the result is.
    ChunkReader(std::vector<SectionLayout> layout, bool keepBytes);

    /// Takes the next chunk from a buffer of `capacity` bytes. False when a count is negative.
    bool read(const char* buffer, std::size_t capacity);
    bool complete() const { return current_ == sections_.size(); }
    /// Whether the reader has come exactly as far as the notice of the last chunk says.
    bool agreesWith(const QVariantMap& notice) const;

    /// -1 until it has been read.
    qint64 count(std::size_t section) const { return sections_.at(section).count; }
    const std::vector<char>& bytes(std::size_t section) const { return sections_.at(section).bytes; }

    /// A section's bytes as values that have no padding and own nothing.
    template <typename Value>
    std::vector<Value> values(std::size_t section) const
    {
        const std::vector<char>& source = bytes(section);
        std::vector<Value> result(source.size() / sizeof(Value));
        if (!result.empty())
            std::memcpy(static_cast<void*>(result.data()), source.data(), result.size() * sizeof(Value));
        return result;
    }

private:
    struct Section {
        SectionLayout layout;
        qint64 count = -1;
        qint64 received = -1;
        std::vector<char> bytes = {};
    };

    std::size_t takeElements(Section& section, const char* at, std::size_t room) const;

    std::vector<Section> sections_;
    std::size_t current_ = 0;
    bool keepBytes_;
};

} // namespace VelmHost
