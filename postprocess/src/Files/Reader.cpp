/*
 * Loads marker files, point clouds, meshes, transforms and integer lists into objects of the
 * caller. The larger readers share one course: open the file, log and leave if that fails, empty
 * the target, then parse. A failure after the opening therefore leaves the target without its old
 * content. The transform reader instead changes its target only on success, and the integer reader
 * adds to what is there.
 */
#include "Files/Reader.h"

#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Core/Log.h"
#include "Files/PlainPly.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Markers.h"
#include "platform/formats/InputFile.h"
#include "platform/formats/LineInput.h"
#include "platform/formats/MarkerFile.h"
#include "platform/formats/NumberText.h"

#include <QElapsedTimer>

#include <algorithm>
#include <array>

namespace VelmPostProcess {
namespace {

using namespace VelmAlgorithm;

/// Logs the file as invalid unless it is `usable`, and returns that.
bool checked(bool usable, const QString& path)
{
    if (!usable)
        VELM_LOG(0) << "invalid file: " << path;
    return usable;
}

// A sign counts anywhere in the line, so "1 2 3 # note" is skipped as a whole, and case matters.
bool holdsNoMarker(std::string_view line)
{
    constexpr std::string_view kSigns[] = {"#", "*", "rows", "columns", "clipPlane", "velmarind"};
    const auto isInLine = [&](std::string_view sign) { return line.find(sign) != std::string_view::npos; };
    return trimmed(line).empty() || std::any_of(std::begin(kSigns), std::end(kSigns), isInLine);
}

void readMarkerLines(TextCursor text, FrameMarker& marker)
{
    // Radii end up either one per point or absent altogether. If only the second of three markers
    // states 1.5, the other two get the default; if none states a radius, the list is emptied.
    bool anyRadius = false;
    while (!text.atEnd()) {
        const std::string_view line = text.line();
        if (holdsNoMarker(line))
            continue;
        const std::optional<MarkerLine> parsed = parse_marker_line(line);
        // The first line that is neither skipped nor a marker ends the reading, and the markers
        // before it are kept.
        if (!parsed)
            break;
        marker.points.push_back(parsed->position);
        marker.normals.push_back(parsed->normal);
        marker.radii.push_back(parsed->radius.value_or(kDefaultMarkerRadius));
        anyRadius = anyRadius || parsed->radius;
    }
    if (!anyRadius)
        marker.radii.clear();
}

/// A point of an ".asc" file is up to three triples: position, [[colour,] normal].
using AscPoint = std::array<Eigen::Vector3f, 3>;

/// Bytes of a value and its blank that few files stay below on average.
constexpr std::size_t kShortAscValue = 7;

/// Reads up to `wanted` triples and returns how many were whole.
template <typename Text>
int readTriples(Text& text, int wanted, AscPoint& point)
{
    int count = 0;
    // The count is tested first, which keeps the index within the point. "1 2 3 4 5" gives 1: the
    // broken second triple may have left values in its slot, but it is not counted.
    while (count < wanted && text.read(point[count].x()) && text.read(point[count].y()) && text.read(point[count].z()))
        ++count;
    return count;
}

void append(const AscPoint& point, Cloud& cloud)
{
    cloud.vCoords.push_back(point[0]);
    if (cloud.vColorEnabled)
        cloud.vColors.push_back(point[1]);
    // The normal is the last triple: slot 1 of a point with two triples, slot 2 when a colour
    // comes before it.
    if (cloud.vNrvEnabled)
        cloud.vNrvs.push_back(point[cloud.vColorEnabled ? 2 : 1]);
}

/// A point may be spread over several lines; what follows it on its last line is dropped.
void readAscBody(LineInput& file, int triples, Cloud& cloud, const std::function<void(int)>& progress)
{
    constexpr std::size_t kPointsPerClockReading = 1000;
    constexpr qint64 kReportPeriodMs = 1000;
    QElapsedTimer sinceReport;
    sinceReport.start();
    AscPoint point;
    // Ends at the first incomplete point, be it the end of the file or text that is no number; the
    // caller then asks the file whether reading failed.
    for (std::size_t count = 1; readTriples(file, triples, point) == triples; ++count) {
        file.text().anyLine();
        append(point, cloud);
        // The clock is read only once in 1000 points to keep the loop cheap. The callback receives
        // the milliseconds since the last report, such as 1040, and not a share of the work done.
        if (progress && count % kPointsPerClockReading == 0 && sinceReport.elapsed() >= kReportPeriodMs)
            progress(static_cast<int>(sinceReport.restart()));
    }
}

} // namespace

Reader* Reader::getInst()
{
    // Created at the first call and owned by this function, so callers must not delete the
    // pointer.
    static Reader reader;
    return &reader;
}

bool Reader::readP3(const QString& path, FrameMarker* marker) const
{
    const InputFile file(path.toStdString());
    if (!marker || !checked(file.opened(), path))
        return false;
    marker->reset();
    readMarkerLines(TextCursor(file.bytes()), *marker);
    // The markers are already stored when this is checked, so a false result can come with a
    // partly filled object.
    return checked(file.complete(), path);
}

bool Reader::readP3(const QString& path, std::vector<MarkerPtCloud>& markers) const
{
    const InputFile file(path.toStdString());
    if (!checked(file.opened(), path))
        return false;
    // Emptied before parsing, so a file that is no marker list leaves no stale markers behind.
    markers.clear();
    std::optional<MarkerList> list = parse_marker_list(file.bytes());
    if (!list)
        return false;
    VELM_LOG(0) << "p3, rows: " << list->rows << ", columns: " << list->columns;
    markers = std::move(list->markers);
    return true;
}

bool Reader::readASC(const QString& path, AscPointCloud* cloud, const std::function<void(int)>& progress) const
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    LineInput file(path.toStdString());
    if (!cloud || !checked(file.opened(), path))
        return false;
    cloud->clear();

