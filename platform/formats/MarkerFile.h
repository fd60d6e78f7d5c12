#pragma once

#include <Eigen/Core>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Marker files (".p3"): two count lines, a comment line, then one marker a line as "x y z [nx ny nz [radius]]". The
// rules and result codes common to all formats are in MeshFile.h.
namespace VelmAlgorithm {

struct MarkerPtCloud;

/// The radius of a marker whose line gives none, in millimetres.
constexpr double kDefaultMarkerRadius = 3.0;

/// What one line says of a marker.
struct MarkerLine {
    Eigen::Vector3f position = Eigen::Vector3f::Zero();
    Eigen::Vector3f normal = Eigen::Vector3f::Zero(); ///< Zero unless the line has all three of its values.
    std::optional<double> radius;                     ///< The default when the line ends after the normal.
    bool wellFormed = true;                           ///< False when the normal or the radius is cut short or garbled.
};

/// Nothing unless the line starts with three numbers.
std::optional<MarkerLine> parse_marker_line(std::string_view line);

/// A whole file: the counts that it claims, on which nothing relies, and the markers that it has.
struct MarkerList {
    int rows = 0;
    int columns = 0;
    std::vector<MarkerPtCloud> markers; ///< Each is identified by the number of its line after the header, from 0.
    bool readToEnd = true;              ///< False when a line without a position ended the reading.
};

/// Nothing when the count lines cannot be read. Lines that are not well formed are passed over.
std::optional<MarkerList> parse_marker_list(std::string_view text);

/// Reads the markers of a file. An empty file holds none; a file with a line that has no position is damaged.
int read_marker_file(const std::string& path, std::vector<MarkerPtCloud>& markers);

/// Writes six significant digits. Normals are written when there is one a point, radii when both lists are that
/// long. No points give an empty file.
int write_marker_file(const std::string& path, const std::vector<Eigen::Vector3f>& points,
                      const std::vector<Eigen::Vector3f>& normals, const std::vector<double>& radii);
int write_marker_file(const std::string& path, const std::vector<MarkerPtCloud>& markers);

} // namespace VelmAlgorithm
