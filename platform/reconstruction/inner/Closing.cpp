#include "platform/reconstruction/inner/Closing.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/reconstruction/inner/Bores.h"
#include "platform/reconstruction/inner/DistanceField.h"
#include "platform/reconstruction/inner/SightLines.h"
#include "platform/reconstruction/inner/WindingNumber.h"

#include <algorithm>
#include <bitset>
#include <limits>
#include <utility>

namespace VelmAlgorithm {

namespace {

constexpr int kSide = DistanceField::kBlockSide;

/// The voxels over which the winding number changes by 1, one voxel beyond a rim.
constexpr float kVoxelsPerWinding = 2 * 3.14159265F;

/// In voxels: how far short of the measured surface a ray must have passed a node for it to count as seen through.
constexpr float kSightMargin = 1;

/// What a cell's corners are, as bits.
enum Kinds { kInside = 1, kOutside = 2, kUnsettled = 4, kAllKinds = 7 };

/// A node is settled when it is firm or the winding number has been asked. A cell with settled corners on both sides
/// has the surface in it, so its other corners are settled too, wave after wave until no such cell is left.
class GapCloser {
public:
    GapCloser(DistanceField& field, const BaseTriMesh& measured, const SightLines& sight,
              const std::vector<Bore>& bores, Held held)
        : field_(field), measured_(measured), winding_(measured, field.voxel()), sight_(sight), bores_(bores),
          held_(held), asked_(field.blockCount())
    {
    }

    void run()
    {
        for (const Eigen::Vector3i& cell : rimCells())
            askForCorners(cell);
        while (!waiting_.empty()) {
            const std::vector<Node> wave = std::exchange(waiting_, {});
            for_each_task(wave.size(), [&](std::size_t i) { settle(wave[i]); });
            std::vector<std::uint8_t> unfinished(wave.size());
            for_each_task(wave.size(), [&](std::size_t i) { unfinished[i] = unfinishedCellsAt(wave[i].place); });
            for (std::size_t i = 0; i < wave.size(); ++i) {
                for (int corner = 0; corner < 8; ++corner) {
                    if ((unfinished[i] >> corner & 1) != 0)
                        askForCorners(wave[i].place - DistanceField::cornerOffset(corner));
                }
            }
            releaseFrontsBeside(wave);
        }
        forgetUnsettled();
    }

private:
    using Cells = std::vector<std::bitset<DistanceField::kBlockNodes>>;

    struct Node {
        Eigen::Vector3i place;
        int block;
        /// In voxels, of a firm node released, the distance that it had: only nodes nearer the surface follow it.
        float released = std::numeric_limits<float>::infinity();
    };

    /// Cells by their first corners, before any node has been asked for.
    struct FirstCells {
        std::vector<Eigen::Vector3i> unfinished;
        std::vector<Eigen::Vector3i> leftOut; ///< Firm corners on both sides, and no face of the measured surface.
    };

