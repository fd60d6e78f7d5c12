#include "platform/mesh/Clip.h"

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/PlanarFill.h"
#include "platform/mesh/Repair.h"
#include "platform/mesh/Topology.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace VelmAlgorithm {
namespace {

class Plane {
public:
    Plane(const Eigen::Vector3d& normal, const Eigen::Vector3d& point, double thickness)
        : normal_(normal.stableNormalized()), x_(normal_.unitOrthogonal()), y_(normal_.cross(x_)), point_(point),
          thickness_(thickness)
    {
    }

    /// Positive on the kept side, and exactly 0 within the plane's thickness.
    double heightOf(const Eigen::Vector3f& position) const
    {
        const double height = normal_.dot(position.cast<double>() - point_);
        return std::abs(height) <= thickness_ ? 0.0 : height;
    }

    Eigen::Vector2d project(const Eigen::Vector3f& position) const
    {
        return {x_.dot(position.cast<double>()), y_.dot(position.cast<double>())};
    }

    /// A direction within the plane, back in space.
    Eigen::Vector3f lift(const Eigen::Vector2d& step) const { return (step.x() * x_ + step.y() * y_).cast<float>(); }

    const Eigen::Vector3d& normal() const { return normal_; }

private:
    Eigen::Vector3d normal_;
    Eigen::Vector3d x_;
    Eigen::Vector3d y_;
    Eigen::Vector3d point_;
    double thickness_;
};

/// A few steps of single precision at the mesh's largest coordinate: a point that was rounded onto the plane is within
/// it, and no cut passes so near a vertex that the new points would coincide.
double roundingThickness(const BaseTriMesh& mesh)
{
    constexpr double kSteps = 8.0;
    float reach = 0.0F;
    for (const Eigen::Vector3f& position : mesh.vCoords)
        reach = std::max(reach, position.cwiseAbs().maxCoeff());
    return kSteps * std::numeric_limits<float>::epsilon() * reach;
}

struct Corner {
    int vertex = 0;
    int uv = 0; ///< Means nothing without a texture.
};

void addFace(BaseTriMesh& mesh, const Corner& a, const Corner& b, const Corner& c)
{
    mesh.faces.emplace_back(a.vertex, b.vertex, c.vertex);
    if (mesh.textureEnabled)
        mesh.fTexIds.emplace_back(a.uv, b.uv, c.uv);
}

// Splitting

/// Copies what lies above the plane. The result still holds every vertex and texture coordinate of the input.
class Splitter {
public:
    Splitter(const BaseTriMesh& input, const Plane& plane) : input_(input), plane_(plane)
    {
        heights_.reserve(input.vCoords.size());
        for (const Eigen::Vector3f& position : input.vCoords)
            heights_.push_back(plane.heightOf(position));

        kept_.vCoords = input.vCoords;
        kept_.vColorEnabled = input.vColorEnabled;
        if (input.vColorEnabled)
            kept_.vColors = input.vColors;
        kept_.textureEnabled = input.textureEnabled;
        if (input.textureEnabled) {
            kept_.uvCoords = input.uvCoords;
            kept_.textureImage = input.textureImage;
        }
    }

    /// `keepFloor` keeps the faces within the plane that bound the kept side from below.
    BaseTriMesh split(bool keepFloor)
    {
        for (size_t face = 0; face < input_.faces.size(); ++face) {
            const std::array<Corner, 3> corners = cornersOf(face);
            const auto [lowest, highest] = std::minmax({height(corners[0]), height(corners[1]), height(corners[2])});
            if (lowest < 0.0 && highest > 0.0)
                addUpperPart(corners);
            else if (highest > 0.0 || (keepFloor && lowest == 0.0 && facesDown(corners)))
                addFace(kept_, corners[0], corners[1], corners[2]);
        }
        return std::move(kept_);
    }

private:
    double height(const Corner& corner) const { return heights_[corner.vertex]; }
    const Eigen::Vector3f& position(const Corner& corner) const { return kept_.vCoords[corner.vertex]; }

