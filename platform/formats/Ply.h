#pragma once

#include "platform/data/RangeData.h"

#include <string>
#include <vector>

// PLY files: ASCII and both byte orders, any elements and properties in any order. The rules and result codes common
// to all formats are in MeshFile.h.
namespace VelmAlgorithm {

class BaseTriMesh;

/// What a point file may say of its points beyond a Cloud. Each list is empty or has one entry a point.
struct PointColumns {
    std::vector<float> weights;            ///< "weight"
    std::vector<RangeData::UVCoord> cells; ///< "row" (u) and "col" (v) of the sensor
};

/// Reads "x y z", the faces and, where the file has them, "nx ny nz" and "red green blue". Integer colours are scaled
/// to 0..1. A normal, colour or weight that is not finite reads as zero.
int read_ply_mesh(const std::string& path, BaseTriMesh& mesh);

/// Reads the vertices as read_ply_mesh() does, from a file with or without faces. A file of no points is an empty
/// cloud and no failure. `columns` may be null.
int read_ply_cloud(const std::string& path, Cloud& cloud, PointColumns* columns = nullptr);

/// Writes a binary file of positions, faces, and the normals and vertex colours that the mesh has; not its texture.
int write_ply_mesh(const std::string& path, const BaseTriMesh& mesh);

/// Writes a binary file of the points, which may be none, with their normals, colours and `columns`.
int write_ply_cloud(const std::string& path, const Cloud& cloud, const PointColumns& columns = {});

/// Dumps for diagnosis.
struct DAIO {
    /// Writes the cloud as a binary PLY file, whatever the ending of `path`.
    static int da_data_write(const std::string& path, const Cloud& cloud) { return write_ply_cloud(path, cloud); }
};

} // namespace VelmAlgorithm