    /// The unfinished cells, at the rims of the gaps. The measured surface holds the field's firm nodes only where it
    /// kept its faces. A speck of it, too small to keep, such as the few points that scanners caught deep in a pocket
    /// through its mouth, leaves firm nodes that would build it again once the gaps are closed, and the closing would
    /// hang a sack from the rim of the mouth down to it in place of a lid. Such nodes keep their distances, as faint
    /// ones, and are settled like any other.
    std::vector<Eigen::Vector3i> rimCells()
    {
        const Cells kept = cellsWithFaces();
        if (held_ == Held::kNodesUnderMeasured)
            holdCornersOf(kept);
        FirstCells cells = firstCells(kept);
        const auto isKept = [&](const Eigen::Vector3i& cell) {
            const int block = field_.findBlock(DistanceField::blockOf(cell));
            return block != KeyTable::kAbsent && kept[block][DistanceField::indexInBlock(cell)];
        };
        std::vector<Eigen::Vector3i> released;
        for (const Eigen::Vector3i& cell : cells.leftOut) {
            for (int corner = 0; corner < 8; ++corner) {
                const Eigen::Vector3i node = cell + DistanceField::cornerOffset(corner);
                bool isHeld = false;
                for (int other = 0; other < 8 && !isHeld; ++other)
                    isHeld = isKept(node - DistanceField::cornerOffset(other));
                if (!isHeld)
                    released.push_back(node);
            }
        }
        if (released.empty())
            return std::move(cells.unfinished);
        for (const Eigen::Vector3i& node : released) {
            const int block = field_.findBlock(DistanceField::blockOf(node));
            field_.block(block).support[DistanceField::indexInBlock(node)] = DistanceField::kFaint;
        }
        // The cells around released nodes may now be unfinished, and some at the rims no longer.
        for (const Eigen::Vector3i& node : released) {
            for (int corner = 0; corner < 8; ++corner)
                cells.unfinished.push_back(node - DistanceField::cornerOffset(corner));
        }
        const auto isFinished = [&](const Eigen::Vector3i& cell) {
            int kinds = 0;
            for (int corner = 0; corner < 8; ++corner)
                kinds |= kindOf(cell + DistanceField::cornerOffset(corner));
            return kinds != kAllKinds;
        };
        cells.unfinished.erase(std::remove_if(cells.unfinished.begin(), cells.unfinished.end(), isFinished),
                               cells.unfinished.end());
        return std::move(cells.unfinished);
    }

    /// The cells that a face of the measured surface lies in, each by its first corner.
    Cells cellsWithFaces() const
    {
        std::vector<std::pair<int, int>> places(measured_.faces.size());
        for_each_index(places.size(), [&](int face) {
            const Eigen::Vector3i cell = floor_of(field_.toVoxels(centre_of(measured_, face)));
            places[face] = {field_.findBlock(DistanceField::blockOf(cell)), DistanceField::indexInBlock(cell)};
        });
        Cells cells(field_.blockCount());
        for (const auto& [block, index] : places) {
            if (block != KeyTable::kAbsent)
                cells[block].set(index);
        }
        return cells;
    }

    /// Takes the faint corners of the cells as settled, with the distances they have.
    void holdCornersOf(const Cells& cells)
    {
        for (int block = 0; block < field_.blockCount(); ++block) {
            for (int index = 0; index < DistanceField::kBlockNodes; ++index) {
                if (!cells[block][index])
                    continue;
                const Eigen::Vector3i cell = kSide * field_.block(block).place + DistanceField::nodeInBlock(index);
                for (int corner = 0; corner < 8; ++corner) {
                    const Eigen::Vector3i node = cell + DistanceField::cornerOffset(corner);
                    const int at = field_.findBlock(DistanceField::blockOf(node));
                    const int inBlock = DistanceField::indexInBlock(node);
                    if (at == KeyTable::kAbsent)
                        continue;
                    const std::uint8_t support = field_.block(at).support[inBlock];
                    if (support != DistanceField::kUnknown && support < DistanceField::kFirm)
                        asked_[at].set(inBlock);
                }
            }
        }
    }

    bool isSettled(int block, int index) const
    {
        return field_.block(block).support[index] >= DistanceField::kFirm || asked_[block][index];
    }

    int kindOf(const Eigen::Vector3i& node) const
    {
        const int block = field_.findBlock(DistanceField::blockOf(node));
        const int index = DistanceField::indexInBlock(node);
        if (block == KeyTable::kAbsent || !isSettled(block, index))
            return kUnsettled;
        return field_.block(block).distance[index] < 0 ? kInside : kOutside;
    }

    /// Bit c says whether the cell of which this node is corner c has the surface in it and an unsettled corner.
    std::uint8_t unfinishedCellsAt(const Eigen::Vector3i& node) const
    {
        std::array<int, kAround> around{};
        for (int i = 0; i < kAround; ++i)
            around[i] = kindOf(node + around_offset(i));
        int unfinished = 0;
        for (int cell = 0; cell < 8; ++cell) {
            int kinds = 0;
            for (int corner = 0; corner < 8; ++corner)
                kinds |= around[around_index(DistanceField::cornerOffset(corner) - DistanceField::cornerOffset(cell))];
            unfinished |= static_cast<int>(kinds == kAllKinds) << cell;
        }
        return static_cast<std::uint8_t>(unfinished);
    }

