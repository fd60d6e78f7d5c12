/*
 * Stands between the post-processing code and the mesh engine: it guards the input, calls the
 * engine, and turns the outcome into the return values and log lines that callers use. Callers
 * share the one object that getAlgorithmProxy returns. deleteFaces builds a reduced copy and
 * leaves its source alone, while the repairs, the scaling and removeSmallArea work on the mesh
 * they are given. The most involved part is orientClosedPieces, which compares the mesh with its
 * state before the edit to say in the log why pieces were turned.
 */
#include "Optimization/VelmAlgorithmProxy.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Faces.h"
#include "platform/data/Result.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Reflect.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

double diagonalOf(const BoundingBox& box)
{
    // The corners are widened to double before they are subtracted, so the difference does not
    // lose digits to float.
    return box.empty() ? 0.0 : (box.max.cast<double>() - box.min.cast<double>()).norm();
}

/// One entry a face: 1 for those that are listed, or flagged already.
std::vector<uint8_t> doomedFaces(const BaseTriMesh& mesh, const std::vector<int>& faceIds)
{
    std::vector<uint8_t> doomed(mesh.faces.size(), 0);
    if (mesh.fFlagEnabled) {
        // The flag list may be shorter or longer than the face list; faces without a flag count as
        // kept.
        for (size_t face = 0; face < std::min(doomed.size(), mesh.fFlags.size()); ++face)
            doomed[face] = mesh.fFlags[face] & kDeletedFlag;
    }
    // Ids outside the mesh are skipped, and an id listed twice does no harm.
    for (const int id : faceIds) {
        if (id >= 0 && static_cast<size_t>(id) < doomed.size())
            doomed[id] = 1;
    }
    return doomed;
}

/// A face that names a texture coordinate outside the list shows the first one instead.
void copyTexture(const BaseTriMesh& source, BaseTriMesh& target)
{
    target.textureEnabled = true;
    target.textureImage = source.textureImage;
    target.uvCoords = source.uvCoords;
    target.fTexIds = source.fTexIds;
    // A list that is too short is filled with zeros and one that is too long is cut, so that there
    // is one entry for each face. Index 0 must exist, which surfaceOf ensures by calling only with
    // a filled uvCoords.
    target.fTexIds.resize(source.faces.size(), Eigen::Vector3i::Zero());
    for (Eigen::Vector3i& corners : target.fTexIds) {
        if (!are_indices(corners, source.uvCoords.size()))
            corners.setZero();
    }
}

/// The faces, with the normals, colours and texture that fit them; no flags and no attributes.
BaseTriMesh surfaceOf(const BaseTriMesh& mesh)
{
    BaseTriMesh surface;
    surface.vCoords = mesh.vCoords;
    surface.faces = mesh.faces;
    surface.vNrvEnabled = mesh.has_normals();
    if (surface.vNrvEnabled)
        surface.vNrvs = mesh.vNrvs;
    surface.vColorEnabled = mesh.has_colors();
    if (surface.vColorEnabled)
        surface.vColors = mesh.vColors;
    // The flag alone is not enough: with a count that differs from the faces, the normals could
    // not be matched to them and are left out.
    surface.fNrvEnabled = mesh.fNrvEnabled && mesh.fNrvs.size() == mesh.faces.size();
    if (surface.fNrvEnabled)
        surface.fNrvs = mesh.fNrvs;
    if (mesh.textureEnabled && !mesh.uvCoords.empty())
        copyTexture(mesh, surface);
    return surface;
}

void logTurnedPieces(size_t turnedPieces, const std::string& which)
{
    if (turnedPieces > 0)
        VELM_LOG(1) << "Turned " << turnedPieces << " closed pieces" << which << " whole, so that each faces outward, "
                    << "or into its hollow where it is the wall of a cavity";
}

/// A face by the positions of its corners, in whatever order it names them.
using FaceCorners = std::array<std::array<float, 3>, 3>;

FaceCorners cornersOf(const BaseTriMesh& mesh, const BaseTriFace& face)
{
    FaceCorners corners;
    for (int k = 0; k < 3; ++k) {
        const Eigen::Vector3f& point = mesh.vCoords[face[k]];
        corners[k] = {point.x(), point.y(), point.z()};
    }
    // Sorting makes the key independent of the winding and of the corner a face starts with, so a
    // turned face still equals its earlier self. The coordinates have to match exactly.
    std::sort(corners.begin(), corners.end());
    return corners;
}

