/*
 * Picks a view for each face, then gives up some of that choice for fewer seams. Faces first
 * choose on their own and in parallel, which fills labels_ and best_. From then on best_ stays
 * fixed as the yardstick for what a face may lose, while labels_ is reworked on one thread: single
 * faces are straightened, whole patches merged, and single faces straightened once more, as
 * merging makes new borders. Patches is a snapshot of the labels it was built from, so each
 * merging round builds a fresh one.
 */
#include "platform/texture/inner/Labelling.h"

#include "platform/data/Parallel.h"
#include "platform/mesh/Topology.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <numeric>

namespace VelmAlgorithm::Texturing {
namespace {

constexpr float kCrowdedFactor = 0.15F; // On the quality of a view that sees a face, but not around it.
constexpr float kLeastShare = 0.4F;     // Of its best quality, which a face keeps whatever the seams.
constexpr float kSeamCost = 4;          // Of one edge, in faces that lose all their quality.
constexpr int kMergeRounds = 4;
constexpr int kStraightenRounds = 2;

/// Keeps no table of faces by views: qualities are cheap to compute again, and rays are cast only to confirm a choice.
class Labeller {
public:
    Labeller(const Surface& surface, const std::vector<View>& views)
        : surface_(surface), views_(views), labels_(surface.face_count()), best_(surface.face_count(), 0.0F)
    {
    }

    // Callable only on a temporary, because it moves labels_ out and leaves the object spent.
    std::vector<int> run() &&
    {
        // One buffer of promises for each thread, reused from face to face instead of allocated
        // for each.
        tbb::enumerable_thread_specific<std::vector<float>> scratch;
        for_each_task(surface_.face_count(), [&](int face) { choose_best(face, scratch.local()); });
        straighten_seams();
        for (int round = 0; round < kMergeRounds; ++round)
            if (!merge_patches())
                break;
        straighten_seams();
        return std::move(labels_);
    }

private:
    float quality(int face, int label) const
    {
        const View& view = views_[label];
        // Quality is the promise or a fraction of it, so the promise is an upper bound. The early
        // exits and the budget rest on this.
        const float promise = view.promise(surface_, face);
        if (promise <= 0 || !view.sees(surface_, face))
            return 0;
        return view.sees_around(surface_, face) ? promise : kCrowdedFactor * promise;
    }

    // A face without a view has a best of 0 and would accept any label, so callers must first
    // check that its present label is seen.
    bool accepts(int face, int label) const { return quality(face, label) >= kLeastShare * best_[face]; }

    int unseen_label(int face) const
    {
        int axis = 0;
        surface_.normals[face].cwiseAbs().maxCoeff(&axis);
        // Axis 2 looking to the negative side gives -1 - (4 + 1) = -6, from which axis_of() gets
        // (-1 + 6) / 2 = 2 back.
        return -1 - (2 * axis + (surface_.normals[face][axis] < 0 ? 1 : 0));
    }

    void choose_best(int face, std::vector<float>& promises)
    {
        promises.resize(views_.size());
        std::transform(views_.begin(), views_.end(), promises.begin(),
                       [&](const View& view) { return view.promise(surface_, face); });
        labels_[face] = unseen_label(face);
        // Tries views from the highest promise down and stops when no promise left beats the best
        // quality found. With promises 0.9, 0.5 and 0.1, where the first view is crowded and the
        // second is clear, the best goes from 0.135 to 0.5, and the third is never tested. Each
        // tried promise is set to 0, which ends the loop at the latest when all are used up.
        for (auto top = std::max_element(promises.begin(), promises.end()); *top > best_[face];
             top = std::max_element(promises.begin(), promises.end())) {
            const int label = static_cast<int>(top - promises.begin());
            if (const float found = quality(face, label); found > best_[face]) {
                best_[face] = found;
                labels_[face] = label;
            }
            *top = 0;
        }
    }

    /// A face that sticks out into another view's ground, with two of its neighbours there, goes over.
    void straighten_seams()
    {
        const auto labelAcross = [&](int face, int k) {
            const int other = surface_.neighbour(face, k);
            return other < 0 ? -1 : labels_[other];
        };
        // Labels change in place, so a face already sees what earlier ones in the same round
        // became. The result depends on the order of faces, and the loop can't simply be made
        // parallel.
        for (int round = 0; round < kStraightenRounds; ++round)
            for (int face = 0; face < surface_.face_count(); ++face) {
                const int a = labelAcross(face, 0);
                const int b = labelAcross(face, 1);
                const int c = labelAcross(face, 2);
                // A missing neighbour counts as -1. If that or another negative label wins the
                // majority, is_seen() turns it down below.
                const int majority = a == b || a == c ? a : b == c ? b : -1;
                if (majority != labels_[face] && is_seen(majority) && is_seen(labels_[face]) && accepts(face, majority))
                    labels_[face] = majority;
            }
    }

