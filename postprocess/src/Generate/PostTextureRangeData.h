#pragma once

#include "Generate/PostRangeData.h"

namespace VelmPostProcess {

/// The worker for range scans that each have a photograph beside their range file.
class PostTextureRangeData : public PostRangeData {
public:
    /// Textures the committed mesh from the photographs. One that cannot be read is logged and left out.
    int textureFusion() override;

    /// The ".bmp" in the range file's folder whose name is that file's up to its first dot.
    static QString photographPath(const QString& rangeFile);
};

} // namespace VelmPostProcess