    /// `kept` holds the cells with faces of the measured surface.
    FirstCells firstCells(const Cells& kept) const
    {
        std::vector<FirstCells> byBlock(field_.blockCount());
        for_each_task(field_.blockCount(), [&](int block) {
            using Corners = DistanceField::Corners;
            const Corners corners = field_.cornersOf(block);
            for (int index = 0; index < DistanceField::kBlockNodes; ++index) {
                const Eigen::Vector3i cell = DistanceField::nodeInBlock(index);
                int kinds = 0;
                for (int corner = 0; corner < 8; ++corner) {
                    const Eigen::Vector3i node = cell + DistanceField::cornerOffset(corner);
                    const int at = Corners::index(node.x(), node.y(), node.z());
                    const int side = corners.distance[at] < 0 ? kInside : kOutside;
                    const int owner = corners.blocks[DistanceField::blockOf(node).dot(Eigen::Vector3i(1, 2, 4))];
                    const bool isHeld = owner != KeyTable::kAbsent && asked_[owner][DistanceField::indexInBlock(node)];
                    kinds |= corners.support[at] < DistanceField::kFirm && !isHeld ? kUnsettled : side;
                }
                if (kinds == kAllKinds)
                    byBlock[block].unfinished.push_back(kSide * field_.block(block).place + cell);
                else if (kinds == (kInside | kOutside) && !kept[block][index])
                    byBlock[block].leftOut.push_back(kSide * field_.block(block).place + cell);
            }
        });
        FirstCells cells;
        for (const FirstCells& found : byBlock) {
            cells.unfinished.insert(cells.unfinished.end(), found.unfinished.begin(), found.unfinished.end());
            cells.leftOut.insert(cells.leftOut.end(), found.leftOut.begin(), found.leftOut.end());
        }
        return cells;
    }

    void askForCorners(const Eigen::Vector3i& cell)
    {
        for (int corner = 0; corner < 8; ++corner) {
            const Eigen::Vector3i node = cell + DistanceField::cornerOffset(corner);
            const int block = field_.touchBlock(DistanceField::blockOf(node));
            asked_.resize(field_.blockCount());
            if (!isSettled(block, DistanceField::indexInBlock(node))) {
                asked_[block].set(DistanceField::indexInBlock(node));
                waiting_.push_back({node, block});
            }
        }
    }

    /// In voxels, the distance that closing gives a node. Space that was seen through is outside, however much the
    /// winding number says it is enclosed, and so is the inside of a bore as far as its wall was seen. In the margin by
    /// which the hollow runs on beyond, a place `behindSurface`, which a faint distance puts behind the measured
    /// surface beside it, stays inside: the surface around a gap there crosses the hollow, as where a concave fillet
    /// that a bore was fitted to meets another part, and holds material behind it.
    float closedDistance(const Eigen::Vector3i& node, bool behindSurface = false) const
    {
        const Eigen::Vector3f place = field_.toMillimetres(node.cast<float>());
        const float distance = kVoxelsPerWinding * (0.5F - winding_(place));
        if (distance < 0 && sight_.seeThrough(place, kSightMargin * field_.voxel()))
            return -distance;
        if (distance < 0 && !(behindSurface && !isAlongWall(place)))
            return std::max(distance, boreDistance(place) / field_.voxel());
        return distance;
    }

    /// Whether the place lies in the hollow of a bore as far as its wall was seen, short of the margin beyond.
    bool isAlongWall(const Eigen::Vector3f& place) const
    {
        return std::any_of(bores_.begin(), bores_.end(), [&](const Bore& bore) {
            return bore.spans(bore.along(place), 0) && bore.off(place) < bore.radius;
        });
    }

