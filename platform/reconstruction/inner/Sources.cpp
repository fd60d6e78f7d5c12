#include "platform/reconstruction/inner/Sources.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/PointIndex.h"
#include "platform/data/RangeData.h"
#include "platform/data/ScanNormals.h"
#include "platform/mesh/PointDistance.h"
#include "platform/mesh/Topology.h"
#include "platform/reconstruction/inner/Density.h"
#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/GivenNormals.h"
#include "platform/reconstruction/inner/PlaneFit.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tbb/parallel_sort.h>
#include <utility>

namespace VelmAlgorithm {

namespace {

using Normals = std::vector<Eigen::Vector3f>;

/// Sources whose normals are fitted side by side.
constexpr std::size_t kSourcesAtOnce = 8;
/// Sources whose spacing stands for that of all.
constexpr std::size_t kMeasuredSources = 5;
constexpr std::size_t kSurveySamples = 20000;
/// The points of a frame whose spacing stands for that of all its points.
constexpr std::size_t kSpacingSamples = 64;

/// Weights within this and its inverse can be summed in single precision.
constexpr float kLeastWeight = 1e-8F;
/// A point seen at a grazing angle is trusted less, down to this.
constexpr float kLeastViewWeight = 0.1F;
/// A mesh's vertex whose faces turn apart by more than this many times the usual spread of its scan counts for less,
/// down to the least share at twice as many.
constexpr float kUsualSpreads = 6;
constexpr float kLeastAgreement = 1e-3F;
/// A normal that a frame gave for a mesh's vertex is taken where it lies within 60 degrees of the faces' normal, or of
/// its opposite.
constexpr float kLeastGivenAgreement = 0.5F;
/// Millimetres: points of two sources nearer than this are one point measured once, as a mesh's vertex and the point
/// of its frame that it was made of are, whatever rounding their placements added.
constexpr float kSamePoint = 1e-3F;
/// Of those, as many as one place is searched for.
constexpr int kSameNeighbours = 4;
/// In cells: the most that the samples of a large face lie apart.
constexpr float kFaceSampleStep = 1.0F;
/// How far the surface goes on beyond a rim that runs through a scan's outermost points: in heights of the face over
/// its rim edge, which is half the way to the next points, and at most in cells.
constexpr float kRimReach = 0.5F;
constexpr float kMostRimReach = 2.0F;
/// The surface there is inferred, and counts for this much of what was measured, which it yields to where scans
/// overlap.
constexpr float kBeyondRimWeight = 0.1F;

bool is_direction(const Eigen::Vector3f& vector)
{
    return std::isnormal(vector.squaredNorm());
}

std::vector<std::size_t> usable_points(const Source& source)
{
    std::vector<std::size_t> usable;
    const UsablePoints isUsable(source);
    for (std::size_t i = 0; i < source.cloud->vCoords.size(); ++i) {
        if (isUsable(i))
            usable.push_back(i);
    }
    return usable;
}

/// Empty when the source needs none: it has faces, or most of its own normals are directions. `listed`, where not
/// empty, are its usable points in order.
Normals fitted_normals(const Source& source, const std::vector<std::size_t>& listed)
{
    const Cloud& cloud = *source.cloud;
    if (source.hasFaces() || source.oriented)
        return {};
    const std::vector<std::size_t> found = listed.empty() ? usable_points(source) : std::vector<std::size_t>();
    const std::vector<std::size_t>& usable = listed.empty() ? found : listed;
    std::size_t directions = 0;
    if (cloud.has_normals()) {
        for (const std::size_t i : usable)
            directions += is_direction(cloud.vNrvs[i]);
    }
    if (2 * directions > usable.size())
        return {};
    std::vector<Eigen::Vector3f> points(usable.size());
    std::transform(usable.begin(), usable.end(), points.begin(), [&](std::size_t i) { return cloud.vCoords[i]; });
    const Normals fitted = source.mesh ? outward_normals(std::move(points)) : scan_normals(points);
    Normals normals(cloud.vCoords.size(), Eigen::Vector3f::Zero());
    for (std::size_t i = 0; i < usable.size(); ++i)
        normals[usable[i]] = fitted[i];
    return normals;
}

/// Millimetres, or 0 where the points are too few to tell.
float spacing_of(const Cloud& points)
{
    float spacing = 0;
    const int result = estimate_point_dis_cloud(points, spacing, kSpacingSamples);
    require(result == kSuccess || result == kEmptyData, result);
    return result == kSuccess ? spacing : 0;
}

/// The unit ray, either way, along which a frame's scanner saw its point, where that is known.
std::optional<Eigen::Vector3f> ray_to(const Source& frame, const Eigen::Vector3f& point)
{
    if (frame.mesh)
        return std::nullopt;
    if (frame.fromOrigin)
        return point.normalized();
    if (frame.scanner)
        return (point - *frame.scanner).normalized();
    return frame.looked;
}

/// A source without faces, with a normal for each of its points, and the spacing of its scan or 0.
struct PointSource {
    const Source* source;
    const Normals* normals;
    float spacing;
    const std::vector<std::size_t>* usable; ///< Its usable points in order; null where they were not listed.
};

/// Of a usable point.
void add_point(const PointSource& points, std::size_t i, Surfels& samples)
{
    const Source& source = *points.source;
    const Cloud& cloud = *source.cloud;
    const Normals& normals = *points.normals;
    if (!is_direction(normals[i]))
        return;
    Eigen::Vector3f normal = normals[i].normalized();
    float weight = std::clamp(source.weight(i), kLeastWeight, 1 / kLeastWeight);
    if (!source.mesh && source.fromOrigin) {
        // A frame's scanner sits at its origin and sees only what faces it; other software may store the normals
        // the other way round.
        if (normal.dot(cloud.vCoords[i]) > 0)
            normal = -normal;
    }
    if (const std::optional<Eigen::Vector3f> ray = ray_to(source, cloud.vCoords[i]))
        weight *= std::max(kLeastViewWeight, std::abs(normal.dot(*ray)));
    Surfel& sample =
        samples.emplace_back(Surfel{source.placement.apply(cloud.vCoords[i]), source.placement.rotate(normal), weight});
    sample.scanSpacing = points.spacing;
    if (cloud.has_colors()) {
        sample.color = cloud.vColors[i];
        sample.colorWeight = weight;
    }
}

/// Adds the points of the sources in turn, in one pass over the grid, so that those of small frames fill its batches
/// side by side.
void add_points(SurfelGrid& grid, const std::vector<PointSource>& sources)
{
    std::vector<std::size_t> starts{0};
    std::vector<UsablePoints> usable;
    for (const PointSource& points : sources) {
        starts.push_back(starts.back() + points.source->cloud->vCoords.size());
        usable.emplace_back(*points.source);
    }
    grid.addRuns(starts.back(), [&](std::size_t first, std::size_t end, Surfels& samples) {
        for (std::size_t k = 0; k < sources.size(); ++k) {
            if (std::max(first, starts[k]) >= std::min(end, starts[k + 1]))
                continue;
            const std::size_t from = std::max(first, starts[k]) - starts[k];
            const std::size_t to = std::min(end, starts[k + 1]) - starts[k];
            if (const std::vector<std::size_t>* listed = sources[k].usable) {
                for (auto i = std::lower_bound(listed->begin(), listed->end(), from); i != listed->end() && *i < to;
                     ++i)
                    add_point(sources[k], *i, samples);
                continue;
            }
            for (std::size_t i = from; i < to; ++i) {
                if (usable[k](i))
                    add_point(sources[k], i, samples);
            }
        }
    });
}

/// Calls `visit` with the barycentric coordinates of places at most `step` apart, in rows beside the edge from the
/// first corner to the second, which is the longest, and with the share of the triangle that each stands for.
template <typename Visit>
void for_each_place(float base, float height, float step, const Visit& visit)
{
    if (base <= step) {
        visit(Eigen::Vector3f::Constant(1.0F / 3), 1.0F);
        return;
    }
    const int rows = static_cast<int>(std::ceil(height / step));
    for (int row = 0; row < rows; ++row) {
        const float up = (static_cast<float>(row) + (rows == 1 ? 1.0F / 3 : 0.5F)) / static_cast<float>(rows);
        const int columns = static_cast<int>(std::ceil((1 - up) * base / step));
        const float share = static_cast<float>(2 * (rows - row) - 1) / static_cast<float>(rows) /
                            static_cast<float>(rows) / static_cast<float>(columns);
        for (int column = 0; column < columns; ++column) {
            const float along = (static_cast<float>(column) + 0.5F) / static_cast<float>(columns);
            visit(Eigen::Vector3f((1 - up) * (1 - along), (1 - up) * along, up), share);
        }
    }
}

Eigen::Matrix3f corners_of(const std::vector<Eigen::Vector3f>& values, const BaseTriFace& face)
{
    return (Eigen::Matrix3f() << values[face[0]], values[face[1]], values[face[2]]).finished();
}

/// A mesh's unit normal in the common frame, from a direction in its own.
Eigen::Vector3f placed_normal(const Source& source, const Eigen::Vector3f& direction)
{
    return source.placement.rotate(Eigen::Vector3f(direction.normalized() * (source.turned ? -1.0F : 1.0F)));
}

/// A square cell of a mesh weighs as much as one point.
void sample_face(const Source& source, std::size_t index, float step, Surfels& samples)
{
    const BaseTriMesh& mesh = *source.mesh;
    const BaseTriFace& listed = mesh.faces[index];
    if (!is_present(mesh, index, listed))
        return;
    const auto edge = [&](int k) -> Eigen::Vector3f {
        return mesh.vCoords[listed[(k + 1) % 3]] - mesh.vCoords[listed[k]];
    };
    int longest = 0;
    const float base = std::sqrt(
        Eigen::Vector3f(edge(0).squaredNorm(), edge(1).squaredNorm(), edge(2).squaredNorm()).maxCoeff(&longest));
    const Eigen::Vector3f across = edge(0).cross(edge(1));
    if (!is_direction(across) || base > step * kLatticeReach)
        return;

    const BaseTriFace face(listed[longest], listed[(longest + 1) % 3], listed[(longest + 2) % 3]);
    const Eigen::Matrix3f corners = corners_of(mesh.vCoords, face);
    const Eigen::Vector3f normal = placed_normal(source, across);
    for_each_place(base, across.norm() / base, step, [&](const Eigen::Vector3f& place, float share) {
        const float weight = std::max(kLeastWeight, share * across.norm() / 2 / (step * step));
        Surfel& sample =
            samples.emplace_back(Surfel{source.placement.apply(Eigen::Vector3f(corners * place)), normal, weight});
        sample.scanSpacing = step;
        if (mesh.has_colors()) {
            sample.color = corners_of(mesh.vColors, face) * place;
            sample.colorWeight = weight;
        }
    });
}

using Wanted = std::function<bool(const Eigen::Vector3f&)>;

/// The share of its weight that each wanted vertex keeps, from how far the faces around it turn apart: `normals` are
/// their summed area normals and `areas` the sums of those lengths. A vertex whose faces turn apart much further than
/// is usual in its scan, as where they span a crease, has a normal of neither side and counts for little.
std::vector<float> agreement_shares(const Normals& normals, const std::vector<float>& areas,
                                    const std::vector<std::uint8_t>& wanted)
{
    const auto spreadOf = [&](std::size_t i) { return 1 - normals[i].norm() / areas[i]; };
    const auto isMeasured = [&](std::size_t i) { return wanted[i] != 0 && areas[i] > 0 && std::isfinite(spreadOf(i)); };
    std::vector<float> spreads;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        if (isMeasured(i))
            spreads.push_back(spreadOf(i));
    }
    std::vector<float> shares(normals.size(), 1);
    if (spreads.empty())
        return shares;
    const auto middle = spreads.begin() + static_cast<std::ptrdiff_t>(spreads.size() / 2);
    std::nth_element(spreads.begin(), middle, spreads.end());
    const float usual = *middle;
    if (!(usual > 0))
        return shares;
    for (std::size_t i = 0; i < normals.size(); ++i) {
        if (isMeasured(i))
            shares[i] = std::clamp(2 - spreadOf(i) / (kUsualSpreads * usual), kLeastAgreement, 1.0F);
    }
    return shares;
}

/// A vertex's normal, in the common frame, from the faces around it or from the frame that gave its point, if that
/// agrees with the faces on the side.
struct VertexNormal {
    Eigen::Vector3f normal;
    bool isGiven = false;
    bool isFitted = false; ///< Given, but fitted to the frame's points rather than measured at the point.
};

VertexNormal vertex_normal(const Source& source, const Eigen::Vector3f& place, const Eigen::Vector3f& faces,
                           const GivenNormals::Near* given)
{
    const Eigen::Vector3f normal = placed_normal(source, faces);
    const std::optional<GivenNormals::Given> from = given ? given->at(place) : std::nullopt;
    if (!from)
        return {normal};
    // Files may store normals turned towards the inside.
    const float agreement = from->normal.dot(normal);
    if (std::abs(agreement) < kLeastGivenAgreement)
        return {normal};
    return {agreement < 0 ? Eigen::Vector3f(-from->normal) : from->normal, true, from->isFitted};
}

/// Appends the wanted vertices of a mesh to `points`, and to `kinds`, where given, the NormalKind of each.
void add_vertices(const Source& source, const Wanted& isWanted, const GivenNormals::Near* given, Surfels& points,
                  std::vector<std::uint8_t>* kinds)
{
    const BaseTriMesh& mesh = *source.mesh;
    std::vector<std::uint8_t> wanted(mesh.vCoords.size(), 0);
    for_each_index(wanted.size(), [&](int i) {
        wanted[i] = is_usable(source, i) && isWanted(source.placement.apply(mesh.vCoords[i]));
    });
    // Only the wanted vertices need their normals, from the faces around them, added up in the order of the faces.
    const std::vector<int> around = collect_by_index<int>(mesh.faces.size(), [&](int face, std::vector<int>& found) {
        const BaseTriFace& corners = mesh.faces[face];
        if ((wanted[corners[0]] != 0 || wanted[corners[1]] != 0 || wanted[corners[2]] != 0) &&
            is_present(mesh, face, corners))
            found.push_back(face);
    });
    Normals normals(mesh.vCoords.size(), Eigen::Vector3f::Zero());
    std::vector<float> areas(mesh.vCoords.size(), 0);
    for (const int face : around) {
        const Eigen::Vector3f normal = area_normal_of(mesh, face);
        for (const int corner : mesh.faces[face]) {
            normals[corner] += normal;
            areas[corner] += normal.norm();
        }
    }
    const std::vector<float> shares = agreement_shares(normals, areas, wanted);
    struct Measured {
        Surfel point;
        NormalKind kind;
    };
    const std::vector<Measured> kept = collect_by_index<Measured>(normals.size(), [&](int i, auto& found) {
        if (wanted[i] == 0 || !is_direction(normals[i]))
            return;
        const Eigen::Vector3f place = source.placement.apply(mesh.vCoords[i]);
        const VertexNormal normal = vertex_normal(source, place, normals[i], given);
        // A given normal is of one side of a crease, as a normal of faces that turn apart is not, unless it was fitted
        // to the frame's points around it.
        const NormalKind kind = !normal.isGiven ? kFacesNormal : normal.isFitted ? kFittedNormal : kMeasuredNormal;
        found.push_back({{place, normal.normal, source.weight(i) * (normal.isGiven ? 1.0F : shares[i])}, kind});
    });
    points.reserve(points.size() + kept.size());
    for (const Measured& measured : kept) {
        points.push_back(measured.point);
        if (kinds)
            kinds->push_back(measured.kind);
    }
}

/// Appends the wanted points of a cloud that brings its own normals to `points`, and the NormalKind of each to `kinds`,
/// where given.
void add_own_normals(const Source& source, const Wanted& isWanted, Surfels& points, std::vector<std::uint8_t>* kinds)
{
    const Cloud& cloud = *source.cloud;
    if (!cloud.has_normals())
        return;
    const Surfels kept = collect_by_index<Surfel>(cloud.vCoords.size(), [&](int i, Surfels& found) {
        const Eigen::Vector3f place = source.placement.apply(cloud.vCoords[i]);
        if (!is_usable(source, i) || !is_direction(cloud.vNrvs[i]) || !isWanted(place))
            return;
        Eigen::Vector3f normal = source.oriented ? (*source.oriented)[i] : cloud.vNrvs[i].normalized();
        if (!is_direction(normal))
            return;
        if (!source.mesh && source.fromOrigin && normal.dot(cloud.vCoords[i]) > 0)
            normal = -normal; // as in add_points
        found.push_back({place, source.placement.rotate(normal), source.weight(i)});
    });
    points.insert(points.end(), kept.begin(), kept.end());
    if (kinds)
        kinds->resize(kinds->size() + kept.size(), normals_fitted(cloud) ? kFittedNormal : kMeasuredNormal);
}

/// A scan's point stands for the surface around it, out to about half the way to its neighbours; a mesh of such points
/// ends at its outermost ones, and its faces' samples end there. So each face on the rim is continued beyond it in its
/// own plane by half its height over the rim edge, but no farther than two cells.
void sample_rim(const Source& source, const std::vector<int>& twins, std::size_t index, float step, Surfels& samples)
{
    const BaseTriMesh& mesh = *source.mesh;
    const BaseTriFace& corners = mesh.faces[index];
    if (!is_present(mesh, index, corners))
        return;
    const Eigen::Vector3f across = area_normal_of(mesh, corners);
    if (!is_direction(across))
        return;
    const Eigen::Vector3f normal = placed_normal(source, across);
    for (int k = 0; k < 3; ++k) {
        if (twins[3 * index + k] != kNone)
            continue;
        const Eigen::Vector3f from = mesh.vCoords[corners[k]];
        const Eigen::Vector3f along = mesh.vCoords[corners[(k + 1) % 3]] - from;
        const float length = along.norm();
        if (!(length <= step * kLatticeReach) || !is_direction(along))
            continue;
        const Eigen::Vector3f toApex = mesh.vCoords[corners[(k + 2) % 3]] - from;
        const Eigen::Vector3f inward = toApex - toApex.dot(along) / (length * length) * along;
        const float height = inward.norm();
        const float reach = std::min(kRimReach * height, kMostRimReach * step);
        if (!(reach > 0))
            continue;
        const Eigen::Vector3f outward = -inward / height;
        const int pieces = static_cast<int>(std::ceil(length / step));
        const int rows = static_cast<int>(std::ceil(reach / step));
        const float weight = std::max(kLeastWeight, kBeyondRimWeight * length / static_cast<float>(pieces) * reach /
                                                        static_cast<float>(rows) / (step * step));
        for (int row = 0; row < rows; ++row) {
            const float out = reach * (static_cast<float>(row) + 0.5F) / static_cast<float>(rows);
            for (int piece = 0; piece < pieces; ++piece) {
                const float share = (static_cast<float>(piece) + 0.5F) / static_cast<float>(pieces);
                Surfel& sample = samples.emplace_back(Surfel{
                    source.placement.apply(Eigen::Vector3f(from + share * along + out * outward)), normal, weight});
                sample.scanSpacing = step;
                if (mesh.has_colors()) {
                    sample.color = (1 - share) * mesh.vColors[corners[k]] + share * mesh.vColors[corners[(k + 1) % 3]];
                    sample.colorWeight = weight;
                }
            }
        }
    }
}

void add_faces(SurfelGrid& grid, const Source& source)
{
    const float step = kFaceSampleStep * grid.cellSize();
    grid.add(source.mesh->faces.size(),
             [&](std::size_t face, Surfels& samples) { sample_face(source, face, step, samples); });
    if (!source.endsAtPoints)
        return;
    const std::vector<int> twins = find_twins(source.mesh->faces, source.mesh->vCoords.size());
    grid.add(source.mesh->faces.size(),
             [&](std::size_t face, Surfels& samples) { sample_rim(source, twins, face, step, samples); });
}

double finite_area_of(const BaseTriMesh& mesh)
{
    double area = 0;
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const float share = area_of(mesh, face);
        area += std::isfinite(share) ? share : 0;
    }
    return area;
}

