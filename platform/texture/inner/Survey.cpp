/*
 * Picks the views to paint from and works out how far each differs from the others in exposure and
 * sharpness. A table of sample points drives the selection; each selected photograph is reduced to
 * readings at the samples it sees, and if one cannot be decoded its sightings are removed and the
 * selection runs again. Readings of the same sample in different photographs are then fitted by
 * robust least squares, which gives one logarithmic offset a view. Gains have to be estimated
 * before sharpness, because the sharpness comparison scales contrast by them.
 */
#include "platform/texture/inner/Survey.h"

#include "platform/data/Parallel.h"
#include "platform/texture/inner/Photographs.h"

#include <Eigen/Cholesky>

#include <cmath>

namespace VelmAlgorithm::Texturing {
namespace {

// Grey levels.
constexpr float kDarkest = 8;     // Below this a value says nothing about exposure,
constexpr float kWellLit = 64;    // from here on it counts in full,
constexpr float kBrightest = 250; // and above this it may be clipped.
constexpr float kNoise = 1.5F;
constexpr float kStrongDetail = 30;

// Logarithms of ratios between two photographs.
constexpr float kExposureTolerance = 0.05F;
// A contrast off by a factor of e, about 2.7, halves an observation's weight.
constexpr float kSharpnessTolerance = 1.0F;

// Counts the first plain fit, so three reweighted ones follow.
constexpr int kRobustRounds = 4;
constexpr double kPullToZero = 0.01; // In observations: fixes the free constant, and views that overlap no other.
constexpr float kMaxGain = 4;
constexpr float kMaxSharpnessFactor = 2;
constexpr float kSpareFactor = 0.8F; // A spare view must be clearly sharper to be worth its seams.

/// What a photograph shows at a sample.
struct Reading {
    // Index into the coverage's samples, by which readings from different photographs are matched.
    int sample;
    float cosine;
    Colour colour;
    float detail; ///< The contrast between a pixel and the four around it, in grey levels.
};
using Readings = std::vector<Reading>;

// Sightings are looked up by `view.index`, while the selection goes by position in the vector of
// views, so the two must agree. Each sighting yields one reading, so a view with sightings never
// ends up with an empty list.
Readings read_samples(const Surface& surface, const Coverage& coverage, const View& view, const ColorImage& photograph)
{
    Readings readings;
    for (const Sighting& sighting : coverage.sightings[view.index]) {
        const SurfaceSample& sample = coverage.samples[sighting.sample];
        const Eigen::Vector2f at = view.pixel(sample.point);
        const auto grey = [&](float right, float down) {
            return colour_at(photograph, at + Eigen::Vector2f(right, down)).mean();
        };
        const Colour colour = colour_at(photograph, at);
        // A grey of 100 among neighbours of 90, 90, 100 and 100 has a detail of 5.
        const float around = (grey(1, 0) + grey(-1, 0) + grey(0, 1) + grey(0, -1)) / 4;
        readings.push_back(
            {sighting.sample, view.cosine(surface, sample.face), colour, std::abs(colour.mean() - around)});
    }
    return readings;
}

struct Observation {
    int view;
    float value;
    float weight;
};
using Observations = std::vector<Observation>;

/// Least squares for value = (a level a sample) + (an offset a view), with the levels eliminated.
Eigen::VectorXd fit_offsets(const std::vector<Observations>& bySample, int viewCount)
{
    // Eliminating a sample's level ties each pair of its views by the product of their weights
    // over the total. Two views that read 3 and 1 at a single sample, each with weight 1, get a
    // pair weight of 0.5 and offsets of about 0.99 and -0.99. The pull on the diagonal costs the
    // missing 0.02, but keeps the system solvable.
    Eigen::MatrixXd normal = kPullToZero * Eigen::MatrixXd::Identity(viewCount, viewCount);
    Eigen::VectorXd right = Eigen::VectorXd::Zero(viewCount);
    for (const Observations& observations : bySample) {
        double total = 0;
        for (const Observation& a : observations)
            total += a.weight;
        for (const Observation& a : observations)
            for (const Observation& b : observations) {
                // A view paired with itself adds and subtracts the same weight, so it needs no
                // exception.
                const double weight = a.weight / total * b.weight;
                normal(a.view, a.view) += weight;
                normal(b.view, a.view) -= weight;
                right[a.view] += weight * (a.value - b.value);
            }
    }
    return normal.ldlt().solve(right);
}

/// The same, reweighted so that highlights and shadows in single photographs count little. The median offset is 0.
Eigen::VectorXf robust_offsets(const std::vector<Observations>& bySample, int viewCount, float tolerance)
{
    std::vector<Observations> weighted = bySample;
    Eigen::VectorXf offsets = fit_offsets(weighted, viewCount).cast<float>();
    for (int round = 1; round < kRobustRounds; ++round) {
        for (size_t sample = 0; sample < bySample.size(); ++sample) {
            // The sample's level under the latest offsets, using the weights that produced them.
            // Without observations the total stays 0, but then the loop that divides by it does
            // nothing.
            float level = 0;
            float total = 0;
            for (const Observation& seen : weighted[sample]) {
                level += seen.weight * (seen.value - offsets[seen.view]);
                total += seen.weight;
            }
            // Back to the original weights, or the reductions of successive rounds would multiply.
            weighted[sample] = bySample[sample];
            for (Observation& seen : weighted[sample]) {
                // A misfit of one tolerance halves the weight, one of four leaves 1/17 of it.
                const float misfit = (seen.value - offsets[seen.view] - level / total) / tolerance;
                seen.weight /= 1 + misfit * misfit;
            }
        }
        offsets = fit_offsets(weighted, viewCount).cast<float>();
    }
    // Four views average the sorted entries 1 and 2, three views take entry 1 twice. There must be
    // at least one view.
    Eigen::VectorXf sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    return offsets.array() - (sorted[(viewCount - 1) / 2] + sorted[viewCount / 2]) / 2;
}

/// `observe(view, reading)` gives each reading's value and weight.
template <class Observe>
Eigen::VectorXf compare(const std::vector<Readings>& readings, size_t sampleCount, float tolerance,
                        const Observe& observe)
{
    // Views are numbered by their place in `readings`, so callers pass both in the same order.
    const int viewCount = static_cast<int>(readings.size());
    std::vector<Observations> bySample(sampleCount);
    for (int view = 0; view < viewCount; ++view)
        for (const Reading& reading : readings[view])
            if (const Observation seen = observe(view, reading); seen.weight > 0)
                bySample[reading.sample].push_back(seen);
    return robust_offsets(bySample, viewCount, tolerance);
}

void estimate_gains(std::vector<View>& views, const std::vector<Readings>& readings, size_t sampleCount)
{
    // The channels are fitted independently, and each task writes its own component of the gains.
    for_each_task(3, [&](int channel) {
        const auto offsets = compare(readings, sampleCount, kExposureTolerance, [&](int view, const Reading& reading) {
            const float value = reading.colour[channel];
            // Weight 0 makes `compare` drop the reading, which also keeps zero out of the
            // logarithm.
            if (value < kDarkest || value > kBrightest)
                return Observation{view, 0, 0};
            // A value of 32 seen at a cosine of 0.8 has a trust of 0.4 and weighs 0.16.
            const float trust = reading.cosine * std::min(value / kWellLit, 1.0F);
            return Observation{view, std::log(value), trust * trust};
        });
        // A view twice as bright as the median has an offset of 0.69 and so gets a gain of 0.5.
        for (int view = 0; view < offsets.size(); ++view)
            views[view].gain[channel] = std::clamp(std::exp(-offsets[view]), 1 / kMaxGain, kMaxGain);
    });
}

void prefer_sharp(std::vector<View>& views, const std::vector<Readings>& readings, size_t sampleCount)
{
    // Only where some photograph shows detail can another be found to lack it.
    std::vector<float> mostDetail(sampleCount, 0.0F);
    for (const Readings& ofView : readings)
        for (const Reading& reading : ofView)
            mostDetail[reading.sample] = std::max(mostDetail[reading.sample], reading.detail);

    const auto offsets = compare(readings, sampleCount, kSharpnessTolerance, [&](int view, const Reading& reading) {
        // A sample at which no photograph shows detail weighs 0 and drops out.
        const float weight = reading.cosine * reading.cosine * std::min(mostDetail[reading.sample], kStrongDetail);
        // The noise term keeps a flat spot from giving the logarithm of zero and damps ratios
        // between faint contrasts.
        return Observation{view, std::log(reading.detail * views[view].gain.mean() + kNoise), weight};
    });
    // Halving the logarithm takes a square root: four times the median contrast doubles the
    // preference. Multiplying preserves the handicap of a spare view.
    for (int view = 0; view < offsets.size(); ++view)
        views[view].preference *= std::clamp(std::exp(offsets[view] / 2), 1 / kMaxSharpnessFactor, kMaxSharpnessFactor);
}

/// Selects until every selected photograph has been decoded and read.
Selection select_and_read(const Surface& surface, Coverage& coverage, const std::vector<View>& views,
                          const TextureFusionImageDataAcquire& photographs, std::vector<Readings>& readings)
{
    // Each round either returns or strikes out a photograph, so the loop ends. Readings of earlier
    // rounds are kept, and a selected view has at least one sighting, so an empty list means that
    // it has not been read.
    for (;;) {
        Selection selection = select_views(coverage);
        std::vector<int> unread;
        for (const int view : selection.all())
            if (readings[view].empty())
                unread.push_back(view);
        const auto failed = with_photographs(photographs, views, unread, [&](int view, const ColorImage& photograph) {
            readings[view] = read_samples(surface, coverage, views[view], photograph);
        });
        if (failed.empty())
            return selection;
        // Without sightings a view adds nothing to the cover and cannot be selected again, while
        // views passed over before may now be.
        for (const int view : failed)
            coverage.sightings[view].clear();
    }
}

} // namespace

std::vector<View> survey_views(const Surface& surface, std::vector<View> views,
                               const TextureFusionImageDataAcquire& photographs, bool levelExposure)
{
    Coverage coverage(surface, views);
    std::vector<Readings> readings(views.size());
    const Selection selection = select_and_read(surface, coverage, views, photographs, readings);
    // Has to precede the copying below, since the returned views are copies.
    for (const int view : selection.spare)
        views[view].preference = kSpareFactor;

    std::vector<View> chosen;
    std::vector<Readings> chosenReadings;
    // From here on a view is known by its position in `chosen`, which `chosenReadings` shares; its
    // `index` still names the photograph.
    for (const int view : selection.all()) {
        chosen.push_back(views[view]);
        chosenReadings.push_back(std::move(readings[view]));
    }
    // A single view has nothing to be compared with and keeps its gain and preference.
    if (chosen.size() > 1) {
        if (levelExposure)
            estimate_gains(chosen, chosenReadings, coverage.samples.size());
        prefer_sharp(chosen, chosenReadings, coverage.samples.size());
    }
    return chosen;
}

} // namespace VelmAlgorithm::Texturing
