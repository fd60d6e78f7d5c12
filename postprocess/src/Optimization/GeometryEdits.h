#pragma once

// The edits of one step. Each starts from a new copy of the committed mesh, unless it says otherwise.

#include "Optimization/MeshOpt.h"

namespace VelmPostProcess {

/// Removes "simplify" percent of the vertices.
class MeshSimplify : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

/// Denoises and smooths with the strength "smooth", from 0 to 100.
class MeshSmooth : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

/// Flattens spikes and noise with the strength "value".
class MeshOptimization : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

/// Removes the parts whose surface is below "removeSmallPart" percent of getMaxRemoveSmallPartValue().
class MeshRemoveSmall : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;

    /// The square of a tenth of the diagonal of the mesh's box; 0 without vertices.
    static double getMaxRemoveSmallPartValue(const VelmAlgorithm::BaseTriMesh* mesh);
};

/// Mirrors in the plane through "planeCenter" with the normal "planeDirection"; "keepRawData" keeps both halves.
class MeshMirror : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

/// Scales to "rate" percent about the centre of the box.
class MeshZoom : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

/// The factor of a zoom to `percent`, as the edit's "rate" and the save's "zoom" give it: a number, of which the
/// fraction of a percent is cut off toward zero. None for anything else, true and false included, and for infinity.
std::optional<double> zoomFactor(const QVariant& percent);

/// Reverses the faces that the host has selected. With "hasFlip" it goes on with the preview.
class MeshFlipNormal : public MeshOpt {
public:
    /// The host's segment with the selection: an int32 count, then that many int32 face indices.
    static constexpr char selectionSegment[] = "13F4677A-180A-4886-8C6F-0A1BED20DBB7";

    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;
};

} // namespace VelmPostProcess
