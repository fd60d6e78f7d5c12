#include "platform/mesh/inner/HoleFiller.h"

#include "platform/mesh/inner/Fairing.h"
#include "platform/mesh/inner/MeshLists.h"
#include "platform/mesh/inner/PatchMesh.h"
#include "platform/mesh/inner/RimTriangulation.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <map>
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
    /// `outerFaces` gives for each rim vertex the face beyond the edge to the next; `joined`, where it is not empty,
    /// for each the vertices that will be one with it (see HoleFiller::joins), itself included.
    Job(const HoleFiller& filler, const HoleLoop& loop, std::vector<int> outerFaces,
        std::vector<std::vector<int>> joined = {})
        : filler_(filler), mesh_(filler.mesh_), loop_(loop), size_(static_cast<int>(loop.size())),
          perimeter_(loop_perimeter(mesh_, loop)), outerFaces_(std::move(outerFaces)), joined_(std::move(joined))
    {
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
        return {std::move(rim), triangulate_rim(outline), [this](int a, int b) { return has_edge(a, b); }};
    }

    /// Whether the mesh joins the rim vertices at positions `a` and `b`, or will once the joined vertices are one.
    bool has_edge(int a, int b) const
    {
        if (joined_.empty())
            return filler_.has_edge(loop_[a], loop_[b]);
        return std::any_of(joined_[a].begin(), joined_[a].end(), [&](int from) {
            return std::any_of(joined_[b].begin(), joined_[b].end(),
                               [&](int to) { return filler_.has_edge(from, to); });
        });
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
    std::vector<int> outerFaces_;
    std::vector<std::vector<int>> joined_;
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

BaseTriMesh HoleFiller::patch(const HoleLoop& loop, const FillHolesParam& param, bool byLoops) const
{
    std::vector<int> outerFaces;
    for (size_t i = 0; i < loop.size(); ++i)
        outerFaces.push_back(face_of(find_halfedge(loop[(i + 1) % loop.size()], loop[i])));
    const std::vector<int> kept = byLoops ? representatives(loop) : all_indices(loop.size());
    const std::vector<std::vector<int>> parts = simple_loops(kept);
    if (parts.size() == 1)
        return Job(*this, loop, std::move(outerFaces)).run(param);

    // A rim that touches itself, where a vertex was split from its copy, is as many holes as it has loops: spanned as
    // one, it would bridge the vertex and its copy with faces of no area. Each loop's patch takes the first of the two
    // at that point, and rejoin_rim() gives the mesh's faces that vertex too.
    BaseTriMesh whole;
    whole.vColorEnabled = mesh_.has_colors();
    whole.vCoords = picked(mesh_.vCoords, loop);
    if (whole.vColorEnabled)
        whole.vColors = picked(mesh_.vColors, loop);
    std::vector<std::vector<int>> joined(loop.size());
    for (size_t i = 0; i < loop.size(); ++i)
        joined[kept[i]].push_back(loop[i]);
    for (const std::vector<int>& part : parts) {
        if (part.size() < 3)
            continue;
        const std::vector<int> standing = picked(kept, part);
        const HoleLoop rim = picked(loop, standing);
        add_part(whole, Job(*this, rim, picked(outerFaces, part), picked(joined, standing)).run(param), standing);
    }
    return whole;
}

std::vector<int> HoleFiller::representatives(const HoleLoop& loop) const
{
    using Position = std::array<float, 3>;
    const auto position = [](const Eigen::Vector3f& point) { return Position{point.x(), point.y(), point.z()}; };
    std::map<Position, std::vector<int>> slotsAt;
    for (int i = 0; i < static_cast<int>(loop.size()); ++i)
        slotsAt[position(mesh_.vCoords[loop[i]])].push_back(i);
    std::vector<int> kept = all_indices(loop.size());
    for (auto entry = slotsAt.begin(); entry != slotsAt.end();)
        entry = entry->second.size() > 1 ? std::next(entry) : slotsAt.erase(entry);
    if (slotsAt.empty())
        return kept;

    // Only the copies of one vertex that was split where sheets touched are joined again: every vertex at the point is
    // on this rim, and no two of them have a neighbour in common. Points that other vertices share are left alone.
    std::map<Position, size_t> verticesAt;
    for (const Eigen::Vector3f& point : mesh_.vCoords) {
        if (const Position at = position(point); slotsAt.count(at) > 0)
            ++verticesAt[at];
    }
    for (const auto& [at, slots] : slotsAt) {
        bool separate = verticesAt[at] == slots.size();
        for (size_t a = 0; separate && a < slots.size(); ++a) {
            for (size_t b = a + 1; separate && b < slots.size(); ++b)
                separate = !share_neighbours(loop[slots[a]], loop[slots[b]]);
        }
        for (const int slot : slots)
            kept[slot] = separate ? slots.front() : slot;
    }
    return kept;
}

bool HoleFiller::share_neighbours(int a, int b) const
{
    std::vector<int> around;
    for (const int vertex : {a, b}) {
        std::vector<int> ring{vertex};
        for (const int halfedge : stars_[vertex]) {
            ring.push_back(target_of(mesh_.faces, halfedge));
            ring.push_back(apex_of(mesh_.faces, halfedge));
        }
        std::sort(ring.begin(), ring.end());
        ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
        around.insert(around.end(), ring.begin(), ring.end());
    }
    std::sort(around.begin(), around.end());
    return std::adjacent_find(around.begin(), around.end()) != around.end();
}

std::vector<std::vector<int>> HoleFiller::simple_loops(const std::vector<int>& kept)
{
    std::vector<int> open;        // Slots of the part that is being walked.
    std::map<int, size_t> openAt; // Where the slot that stands for a point lies in `open`.
    std::vector<std::vector<int>> parts;
    for (int i = 0; i < static_cast<int>(kept.size()); ++i) {
        const auto [entry, isNew] = openAt.try_emplace(kept[i], open.size());
        if (!isNew) {
            const size_t first = entry->second;
            for (size_t k = first; k < open.size(); ++k)
                openAt.erase(kept[open[k]]);
            parts.emplace_back(open.begin() + static_cast<std::ptrdiff_t>(first), open.end());
            open.resize(first);
            openAt.emplace(kept[i], open.size());
        }
        open.push_back(i);
    }
    parts.push_back(std::move(open));
    return parts;
}

void HoleFiller::add_part(BaseTriMesh& whole, const BaseTriMesh& part, const std::vector<int>& rim)
{
    std::vector<int> number(part.vCoords.size());
    for (size_t vertex = 0; vertex < number.size(); ++vertex) {
        if (vertex < rim.size()) {
            number[vertex] = rim[vertex];
            continue;
        }
        number[vertex] = static_cast<int>(whole.vCoords.size());
        whole.vCoords.push_back(part.vCoords[vertex]);
        if (whole.vColorEnabled)
            whole.vColors.push_back(part.vColors[vertex]);
    }
    const bool textured = has_texture_ids(part);
    whole.textureEnabled = whole.textureEnabled || textured;
    for (size_t face = 0; face < part.faces.size(); ++face) {
        whole.faces.push_back(part.faces[face].unaryExpr([&](int vertex) { return number[vertex]; }));
        if (textured)
            whole.fTexIds.push_back(part.fTexIds[face].array() + static_cast<int>(whole.uvCoords.size()));
    }
    if (textured)
        whole.uvCoords.insert(whole.uvCoords.end(), part.uvCoords.begin(), part.uvCoords.end());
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

std::vector<std::pair<int, int>> HoleFiller::joins(const HoleLoop& loop) const
{
    const std::vector<int> kept = representatives(loop);
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < loop.size(); ++i) {
        if (kept[i] != static_cast<int>(i))
            pairs.emplace_back(loop[i], loop[kept[i]]);
    }
    return pairs;
}

std::vector<std::pair<int, int>> rim_joins(const BaseTriMesh& patch, const std::vector<int>& meshVertices)
{
    const size_t rimSize = std::min(meshVertices.size(), patch.vCoords.size());
    std::vector<bool> used(patch.vCoords.size(), false);
    for (const BaseTriFace& face : patch.faces) {
        for (const int vertex : face)
            used[vertex] = true;
    }
    using Position = std::array<float, 3>;
    const auto position = [&](size_t vertex) {
        const Eigen::Vector3f& point = patch.vCoords[vertex];
        return Position{point.x(), point.y(), point.z()};
    };
    std::map<Position, int> usedAt; // The mesh vertex taken at a point, or kNone where the patch takes several.
    for (size_t vertex = 0; vertex < rimSize; ++vertex) {
        if (!used[vertex] || meshVertices[vertex] == kNone)
            continue;
        const auto [entry, isNew] = usedAt.try_emplace(position(vertex), meshVertices[vertex]);
        if (!isNew && entry->second != meshVertices[vertex])
            entry->second = kNone;
    }
    std::vector<std::pair<int, int>> pairs;
    for (size_t vertex = 0; vertex < rimSize; ++vertex) {
        if (used[vertex] || meshVertices[vertex] == kNone)
            continue;
        const auto kept = usedAt.find(position(vertex));
        if (kept != usedAt.end() && kept->second != kNone && kept->second != meshVertices[vertex])
            pairs.emplace_back(meshVertices[vertex], kept->second);
    }
    return pairs;
}

namespace {

/// Whether the faces around `vertex` (and only those) make one closed fan.
bool is_closed_fan(const FaceList& around, int vertex)
{
    std::map<int, int> afterOf; // Of each neighbour, the next around `vertex`.
    for (const BaseTriFace& face : around) {
        for (int corner = 0; corner < 3; ++corner) {
            if (face[corner] == vertex && !afterOf.emplace(face[(corner + 2) % 3], face[(corner + 1) % 3]).second)
                return false;
        }
    }
    if (afterOf.empty())
        return false;
    const int first = afterOf.begin()->first;
    int neighbour = first;
    for (size_t steps = 0; steps < afterOf.size(); ++steps) {
        const auto next = afterOf.find(neighbour);
        if (next == afterOf.end() || (next->second == first) != (steps + 1 == afterOf.size()))
            return false;
        neighbour = next->second;
    }
    return true;
}

} // namespace

bool HoleFiller::closes_around(const BaseTriMesh& patch, const HoleLoop& loop,
                               const std::vector<std::pair<int, int>>& joins) const
{
    // A point the rim passes more than twice has several vertices left out for one taken: its fan is all of theirs.
    std::map<int, std::vector<int>> leftOutFor;
    for (const auto& [leftOut, taken] : joins)
        leftOutFor[taken].push_back(leftOut);
    const int rimSize = static_cast<int>(loop.size());
    for (const auto& entry : leftOutFor) {
        // Named here rather than bound, so that the lambdas below may capture them in C++17.
        const int taken = entry.first;
        const std::vector<int>& leftOut = entry.second;
        FaceList around;
        const auto gather = [&](int vertex) {
            for (const int halfedge : stars_[vertex]) {
                BaseTriFace& face = around.emplace_back(mesh_.faces[face_of(halfedge)]);
                face[halfedge % 3] = taken;
            }
        };
        gather(taken);
        std::for_each(leftOut.begin(), leftOut.end(), gather);
        // New vertices of the patch are numbered below kNone, apart from the mesh's.
        for (const BaseTriFace& face : patch.faces) {
            const BaseTriFace named = face.unaryExpr([&](int v) { return v < rimSize ? loop[v] : kNone - 1 - v; });
            if ((named.array() == taken).any())
                around.push_back(named);
        }
        if (!is_closed_fan(around, taken))
            return false;
    }
    return true;
}

void HoleFiller::rejoin(BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins) const
{
    for (const auto& [leftOut, taken] : joins) {
        for (const int halfedge : stars_[leftOut])
            mesh.faces[face_of(halfedge)][halfedge % 3] = taken;
    }
}

bool closes_around(const BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins)
{
    return std::all_of(joins.begin(), joins.end(), [&](const std::pair<int, int>& join) {
        FaceList around;
        std::copy_if(mesh.faces.begin(), mesh.faces.end(), std::back_inserter(around),
                     [&](const BaseTriFace& face) { return (face.array() == join.second).any(); });
        return is_closed_fan(around, join.second);
    });
}

void rejoin_rim(BaseTriMesh& mesh, const std::vector<std::pair<int, int>>& joins)
{
    if (joins.empty())
        return;
    std::map<int, int> keptFor(joins.begin(), joins.end());
    for (BaseTriFace& face : mesh.faces) {
        for (int& vertex : face) {
            if (const auto kept = keptFor.find(vertex); kept != keptFor.end())
                vertex = kept->second;
        }
    }
}

} // namespace VelmAlgorithm
