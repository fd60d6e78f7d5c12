#pragma once

// Reads the files that a manifest names. Everything here throws SolutionError for a file that cannot be used.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Frames.h"
#include "platform/data/RangeData.h"
#include "platform/projects/Solution.h"

#include <functional>

namespace VelmProjects {

/// Throws unless `result`, of a reader or writer of that file, is 0.
void checkFileResult(int result, const QString& path);

/// The frame's points, with normals that face the scanner where the file has none.
VelmAlgorithm::RangeData readScan(const ScanFrame& frame);

/// Removes the points that have fewer than three others within about three times `pointDistance`.
void dropIsolatedPoints(VelmAlgorithm::Cloud& cloud, double pointDistance);

VelmAlgorithm::BaseTriMesh readMesh(const QString& path);

/// None when the project names no marker file.
std::vector<VelmAlgorithm::MarkerPtCloud> readMarkers(const Project& project);

/// The bytes of an image file, with the size that its header gives.
RealTexData readPhotograph(const QString& path);

/// Calls `work` for 0 to `count` - 1, side by side. When calls throw, that of the lowest index is thrown on.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace VelmProjects