    std::array<Corner, 3> cornersOf(size_t face) const
    {
        std::array<Corner, 3> corners;
        for (int k = 0; k < 3; ++k)
            corners[k] = {input_.faces[face][k], input_.textureEnabled ? input_.fTexIds[face][k] : 0};
        return corners;
    }

    bool facesDown(const std::array<Corner, 3>& corners) const
    {
        const Eigen::Vector3f normal = area_normal(position(corners[0]), position(corners[1]), position(corners[2]));
        return plane_.normal().dot(normal.cast<double>()) < 0.0;
    }

    void addUpperPart(const std::array<Corner, 3>& corners)
    {
        std::array<Corner, 4> part;
        int count = 0;
        for (int k = 0; k < 3; ++k) {
            const Corner& from = corners[k];
            const Corner& to = corners[(k + 1) % 3];
            if (height(from) >= 0.0)
                part[count++] = from;
            if (height(from) > 0.0 && height(to) < 0.0)
                part[count++] = crossing(from, to);
            else if (height(from) < 0.0 && height(to) > 0.0)
                part[count++] = crossing(to, from);
        }

        const auto diagonal = [&](int k) { return (position(part[k]) - position(part[k + 2])).squaredNorm(); };
        if (count == 4 && diagonal(1) < diagonal(0))
            std::rotate(part.begin(), part.begin() + 1, part.end());
        for (int k = 2; k < count; ++k)
            addFace(kept_, part[0], part[k - 1], part[k]);
    }

    /// The faces on both sides of an edge share the new vertex, and its texture coordinate unless the edge is a seam.
    Corner crossing(const Corner& above, const Corner& below)
    {
        const double share = height(above) / (height(above) - height(below));
        const auto blend = [&](const std::vector<Eigen::Vector3f>& values) -> Eigen::Vector3f {
            const Eigen::Vector3d start = values[above.vertex].cast<double>();
            return (start + share * (values[below.vertex].cast<double>() - start)).cast<float>();
        };

        const auto [vertex, isNewVertex] =
            vertexOnEdge_.try_emplace({above.vertex, below.vertex}, static_cast<int>(kept_.vCoords.size()));
        if (isNewVertex) {
            kept_.vCoords.push_back(blend(input_.vCoords));
            if (kept_.vColorEnabled)
                kept_.vColors.push_back(blend(input_.vColors));
        }
        if (!kept_.textureEnabled)
            return {vertex->second, 0};

        const auto [uv, isNewUv] =
            uvOnEdge_.try_emplace({vertex->second, above.uv, below.uv}, static_cast<int>(kept_.uvCoords.size()));
        if (isNewUv) {
            const BaseTriMesh::UVCoord& start = input_.uvCoords[above.uv];
            const BaseTriMesh::UVCoord& end = input_.uvCoords[below.uv];
            kept_.uvCoords.emplace_back(start + static_cast<float>(share) * (end - start));
        }
        return {vertex->second, uv->second};
    }

