#include "platform/mesh/Simplify.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/inner/CollapseMesh.h"
#include "platform/mesh/inner/Manifold.h"
#include "platform/mesh/inner/MeshLists.h"

#include <tbb/parallel_invoke.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

// The collapses are done in passes, each over the cheapest edges of the moment. A pass halves space again and again,
// and works through the cells side by side; an edge whose neighbourhood crosses a cell's wall waits for the cell above.
// Neither the cells nor the order within them depends on the threads, and so the result does not.

namespace VelmAlgorithm {

namespace {

constexpr int kBitsPerAxis = 10;
constexpr int kCellLevels = 3 * kBitsPerAxis;
constexpr ptrdiff_t kOffersPerCell = 2048;

/// A pass takes this many edges for each vertex, an eighth of all. More would be quicker, and stray further from the
/// order of costs.
constexpr double kOffersPerVertex = 0.375;

/// With no more than this share of the vertices left to remove, one thread goes on, and stops exactly at the target.
constexpr double kFinishingShare = 1.0 / 64;

/// Refused edges are offered again whenever the mesh has shrunk to this share.
constexpr double kReconsiderShare = 0.8;

constexpr double kLastResortQuality = 0.01;

/// With no more vertices than this left, a cut is tried along each of the kTrialCuts shortest loops, the rest of the
/// simplification done after it, fit included, and the result judged by the distance from kSamplePoints of the
/// input's vertices. A trial takes time in proportion to the input, once for the fit and once for each cut that it
/// makes: once the trials of a simplification have cost kTrialWork input vertices so counted, the later cuts follow
/// the shortest loop. Far from the input, the error gathers at a few of its points: a sample of a tenth of them may
/// rank two results the wrong way round, and so it takes up to kSamplePoints, all of most inputs that are tried.
constexpr size_t kTrialVertices = 256;
constexpr int kTrialCuts = 8;
constexpr size_t kSamplePoints = size_t{1} << 14;
constexpr size_t kTrialWork = size_t{1} << 15;
/// Only the cuts of the last this many handles are tried: a trial makes every cut after its own, and trying each of a
/// lattice's many would take far longer than the cuts themselves. The earlier cuts follow the shortest loop.
constexpr int kTrialHandles = 3;
/// A cut that comes down as far as a shorter one is taken instead where it leaves this share of the squared distance.
constexpr double kClearlyNearer = 0.8;

/// A surface of many handles, each of them three edges round, gives back the vertices of a cut in fits and starts: up
/// to four cuts in a row gain nothing before the next do.
constexpr int kIdleCuts = 8;

/// The fit takes as long as the collapses or longer, whatever the target. It is spent where each vertex left stands for
/// this many of the input or more, where the quadric's placement falls furthest short.
constexpr double kFitFrom = 20;

/// The last collapses of a far simplification turn on which edges the checks of shape refuse, and those on differences
/// far below the input's precision: moved by a millionth of its size, an input may come out several times as far from
/// its result. So where the fit runs, the simplification takes each of these courses and keeps the result nearest the
/// input, as the trials of cuts judge it, but not one that folds faces back onto their neighbours, or turns the mesh
/// inside out, where the usual course does not. A course leaves the usual one at `from` times the target, or at the
/// start, and from there lets a collapse turn a face by as much as the angle whose cosine is `turn`; at -1 only folds
/// hold it back. The courses go in turn down the same way, and so leave it in that order. Each takes time in proportion
/// to the input, once for the fit and once for each cut that it makes: the courses stop before they would cost more
/// than kCourseWork input vertices so counted.
struct Course {
    double from;
    float turn;
};
constexpr std::array<Course, 9> kCourses{{{0, CollapseMesh::kMaxTurn},
                                          {0, -1},
                                          {4, CollapseMesh::kMaxTurn},
                                          {4, -1},
                                          {3, CollapseMesh::kMaxTurn},
                                          {2, CollapseMesh::kMaxTurn},
                                          {2, 0},
                                          {2, -1},
                                          {1.5, -1}}};
constexpr size_t kCourseWork = size_t{1} << 17;

struct Offer {
    float cost;
    int halfedge;
    uint32_t cell; ///< Of the half-edge's origin.

