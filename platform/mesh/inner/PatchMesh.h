#pragma once

#include "platform/mesh/Topology.h"

#include <functional>

namespace VelmAlgorithm {

/// A triangulated disc that is refined by splitting inner edges and kept Delaunay by flipping them. Its first vertices
/// are the rim, in order; they and the edges between them never change.
class PatchMesh {
public:
    struct Vertex {
        Eigen::Vector3d point;
        Eigen::Vector3d normal = Eigen::Vector3d::Zero(); ///< Where set, a split follows the curve that it implies.
        Eigen::Vector3f color = Eigen::Vector3f::Zero();
        double spacing = 0; ///< The edge length of the rim, carried inwards.
        int nearestRim = 0; ///< Or close to it.
    };

    /// Whether the mesh around the hole has an edge between two rim vertices, which the patch must not repeat.
    using EdgeTest = std::function<bool(int, int)>;

    PatchMesh(std::vector<Vertex> rim, FaceList faces, EdgeTest isTaken);

    std::vector<Vertex> vertices;

    const FaceList& faces() const { return faces_; }
    double distance_to_rim(const Vertex& vertex) const;

    /// Makes the patch Delaunay, then splits edges, longest first, until they are about as long as `wanted` says for
    /// their ends. It must say no less than a vertex's spacing.
    void refine(const std::function<double(const Vertex&)>& wanted);

    /// Sets the normal of every vertex from its faces.
    void set_normals();

private:
    bool has_edge(int leaving, int target) const;
    bool needs_flip(int halfedge) const;
    void flip(int halfedge);
    void split(int halfedge);
    void restore_delaunay();
    void flip_all();
    void set_face(int face, const BaseTriFace& corners, int outerTwin);
    void link(int halfedge, int twin);
    Vertex middle_of(int halfedge) const;

    FaceList faces_;
    std::vector<int> twins_;
    std::vector<int> suspects_; ///< Half-edges that may no longer be Delaunay.
    int rimSize_;
    EdgeTest isTaken_;
};

} // namespace VelmAlgorithm
