/*
 * Splits photographs into parallel lists of poses and intrinsics, in the order of the pictures,
 * and passes them to texture_fusion. The lists are copies, so a test can spoil a pose or shrink an
 * image without changing the other.
 */
#pragma once

#include "platform/texture/TextureFusion.h"
#include "tests/support/Photographs.h"

namespace VelmTest {

/// Photographs as the lists that the texturer takes.
struct Album {
    explicit Album(std::vector<Photograph> taken) : pictures(std::move(taken))
    {
        for (const Photograph& picture : pictures) {
            poses.push_back(picture.pose);
            intrinsics.push_back(picture.intrinsics);
        }
    }

    // The list holds addresses of elements of pictures, so the vector may not grow, nor the album
    // go, while they are in use.
    VelmAlgorithm::TextureFusionImageDataAcquire images() const
    {
        std::vector<const VelmAlgorithm::ColorImage*> list;
        for (const Photograph& picture : pictures)
            list.push_back(&picture.image);
        return VelmAlgorithm::TextureFusionImageDataAcquire(list);
    }

    int fuse(VelmAlgorithm::BaseTriMesh& mesh, const VelmAlgorithm::TextureFusionOption& option = {}) const
    {
        return texture_fusion(mesh, images(), poses, intrinsics, option);
    }

    std::vector<Photograph> pictures;
    std::vector<VelmAlgorithm::RigidMatrix> poses;
    std::vector<VelmAlgorithm::CameraInParam> intrinsics;
};

} // namespace VelmTest