    const BaseTriMesh& input_;
    const Plane& plane_;
    std::vector<double> heights_;
    std::map<std::pair<int, int>, int> vertexOnEdge_;
    std::map<std::tuple<int, int, int>, int> uvOnEdge_;
    BaseTriMesh kept_;
};

// Capping

/// The borders of a mesh that lie in the plane, in the direction in which a cap is wound.
struct Rim {
    std::vector<int> vertices;           ///< The mesh's vertex for each point.
    std::vector<Eigen::Vector2d> points; ///< In the plane's coordinates.
    std::vector<PlanarLoop> loops;
    std::vector<PlanarLoop> arcs; ///< Stretches of borders that leave the plane at both ends.
};

Rim findRim(const BaseTriMesh& mesh, const Plane& plane)
{
    Rim rim;
    const auto addPoints = [&](HoleLoop::const_iterator first, HoleLoop::const_iterator last) {
        PlanarLoop indices;
        for (; first != last; ++first) {
            indices.push_back(static_cast<int>(rim.points.size()));
            rim.vertices.push_back(*first);
            rim.points.push_back(plane.project(mesh.vCoords[*first]));
        }
        return indices;
    };
    const auto inPlane = [&](int vertex) { return plane.heightOf(mesh.vCoords[vertex]) == 0.0; };

    for (HoleLoop& border : boundary_loops(mesh)) {
        const auto outside = std::find_if_not(border.begin(), border.end(), inPlane);
        if (outside == border.end()) {
            rim.loops.push_back(addPoints(border.begin(), border.end()));
            continue;
        }
        std::rotate(border.begin(), outside, border.end());
        for (auto last = border.begin(); last != border.end();) {
            const auto first = std::find_if(last, border.end(), inPlane);
            last = std::find_if_not(first, border.end(), inPlane);
            if (last - first >= 2)
                rim.arcs.push_back(addPoints(first, last));
        }
    }
    return rim;
}

double areaOf(const std::vector<Eigen::Vector2d>& points, const PlanarLoop& loop)
{
    double twice = 0.0;
    for (size_t i = 2; i < loop.size(); ++i) {
        const Eigen::Vector2d a = points[loop[i - 1]] - points[loop.front()];
        const Eigen::Vector2d b = points[loop[i]] - points[loop.front()];
        twice += a.x() * b.y() - a.y() * b.x();
    }
    return std::abs(twice) / 2.0;
}

/// Makes loops of the arcs: each goes on with the one that starts nearest to its end. What is nearly a straight line,
/// like the section of a flat sheet, bounds nothing and is left open.
void joinArcs(Rim& rim)
{
    constexpr double kLeastDepthPerGap = 0.01;
    while (!rim.arcs.empty()) {
        PlanarLoop loop = std::move(rim.arcs.back());
        rim.arcs.pop_back();
        const auto gapTo = [&](const PlanarLoop& arc) {
            return (rim.points[arc.front()] - rim.points[loop.back()]).norm();
        };
        const auto nearer = [&](const PlanarLoop& a, const PlanarLoop& b) { return gapTo(a) < gapTo(b); };

        for (;;) {
            const auto next = std::min_element(rim.arcs.begin(), rim.arcs.end(), nearer);
            if (next == rim.arcs.end() || gapTo(loop) <= gapTo(*next))
                break;
            loop.insert(loop.end(), next->begin(), next->end());
            rim.arcs.erase(next);
        }
        if (areaOf(rim.points, loop) > kLeastDepthPerGap * gapTo(loop) * gapTo(loop))
            rim.loops.push_back(std::move(loop));
    }
}

/// A point of a loop, and its two edges as they leave it.
struct Bend {
    int point = 0;
    Eigen::Vector2d back;
    Eigen::Vector2d forth;
};

/// A short step along the bend's bisector, to the side on which the other bend is not.
Eigen::Vector2d stepAside(const Bend& bend, const Bend& other)
{
    constexpr double kShareOfEdge = 1e-3;
    const Eigen::Vector2d back = bend.back.normalized();
    const Eigen::Vector2d sum = back + bend.forth.normalized();
    const Eigen::Vector2d bisector = sum.isZero(1e-6) ? Eigen::Vector2d(-back.y(), back.x()) : sum.normalized();
    const bool otherIsInside = other.forth.normalized().dot(bisector) > back.dot(bisector);
    return (otherIsInside ? -kShareOfEdge : kShareOfEdge) * std::min(bend.back.norm(), bend.forth.norm()) * bisector;
}

/// A cut through a saddle vertex leaves loops that touch there, each with its own copy of the vertex. Parting them by
/// a hair keeps the cap free of overlaps, and the mesh manifold in a format that welds equal points.
void partTouchingLoops(Rim& rim, BaseTriMesh& mesh, const Plane& plane)
{
    std::map<std::pair<double, double>, std::vector<Bend>> bendsAt;
    for (const PlanarLoop& loop : rim.loops) {
        for (size_t i = 0; i < loop.size(); ++i) {
            const Eigen::Vector2d& here = rim.points[loop[i]];
            bendsAt[{here.x(), here.y()}].push_back({loop[i],
                                                     rim.points[loop[(i + loop.size() - 1) % loop.size()]] - here,
                                                     rim.points[loop[(i + 1) % loop.size()]] - here});
        }
    }
    for (const auto& [place, bends] : bendsAt) {
        for (size_t i = 0; bends.size() > 1 && i < bends.size(); ++i) {
            const Eigen::Vector2d step = stepAside(bends[i], bends[(i + 1) % bends.size()]);
            rim.points[bends[i].point] += step;
            mesh.vCoords[rim.vertices[bends[i].point]] += plane.lift(step);
        }
    }
}

std::vector<int> someUvOfEachVertex(const BaseTriMesh& mesh)
{
    std::vector<int> uvs(mesh.vCoords.size(), 0);
    for (size_t face = 0; mesh.textureEnabled && face < mesh.faces.size(); ++face) {
        for (int k = 0; k < 3; ++k)
            uvs[mesh.faces[face][k]] = mesh.fTexIds[face][k];
    }
    return uvs;
}

void cap(BaseTriMesh& mesh, const Plane& plane)
{
    Rim rim = findRim(mesh, plane);
    joinArcs(rim);
    partTouchingLoops(rim, mesh, plane);

    const std::vector<int> uvs = someUvOfEachVertex(mesh);
    for (const std::array<int, 3>& triangle : fill_planar_loops(rim.points, rim.loops)) {
        const auto [a, b, c] = triangle;
        const Eigen::Vector2d centre = (rim.points[a] + rim.points[b] + rim.points[c]) / 3.0;
        const int nearest = *std::min_element(triangle.begin(), triangle.end(), [&](int p, int q) {
            return (rim.points[p] - centre).squaredNorm() < (rim.points[q] - centre).squaredNorm();
        });
        const int uv = uvs[rim.vertices[nearest]];
        addFace(mesh, {rim.vertices[a], uv}, {rim.vertices[b], uv}, {rim.vertices[c], uv});
    }
}

/// The mesh is made manifold before capping, because a cut through a saddle vertex leaves two borders that touch, and
/// after it, because a cap may run into an edge that grazes the plane.
int finishCut(BaseTriMesh& mesh, const Plane& plane, bool close)
{
    if (const int result = remove_non_manifold_verts(mesh); result != kSuccess)
        return result;
    if (close) {
        cap(mesh, plane);
        if (const int result = remove_non_manifold_verts(mesh); result != kSuccess)
            return result;
    }
    return delete_faces(mesh, std::vector<uint8_t>(mesh.faces.size(), 0)); // Drops the unused vertices.
}

} // namespace

int ClipClosedSurface::RequestData(const BaseTriMesh& input, BaseTriMesh& output, const Eigen::Vector3d& normal,
                                   const Eigen::Vector3d& point, bool close, bool /*outlineOnly*/,
                                   const std::vector<ClipClosedSurfaceHelpper::Edge>& /*outline*/, bool /*paintCap*/,
                                   const Eigen::Vector3d& /*capColor*/) const
{
    return guarded([&]() -> int {
        if (!normal.allFinite() || normal.isZero(0.0) || !point.allFinite() || !input.is_legal())
            return kIllegalInput;

        const Plane plane(normal, point, std::max(tolerance, roundingThickness(input)));
        BaseTriMesh kept = Splitter(input, plane).split(/*keepFloor=*/!close);
        if (const int result = finishCut(kept, plane, close); result != kSuccess)
            return result;

        if (input.vNrvEnabled)
            kept.update_VNrv();
        if (input.fNrvEnabled)
            kept.update_FNrv();
        output = std::move(kept);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
