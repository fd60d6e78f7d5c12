#pragma once

// The smoothers move vertices and refresh the normals that the mesh has; faces, colours and texture stay. They run in
// parallel, repeatably, and stop at 200 iterations. They return 0, 2 (illegal input) or 7 (not enough memory).
// Planes made of faces far larger than the mesh's others, like the cap of a cut, are not filtered.
// `progress` may be empty; it is told percentages on the calling thread, and its answer is not used.

#include <functional>

namespace VelmAlgorithm {

class BaseTriMesh;

/// Only the two iteration counts act; the other fields are carried.
struct DenoiseParam {
    double spatialSigma = 1.0;
    double normalSigma = 0.1;
    double guideSpatialSigma = 1.0;
    double guideNormalSigma = 0.1;
    bool includeCentralFace = true;
    int normalIterations = 5;
    int vertexIterations = 10;
    bool fixBoundary = false;
    int neighbourhoodType = 0;
    bool useGpu = false;
};

/// Removes noise and keeps sharp edges: filters the face normals among neighbours that roughly agree, then fits the
/// vertices to them (Sun, Rosin, Martin and Langbein 2007). A count of 0 changes nothing.
int mesh_denoise_geometric_fidelity(BaseTriMesh& mesh, const DenoiseParam& param,
                                    const std::function<int(int)>& progress = {});

enum class LapWeightType { Uniform };

/// Smooths everything, edges too, without shrinking (Taubin 1995). Vertices move along their normals only, so that the
/// texture does not slide, and never out of the bounding box; borders stay. No vertex moves further than `maxShift`
/// millimetres; 0 sets no limit.
int smooth_mesh_fix_bounding_box(BaseTriMesh& mesh, float maxShift, int iterations, LapWeightType weights);

/// Flattens spikes and denoises, the more the higher `strength` (about 1 to 100); 0 or less changes nothing. Sharp
/// edges stay. `mode` is carried.
int mesh_smooth_and_optimal(BaseTriMesh& mesh, int strength, int mode, const std::function<int(int)>& progress = {});

/// Pulls vertices that stick out of the surface, or into it, back between their neighbours. Corners and edges of the
/// shape are not spikes. `sensitivity` runs from 0 (off) to 1 (flanks of 20 degrees count).
int remove_spikes(BaseTriMesh& mesh, float sensitivity);

} // namespace VelmAlgorithm
