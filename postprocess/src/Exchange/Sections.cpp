/*
 * Packs a result into chunks of the stream's size. writeChunk() rewinds the stream and walks the
 * sections in order; each writes its count once and then as many whole elements or pixels as still
 * fit. The place reached survives between calls only in the sections' progress counters, which run
 * from -1 through 0 up to the count. To continue a result, the caller passes the same counters
 * again.
 */
#include "Exchange/Sections.h"

#include "Exchange/Streams.h"

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <new>

namespace VelmPostProcess {
namespace {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "counts and elements leave as they lie in memory");

/// A picture is reordered this many rows at a time: enough to use whole cache lines of each column.
constexpr int kBandRows = 64;

template <typename Count>
void writeCount(StreamWritable& stream, const Section& section)
{
    const auto count = Count(section.count);
    // Progress moves from -1 to 0 only when the whole count fits. Otherwise the section stays
    // unbegun and its count opens the next chunk.
    if (stream.remain() >= int(sizeof count) && stream.write(reinterpret_cast<const char*>(&count), sizeof count) > 0)
        *section.progress = 0;
}

void writeElements(StreamWritable& stream, const Section& section)
{
    std::int64_t& done = *section.progress;
    // With 100 bytes left and elements of 12 bytes, 8 fit and 4 bytes stay unused. Progress counts
    // elements here, hence the division of the bytes written.
    const auto fitting = int(std::min<std::int64_t>(section.count - done, stream.remain() / section.elementBytes));
    done += stream.write(section.elements + done * section.elementBytes, fitting * section.elementBytes) /
            section.elementBytes;
}

void writePixels(StreamWritable& stream, const Section& section, unsigned char* band)
{
    const TexturePixels& picture = *section.picture;
    const std::int64_t rowBytes = picture.rowBytes();
    std::int64_t& done = *section.progress;
    // Starts at 1 just to enter the loop. A full stream leaves a length of 0, for which write()
    // returns 0 and ends it.
    for (int written = 1; written > 0 && !section.finished();) {
        const std::int64_t room = stream.remain() - stream.remain() % TexturePixels::kPixelBytes;
        const std::int64_t skipped = done % rowBytes;
        // Progress counts bytes here and may stop within a row. With rows of 600 bytes and 1320
        // done, copying resumes in row 2 with 120 bytes to skip. At most 38400 - 120 = 38280 bytes
        // follow, so the rows reordered, (120 + 38280 + 599) / 600 = 64, never outgrow the band.
        const std::int64_t length = std::min({section.count - done, room, kBandRows * rowBytes - skipped});
        picture.copyForDisplay(int(done / rowBytes), int((skipped + length + rowBytes - 1) / rowBytes), band);
        written = stream.write(reinterpret_cast<const char*>(band + skipped), int(length));
        done += written;
    }
}

/// False when the stream is full before the section ends.
bool writeSection(StreamWritable& stream, const Section& section, unsigned char* band)
{
    if (*section.progress < 0) {
        if (section.picture)
            writeCount<std::int64_t>(stream, section);
        else
            writeCount<std::int32_t>(stream, section);
    }
    // Tested afresh because writeCount() may just have begun the section. An empty one is finished
    // as soon as its count is out, and the next section follows in the same chunk.
    if (*section.progress >= 0 && !section.finished()) {
        if (section.picture)
            writePixels(stream, section, band);
        else
            writeElements(stream, section);
    }
    return section.finished();
}

std::size_t bandBytes(const std::vector<Section>& sections)
{
    std::int64_t bytes = 0;
    for (const Section& section : sections) {
        if (section.picture)
            bytes = std::max(bytes, std::min(section.picture->bytes(), kBandRows * section.picture->rowBytes()));
    }
    return std::size_t(bytes);
}

} // namespace

int writeChunk(StreamWritable& stream, const std::vector<Section>& sections)
{
    const std::unique_ptr<unsigned char[]> band(new (std::nothrow) unsigned char[bandBytes(sections)]);
    // Without a picture the band has zero bytes, for which new still returns a non-null pointer;
    // null therefore means only that memory ran out.
    if (!band)
        return 0;

    stream.seek(0);
    for (const Section& section : sections) {
        // Stopping at the first unfinished section keeps the order: a later, smaller count might
        // still fit, but would land ahead of the elements that are due.
        if (!writeSection(stream, section, band.get()))
            break;
    }
    return stream.size() - stream.remain();
}

} // namespace VelmPostProcess
