/*
 * Reads, writes and updates range files, which hold a fixed header, then the markers, then the
 * per-point lists one after another. A bit mask in the header tells which optional lists follow,
 * and forEachList() turns it into the one order that sizing, reading and writing share. Reading
 * and writing apply the same isSound() test. An update is a full read, a change in memory and a
 * full write.
 */
#include "platform/formats/RangeFile.h"

#include "platform/data/RangeData.h"
#include "platform/formats/FormatSupport.h"

#include <QString>

#include <array>

namespace VelmAlgorithm {
namespace {

using Magic = std::array<char, 8>;
constexpr Magic kMagic{'V', 'E', 'L', 'M', 'R', 'G', 'E', '\n'};
// parse() accepts this number only, so a change of layout needs a new one to keep files of the two
// layouts apart.
constexpr std::uint32_t kVersion = 1;

/// The optional lists that a file has.
enum Content : std::uint32_t { kNormals = 1, kColors = 2, kFlags = 4, kDirections = 8, kWeights = 16, kAll = 31 };

// Both are stored as they lie in memory.
static_assert(sizeof(RigidMatrix) == 12 * sizeof(double) && sizeof(RangeData::UVCoord) == 2 * sizeof(std::int32_t));

// Weights have no flag of their own and count as present when the list is not empty. A scan with
// normals and weights alone gives 1 | 16 = 17.
std::uint32_t contentOf(const RangeData& range)
{
    return range.vNrvEnabled * kNormals | range.vColorEnabled * kColors | range.vFlagEnabled * kFlags |
           range.vDirEnabled * kDirections | !range.vWeights.empty() * kWeights;
}

/// Calls `visit` for the per-point lists of a file with that `content`, in their order, while it returns true.
template <typename Range, typename Visit>
bool forEachList(Range& range, std::uint32_t content, Visit visit)
{
    // A list that the mask leaves out counts as a success, so the chain goes on to the next one.
    const auto optional = [&](Content which, auto& list) { return !(content & which) || visit(list); };
    return visit(range.vCoords) && visit(range.vUVs) && visit(range.vValid) && optional(kNormals, range.vNrvs) &&
           optional(kColors, range.vColors) && optional(kFlags, range.vFlags) && optional(kDirections, range.vDirs) &&
           optional(kWeights, range.vWeights);
}

bool isSound(const RangeData& range)
{
    const auto isFinite = [](const RefPtsData& marker) { return marker.position.allFinite(); };
    return range.is_legal() && range.RT.is_finite() && range.cameraRT.is_finite() && range.cameraRT2.is_finite() &&
           std::all_of(range.refPts.begin(), range.refPts.end(), isFinite);
}

// The sum of the fields that are stored one by one, not sizeof(RefPtsData), which may include
// padding or other members.
constexpr std::size_t kMarkerSize = sizeof(RefPtsData::position) + sizeof(RefPtsData::normal) +
                                    sizeof(RefPtsData::corrId) + sizeof(RefPtsData::weight) +
                                    sizeof(RefPtsData::radius);

/// The bytes of one point in the lists that `content` names.
std::size_t pointSize(std::uint32_t content)
{
    // The empty object only supplies the element types: sizeof does not evaluate list[0].
    RangeData none;
    std::size_t size = 0;
    forEachList(none, content, [&](const auto& list) {
        size += sizeof list[0];
        return true;
    });
    return size;
}

/// The counts of the header must account for every byte of the file, which is checked before a list is read.
bool parse(BlockInput& input, RangeData& range)
{
    Magic magic{};
    std::uint32_t version = 0, content = 0, points = 0, markers = 0;
    // A mask above 31 names a list unknown here, whose size could not be accounted for.
    if (!input.read(magic, version) || magic != kMagic || version != kVersion ||
        !input.read(content, range.height, range.width, points, markers, range.RT, range.cameraRT, range.cameraRT2) ||
        content > kAll)
        return false;
    const std::size_t header = sizeof magic + sizeof version + sizeof content + sizeof range.height +
                               sizeof range.width + sizeof points + sizeof markers + 3 * sizeof(RigidMatrix);
    // The order matters: the first test keeps the subtraction from wrapping, and the second keeps
    // the markers within the file before their size is taken off. What remains must match the
    // points exactly, so surplus bytes are refused as well as missing ones.
    if (input.size() < header || (input.size() - header) / kMarkerSize < markers ||
        (input.size() - header - kMarkerSize * markers) != std::size_t{points} * pointSize(content))
        return false;
    for (; markers > 0; --markers) {
        RefPtsData& marker = range.refPts.emplace_back();
        if (!input.read(marker.position, marker.normal, marker.corrId, marker.weight, marker.radius))
            return false;
    }
    // The mask has no counterpart for weights here; their list is simply filled or left empty.
    range.vNrvEnabled = content & kNormals;
    range.vColorEnabled = content & kColors;
    range.vFlagEnabled = content & kFlags;
    range.vDirEnabled = content & kDirections;
    return forEachList(range, content, [&](auto& list) { return input.readList(list, points); });
}

// Must put out the fields in the order in which parse() takes them. One point count serves all
// lists, so they have to be of equal length.
void write(OutputFile& file, const RangeData& range)
{
    const std::uint32_t content = contentOf(range);
    file.binary(kMagic, kVersion, content, range.height, range.width, static_cast<std::uint32_t>(range.vCoords.size()),
                static_cast<std::uint32_t>(range.refPts.size()), range.RT, range.cameraRT, range.cameraRT2);
    for (const RefPtsData& marker : range.refPts)
        file.binary(marker.position, marker.normal, marker.corrId, marker.weight, marker.radius);
    forEachList(range, content, [&](const auto& list) {
        file.write(list.data(), list.size() * sizeof list[0]);
        return file.good();
    });
}

/// Rewrites the file after `change` has had its content.
template <typename Change>
int update(const std::string& path, Change change)
{
    // If the read fails, its result is returned and the file is left alone. The changed scan
    // passes through the checks of write_rge() again, so a matrix that is not finite is refused
    // there.
    return guarded([&] {
        RangeData stored;
        if (const int result = CRangeDataIO::read_rge(path, stored); result != kSuccess)
            return result;
        change(stored);
        return CRangeDataIO::write_rge(path, stored);
    });
}

} // namespace

int CRangeDataIO::read_rge(const std::string& path, RangeData& range, int /*mode*/)
{
    return guarded([&]() -> int {
        BlockInput input(path);
        if (!input.opened())
            return kRunningError;
        // Filled apart from `range`, which therefore keeps its old content unless everything
        // succeeds.
        RangeData read;
        const bool parsed = parse(input, read);
        // Asked before `parsed`, because a failed read also makes parse() return false and would
        // otherwise pass for a damaged file.
        if (input.failed())
            return kRunningError;
        if (!parsed || !isSound(read))
            return kIllegalInput;
        range = std::move(read);
        return kSuccess;
    });
}

int CRangeDataIO::write_rge(const std::string& path, const RangeData& range)
{
    return write_file(path, isSound(range) ? kSuccess : kIllegalInput, [&](OutputFile& file) { write(file, range); });
}

int CRangeDataIO::update_rge_transform(const std::string& path, const RigidMatrix& transform)
{
    return update(path, [&](RangeData& stored) { stored.RT = transform; });
}

int CRangeDataIO::update_rge_transform(const std::wstring& path, const RigidMatrix& transform)
{
    // QString yields UTF-8, the encoding in which the other overload gets the path. The conversion
    // allocates memory, so it too runs inside guarded().
    return guarded([&] { return update_rge_transform(QString::fromStdWString(path).toStdString(), transform); });
}

int CRangeDataIO::update_rge_refpoints(const std::string& path, const RangeData& range)
{
    // The markers are replaced as a whole list, not merged; nothing else of `range` is used.
    return update(path, [&](RangeData& stored) { stored.refPts = range.refPts; });
}

int CRangeDataIO::update_all_by_sample(const std::string& path, const RangeData& range, int /*firstStep*/,
                                       int /*lastStep*/)
{
    // The old content is read and then discarded, so this fails where there is no readable file,
    // while write_rge() does not need one.
    return update(path, [&](RangeData& stored) { stored = range; });
}

} // namespace VelmAlgorithm
