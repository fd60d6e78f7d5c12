#pragma once

#include "Generate/PostCloud.h"

namespace VelmPostProcess {

/// The worker for project meshes of scanners whose photographs may have any height.
class JBPostCloud : public PostCloud {
public:
    int getImageHeight(int height) override { return height; }
};

} // namespace VelmPostProcess
