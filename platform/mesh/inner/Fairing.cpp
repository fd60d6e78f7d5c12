/*
 * Turns smoothing into one sparse linear system in which every point after the fixed ones is
 * unknown. Laplacian gathers cotangent stiffness and vertex areas from the faces; fair_surface
 * uses the stiffness alone, or squares it with inverse areas for bending. It then solves for the
 * shifts of the free points and applies them all or not at all.
 */
#include "platform/mesh/inner/Fairing.h"

#include "platform/data/Triangle.h"

#include <Eigen/SparseCholesky>

namespace VelmAlgorithm {

namespace {

using Sparse = Eigen::SparseMatrix<double>;

/// Of its squared edges: the least that a sliver's area counts for, which bounds its cotangents.
constexpr double kMinArea = 0.01;

/// In diagonals of the rim's box.
constexpr double kMaxShift = 2;

struct Laplacian {
    // Must be declared before areas, whose initializer reads its row count.
    Sparse stiffness;
    Eigen::VectorXd areas;

    Laplacian(const std::vector<Eigen::Vector3d>& points, const FaceList& faces)
        : stiffness(Eigen::Index(points.size()), Eigen::Index(points.size())),
          areas(Eigen::VectorXd::Zero(stiffness.rows()))
    {
        std::vector<Eigen::Triplet<double>> entries;
        entries.reserve(9 * faces.size());
        for (const BaseTriFace& face : faces) {
            const auto corner = [&](int k) -> const Eigen::Vector3d& { return points[face[k % 3]]; };
            const double area = std::max(area_normal(corner(0), corner(1), corner(2)).norm() / 2,
                                         kMinArea * squared_edge_sum(corner(0), corner(1), corner(2)));
            // A face whose corners all coincide has area 0 even with the floor, and is skipped to
            // avoid dividing by zero.
            for (int i = 0; area > 0 && i < 3; ++i) {
                areas[face[i]] += area / 3;
                // With legs of 1 and area 0.5, the right-angled corner gets 2 / 2 = 1 on the
                // diagonal, and the two others share 0. setFromTriplets sums what neighbouring
                // faces add.
                for (int j = 0; j < 3; ++j)
                    entries.emplace_back(face[i], face[j],
                                         (corner(i + 2) - corner(i + 1)).dot(corner(j + 2) - corner(j + 1)) /
                                             (4 * area));
            }
        }
        stiffness.setFromTriplets(entries.begin(), entries.end());
    }
};

} // namespace

void fair_surface(std::vector<Eigen::Vector3d>& points, const FaceList& faces, int fixedCount, int curvedCount)
{
    const int freeCount = static_cast<int>(points.size()) - fixedCount;
    if (freeCount == 0)
        return;

    const Laplacian laplacian(points, faces);
    Sparse energy = laplacian.stiffness;
    if (curvedCount > 0) {
        Eigen::VectorXd weights = (laplacian.areas.array() > 0).select(laplacian.areas.cwiseInverse(), 0.0);
        // These fixed points may lack some of their faces, so their curvature would be incomplete;
        // they only lend their positions.
        weights.segment(curvedCount, fixedCount - curvedCount).setZero();
        energy = laplacian.stiffness * weights.asDiagonal() * laplacian.stiffness;
    }

    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>> all(points.front().data(), energy.rows(), 3);
    const Eigen::MatrixXd forces = energy * all;
    const Eigen::SimplicialLDLT<Sparse> solver(energy.bottomRightCorner(freeCount, freeCount));
    if (solver.info() != Eigen::Success)
        return;
    // The forces include the free points' present positions, so the solution is a displacement to
    // subtract.
    const Eigen::MatrixXd shifts = solver.solve(forces.bottomRows(freeCount));
    // A nearly singular system throws points far away, where no patch belongs; so does a long spike beside the rim.
    const auto rim = all.topRows(curvedCount > 0 ? curvedCount : fixedCount);
    const double size = (rim.colwise().maxCoeff() - rim.colwise().minCoeff()).norm();
    // A NaN fails this comparison too, so it leaves the points unmoved.
    if ((shifts.array().abs() <= kMaxShift * size).all())
        all.bottomRows(freeCount) -= shifts;
}

} // namespace VelmAlgorithm