    bool operator<(const Offer& other) const { return std::tie(cost, halfedge) < std::tie(other.cost, other.halfedge); }
};
using Offers = std::vector<Offer>;

/// The Morton code of each vertex: the cell of level n around it is the code without its last n bits.
std::vector<uint32_t> cells_of(const Cloud& cloud)
{
    const BoundingBox box = cloud.bounds();
    const Eigen::Vector3d corner = box.min.cast<double>();
    const double extent = (box.max.cast<double>() - corner).maxCoeff();
    const double scale = extent > 0 ? ((1 << kBitsPerAxis) - 1) / extent : 0;
    std::vector<uint32_t> cells(cloud.vCoords.size());
    for_each_index(cells.size(), [&](int vertex) {
        const Eigen::Vector3i step = ((cloud.vCoords[vertex].cast<double>() - corner) * scale).cast<int>();
        for (int bit = kCellLevels - 1; bit >= 0; --bit)
            cells[vertex] = cells[vertex] << 1 | (step[bit % 3] >> (bit / 3) & 1);
    });
    return cells;
}

/// Up to kSamplePoints of the points, spread evenly through them.
std::vector<Eigen::Vector3f> sample_of(const std::vector<Eigen::Vector3f>& points)
{
    const size_t stride = points.size() / kSamplePoints + 1;
    std::vector<Eigen::Vector3f> sample;
    for (size_t point = 0; point < points.size(); point += stride)
        sample.push_back(points[point]);
    return sample;
}

/// What a trial comes to, once simplified to the end: the vertices left and the squared distance of the input's points
/// from it.
using Outcome = std::pair<size_t, double>;

/// How trials rank, the least first: any that reaches the target comes down far enough, and of those that come down as
/// far the nearest wins; but the one that takes the usual course wins unless another is clearly nearer.
Outcome ranked(Outcome outcome, size_t target, bool usual)
{
    outcome.first = std::max(outcome.first, target);
    if (usual)
        outcome.second *= kClearlyNearer;
    return outcome;
}

class Simplifier {
public:
    using Judge = std::function<Outcome(CollapseMesh&)>;

    /// `inputVertices` are those of the input, where the mesh has come down from it already.
    Simplifier(CollapseMesh& mesh, const std::vector<uint32_t>& cells, size_t inputVertices = 0)
        : mesh_(mesh), cells_(cells), vertices_(mesh.used_vertices()),
          inputVertices_(inputVertices > 0 ? inputVertices : mesh.used_vertices())
    {
    }

    /// Goes on until the target is met or no edge can collapse.
    void reduce_to(size_t target, double minQuality)
    {
        while (vertices_ > target) {
            const size_t before = vertices_;
            mesh_.reconsider(minQuality);
            while (vertices_ > std::max(target, share_of(before, kReconsiderShare)) && run_pass(target)) {
            }
            if (vertices_ == before)
                return;
        }
    }

    /// Goes on one edge at a time, cheapest first, turning the edges by which the link condition holds it up.
    void turn_to(size_t target, double minQuality)
    {
        while (vertices_ > target) {
            mesh_.reconsider(minQuality);
            if (!turn_round(target, false))
                return;
        }
    }

    /// Where handles hold the collapses up, cuts them one at a time and goes on. A cut adds vertices, and the
    /// collapses that it frees may give them back only over several cuts; so it stops once kIdleCuts in a row have not
    /// lowered the count. Only the edges around a cut, and around each collapse that follows, are offered again:
    /// elsewhere nothing has changed. Each cut follows the loop that best_cut picks by `judge`, or without one the
    /// shortest, but the first follows the loop `first`, as cut_handle skips them. Returns the cuts.
    int cut_to(size_t target, double minQuality, const Judge* judge, int first = 0)
    {
        // Every edge that is not refused was on offer before the cut, or has been offered since.
        std::vector<int> onOffer = offered_edges();
        std::vector<int> offered;
        mesh_.record_offers(&offered);
        size_t fewest = vertices_;
        int cuts = 0;
        const auto loop = [&] { return judge ? best_cut(target, minQuality, *judge) : cuts == 0 ? first : 0; };
        for (int idle = 0; idle < kIdleCuts && vertices_ > target && mesh_.cut_handle(loop()); ++cuts) {
            vertices_ += CollapseMesh::kCutAdds;
            while (vertices_ > target && turn_among(onOffer, offered, target)) {
            }
            idle = vertices_ < fewest ? 0 : idle + 1;
            fewest = std::min<size_t>(fewest, vertices_);
        }
        mesh_.record_offers(nullptr);
        mesh_.forget_loops();
        if (cuts > 0)
            turn_to(target, minQuality);
        return cuts;
    }

