#pragma once

#include "platform/data/RigidMatrix.h"

#include <array>

namespace VelmPostProcess {

/// The rotation column by column, then the translation: the layout of "rtsList" and of the texture mapper's "rt".
/// "finishAlign" has another (see toVariantList), and so has "matrixRT" (see rigidMatrixFromVariants).
inline std::array<double, 12> columnByColumn(const VelmAlgorithm::RigidMatrix& motion)
{
    std::array<double, 12> numbers;
    Eigen::Map<Eigen::Matrix<double, 3, 4>>(numbers.data()) << motion.rotation, motion.translation;
    return numbers;
}

} // namespace VelmPostProcess
