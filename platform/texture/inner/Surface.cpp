/*
 * Prepares what the other steps ask of a mesh: a ray scene, the links between faces, and a centre,
 * area and smoothed normal for each face. It can also spread sample points evenly over the area.
 * Smoothing needs the links, areas and raw normals, so those are made first.
 */
#include "platform/texture/inner/Surface.h"

#include "platform/data/Faces.h"
#include "platform/data/Parallel.h"
#include "platform/data/Triangle.h"
#include "platform/mesh/Topology.h"

#include <Eigen/Geometry>
#include <tbb/parallel_invoke.h>

#include <cmath>
#include <numeric>

namespace VelmAlgorithm::Texturing {
namespace {

using Eigen::Vector3f;

constexpr int kSmoothingPasses = 4;
constexpr float kCreaseCosine = 0.2F;
constexpr float kSliverShare = 0.05F; // Of a neighbour's area: so small a face has no normal worth keeping.

float fraction(double value)
{
    return static_cast<float>(value - std::floor(value));
}

} // namespace

Surface::Surface(const BaseTriMesh& source) : mesh(source)
{
    // The two branches share nothing but the mesh, which both only read, so they can run side by
    // side.
    tbb::parallel_invoke([&] { scene_.emplace(mesh); },
                         [&] {
                             twins_ = find_twins(mesh.faces, mesh.vCoords.size());
                             measure_faces();
                             even_out_normals();
                         });
}

Vector3f Surface::scaled_normal(int face) const
{
    return area_normal(corner(face, 0), corner(face, 1), corner(face, 2));
}

void Surface::measure_faces()
{
    centres.resize(mesh.faces.size());
    areas.resize(mesh.faces.size());
    normals.resize(mesh.faces.size());
    for_each_task(face_count(), [&](int face) {
        const Vector3f scaled = scaled_normal(face);
        centres[face] = centre_of(mesh, face);
        // The scaled normal is twice as long as the face's area. A face without area gets a zero
        // normal, which smoothing can replace with that of its neighbours.
        areas[face] = scaled.norm() / 2;
        normals[face] = scaled.normalized();
    });
}

void Surface::even_out_normals()
{
    std::vector<Vector3f> next(normals.size());
    for (int pass = 0; pass < kSmoothingPasses; ++pass) {
        // Reads one array and writes another, so that the order of faces doesn't matter.
        for_each_task(face_count(), [&](int face) {
            Vector3f sum = areas[face] * normals[face];
            for (int k = 0; k < 3; ++k) {
                const int other = neighbour(face, k);
                if (other >= 0 &&
                    (normals[other].dot(normals[face]) > kCreaseCosine || areas[face] < kSliverShare * areas[other]))
                    sum += areas[other] * normals[other];
            }
            next[face] = sum.normalized();
        });
        normals.swap(next);
    }
}

std::vector<SurfaceSample> Surface::samples(int count) const
{
    std::vector<SurfaceSample> result;
    const double share = std::accumulate(areas.begin(), areas.end(), 0.0) / count;
    // Also catches a count of 0, which makes the share infinite or NaN.
    if (!(share > 0) || !std::isfinite(share))
        return result;

    // Irrational steps: neither the faces picked nor the places in them fall into step with a regular mesh.
    const auto nth = [&](double step) { return fraction(0.5 + step * static_cast<double>(result.size())); };
    double passed = 0;
    for (int face = 0; face < face_count(); ++face) {
        passed += areas[face];
        // Lays the faces' areas end to end and puts one sample at a shifting place in each stretch
        // of length `share`. For a total of 10 and a count of 5 the share is 2, and the first
        // samples fall at 1.0, 3.83 and 4.66. A large face can take several samples, and one
        // without area gets none.
        while ((static_cast<double>(result.size()) + nth(0.4142135624)) * share < passed) {
            float a = nth(0.7548776662);
            float b = nth(0.5698402910);
            // Folds the far half of the parallelogram back onto the triangle, which keeps the
            // spread even: 0.8 and 0.6 become 0.2 and 0.4.
            if (a + b > 1) {
                a = 1 - a;
                b = 1 - b;
            }
            result.push_back({face, (1 - a - b) * corner(face, 0) + a * corner(face, 1) + b * corner(face, 2)});
        }
    }
    return result;
}

} // namespace VelmAlgorithm::Texturing