    /// The last collapses, which may turn faces further.
    void finish(size_t target, double minQuality)
    {
        mesh_.allow_right_turns();
        turn_to(target, minQuality);
    }

private:
    /// Of the few shortest loops that a cut may follow, the one, as cut_handle skips them, with whose cut the
    /// simplification comes down furthest and, among those, ends nearest the input; the shortest wins unless another
    /// is clearly nearer. Once a handle has only a few vertices left, the shortest loop no longer says where it is
    /// thinnest: cut there, the collapses may eat into the rest of the shape. The trial along the shortest loop tells
    /// how many cuts lie ahead; while more than kTrialHandles do, the cuts follow the shortest loop untried.
    int best_cut(size_t target, double minQuality, const Judge& judge)
    {
        // Without room for two trials, the one along the shortest loop would only repeat the cut that follows.
        const bool roomForTwo = trialWork_ + 4 * inputVertices_ <= kTrialWork;
        if (vertices_ > kTrialVertices || cutsAhead_ > kTrialHandles || !roomForTwo) {
            cutsAhead_ = cutsAhead_ > 0 ? cutsAhead_ - 1 : 0;
            return 0;
        }
        int best = 0;
        Outcome bestOutcome{SIZE_MAX, 0};
        for (int skip = 0; skip < kTrialCuts && trialWork_ < kTrialWork; ++skip) {
            CollapseMesh trial = mesh_;
            const int cuts = Simplifier(trial, cells_, inputVertices_).cut_to(target, minQuality, nullptr, skip);
            if (cuts == 0)
                break;
            trialWork_ += inputVertices_ * (static_cast<size_t>(cuts) + 1);
            if (skip == 0 && cuts > kTrialHandles) {
                // Along the shortest loop, as the cuts before the last few follow.
                cutsAhead_ = cuts - 1;
                return 0;
            }
            const Outcome outcome = ranked(judge(trial), target, skip == 0);
            if (outcome < bestOutcome) {
                best = skip;
                bestOutcome = outcome;
            }
        }
        return best;
    }

    /// Tries the edges on offer once, cheapest first, and returns whether any collapsed. With `reoffering`, the
    /// refused edges around the vertex that stays are offered again after each collapse.
    bool turn_round(size_t target, bool reoffering)
    {
        return try_in_order(by_cost(offered_edges()), target, reoffering);
    }

    /// As turn_round, among the edges of `onOffer` and those offered since; `onOffer` becomes the edges tried.
    bool turn_among(std::vector<int>& onOffer, std::vector<int>& offered, size_t target)
    {
        onOffer.insert(onOffer.end(), offered.begin(), offered.end());
        offered.clear();
        std::vector<std::pair<float, int>> edges = by_cost(onOffer);
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        onOffer.resize(edges.size());
        std::transform(edges.begin(), edges.end(), onOffer.begin(), [](const auto& edge) { return edge.second; });
        return try_in_order(edges, target, true);
    }

    std::vector<int> offered_edges() const
    {
        const std::vector<float>& costs = mesh_.costs();
        std::vector<int> edges;
        for (int halfedge = 0; halfedge < static_cast<int>(costs.size()); ++halfedge) {
            if (costs[halfedge] < CollapseMesh::kRefused)
                edges.push_back(halfedge);
        }
        return edges;
    }

    /// Those of the half-edges on offer, cheapest first.
    std::vector<std::pair<float, int>> by_cost(const std::vector<int>& halfedges) const
    {
        const std::vector<float>& costs = mesh_.costs();
        std::vector<std::pair<float, int>> edges;
        for (const int halfedge : halfedges) {
            if (costs[halfedge] < CollapseMesh::kRefused)
                edges.emplace_back(costs[halfedge], halfedge);
        }
        std::sort(edges.begin(), edges.end());
        return edges;
    }

    bool try_in_order(const std::vector<std::pair<float, int>>& edges, size_t target, bool reoffering)
    {
        const std::vector<float>& costs = mesh_.costs();
        const size_t before = vertices_;
        for (const auto& [cost, halfedge] : edges) {
            if (vertices_ <= target)
                break;
            if (costs[halfedge] != cost)
                continue;
            const int origin = origin_of(mesh_.faces(), halfedge);
            const int end = target_of(mesh_.faces(), halfedge);
            if (!mesh_.try_collapse_turning(halfedge))
                continue;
            --vertices_;
            if (reoffering)
                mesh_.reconsider_around(mesh_.uses(origin) ? origin : end);
        }
        return vertices_ != before;
    }

    static size_t share_of(size_t count, double share)
    {
        return static_cast<size_t>(static_cast<double>(count) * share);
    }

