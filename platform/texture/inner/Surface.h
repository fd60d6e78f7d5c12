#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/mesh/Topology.h"
#include "platform/texture/inner/RayScene.h"

#include <optional>

namespace VelmAlgorithm::Texturing {

/// A point of the surface that stands for an equal share of its area.
struct SurfaceSample {
    int face;
    Eigen::Vector3f point;
};

/// A mesh with what the texturer derives from it once. The mesh must have sound faces and outlive this.
class Surface {
public:
    explicit Surface(const BaseTriMesh& source);

    const BaseTriMesh& mesh;
    std::vector<Eigen::Vector3f> centres;
    std::vector<float> areas;
    /// Unit normals, evened out except across creases, so that scanning noise does not fray the charts.
    std::vector<Eigen::Vector3f> normals;

    int face_count() const { return static_cast<int>(mesh.faces.size()); }
    const Eigen::Vector3f& corner(int face, int k) const { return mesh.vCoords[mesh.faces[face][k]]; }
    const RayScene& scene() const { return *scene_; }

    /// The face's own normal, as long as twice its area.
    Eigen::Vector3f scaled_normal(int face) const;

    /// The half-edge across edge `k` of `face`, and its face; negative on a border.
    int twin(int face, int k) const { return twins_[3 * face + k]; }
    int neighbour(int face, int k) const { return twin(face, k) == kNone ? kNone : face_of(twin(face, k)); }

    /// About `count` points spread evenly by area, in the order of their faces.
    std::vector<SurfaceSample> samples(int count) const;

private:
    void measure_faces();
    void even_out_normals();

    std::vector<int> twins_;
    std::optional<RayScene> scene_;
};

} // namespace VelmAlgorithm::Texturing
