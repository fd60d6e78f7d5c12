/*
 * Parses a result that arrives in several buffers, keeping its place between them. layoutOf lists
 * the sections of each kind of result in the order they are sent, and the reader holds one Section
 * for each. read() resumes at current_, takes a count if it is still due, then as many elements as
 * fit, and moves on only when the section is full. agreesWith() then checks the progress so far
 * against a notice.
 */
#include "host/ChunkReader.h"

#include <QtEndian>

#include <algorithm>

namespace VelmHost {

// The order is the order of the bytes, and callers address sections by position. A mesh follows
// MeshSection; a point cloud has its colours at 2, where a mesh has its faces.
std::vector<SectionLayout> layoutOf(ResultKind kind, bool textured)
{
    constexpr std::size_t kTriple = 12;
    constexpr SectionLayout kColours{nullptr, kTriple};

    std::vector<SectionLayout> layout{{"vertexIndex", kTriple}, {"normalIndex", kTriple}};
    switch (kind) {
    case ResultKind::Mesh:
        layout.push_back({"faceIndex", kTriple});
        layout.push_back(kColours);
        if (textured) {
            layout.push_back({nullptr, 1, 8, 3}); // the image's bytes, in whole pixels
            layout.push_back({nullptr, kTriple}); // the UVs of each face's corners
            layout.push_back({nullptr, 8});       // u, v
        }
        break;
    case ResultKind::HolePatch:
        layout.push_back({"patchesIndex", 4});
        break;
    case ResultKind::Markers:
        layout.push_back({"radiusIndex", 8});
        break;
    case ResultKind::PointCloud:
        layout.push_back(kColours);
        break;
    }
    return layout;
}

ChunkReader::ChunkReader(std::vector<SectionLayout> layout, bool keepBytes) : keepBytes_(keepBytes)
{
    for (const SectionLayout& section : layout)
        sections_.push_back({section});
}

bool ChunkReader::read(const char* buffer, std::size_t capacity)
{
    std::size_t offset = 0;
    for (; !complete(); ++current_) {
        Section& section = sections_[current_];
        if (section.count < 0) {
            // A count is never split: with 3 bytes left and 4 needed, it stands at the start of
            // the next chunk.
            if (capacity - offset < section.layout.countBytes)
                break;
            const char* at = buffer + offset;
            section.count =
                section.layout.countBytes == 8 ? qFromLittleEndian<qint64>(at) : qFromLittleEndian<qint32>(at);
            if (section.count < 0)
                return false;
            // Moves from -1 to 0 here, so agreesWith() tells a section not yet begun from one
            // whose count alone has come.
            section.received = 0;
            offset += section.layout.countBytes;
        }
        offset += takeElements(section, buffer + offset, capacity - offset);
        // An empty section passes this at once, and the next count is read from the same chunk.
        if (section.received < section.count)
            break;
    }
    return true;
}

std::size_t ChunkReader::takeElements(Section& section, const char* at, std::size_t room) const
{
    const SectionLayout& layout = section.layout;
    // Whole groups only: 100 bytes of room hold 33 pixels of 3 bytes, so 99 are taken, or 8
    // triples of 12 bytes, so 96.
    const std::size_t fitting = room / (layout.elementBytes * layout.group) * layout.group;
    // The limit keeps the bytes of the next section from being taken as elements of this one.
    const std::size_t taken = std::min(fitting, std::size_t(section.count - section.received));
    const std::size_t length = taken * layout.elementBytes;
    if (keepBytes_) {
        section.bytes.reserve(std::size_t(section.count) * layout.elementBytes);
        section.bytes.insert(section.bytes.end(), at, at + length);
    }
    section.received += qint64(taken);
    return length;
}

bool ChunkReader::agreesWith(const QVariantMap& notice) const
{
    return std::all_of(sections_.begin(), sections_.end(), [&](const Section& section) {
        // Sections without a key are passed over. A key absent from the notice reads as 0, which
        // does not match a section still at -1.
        return !section.layout.progressKey || notice.value(section.layout.progressKey).toLongLong() == section.received;
    });
}

} // namespace VelmHost
