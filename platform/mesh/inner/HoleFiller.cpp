#include "platform/mesh/inner/HoleFiller.h"

#include "platform/mesh/inner/Fairing.h"
#include "platform/mesh/inner/MeshLists.h"
#include "platform/mesh/inner/PatchMesh.h"
#include "platform/mesh/inner/RimTriangulation.h"

#include <unordered_map>

namespace VelmAlgorithm {

namespace {

using Eigen::Vector3d;

// The shape is solved for on triangles that grow with the distance from the rim, so that the solve is linear in the
// length of the rim and not in the area of the hole.

/// Millimetres of edge length for each millimetre from the rim.
constexpr double kGrowth = 0.4;

/// The rim is at least this many times as long as an edge.
constexpr double kMinEdgesAround = 80;

/// The first solve takes its weights from a creased span. The second takes them from a smooth one; a third adds little.
constexpr int kFairingRounds = 2;

} // namespace

/// The filling of one hole.
class HoleFiller::Job {
public:
    Job(const HoleFiller& filler, const HoleLoop& loop)
        : filler_(filler), mesh_(filler.mesh_), loop_(loop), size_(static_cast<int>(loop.size())),
          perimeter_(loop_perimeter(mesh_, loop))
    {
        for (int i = 0; i < size_; ++i)
            outerFaces_.push_back(face_of(filler.find_halfedge(loop[(i + 1) % size_], loop[i])));
    }

    BaseTriMesh run(const FillHolesParam& param) const
    {
        PatchMesh patch = spanned();
        for (int round = 0; round < kFairingRounds; ++round) {
            patch.refine([&](const PatchMesh::Vertex& vertex) {
                const double grown = vertex.spacing + kGrowth * patch.distance_to_rim(vertex);
                return std::max(vertex.spacing, std::min(grown, perimeter_ / kMinEdgesAround));
            });
            fair(patch, param.smooth > 0);
        }
        if (param.rimDensity) {
            patch.set_normals();
            patch.refine([](const PatchMesh::Vertex& vertex) { return vertex.spacing; });
        }
        return flattened(patch);
    }

private:
    Vector3d point(int vertex) const { return mesh_.vCoords[vertex].cast<double>(); }

    PatchMesh spanned() const
    {
        std::vector<PatchMesh::Vertex> rim;
        HoleRim outline;
        for (int i = 0; i < size_; ++i) {
            const Vector3d here = outline.corners.emplace_back(point(loop_[i]));
            const auto distance_to = [&](int step) { return (point(loop_[(i + step) % size_]) - here).norm(); };
            outline.outerNormals.push_back(area_normal_of(mesh_, outerFaces_[i]).cast<double>().normalized());
            // Rim edges are never split, so the edges beside a long one cannot be short.
            rim.push_back({here, Vector3d::Zero(),
                           mesh_.has_colors() ? mesh_.vColors[loop_[i]] : Eigen::Vector3f::Zero(),
                           std::max({perimeter_ / size_, distance_to(1), distance_to(size_ - 1)}), i});
        }
        return {std::move(rim), triangulate_rim(outline),
                [this](int a, int b) { return filler_.has_edge(loop_[a], loop_[b]); }};
    }

    /// The solve numbers the points: the rim, the ring beyond it, then the inner ones.
    void fair(PatchMesh& patch, bool followSurface) const
    {
        if (static_cast<int>(patch.vertices.size()) == size_)
            return;
        std::vector<Vector3d> points;
        for (const int vertex : loop_)
            points.push_back(point(vertex));
        FaceList faces = followSurface ? collar(points) : FaceList();

        const int fixedCount = static_cast<int>(points.size());
        const auto number = [&](int vertex) { return vertex < size_ ? vertex : vertex - size_ + fixedCount; };
        for (auto inner = patch.vertices.begin() + size_; inner != patch.vertices.end(); ++inner)
            points.push_back(inner->point);
        for (const BaseTriFace& face : patch.faces())
            faces.emplace_back(face.unaryExpr(number));

        fair_surface(points, faces, fixedCount, followSurface ? size_ : 0);
        for (int vertex = size_; vertex < static_cast<int>(patch.vertices.size()); ++vertex)
            patch.vertices[vertex].point = points[number(vertex)];
    }