    /// False when nothing was on offer.
    bool run_pass(size_t target)
    {
        const size_t surplus = vertices_ - target;
        const size_t finishing = share_of(vertices_, kFinishingShare) + 1;
        Offers offers = cheapest(surplus <= finishing ? 2 * finishing
                                                      : std::min(surplus, share_of(vertices_, kOffersPerVertex) + 1));
        if (surplus <= finishing)
            collapse_in_order(offers.begin(), offers.end(), kCellLevels, surplus);
        else
            sweep(offers.begin(), offers.end(), kCellLevels);
        return !offers.empty();
    }

    /// A cost that a little more than `count` edges stay within, judged from a sample.
    float cost_limit(size_t count) const
    {
        constexpr size_t kStride = 61;
        constexpr size_t kMargin = 16;
        const std::vector<float>& costs = mesh_.costs();
        std::vector<float> sample;
        for (size_t halfedge = 0; halfedge < costs.size(); halfedge += kStride) {
            if (costs[halfedge] < CollapseMesh::kRefused)
                sample.push_back(costs[halfedge]);
        }
        const size_t rank = (count + count / kMargin) / kStride + kMargin;
        if (rank >= sample.size())
            return std::nextafter(CollapseMesh::kRefused, 0.0F);
        std::nth_element(sample.begin(), sample.begin() + static_cast<ptrdiff_t>(rank), sample.end());
        return sample[rank];
    }

    Offers cheapest(size_t count)
    {
        const float limit = cost_limit(count);
        const std::vector<float>& costs = mesh_.costs();
        Offers offers = collect_by_index<Offer>(costs.size(), [&](int halfedge, Offers& found) {
            if (costs[halfedge] <= limit)
                found.push_back({costs[halfedge], halfedge, cells_[origin_of(mesh_.faces(), halfedge)]});
        });
        if (offers.size() > count) {
            std::nth_element(offers.begin(), offers.begin() + static_cast<ptrdiff_t>(count), offers.end());
            offers.resize(count);
        }
        float dearest = 0;
        for (const Offer& offer : offers)
            dearest = std::max(dearest, offer.cost);
        mesh_.set_pass_cost(dearest);
        return offers;
    }

    /// Works through the offers of one cell, and returns those that reach beyond it.
    Offers sweep(Offers::iterator first, Offers::iterator last, int level)
    {
        if (level == 0 || last - first <= kOffersPerCell)
            return collapse_in_order(first, last, level, SIZE_MAX);
        const auto middle =
            std::partition(first, last, [&](const Offer& offer) { return offer.cell >> (level - 1) & 1; });
        Offers waiting;
        Offers more;
        tbb::parallel_invoke([&] { waiting = sweep(first, middle, level - 1); },
                             [&] { more = sweep(middle, last, level - 1); });
        waiting.insert(waiting.end(), more.begin(), more.end());
        return collapse_in_order(waiting.begin(), waiting.end(), level, SIZE_MAX);
    }

    Offers collapse_in_order(Offers::iterator first, Offers::iterator last, int level, size_t quota)
    {
        std::sort(first, last);
        Offers waiting;
        CollapseMesh::Neighbourhood around;
        std::vector<int> smallPart;
        size_t done = 0;
        for (auto offer = first; offer != last && done < quota; ++offer) {
            if (mesh_.costs()[offer->halfedge] > offer->cost)
                continue;
            const auto inCell = [&](int vertex) { return (cells_[vertex] ^ offer->cell) >> level == 0; };
            const auto gather = [&](int vertex, CollapseMesh::Fan& fan) {
                mesh_.gather_fan(vertex, fan);
                return std::all_of(fan.neighbours.begin(), fan.neighbours.end(), inCell);
            };
            // The target's fan may be read only once the origin's has shown that the target is in this cell.
            if (gather(origin_of(mesh_.faces(), offer->halfedge), around[0]) &&
                gather(target_of(mesh_.faces(), offer->halfedge), around[1]) &&
                mesh_.gather_part(around, inCell, smallPart))
                done += mesh_.try_collapse(offer->halfedge, around, smallPart) ? 1 : 0;
            else
                waiting.push_back(*offer);
        }
        vertices_ -= done;
        return waiting;
    }

