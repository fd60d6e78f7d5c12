/*
 * Turns marker text into lists of markers and back. Reading goes through parse_marker_list(),
 * which takes the two counts, then hands the lines after the comment to parse_marker_line() and
 * stops at the first that is neither blank nor starts with a position. The caller's list is
 * replaced only after the whole text was read. Both writers end in the one that takes separate
 * lists, whose sizes decide the columns.
 */
#include "platform/formats/MarkerFile.h"

#include "platform/data/Markers.h"
#include "platform/formats/FormatSupport.h"

namespace VelmAlgorithm {
namespace {

bool readVector(TextCursor& text, Eigen::Vector3f& vector)
{
    return text.readAll(vector.x(), vector.y(), vector.z());
}

// Takes "12 rows" or "7 columns" in either order. Another word after the number is passed over
// without an error; only a missing number or word fails.
bool readCount(TextCursor& text, MarkerList& list)
{
    int count = 0;
    const std::string_view name = text.read(count) ? text.word() : std::string_view();
    if (name == "rows")
        list.rows = count;
    else if (name == "columns")
        list.columns = count;
    return !name.empty();
}

} // namespace

std::optional<MarkerLine> parse_marker_line(std::string_view line)
{
    TextCursor text(line);
    MarkerLine marker;
    if (!readVector(text, marker.position))
        return std::nullopt;
    if (!text.skipBlanks())
        return marker;
    Eigen::Vector3f normal;
    auto radius = static_cast<float>(kDefaultMarkerRadius);
    marker.wellFormed = readVector(text, normal);
    if (marker.wellFormed)
        marker.normal = normal;
    // A line that ends after the normal keeps the default radius: "0 0 0 0 0 1" gives 3, while a
    // further "x" makes the line not well formed.
    marker.wellFormed = marker.wellFormed && (!text.skipBlanks() || text.read(radius));
    if (marker.wellFormed)
        marker.radius = radius;
    return marker;
}

std::optional<MarkerList> parse_marker_list(std::string_view file)
{
    TextCursor text(file);
    MarkerList list;
    for (int line = 0; line < 2; ++line) {
        if (!readCount(text, list))
            return std::nullopt;
    }
    text.line(); // the end of the second count line
    text.line(); // the comment
    // The index also counts blank and malformed lines, so an identifier stays tied to its line:
    // with the second line blank, the markers around it get 0 and 2.
    for (int index = 0; !text.atEnd() && list.readToEnd; ++index) {
        const std::string_view line = trimmed(text.line());
        const std::optional<MarkerLine> parsed = parse_marker_line(line);
        list.readToEnd = parsed || line.empty();
        if (!parsed || !parsed->wellFormed)
            continue;
        MarkerPtCloud& marker = list.markers.emplace_back();
        marker.position = parsed->position.cast<double>();
        marker.normal = parsed->normal.cast<double>();
        marker.radius = parsed->radius.value_or(kDefaultMarkerRadius);
        marker.id = index;
    }
    return list;
}

int read_marker_file(const std::string& path, std::vector<MarkerPtCloud>& markers)
{
    return read_file(path, [&](std::string_view file) -> int {
        // Matches the writer, which leaves a file without points empty; the parser alone would
        // refuse it for want of count lines.
        std::optional<MarkerList> list = file.empty() ? MarkerList{} : parse_marker_list(file);
        if (!list || !list->readToEnd)
            return kIllegalInput;
        markers = std::move(list->markers);
        return kSuccess;
    });
}

int write_marker_file(const std::string& path, const std::vector<Eigen::Vector3f>& points,
                      const std::vector<Eigen::Vector3f>& normals, const std::vector<double>& radii)
{
    const bool withNormals = normals.size() == points.size();
    // Radii need normals, since parse_marker_line() takes a fourth number for the start of a
    // normal. The columns thus come to 3, 6 or 7.
    const bool withRadii = withNormals && radii.size() == points.size();
    return write_file(path, check_points(points), [&](OutputFile& file) {
        if (!points.empty())
            file.text(points.size(), " rows\n", 3 + 3 * withNormals + withRadii, " columns\n# velm.example v2\n");
        for (std::size_t i = 0; i < points.size(); ++i) {
            file.text(points[i].x(), ' ', points[i].y(), ' ', points[i].z());
            if (withNormals)
                file.text(' ', normals[i].x(), ' ', normals[i].y(), ' ', normals[i].z());
            if (withRadii)
                file.text(' ', radii[i]);
            file.text('\n');
        }
    });
}

int write_marker_file(const std::string& path, const std::vector<MarkerPtCloud>& markers)
{
    return guarded([&] {
        std::vector<Eigen::Vector3f> points, normals;
        std::vector<double> radii;
        for (const MarkerPtCloud& marker : markers) {
            points.push_back(marker.position.cast<float>());
            normals.push_back(marker.normal.cast<float>());
            radii.push_back(marker.radius);
        }
        return write_marker_file(path, points, normals, radii);
    });
}

} // namespace VelmAlgorithm