/// Calls `visit` with one index out of every `stride`, out of step with any scan pattern.
template <typename Visit>
void for_some_indices(std::size_t count, std::size_t stride, const Visit& visit)
{
    for (std::size_t first = 0; first < count; first += stride) {
        const std::size_t index = first + (scrambled(scrambled(first + count) >> 17U) >> 32U) % stride;
        if (index < count)
            visit(index);
    }
}

std::vector<Eigen::Vector3f> some_points(const Sources& sources, const Surfels& fused)
{
    std::size_t total = fused.size();
    for (const Source& source : sources)
        total += source.cloud->vCoords.size();
    const std::size_t stride = total / kSurveySamples + 1;
    std::vector<Eigen::Vector3f> points;
    for_some_indices(fused.size(), stride, [&](std::size_t i) { points.push_back(fused[i].position); });
    for (const Source& source : sources) {
        for_some_indices(source.cloud->vCoords.size(), stride, [&](std::size_t i) {
            const Eigen::Vector3f point = source.placement.apply(source.cloud->vCoords[i]);
            if (is_usable(source, i) && std::isfinite(point.squaredNorm()))
                points.push_back(point);
        });
    }
    return points;
}

/// Copies of a point, as from a frame that was taken in twice, are one sample of the surface. Many copies would
/// otherwise make it look infinitely dense, and the job seem to have no area.
std::vector<Eigen::Vector3f> distinct(std::vector<Eigen::Vector3f> points)
{
    const auto before = [](const Eigen::Vector3f& a, const Eigen::Vector3f& b) {
        return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
    };
    tbb::parallel_sort(points.begin(), points.end(), before);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

} // namespace