/// Of the pieces most of whose faces turned from `unturned`, those that `before` held face for face: they were
/// closed before the edit, which changed only what encloses them.
size_t piecesClosedBefore(const BaseTriMesh& before, const std::vector<BaseTriFace>& unturned, const BaseTriMesh& mesh)
{
    // The earlier faces are compared by position and not by index, since an edit may renumber both
    // vertices and faces.
    std::vector<FaceCorners> earlier;
    earlier.reserve(before.faces.size());
    for (const BaseTriFace& face : before.faces) {
        if (are_indices(face, before.vCoords.size()))
            earlier.push_back(cornersOf(before, face));
    }
    // The binary search below relies on this order.
    std::sort(earlier.begin(), earlier.end());

    const MeshParts parts = connected_parts(mesh);
    const size_t count = parts.areas.size();
    std::vector<size_t> faces(count, 0);
    std::vector<size_t> turned(count, 0);
    std::vector<uint8_t> held(count, 1);
    for (size_t face = 0; face < mesh.faces.size(); ++face) {
        const auto part = static_cast<size_t>(parts.partOfFace[face]);
        ++faces[part];
        // Compares the corner indices face by face, so `unturned` must be the face list of this
        // same mesh from just before the turning.
        turned[part] += mesh.faces[face] != unturned[face];
        // One face that is not found settles it for the piece, and the search is skipped for the
        // rest of its faces.
        if (held[part])
            held[part] = std::binary_search(earlier.begin(), earlier.end(), cornersOf(mesh, mesh.faces[face]));
    }
    size_t closedBefore = 0;
    // More than half of the faces must have turned: of 12 faces, 7 are enough (14 > 12) and 6 are
    // not (12 > 12 fails).
    for (size_t part = 0; part < count; ++part)
        closedBefore += held[part] && 2 * turned[part] > faces[part];
    return closedBefore;
}

} // namespace

VelmAlgorithmProxy* getAlgorithmProxy()
{
    // Created on the first call and kept until the program ends; callers must not delete it. Its
    // lastStatus is therefore shared by all of them.
    static VelmAlgorithmProxy proxy;
    return &proxy;
}

void VelmAlgorithmProxy::calculateBoundBox(const Mesh* mesh, Eigen::Vector3f& min, Eigen::Vector3f& max) const
{
    // For a mesh without vertices `min` and `max` keep what the caller put in them, so they need a
    // value beforehand.
    if (!mesh->vCoords.empty())
        mesh->get_boundBox(min, max);
}

void VelmAlgorithmProxy::calculateBoundBox(const Mesh* mesh, double& minX, double& minY, double& minZ, double& maxX,
                                           double& maxY, double& maxZ) const
{
    // As above, an empty mesh leaves all six values untouched.
    if (mesh->vCoords.empty())
        return;
    const BoundingBox box = mesh->bounds();
    minX = box.min.x();
    minY = box.min.y();
    minZ = box.min.z();
    maxX = box.max.x();
    maxY = box.max.y();
    maxZ = box.max.z();
}

Eigen::Vector3f VelmAlgorithmProxy::sizeOf(const Mesh* mesh) const
{
    return mesh->bounds().size();
}

// Returns the diagonal of the box around all the meshes together, not the box itself. Null entries
// are skipped, and with nothing to measure the result is 0.
float VelmAlgorithmProxy::getBoundBox(const std::vector<Mesh*>& meshes) const
{
    BoundingBox all;
    for (const Mesh* mesh : meshes) {
        if (mesh)
            all.extend(mesh->bounds());
    }
    return static_cast<float>(diagonalOf(all));
}

// The square of a tenth of the diagonal around all placed meshes: a diagonal of 200 gives 20 * 20
// = 400.
double VelmAlgorithmProxy::specBoxAreaForIr(PostProcessDat* dat) const
{
    if (!dat)
        return 0.0;
    const std::vector<Mesh*>& meshes = dat->getAllTriMeshs();
    const std::vector<RigidMatrix>& placements = dat->getAllMatrixs();

    BoundingBox all;
    float vertices = 0.0F;
    float faces = 0.0F;
    for (size_t i = 0; i < meshes.size(); ++i) {
        // Unlike in getBoundBox, a single null mesh makes the whole result 0.
        if (!meshes[i])
            return 0.0;
        // There may be fewer placements than meshes; the rest use a default matrix. The points are
        // placed one by one because a box that is turned as a whole would come out too large.
        const RigidMatrix placement = i < placements.size() ? placements[i] : RigidMatrix();
        for (const Eigen::Vector3f& point : meshes[i]->vCoords)
            all.extend(placement.apply(point));
        vertices += static_cast<float>(meshes[i]->vCoords.size());
        faces += static_cast<float>(meshes[i]->faces.size());
    }
    VELM_LOG(0) << "vn fn:  " << vertices << "  " << faces;
    const double tenth = 0.1 * diagonalOf(all);
    return tenth * tenth;
}

