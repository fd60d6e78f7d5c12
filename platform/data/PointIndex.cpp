#include "platform/data/PointIndex.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VelmAlgorithm {

namespace {

constexpr std::size_t kLeafSize = 16;

struct PointSet {
    std::vector<Eigen::Vector3f> points;

    std::size_t kdtree_get_point_count() const { return points.size(); }
    float kdtree_get_pt(std::size_t i, std::size_t axis) const { return points[i].data()[axis]; }
    template <typename Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

/// Share of a squared distance by which a point must be nearer than the k-th found to be looked at. The tree's
/// distances to its cells are sums that round differently from those to the points themselves.
constexpr float kTieShare = 1e-5F;

/// A nanoflann result set that starts with a bound.
class BoundedResults {
public:
    BoundedResults(PointIndex::Neighbours& found, int wanted, float bound)
        : found_(found), wanted_(wanted), bound_(bound)
    {
        limitSearch();
    }

    bool full() const { return found_.count == wanted_; }

    /// The tree searches every cell that may hold a point this near or nearer.
    float worstDist() const { return searchBound_; }

    /// False ends the search: nothing is nearer than a coincident point.
    bool addPoint(float distance, std::uint32_t index)
    {
        if (distance >= bound_)
            return bound_ > 0;
        int slot = full() ? wanted_ - 1 : found_.count++;
        for (; slot > 0 && found_.squaredDistances[slot - 1] > distance; --slot) {
            found_.squaredDistances[slot] = found_.squaredDistances[slot - 1];
            found_.indices[slot] = found_.indices[slot - 1];
        }
        found_.squaredDistances[slot] = distance;
        found_.indices[slot] = index;
        if (full()) {
            bound_ = found_.squaredDistances[wanted_ - 1];
            limitSearch();
        }
        return bound_ > 0;
    }

private:
    /// Once the result is full, a tie cannot improve it, so the search stops just short of the k-th distance: otherwise
    /// a query among many coincident points, all at one distance, would search every cell of them.
    void limitSearch() { searchBound_ = full() || bound_ == 0 ? below(bound_ * (1 - kTieShare)) : bound_; }

    /// std::nextafter(value, -1.0F), which the library does not inline: the float just below a positive one is the one
    /// whose bits are one less.
    static float below(float value)
    {
        if (!(value > 0))
            return std::nextafter(value, -1.0F);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        --bits;
        std::memcpy(&value, &bits, sizeof bits);
        return value;
    }

    PointIndex::Neighbours& found_;
    int wanted_;
    float bound_;
    float searchBound_ = 0;
};

} // namespace

struct PointIndex::Tree {
    using KdTree =
        nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, PointSet>, PointSet, 3, std::uint32_t>;

    PointSet set;
    KdTree tree;

    explicit Tree(std::vector<Eigen::Vector3f> points) : set{std::move(points)}, tree(3, set, {kLeafSize}) {}

    /// Each cell's points lie, along the coordinate that splits it, up to `divlow` in its first half and from
    /// `divhigh` in its second.
    void collect(const KdTree::Node* cell, const BoundingBox& box, std::vector<std::uint32_t>& found) const
    {
        if (cell->child1 == nullptr) {
            for (std::size_t i = cell->node_type.lr.left; i < cell->node_type.lr.right; ++i) {
                const std::uint32_t index = tree.vAcc[i];
                const Eigen::Vector3f& point = set.points[index];
                if ((point.array() >= box.min.array()).all() && (point.array() <= box.max.array()).all())
                    found.push_back(index);
            }
            return;
        }
        const int split = cell->node_type.sub.divfeat;
        if (box.min[split] <= cell->node_type.sub.divlow)
            collect(cell->child1, box, found);
        if (box.max[split] >= cell->node_type.sub.divhigh)
            collect(cell->child2, box, found);
    }
};

PointIndex::PointIndex(std::vector<Eigen::Vector3f> points) : tree_(std::make_unique<Tree>(std::move(points))) {}
PointIndex::PointIndex(PointIndex&&) noexcept = default;
PointIndex& PointIndex::operator=(PointIndex&&) noexcept = default;
PointIndex::~PointIndex() = default;

const std::vector<Eigen::Vector3f>& PointIndex::points() const
{
    return tree_->set.points;
}

PointIndex::Neighbours PointIndex::nearest(const Eigen::Vector3f& place, int count, float reach) const
{
    Neighbours found;
    if (count > 0 && !points().empty()) {
        BoundedResults results{found, std::min(count, kMaxNeighbours), reach * reach};
        tree_->tree.findNeighbors(results, place.data(), {});
    }
    return found;
}

std::vector<std::uint32_t> PointIndex::within(const BoundingBox& box) const
{
    std::vector<std::uint32_t> found;
    if (tree_->tree.root_node != nullptr)
        tree_->collect(tree_->tree.root_node, box, found);
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace VelmAlgorithm
