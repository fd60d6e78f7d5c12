#pragma once

#include <Eigen/Core>
#include <QVariantMap>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

/// What every "finishMesh" of an edit says: "vertexs", "triangles", "isWatertight", "hasTexture", "hasColorData" and,
/// for a textured mesh, "imageWidth" and "imageHeight".
QVariantMap meshStatistics(const VelmAlgorithm::BaseTriMesh& mesh);

/// The same with "modelLength", "modelWidth" and "modelHeight".
QVariantMap meshStatistics(const VelmAlgorithm::BaseTriMesh& mesh, const Eigen::Vector3f& size);

} // namespace VelmPostProcess