bool normals_fitted(const Cloud& cloud)
{
    const auto* scan = dynamic_cast<const RangeData*>(&cloud);
    return scan && scan->vNrvFitted;
}

Sources frame_sources(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses)
{
    require(frames.size() == poses.size(), kIllegalInput);
    Sources sources;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (frames[i]) {
            require(poses[i].is_finite(), kIllegalInput);
            sources.push_back({frames[i], poses[i]});
        }
    }
    return sources;
}

void add_sources(SurfelGrid& grid, const Sources& sources, float frameSpacing,
                 const std::vector<std::vector<std::size_t>>& usable)
{
    const std::vector<std::size_t> none;
    for (std::size_t first = 0; first < sources.size(); first += kSourcesAtOnce) {
        std::vector<Normals> fitted(std::min(kSourcesAtOnce, sources.size() - first));
        std::vector<float> spacings(fitted.size(), frameSpacing);
        for_each_task(fitted.size(), [&](std::size_t i) {
            fitted[i] = fitted_normals(sources[first + i], first + i < usable.size() ? usable[first + i] : none);
            // A scanner's points lie about evenly apart where they face it; other clouds may join scans of any density.
            if ((!sources[first + i].mesh || sources[first + i].holdsFrames) && frameSpacing <= 0)
                spacings[i] = spacing_of(*sources[first + i].cloud);
        });
        // Until the lattice is placed, which the first samples do, each source comes by itself.
        std::vector<PointSource> points;
        const auto addPoints = [&] { add_points(grid, std::exchange(points, {})); };
        for (std::size_t i = 0; i < fitted.size(); ++i) {
            const Source& source = sources[first + i];
            if (source.hasFaces()) {
                addPoints();
                add_faces(grid, source);
                continue;
            }
            const Normals& normals = source.oriented     ? *source.oriented
                                     : fitted[i].empty() ? source.cloud->vNrvs
                                                         : fitted[i];
            const bool isListed = first + i < usable.size() && !usable[first + i].empty();
            points.push_back({&source, &normals, spacings[i], isListed ? &usable[first + i] : nullptr});
            if (!grid.isPlaced())
                addPoints();
        }
        addPoints();
    }
}

