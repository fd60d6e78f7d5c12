/*
 * Marks, for each project, the faces of a merged mesh that lie near that project's surface. Input
 * is checked first, then each project gets its own ray scene and one distance query for each
 * merged face. The caller's list changes only once the flags of all projects are ready.
 */
#include "platform/texture/ProjectFaces.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/Result.h"
#include "platform/texture/inner/Surface.h"

#include <algorithm>
#include <cmath>

namespace VelmAlgorithm {
namespace {

using namespace Texturing;

BitFlagVec faces_near(const BaseTriMesh& project, const RigidMatrix& placement, const BaseTriMesh& merged,
                      float tolerance)
{
    // One char a face, because the tasks write at the same time and neighbouring flags of a
    // std::vector<bool> share a word.
    std::vector<char> flags(merged.faces.size(), 0);
    if (!project.faces.empty()) {
        const RayScene scene(project);
        // Moving the centres into the project's frame spares transforming its mesh; a rigid motion
        // keeps distances, so `tolerance` still holds there.
        const RigidMatrix toProject = placement.inverse();
        for_each_task(flags.size(), [&](int face) {
            flags[face] = scene.has_face_within(toProject.apply(centre_of(merged, face)), tolerance) ? 1 : 0;
        });
    }
    return {flags.begin(), flags.end()};
}

} // namespace

int multi_baseMesh_map_to_merge(const std::vector<const BaseTriMesh*>& projects,
                                const std::vector<RigidMatrix>& placements, const BaseTriMesh& merged, float tolerance,
                                std::vector<BitFlagVec>& projectFaces)
{
    const auto isSound = [](const BaseTriMesh* mesh) { return mesh && has_sound_faces(*mesh); };
    // NaN passes `tolerance < 0`, so only the std::isfinite() test catches it.
    if (projects.size() != placements.size() || tolerance < 0 || !std::isfinite(tolerance) || !isSound(&merged) ||
        !std::all_of(projects.begin(), projects.end(), isSound) ||
        !std::all_of(placements.begin(), placements.end(), [](const RigidMatrix& rt) { return rt.is_finite(); }))
        return kIllegalInput;
    if (projects.empty() || merged.faces.empty())
        return kEmptyData;

    return guarded([&] {
        std::vector<BitFlagVec> found;
        found.reserve(projects.size());
        for (size_t i = 0; i < projects.size(); ++i)
            found.push_back(faces_near(*projects[i], placements[i], merged, tolerance));
        // Assigned last, so an exception in an earlier project leaves the caller's flags as they
        // were.
        projectFaces = std::move(found);
        return kSuccess;
    });
}

} // namespace VelmAlgorithm
