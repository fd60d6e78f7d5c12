#pragma once

#include "Optimization/MeshOpt.h"

namespace VelmPostProcess {

/// Brightness, contrast and gamma. The settings are kept in the data object's properties, the host shows their effect
/// by its own means, and a save applies them to what it writes.
///
/// Colours change only in the slot that the request names as "meshInd" or, for "applyAndConfirm" on a mesh with vertex
/// colours and no texture, in a new preview that cannot be confirmed.
class MeshTextureOpt : public MeshOpt {
public:
    using MeshOpt::MeshOpt;
    int optimization(PostProcessDat* dat) override;

    /// Whether any of the settings has been stored.
    static bool hasSettings(const PostProcessDat& dat);

    /// Forgets the settings: they belong to the model that they were made for.
    static void dropSettings(PostProcessDat& dat);

private:
    /// A setting that the request lacks is left alone with `keepOthers`, and otherwise becomes 0.
    void storeSettings(PostProcessDat& dat, bool keepOthers) const;
};

} // namespace VelmPostProcess
