#pragma once

#include <Eigen/Core>
#include <OpenMesh/Core/Mesh/Handles.hh>
#include <QSharedPointer>

#include <atomic>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

class PostProcessDat;

/// The measures and whole-mesh clean-ups that meshing and editing share. Every operation runs on its caller's thread
/// and takes no lock. Lengths are millimetres; a mesh must not be null unless the operation says what null gives.
class VelmAlgorithmProxy {
public:
    using Mesh = VelmAlgorithm::BaseTriMesh;
    /// Boundary half-edges in the half-edge form of a mesh, which numbers them alike in every conversion.
    using HoleList = std::vector<std::vector<OpenMesh::HalfedgeHandle>>;
    using PointLists = std::vector<std::vector<Eigen::Vector3f>>;

    /// The axis-aligned box of the vertices. A mesh without any leaves the outputs as they are.
    void calculateBoundBox(const Mesh* mesh, Eigen::Vector3f& min, Eigen::Vector3f& max) const;
    void calculateBoundBox(const Mesh* mesh, double& minX, double& minY, double& minZ, double& maxX, double& maxY,
                           double& maxZ) const;

    /// The sides of that box; zeros without vertices.
    Eigen::Vector3f sizeOf(const Mesh* mesh) const;

    /// The diagonal of the box around all the meshes; null and empty ones do not count.
    float getBoundBox(const std::vector<Mesh*>& meshes) const;

    /// The square of a tenth of the diagonal of the box around the project meshes, each placed by its matrix, or as it
    /// is when it has none. The meshes are only read. 0 without a data object, or when one of them is null.
    double specBoxAreaForIr(PostProcessDat* dat) const;

    /// Whether every edge has a face on both sides; true without faces.
    bool isWatertight(const Mesh* mesh) const;

    /// The spacing of the vertices, within 0.01 to 3; 1 when it cannot be estimated.
    float estimatePointDis(const Mesh* mesh) const;

    /// Repairs a mesh read from a file and turns each closed piece to face outward (see repair_loaded_mesh), saying so
    /// at level 1 where a whole piece turned. A failure is recorded as the host's last error. Null is left alone.
    void repairLoadedMesh(Mesh* mesh) const;

    /// After an edit that can close a piece, such as filling a hole or capping a cut, winds each closed piece as a
    /// load does (see orient_closed_pieces), saying so in the same way, and telling the pieces that the edit closed
    /// from those that `before`, the mesh as it was, held closed already. Vertex normals follow a piece that turns.
    void orientClosedPieces(Mesh& mesh, const Mesh& before) const;

    /// Scales the mesh about the centre of its box; a negative scale turns the faces too, so that they still face
    /// outward. False, with the mesh unchanged, for a scale that is not finite, is 0, or that the coordinates cannot
    /// hold (see scale_about_box_centre).
    bool zoomModel(Mesh* mesh, double scale) const;

    /// Removes the parts with a surface below `minArea`. True on FAILURE; the code is then in `lastStatus`.
    bool removeSmallArea(Mesh& mesh, double pointDistance, int minArea);

    /// A copy of the mesh without the listed and the flagged faces, and without what only they used. Ids outside the
    /// mesh are ignored, and an empty list gives a plain copy. Empty for a null mesh; null, with the last error set,
    /// when the mesh is damaged.
    QSharedPointer<Mesh> deleteFaces(const Mesh* mesh, const std::vector<int>& faceIds) const;

    /// Replaces the two lists by the holes of at most `maxHalfedges` (negative: any number) and `maxPerimeter`, and by
    /// their rims. Returns 0, or 1 with the lists unchanged.
    int getHoles(const Mesh* mesh, HoleList& holes, PointLists& holePoints, int maxHalfedges,
                 double maxPerimeter) const;

    /// Makes a patch for each hole, without changing the mesh. The patch lists of `dat` then show these patches only,
    /// and its region maps hold each under the id at the hole's index. A loop that is no border of the mesh gets no
    /// patch. `smooth` counts down: 0 to 2 follow the surface, anything else is flat. Returns 0.
    int fillHoles(const Mesh* mesh, int smooth, int level, const std::vector<int>& holeIds, const HoleList& bigHoles,
                  const HoleList& ordinaryHoles, PostProcessDat& dat) const;

    /// Empties the patch lists, which the host is shown. The regions stay.
    static void clearShownPatches(PostProcessDat& dat);

    /// The result code of the last removeSmallArea().
    std::atomic<int> lastStatus{0};
};

/// The one proxy of the process; never null.
VelmAlgorithmProxy* getAlgorithmProxy();

} // namespace VelmPostProcess