    /// A faint distance is the more exact, and stays if it is on the right side.
    void settle(const Node& node)
    {
        DistanceField::Block& block = field_.block(node.block);
        const int index = DistanceField::indexInBlock(node.place);
        const float distance =
            closedDistance(node.place, block.support[index] == DistanceField::kFaint && block.distance[index] < 0);
        if (block.support[index] == DistanceField::kUnknown || (block.distance[index] < 0) != (distance < 0)) {
            block.distance[index] = distance;
            block.support[index] = DistanceField::kInvented;
        }
    }

    /// Surface seen deep in a pocket, through a mouth too narrow for the winding number to tell that the pocket is
    /// open, faces into space that the number takes as enclosed. Where no scanner's sight lines say otherwise, the
    /// firm nodes in front of it would keep a sheet of space a couple of voxels thick over it, and a second face would
    /// be built across the pocket where they meet the inside that the wave settled. Those firm nodes that closing takes
    /// as inside are settled in the next wave like any other, and so, wave after wave, are those of them nearer the
    /// surface that each was in front of: the pocket fills up to the lid across its mouth, and the surface around it
    /// stays where it was measured.
    void releaseFrontsBeside(const std::vector<Node>& wave)
    {
        std::vector<std::vector<Node>> found(wave.size());
        for_each_task(wave.size(), [&](std::size_t i) {
            const Node& node = wave[i];
            if (!(field_.block(node.block).distance[DistanceField::indexInBlock(node.place)] < 0) ||
                sight_.passes(field_.toMillimetres(node.place.cast<float>())))
                return;
            for (int axis = 0; axis < 3; ++axis) {
                for (const int step : {-1, 1}) {
                    const Eigen::Vector3i next = node.place + step * Eigen::Vector3i::Unit(axis);
                    const int block = field_.findBlock(DistanceField::blockOf(next));
                    if (block == KeyTable::kAbsent)
                        continue;
                    const float distance = field_.block(block).distance[DistanceField::indexInBlock(next)];
                    const bool isFront =
                        field_.block(block).support[DistanceField::indexInBlock(next)] >= DistanceField::kFirm &&
                        distance > 0 && distance < node.released;
                    if (isFront && !sight_.passes(field_.toMillimetres(next.cast<float>())) && closedDistance(next) < 0)
                        found[i].push_back({next, block, distance});
                }
            }
        });
        for (const std::vector<Node>& nodes : found) {
            for (const Node& node : nodes) {
                const int index = DistanceField::indexInBlock(node.place);
                std::uint8_t& support = field_.block(node.block).support[index];
                if (support < DistanceField::kFirm)
                    continue;
                support = DistanceField::kFaint;
                asked_[node.block].set(index);
                waiting_.push_back(node);
            }
        }
    }

    /// In millimetres, from the wall of the bore around the place; minus infinity where there is none.
    float boreDistance(const Eigen::Vector3f& place) const
    {
        return hollow_distance(bores_, place).value_or(-std::numeric_limits<float>::infinity());
    }

    void forgetUnsettled()
    {
        for_each_task(field_.blockCount(), [&](int block) {
            for (int index = 0; index < DistanceField::kBlockNodes; ++index) {
                if (!isSettled(block, index))
                    field_.block(block).support[index] = DistanceField::kUnknown;
            }
        });
    }

    DistanceField& field_;
    const BaseTriMesh& measured_;
    const WindingNumber winding_;
    const SightLines& sight_;
    const std::vector<Bore>& bores_;
    const Held held_;
    /// Of the nodes that are not firm, those settled: asked, or held.
    std::vector<std::bitset<DistanceField::kBlockNodes>> asked_;
    std::vector<Node> waiting_;
};

} // namespace

void close_gaps(DistanceField& field, const BaseTriMesh& measured, const SightLines& sight,
                const std::vector<Bore>& bores, Held held)
{
    GapCloser(field, measured, sight, bores, held).run();
}

} // namespace VelmAlgorithm