bool VelmAlgorithmProxy::isWatertight(const Mesh* mesh) const
{
    for (const char* line : {"isWarterTight begin", "TriMesh begin", "TriMesh begin"})
        VELM_LOG(0) << line;
    const bool watertight = is_watertight(*mesh);
    VELM_LOG(0) << "isWarterTight, " << watertight;
    return watertight;
}

float VelmAlgorithmProxy::estimatePointDis(const Mesh* mesh) const
{
    // The starting value stands if the estimate writes nothing. The result is held between 0.01
    // and 3, so 5 becomes 3 and 0.001 becomes 0.01; a NaN ends as 3, because fmin prefers the
    // number.
    float distance = 1.0F;
    estimate_point_dis_cloud(*mesh, distance);
    return std::fmax(std::fmin(distance, 3.0F), 0.01F);
}

void VelmAlgorithmProxy::repairLoadedMesh(Mesh* mesh) const
{
    if (!mesh)
        return;
    size_t turnedPieces = 0;
    reportEngineFailure(repair_loaded_mesh(*mesh, turnedPieces));
    logTurnedPieces(turnedPieces, " of the file");
}

void VelmAlgorithmProxy::orientClosedPieces(Mesh& mesh, const Mesh& before) const
{
    // Copied before the engine turns anything, as piecesClosedBefore needs the old corner order to
    // see which faces changed.
    const std::vector<BaseTriFace> unturned = mesh.faces;
    size_t turnedPieces = 0;
    reportEngineFailure(orient_closed_pieces(mesh, turnedPieces));
    // Vertex normals follow the winding of the faces, so those of a turned piece would still point
    // the old way.
    if (turnedPieces > 0 && mesh.has_normals())
        mesh.update_VNrv();
    // A piece that was closed already turns when the edit closes one around it, or takes away the one it lay in.
    const size_t closedBefore =
        turnedPieces > 0 ? std::min(turnedPieces, piecesClosedBefore(before, unturned, mesh)) : 0;
    // The limit to turnedPieces above keeps the unsigned subtraction below from wrapping. With 3
    // pieces turned and 1 of them closed before, the log says 2 and 1.
    if (closedBefore == 0)
        logTurnedPieces(turnedPieces, " that the edit closed");
    else
        logTurnedPieces(turnedPieces, ", " + std::to_string(turnedPieces - closedBefore) +
                                          " that the edit closed and " + std::to_string(closedBefore) +
                                          " closed before it,");
}

bool VelmAlgorithmProxy::zoomModel(Mesh* mesh, double scale) const
{
    return scale_about_box_centre(*mesh, scale) == kSuccess;
}

bool VelmAlgorithmProxy::removeSmallArea(Mesh& mesh, double pointDistance, int minArea)
{
    const int result = remove_mesh_smallarea(mesh, static_cast<float>(pointDistance), static_cast<float>(minArea));
    lastStatus = result;
    // True means failure here, the opposite of zoomModel; the exact status stays in lastStatus
    // until the next call.
    return result != kSuccess;
}

// Three outcomes need telling apart: a null mesh gives an empty mesh, an empty list gives a full
// copy in which flagged faces remain, and a failure of the engine gives a null pointer, which
// callers must check for.
QSharedPointer<BaseTriMesh> VelmAlgorithmProxy::deleteFaces(const Mesh* mesh, const std::vector<int>& faceIds) const
{
    if (!mesh)
        return QSharedPointer<Mesh>::create();
    if (faceIds.empty())
        return QSharedPointer<Mesh>::create(*mesh);

    VELM_LOG(0) << "delete_faces, flag begin";
    const std::vector<uint8_t> doomed = doomedFaces(*mesh, faceIds);
    VELM_LOG(0) << "delete_faces, flag end";
    VELM_LOG(0) << "baseMesh.is_enable_texture()=" << mesh->textureEnabled;

    // The copy carries no flags, but those of the source are already part of `doomed`, so flagged
    // faces go together with the listed ones.
    auto rest = QSharedPointer<Mesh>::create(surfaceOf(*mesh));
    if (reportEngineFailure(delete_faces(*rest, doomed)) != kSuccess)
        return {};
    VELM_LOG(0) << " faceCountIndex=" << rest->faces.size();
    VELM_LOG(0) << " verticeFlags.size()=" << mesh->vCoords.size();
    VELM_LOG(0) << " vertexCountIndex=" << rest->vCoords.size();
    VELM_LOG(0) << " newUVCoords.size()=" << rest->uvCoords.size();
    VELM_LOG(0) << " delete_faces 0";
    VELM_LOG(0) << "delete_faces End.";
    return rest;
}

} // namespace VelmPostProcess