    CollapseMesh& mesh_;
    const std::vector<uint32_t>& cells_;
    std::atomic<size_t> vertices_;
    const size_t inputVertices_;
    size_t trialWork_ = 0; ///< That best_cut has spent, as kTrialWork counts it.
    int cutsAhead_ = 0;    ///< Those that the cuts along the shortest loops will make, where best_cut has learnt it.
};

bool is_valid(const SimplifyParam& param)
{
    return param.borderWeight >= 0 && param.maxError >= 0 && param.maxEdgeLength >= 0 && param.minQuality >= 0;
}

/// Returns the input vertex that each vertex of the result descends from.
std::vector<int> simplify(BaseTriMesh& mesh, size_t targetVertices, const SimplifyParam& param)
{
    const int inputVertices = static_cast<int>(mesh.vCoords.size());
    ManifoldRepair repair = make_manifold(mesh);
    CollapseMesh collapsing(mesh, std::move(repair.twins), param);
    const size_t usedVertices = collapsing.used_vertices();
    const std::vector<uint32_t> cells = cells_of(mesh);
    const double lastQuality = std::min(param.minQuality, kLastResortQuality);
    const auto finish = [&](CollapseMesh& result) {
        Simplifier(result, cells).finish(targetVertices, lastQuality);
        if (param.optimalPlacement &&
            static_cast<double>(usedVertices) >= kFitFrom * static_cast<double>(result.used_vertices()))
            result.fit_to(mesh.vCoords, mesh.faces);
    };
    const std::vector<Eigen::Vector3f> sample = sample_of(mesh.vCoords);
    const Simplifier::Judge judge = [&](CollapseMesh& trial) {
        finish(trial);
        return Outcome{trial.used_vertices(), trial.squared_distance(sample)};
    };
    // All but the finish.
    const auto reduce = [&](CollapseMesh& result) -> int {
        Simplifier simplifier(result, cells, usedVertices);
        simplifier.reduce_to(targetVertices, param.minQuality);
        simplifier.reduce_to(targetVertices, lastQuality);
        simplifier.turn_to(targetVertices, lastQuality);
        return param.cutHandles ? simplifier.cut_to(std::max<size_t>(targetVertices, 1), lastQuality, &judge) : 0;
    };
    const bool far =
        targetVertices > 0 && static_cast<double>(usedVertices) >= kFitFrom * static_cast<double>(targetVertices);
    if (!far || 2 * usedVertices > kCourseWork) {
        reduce(collapsing);
        finish(collapsing);
    } else {
        std::optional<CollapseMesh> best;
        Outcome bestOutcome{SIZE_MAX, 0};
        bool usualFolds = false;
        bool usualTurnsOver = false;
        const double volume = collapsing.volume();
        size_t work = 0;
        for (const auto& [from, turn] : kCourses) {
            if (from > 0)
                Simplifier(collapsing, cells).reduce_to(static_cast<size_t>(from * targetVertices), param.minQuality);
            CollapseMesh trial = collapsing;
            trial.limit_turns(turn);
            const size_t cost = usedVertices * (static_cast<size_t>(reduce(trial)) + 1);
            work += cost;
            const Outcome outcome = ranked(judge(trial), targetVertices, false);
            const bool folds = trial.folds_back();
            const bool turnsOver = volume * trial.volume() < 0;
            usualFolds |= !best && folds;
            usualTurnsOver |= !best && turnsOver;
            if (outcome < bestOutcome && (!folds || usualFolds) && (!turnsOver || usualTurnsOver)) {
                best = std::move(trial);
                bestOutcome = outcome;
            }
            // The next course would cost about as much.
            if (work + cost > kCourseWork)
                break;
        }
        collapsing = std::move(*best);
    }
    std::vector<int> survivors = collapsing.write_to(mesh);
    for (int& vertex : survivors) {
        if (vertex >= inputVertices)
            vertex = repair.copiedFrom[vertex - inputVertices];
    }
    return survivors;
}

} // namespace

int simplify_mesh(BaseTriMesh& mesh, size_t targetVertices, const SimplifyParam& param, std::vector<int>* survivors)
{
    if (!is_valid(param))
        return kIllegalInput;
    return if_measurable(mesh, [&] {
        const bool idle = targetVertices >= mesh.vCoords.size() || mesh.faces.empty();
        std::vector<int> sources = idle ? all_indices(mesh.vCoords.size()) : simplify(mesh, targetVertices, param);
        if (survivors)
            *survivors = std::move(sources);
        return kSuccess;
    });
}

int QEM_simplification_omp(BaseTriMesh& mesh, int targetVertices, double borderWeight, bool optimalPlacement,
                           bool keepTexture, double maxError, const std::string& /*debugFolder*/, bool lockBorders,
                           double minQuality)
{
    SimplifyParam param;
    param.borderWeight = borderWeight;
    param.optimalPlacement = optimalPlacement;
    param.keepTexture = keepTexture;
    param.maxError = maxError;
    param.lockBorders = lockBorders;
    param.minQuality = minQuality;
    return simplify_mesh(mesh, static_cast<size_t>(std::max(targetVertices, 0)), param);
}

} // namespace VelmAlgorithm
