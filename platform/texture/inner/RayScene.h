#pragma once

#include "platform/data/BaseTriMesh.h"

#include <memory>

struct RTCDeviceTy;
struct RTCSceneTy;

namespace VelmAlgorithm::Texturing {

/// Whether every face names three finite vertices, which everything in this folder expects.
bool has_sound_faces(const BaseTriMesh& mesh);

/// A search tree over a mesh that must have faces and outlive it. Queries are safe from any thread.
class RayScene {
public:
    explicit RayScene(const BaseTriMesh& mesh);

    /// Whether a face, from either side, crosses `origin` + t `direction` for a t between `from` >= 0 and `to`.
    bool hits(const Eigen::Vector3f& origin, const Eigen::Vector3f& direction, float from, float to) const;

    bool has_face_within(const Eigen::Vector3f& point, float distance) const;

private:
    const BaseTriMesh& mesh_;
    std::unique_ptr<RTCDeviceTy, void (*)(RTCDeviceTy*)> device_;
    std::unique_ptr<RTCSceneTy, void (*)(RTCSceneTy*)> scene_;
};

} // namespace VelmAlgorithm::Texturing