    /// Hands whole patches, smallest first, to a neighbour's view. Returns whether any changed.
    bool merge_patches()
    {
        const Patches patches(surface_, labels_);
        std::vector<int> order(patches.count());
        std::iota(order.begin(), order.end(), 0);
        // Stable, so that patches of equal size keep their numbering and the result is the same on
        // each run.
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return patches.faces(a).size() < patches.faces(b).size(); });

        bool changed = false;
        std::vector<bool> grown(patches.count(), false); // Its list of faces is out of date until the next round.
        for (const int patch : order) {
            const Patches::Faces faces = patches.faces(patch);
            // Patches change label only as a whole, so the first face speaks for all. A patch that
            // has grown this round sits out: moving its old list would leave the newcomers behind.
            const int label = grown[patch] || !is_seen(labels_[*faces.begin()]) ? -1 : better_label(faces);
            if (!is_seen(label))
                continue;
            changed = true;
            for (const int face : faces) {
                labels_[face] = label;
                for (int k = 0; k < 3; ++k)
                    if (const int other = surface_.neighbour(face, k); other >= 0 && labels_[other] == label)
                        grown[patches.of_face(other)] = true;
            }
        }
        return changed;
    }

    /// The neighbouring view that saves a patch more in seams than it costs in quality, or -1.
    int better_label(const Patches::Faces& faces) const
    {
        // Counts, for each seen label across the border, the edges that would stop being seams. It
        // reads the current labels, so merges made earlier in the round count.
        std::map<int, int> sharedEdges;
        for (const int face : faces)
            for (int k = 0; k < 3; ++k)
                if (const int other = surface_.neighbour(face, k);
                    other >= 0 && labels_[other] != labels_[face] && is_seen(labels_[other]))
                    ++sharedEdges[labels_[other]];

        std::vector<std::pair<float, int>> offers;
        // Three shared edges give a budget of 12. Ten faces that each keep half their quality cost
        // 5 of it, which leaves an offer of 7.
        for (const auto& [label, edges] : sharedEdges)
            if (const float left = budget_left(faces, label, kSeamCost * static_cast<float>(edges)); left > 0)
                offers.emplace_back(left, label);
        std::sort(offers.rbegin(), offers.rend());
        // The offer with the most left over comes first. Only here is the full quality computed,
        // as the offers rest on promises alone.
        for (const auto& offer : offers)
            if (all_accept(faces, offer.second))
                return offer.second;
        return -1;
    }

    float budget_left(const Patches::Faces& faces, int label, float budget) const
    {
        for (const int face : faces) {
            // The division needs a best above 0, which holds because only patches with a seen
            // label get here. A share can exceed 1 where this view promises much but is blocked or
            // crowded; the clamp below keeps such a face from paying for the others.
            const float share = views_[label].promise(surface_, face) / best_[face];
            budget -= std::max(1 - share, 0.0F);
            if (share < kLeastShare || budget <= 0)
                return 0;
        }
        return budget;
    }

    bool all_accept(const Patches::Faces& faces, int label) const
    {
        // Once one face refuses, the tasks still to come skip their costly test.
        std::atomic<bool> accepted{true};
        for_each_task(faces.size(), [&](int i) {
            if (accepted && !accepts(faces.begin()[i], label))
                accepted = false;
        });
        return accepted;
    }

    const Surface& surface_;
    const std::vector<View>& views_;
    std::vector<int> labels_;
    std::vector<float> best_;
};

} // namespace

Patches::Patches(const Surface& surface, const std::vector<int>& labels) : patchOfFace_(labels.size(), -1), starts_{0}
{
    faces_.reserve(labels.size());
    for (int seed = 0; seed < surface.face_count(); ++seed) {
        if (patchOfFace_[seed] >= 0)
            continue;
        // starts_ holds one entry more than there are finished patches, so count() is the number
        // of the patch now begun.
        const int patch = count();
        patchOfFace_[seed] = patch;
        faces_.push_back(seed);
        grow_piece(faces_, starts_.back(), [&](int halfedge) {
            const int other = surface.neighbour(face_of(halfedge), halfedge % 3);
            if (other == kNone || patchOfFace_[other] >= 0 || labels[other] != labels[seed])
                return kNone;
            // Marked before it is returned, so that no other edge of the patch can bring in the
            // same face again.
            patchOfFace_[other] = patch;
            return other;
        });
        starts_.push_back(static_cast<int>(faces_.size()));
    }
}

std::vector<int> label_faces(const Surface& surface, const std::vector<View>& views)
{
    return Labeller(surface, views).run();
}

} // namespace VelmAlgorithm::Texturing