namespace {

/// A point that several sources measured, as a frame's point and the vertex of a mesh made of that frame, counts once:
/// twice, it would seem to lie on a plane with its neighbours far more closely than its noise allows, and its weight
/// would double. The cloud's point is kept, whose normal was measured there or fitted to its scan, rather than the
/// vertex's, which blends its faces; of two alike, that of the earlier source. A source's own points all stay, as the
/// vertices of an unwelded mesh, each with the normal of its own face. `sourceOf` gives each point's source, and
/// `kinds`, where given, goes along with the points.
void keep_each_point_once(const Sources& sources, const std::vector<std::uint32_t>& sourceOf, Surfels& points,
                          std::vector<std::uint8_t>* kinds)
{
    if (points.empty() || sourceOf.front() == sourceOf.back())
        return;
    const PointIndex index(positions_of(points));
    const auto rank = [&](std::uint32_t point) {
        return std::pair(sources[sourceOf[point]].hasFaces(), sourceOf[point]);
    };
    std::vector<std::uint8_t> isRepeated(points.size(), 0);
    for_each_index(points.size(), [&](int i) {
        const PointIndex::Neighbours same = index.nearest(points[i].position, kSameNeighbours, kSamePoint);
        for (int k = 0; k < same.count; ++k) {
            if (rank(same.indices[k]) < rank(static_cast<std::uint32_t>(i)))
                isRepeated[i] = 1;
        }
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (isRepeated[i] != 0)
            continue;
        points[kept] = points[i];
        if (kinds)
            (*kinds)[kept] = (*kinds)[i];
        ++kept;
    }
    points.resize(kept);
    if (kinds)
        kinds->resize(kept);
}

} // namespace

Surfels measured_points(const Sources& sources, const Wanted& isWanted, const GivenNormals* given,
                        std::vector<std::uint8_t>* kinds)
{
    const std::optional<GivenNormals::Near> near =
        given && !given->empty() ? std::optional(given->near(isWanted)) : std::nullopt;
    // A frame taken in twice would crowd out the other points around its own.
    const auto isCopy = [&](std::size_t i) {
        return std::any_of(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(i),
                           [&](const Source& earlier) {
                               const Source& source = sources[i];
                               return earlier.hasFaces() == source.hasFaces() &&
                                      earlier.placement.rotation == source.placement.rotation &&
                                      earlier.placement.translation == source.placement.translation &&
                                      earlier.cloud->vCoords == source.cloud->vCoords;
                           });
    };
    std::vector<Surfels> found(sources.size());
    std::vector<std::vector<std::uint8_t>> sided(kinds ? sources.size() : 0);
    for_each_task(sources.size(), [&](std::size_t i) {
        if (isCopy(i))
            return;
        std::vector<std::uint8_t>* itsSides = kinds ? &sided[i] : nullptr;
        if (sources[i].hasFaces())
            add_vertices(sources[i], isWanted, near ? &*near : nullptr, found[i], itsSides);
        else
            add_own_normals(sources[i], isWanted, found[i], itsSides);
    });
    Surfels points;
    std::vector<std::uint32_t> sourceOf;
    for (std::size_t i = 0; i < found.size(); ++i) {
        points.insert(points.end(), found[i].begin(), found[i].end());
        sourceOf.resize(points.size(), static_cast<std::uint32_t>(i));
    }
    std::vector<std::uint8_t> pointKinds;
    for (const std::vector<std::uint8_t>& some : sided)
        pointKinds.insert(pointKinds.end(), some.begin(), some.end());
    keep_each_point_once(sources, sourceOf, points, kinds ? &pointKinds : nullptr);
    if (kinds)
        *kinds = std::move(pointKinds);
    return points;
}

float estimate_spacing(const Sources& sources)
{
    std::vector<float> spacings;
    for (const Source& source : sources) {
        float spacing = 0;
        const int result = source.mesh ? estimate_point_dis_mesh(*source.mesh, spacing)
                                       : estimate_point_dis_cloud(*source.cloud, spacing);
        require(result == kSuccess || result == kEmptyData, result);
        if (result == kSuccess)
            spacings.push_back(spacing);
        if (spacings.size() == kMeasuredSources)
            break;
    }
    if (spacings.empty())
        return 0;
    std::sort(spacings.begin(), spacings.end());
    return spacings[spacings.size() / 2];
}

Survey survey(const Sources& sources, const Surfels& fused)
{
    Survey found;
    found.points = fused.size();
    for (const Source& source : sources) {
        require(!source.hasFaces() || has_valid_indices(*source.mesh), kIllegalInput);
        found.faces += source.hasFaces() ? source.mesh->faces.size() : 0;
        found.points += source.hasFaces() ? 0 : source.cloud->vCoords.size();
    }
    std::vector<double> meshAreas(sources.size(), 0.0);
    for_each_task(sources.size(),
                  [&](std::size_t i) { meshAreas[i] = sources[i].mesh ? finite_area_of(*sources[i].mesh) : 0; });

    const PointIndex index(distinct(some_points(sources, fused)));
    const Density density(index);
    BoundingBox box;
    for (std::size_t i = 0; i < index.points().size(); ++i) {
        if (density.radius(i) > 0 || found.points == 0)
            box.extend(index.points()[i]);
    }
    found.extent = box.size().maxCoeff();

    // The vertices of a coarse mesh say little about its area, but its faces bound that of the whole.
    found.area = density.totalArea();
    if (found.points == 0)
        found.area = std::min(found.area, std::accumulate(meshAreas.begin(), meshAreas.end(), 0.0));
    for (const double area : meshAreas)
        found.area = std::max(found.area, area);
    return found;
}

} // namespace VelmAlgorithm
