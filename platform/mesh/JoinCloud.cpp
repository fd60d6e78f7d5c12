/*
 * Concatenates placed copies of several clouds into one. A first pass finds the entries with
 * points and decides which attributes the result can carry, and a second copies them. The output
 * is replaced only at the end, so it may also be one of the inputs, and it keeps its content if
 * memory runs out while copying.
 */
#include "platform/mesh/JoinCloud.h"

#include "platform/data/Cloud.h"
#include "platform/data/Result.h"

#include <algorithm>

namespace VelmAlgorithm {

namespace {

// Obeys the flags of `joined`, not those of `cloud`, so they must be set before the first call.
void append_placed(const Cloud& cloud, const RigidMatrix& placement, Cloud& joined)
{
    for (const Eigen::Vector3f& point : cloud.vCoords)
        joined.vCoords.push_back(placement.apply(point));
    if (joined.vNrvEnabled) {
        // Normals are directions, so they get the rotation without the shift.
        for (const Eigen::Vector3f& normal : cloud.vNrvs)
            joined.vNrvs.push_back(placement.rotate(normal));
    }
    if (joined.vColorEnabled)
        joined.vColors.insert(joined.vColors.end(), cloud.vColors.begin(), cloud.vColors.end());
}

} // namespace

int join_cloud(const std::vector<const Cloud*>& clouds, const std::vector<RigidMatrix>& matrices, Cloud& joined)
{
    if (matrices.size() < clouds.size())
        return kIllegalInput;
    return guarded([&] {
        // Indices rather than pointers, so that each cloud still finds its matrix after others are
        // skipped.
        std::vector<size_t> filled;
        size_t total = 0;
        for (size_t i = 0; i < clouds.size(); ++i) {
            if (clouds[i] && !clouds[i]->vCoords.empty()) {
                filled.push_back(i);
                total += clouds[i]->vCoords.size();
            }
        }
        // all_of is true for an empty list, so without the test of the total a result with no
        // points would claim normals and colours.
        const auto allHave = [&](bool (Cloud::*has)() const) {
            return total > 0 &&
                   std::all_of(filled.begin(), filled.end(), [&](size_t i) { return (clouds[i]->*has)(); });
        };
        Cloud result;
        result.vNrvEnabled = allHave(&Cloud::has_normals);
        result.vColorEnabled = allHave(&Cloud::has_colors);
        result.reserve_vn(total);
        for (const size_t i : filled)
            append_placed(*clouds[i], matrices[i], result);
        joined.clear(); // A mesh may stand in for the cloud, and must lose its faces.
        joined = std::move(result);
        return kSuccess;
    });
}

int join_cloud(const std::vector<Cloud>& clouds, const std::vector<RigidMatrix>& matrices, Cloud& joined)
{
    return guarded([&] {
        std::vector<const Cloud*> addresses(clouds.size());
        std::transform(clouds.begin(), clouds.end(), addresses.begin(), [](const Cloud& cloud) { return &cloud; });
        return join_cloud(addresses, matrices, joined);
    });
}

} // namespace VelmAlgorithm
