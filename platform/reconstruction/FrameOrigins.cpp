/*
 * Adapts lists of frames and meshes, which may hold nulls, to the judgement that the meshing
 * engine makes, and maps its answer back to the caller's indices. A list mismatch or a failure of
 * the judgement reads as "seen from the origin" for every frame.
 */
#include "platform/reconstruction/FrameOrigins.h"

#include "platform/reconstruction/inner/Failure.h"
#include "platform/reconstruction/inner/ScannerFrames.h"

namespace VelmAlgorithm {

std::vector<bool> frames_not_from_origin(const std::vector<const Cloud*>& frames, const std::vector<RigidMatrix>& poses,
                                         const std::vector<const BaseTriMesh*>& meshes,
                                         const std::vector<RigidMatrix>& placements)
{
    std::vector<bool> elsewhere(frames.size(), false);
    if (frames.size() != poses.size() || meshes.size() != placements.size())
        return elsewhere;
    // The judgement numbers only the frames that are there.
    std::vector<std::size_t> present;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (frames[f])
            present.push_back(f);
    }
    Sources others;
    for (std::size_t m = 0; m < meshes.size(); ++m) {
        if (meshes[m] && !meshes[m]->vCoords.empty())
            others.emplace_back(meshes[m], placements[m], meshes[m]);
    }
    // The result code is dropped: when the judgement fails, the loop has not begun and all entries
    // are still false.
    attempt([&] {
        // With frames {A, null, B}, present is {0, 2}, so a judged index of 1 marks entry 2.
        for (const std::size_t f : frames_seen_elsewhere(frame_sources(frames, poses), others, {}).elsewhere)
            elsewhere[present[f]] = true;
    });
    return elsewhere;
}

} // namespace VelmAlgorithm