    TextCursor firstLine(file.text().anyLine());
    AscPoint first;
    // The first line fixes the layout for the whole file: "1 2 3 0 0 1" has two triples, so every
    // point is read as position and normal. Nine values add a colour in the middle, and values
    // beyond the ninth are dropped.
    const int triples = readTriples(firstLine, static_cast<int>(first.size()), first);
    if (!checked(triples > 0, path))
        return false;
    Cloud points;
    points.vNrvEnabled = triples >= 2;
    points.vColorEnabled = triples >= 3;
    // An estimate from the file's size: two triples are taken as 42 bytes, so 4.2 MB reserves room
    // for 100,000 points. The check above rules out a division by zero.
    points.reserve_vn(file.size() / (3 * kShortAscValue * triples)); // room that stays unused is never touched
    append(first, points);
    readAscBody(file, triples, points, progress);
    if (!checked(!file.failed(), path))
        return false;
    // Only the base part is replaced; the derived object's other members stay as clear() left
    // them.
    static_cast<Cloud&>(*cloud) = std::move(points);

    VELM_LOG(0) << "vertexs: " << cloud->vCoords.size() << ", normals: " << cloud->vNrvs.size()
                << ", takes: " << sinceStart.elapsed();
    return true;
}

bool Reader::readFromPLY(const QString& path, BaseTriMesh* mesh) const
{
    if (!mesh) {
        VELM_LOG(0) << "invalid mesh data";
        return false;
    }
    LineInput file(path.toStdString());
    if (!checked(file.opened(), path))
        return false;
    // readPlainPly() leaves its mesh alone on failure, so without this the old mesh would survive
    // a failed read.
    mesh->clear();
    return readPlainPly(file, path.toStdString(), *mesh);
}

bool Reader::readRt(const QString& path, RigidMatrix& rt) const
{
    const InputFile file(path.toStdString());
    TextCursor text(file.bytes());
    RigidMatrix read;
    // The forwarding reference lets one lambda write through the temporary row views of the
    // rotation as well as into the translation. The twelve numbers come row by row, then the
    // translation.
    const auto readRow = [&](auto&& row) { return text.readWords(row[0], row[1], row[2]); };
    if (!readRow(read.rotation.row(0)) || !readRow(read.rotation.row(1)) || !readRow(read.rotation.row(2)) ||
        !readRow(read.translation))
        return false;
    rt = read;
    return true;
}

void Reader::readIntVector(const QString& path, std::vector<int>& values) const
{
    const InputFile file(path.toStdString());
    TextCursor text(file.bytes());
    // Stops at the first text that is no integer and keeps the values read so far. Nothing tells
    // the caller whether the end of the file was reached.
    for (int value = 0; text.read(value);)
        values.push_back(value);
}

} // namespace VelmPostProcess
