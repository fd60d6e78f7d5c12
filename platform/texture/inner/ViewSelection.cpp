#include "platform/texture/inner/ViewSelection.h"

#include "platform/data/Parallel.h"

#include <algorithm>
#include <queue>

namespace VelmAlgorithm::Texturing {
namespace {

// Long frame sequences get fewer samples, so that the table of sightings stays small.
constexpr size_t kSampleBudget = 4'000'000;
constexpr size_t kFewestSamples = 4096;
constexpr size_t kMostSamples = 16384;

constexpr float kGoodEnough = 0.85F; // Of the best quality that any view has for a sample.

/// What a further view must add to be taken.
struct Demand {
    float surfaceShare;  ///< The improvement, summed over the samples, as a share of their number.
    bool anyNewSighting; ///< Whether it is enough to see a single sample that no view taken so far sees.
};
constexpr Demand kForNeeded{0.0005F, true};
constexpr Demand kForSpare{0.02F, false};

std::vector<Sighting> sightings_of(const View& view, const Surface& surface, const std::vector<SurfaceSample>& samples)
{
    std::vector<Sighting> sightings;
    int face = -1;
    float quality = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].face != face) {
            face = samples[i].face;
            quality = view.promise(surface, face);
            if (quality > 0 && !view.sees(surface, face))
                quality = 0;
        }
        if (quality > 0)
            sightings.push_back({static_cast<int>(i), quality});
    }
    sightings.shrink_to_fit();
    return sightings;
}

/// Greedy set cover. A view's gain only falls as others are taken, so stale gains are upper bounds and few are renewed.
std::vector<int> cover(const Coverage& coverage, const std::vector<float>& bestQuality, Demand demand,
                       std::vector<bool>& taken)
{
    const float minGain = demand.surfaceShare * static_cast<float>(coverage.samples.size());
    std::vector<float> served(coverage.samples.size(), 0.0F);
    const auto merit = [&](const Sighting& sighting) { return sighting.quality / bestQuality[sighting.sample]; };
    const auto gainOf = [&](int view) {
        float gain = 0;
        for (const Sighting& sighting : coverage.sightings[view]) {
            const float before = served[sighting.sample];
            if (before < kGoodEnough)
                gain += std::max(merit(sighting) - before, 0.0F) + (before == 0 && demand.anyNewSighting ? minGain : 0);
        }
        return gain;
    };

    std::priority_queue<std::pair<float, int>> queue; // The negated index lets the earlier of two equal views win.
    for (int view = 0; view < static_cast<int>(taken.size()); ++view)
        if (!taken[view])
            queue.emplace(gainOf(view), -view);

    std::vector<int> chosen;
    while (!queue.empty() && queue.top().first > 0 && queue.top().first >= minGain) {
        const auto [bound, negated] = queue.top();
        const int view = -negated;
        queue.pop();
        if (const float gain = gainOf(view); gain < bound) {
            queue.emplace(gain, negated);
            continue;
        }
        for (const Sighting& sighting : coverage.sightings[view])
            served[sighting.sample] = std::max(served[sighting.sample], merit(sighting));
        taken[view] = true;
        chosen.push_back(view);
    }
    return chosen;
}

} // namespace

Coverage::Coverage(const Surface& surface, const std::vector<View>& views) : sightings(views.size())
{
    const size_t count = std::clamp(kSampleBudget / std::max<size_t>(views.size(), 1), kFewestSamples, kMostSamples);
    samples = surface.samples(static_cast<int>(count));
    for_each_task(views.size(), [&](int view) {
        if (views[view].usable())
            sightings[view] = sightings_of(views[view], surface, samples);
    });
}

std::vector<int> Selection::all() const
{
    std::vector<int> both = needed;
    both.insert(both.end(), spare.begin(), spare.end());
    std::sort(both.begin(), both.end());
    return both;
}

Selection select_views(const Coverage& coverage)
{
    std::vector<float> bestQuality(coverage.samples.size(), 0.0F);
    for (const auto& sightings : coverage.sightings)
        for (const Sighting& sighting : sightings)
            bestQuality[sighting.sample] = std::max(bestQuality[sighting.sample], sighting.quality);

    std::vector<bool> taken(coverage.sightings.size(), false);
    Selection selection;
    selection.needed = cover(coverage, bestQuality, kForNeeded, taken);
    selection.spare = cover(coverage, bestQuality, kForSpare, taken);
    return selection;
}

} // namespace VelmAlgorithm::Texturing