    /// The mesh's faces at the rim. Their other vertices are appended to `points`, which holds the rim's.
    FaceList collar(std::vector<Vector3d>& points) const
    {
        std::unordered_map<int, int> numbers;
        std::vector<int> around;
        for (int i = 0; i < size_; ++i) {
            numbers[loop_[i]] = i;
            for (const int halfedge : filler_.stars_[loop_[i]])
                around.push_back(face_of(halfedge));
        }
        std::sort(around.begin(), around.end());
        around.erase(std::unique(around.begin(), around.end()), around.end());

        FaceList faces = picked(mesh_.faces, around);
        for (BaseTriFace& face : faces) {
            for (int& vertex : face) {
                const auto [entry, isNew] = numbers.try_emplace(vertex, static_cast<int>(points.size()));
                if (isNew)
                    points.push_back(point(vertex));
                vertex = entry->second;
            }
        }
        return faces;
    }

    BaseTriMesh flattened(const PatchMesh& patch) const
    {
        BaseTriMesh flat;
        flat.vColorEnabled = mesh_.has_colors();
        for (const PatchMesh::Vertex& vertex : patch.vertices) {
            flat.vCoords.emplace_back(vertex.point.cast<float>());
            if (flat.vColorEnabled)
                flat.vColors.push_back(vertex.color);
        }
        flat.faces = patch.faces();
        if (size_ == 3 && outerFaces_[0] == outerFaces_[1])
            split_lone_face(flat);
        if (has_texture_ids(mesh_))
            add_texture(patch, flat);
        return flat;
    }

    /// The back of a lone triangle needs a vertex of its own, or it would repeat the front.
    static void split_lone_face(BaseTriMesh& flat)
    {
        append_vertex_copies(flat, {0});
        flat.vCoords[3] = centre_of(flat, 0);
        flat.faces = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
    }

    void add_texture(const PatchMesh& patch, BaseTriMesh& flat) const
    {
        flat.textureEnabled = true;
        for (const int face : outerFaces_) {
            const Eigen::Vector3i& ids = mesh_.fTexIds[face];
            flat.uvCoords.emplace_back((mesh_.uvCoords[ids[0]] + mesh_.uvCoords[ids[1]] + mesh_.uvCoords[ids[2]]) / 3);
        }
        for (const BaseTriFace& face : flat.faces)
            flat.fTexIds.emplace_back(Eigen::Vector3i::Constant(patch.vertices[face[0]].nearestRim));
    }

    const HoleFiller& filler_;
    const BaseTriMesh& mesh_;
    const HoleLoop& loop_;
    int size_;
    double perimeter_;
    std::vector<int> outerFaces_; ///< For each rim vertex, the face beyond the edge to the next.
};

int HoleFiller::find_halfedge(int from, int to) const
{
    if (static_cast<size_t>(from) >= stars_.size())
        return kNone;
    const VertexStars::Star star = stars_[from];
    const int* found =
        std::find_if(star.begin(), star.end(), [&](int halfedge) { return target_of(mesh_.faces, halfedge) == to; });
    return found == star.end() ? kNone : *found;
}

bool HoleFiller::is_open(int from, int to) const
{
    return find_halfedge(to, from) != kNone && find_halfedge(from, to) == kNone;
}

BaseTriMesh HoleFiller::patch(const HoleLoop& loop, const FillHolesParam& param) const
{
    return Job(*this, loop).run(param);
}

void append_patch(BaseTriMesh& mesh, const BaseTriMesh& patch, std::vector<int> meshVertices)
{
    const bool colored = mesh.has_colors() && patch.has_colors();
    meshVertices.resize(patch.vCoords.size(), kNone);
    for (size_t vertex = 0; vertex < meshVertices.size(); ++vertex) {
        if (meshVertices[vertex] != kNone)
            continue;
        meshVertices[vertex] = mesh.add_vCoord(patch.vCoords[vertex]);
        if (colored)
            mesh.vColors.back() = patch.vColors[vertex];
    }

    const size_t firstFace = mesh.faces.size();
    const bool textured = has_texture_ids(mesh) && has_texture_ids(patch);
    append_face_copies(mesh, std::vector<int>(patch.faces.size(), 0));
    for (size_t face = 0; face < patch.faces.size(); ++face) {
        mesh.faces[firstFace + face] = patch.faces[face].unaryExpr([&](int vertex) { return meshVertices[vertex]; });
        if (textured)
            mesh.fTexIds[firstFace + face] = patch.fTexIds[face].array() + static_cast<int>(mesh.uvCoords.size());
        if (mesh.fFlagEnabled && mesh.fFlags.size() == mesh.faces.size())
            mesh.fFlags[firstFace + face] = 0;
    }
    if (textured)
        mesh.uvCoords.insert(mesh.uvCoords.end(), patch.uvCoords.begin(), patch.uvCoords.end());
}

} // namespace VelmAlgorithm
