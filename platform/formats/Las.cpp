/*
 * Writes the vertices of a mesh as a LAS 1.2 point file, with colours if the mesh yields them.
 * Coordinates are first checked and fitted to a Grid, and a cloud that is not finite or too wide
 * is refused before the file is opened. The header and the point records then use the same Grid
 * and the same PointFormat, and must agree on both for a reader to find the points.
 */
#include "platform/formats/Las.h"

#include "platform/formats/FormatSupport.h"
#include "platform/formats/TextureColors.h"

#include <Eigen/Geometry>

#include <array>
#include <ctime>
#include <optional>

namespace VelmAlgorithm {
namespace {

constexpr std::uint16_t kHeaderSize = 227;
constexpr std::uint8_t kFirstOfOneReturn = 0b001'001;

struct PointFormat {
    std::uint8_t id;
    std::uint16_t size;
};
// 12 bytes of position, 2 of intensity, 1 of return bits and 5 of zeros make 20; three 16-bit
// colours add 6.
constexpr PointFormat kPlainPoints{0, 20};
constexpr PointFormat kColoredPoints{2, 26};

/// Positions are stored as 32-bit counts of `step` from `origin`.
struct Grid {
    Eigen::AlignedBox3d bounds;
    Eigen::Vector3d origin;
    double step = 0;

    Eigen::Vector3i cell(const Eigen::Vector3d& point) const
    {
        // The result must fit an int, which finestGrid() ensures for points within its bounds.
        return ((point - origin) / step).array().round().cast<int>();
    }
    // Gives the position a reader will compute: with step 1e-4 and origin 10, 12.34567 is stored
    // as 23457 and comes back as 12.3457.
    Eigen::Vector3d stored(const Eigen::Vector3d& point) const { return cell(point).cast<double>() * step + origin; }
};

std::optional<Grid> finestGrid(const std::vector<Eigen::Vector3f>& points)
{
    // The origin lies near the centre, so counts reach about 2e9 either way. Rounding it to whole
    // units shifts them by at most 5000 steps, still below the int limit of 2147483647.
    constexpr double kMaxSteps = 4e9;
    Eigen::AlignedBox3d bounds;
    for (const Eigen::Vector3f& point : points)
        bounds.extend(point.cast<double>());
    // The finer step serves extents up to 400000 units, the coarser up to 4000000.
    for (const double step : {1e-4, 1e-3}) {
        if (bounds.sizes().maxCoeff() <= kMaxSteps * step)
            return Grid{bounds, bounds.center().array().round(), step};
    }
    return std::nullopt;
}

/// The day of the year, counted from 1, and the year, in universal time.
std::array<std::uint16_t, 2> today()
{
    const std::time_t now = std::time(nullptr);
    std::tm date{};
    if (now == -1 || !gmtime_r(&now, &date))
        return {};
    // tm_yday counts from 0 and tm_year from 1900, so 0 and 124 become 1 and 2024.
    return {static_cast<std::uint16_t>(date.tm_yday + 1), static_cast<std::uint16_t>(date.tm_year + 1900)};
}

void writeHeader(OutputFile& file, const Grid& grid, PointFormat format, std::uint32_t count)
{
    using Name = std::array<char, 32>;
    const std::array<char, 20> sourceEncodingAndProject{};
    const std::array<std::uint16_t, 2> creationDate = today();
    file.text("LASF");
    file.binary(sourceEncodingAndProject, std::uint8_t{1}, std::uint8_t{2}, Name{"OTHER"}, Name{"Velm"}, creationDate);
    // The points follow the header directly, as there are no variable records between them.
    const std::uint32_t firstPoint = kHeaderSize;
    const std::uint32_t variableRecords = 0;
    // The other four counts are zero, because each point is written as the first of one return.
    const std::array<std::uint32_t, 5> countByReturn{count};
    file.binary(kHeaderSize, firstPoint, variableRecords, format.id, format.size, count, countByReturn);
    file.binary(grid.step, grid.step, grid.step, grid.origin);
    // Bounds go through the grid as the points do, so that no stored point falls outside them by
    // rounding.
    const Eigen::Vector3d min = grid.stored(grid.bounds.min());
    const Eigen::Vector3d max = grid.stored(grid.bounds.max());
    file.binary(max.x(), min.x(), max.y(), min.y(), max.z(), min.z());
}

std::uint16_t colorWord(float component)
{
    // 257 repeats the byte in both halves of the word: 128 becomes 32896, and 255 the full 65535.
    return static_cast<std::uint16_t>(color_byte(component) * 257);
}

} // namespace

int write_las_mesh(const std::string& path, const BaseTriMesh& mesh)
{
    if (mesh.vCoords.empty())
        return kEmptyData;
    // The check comes first because finestGrid() needs finite points.
    const std::optional<Grid> grid = check_points(mesh.vCoords) == kSuccess ? finestGrid(mesh.vCoords) : std::nullopt;
    return write_file(path, grid ? kSuccess : kIllegalInput, [&](OutputFile& file) {
        const std::vector<Eigen::Vector3f> colors = baked_vertex_colors(mesh);
        writeHeader(file, *grid, colors.empty() ? kPlainPoints : kColoredPoints,
                    static_cast<std::uint32_t>(mesh.vCoords.size()));
        const std::uint16_t intensity = 0;
        const std::array<char, 5> classAngleUserAndSource{};
        for (std::size_t i = 0; i < mesh.vCoords.size(); ++i) {
            file.binary(grid->cell(mesh.vCoords[i].cast<double>()), intensity, kFirstOfOneReturn,
                        classAngleUserAndSource);
            // Must follow the same test as the format in the header, or the record size stated
            // there would be wrong.
            if (!colors.empty())
                file.binary(colorWord(colors[i][0]), colorWord(colors[i][1]), colorWord(colors[i][2]));
        }
    });
}

} // namespace VelmAlgorithm
