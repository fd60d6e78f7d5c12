/*
 * Collects the figures about a mesh that are reported to the host; the overload with a size
 * extends the map of the first, so both share its keys.
 */
#include "Optimization/MeshStatistics.h"

#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"

namespace VelmPostProcess {

QVariantMap meshStatistics(const VelmAlgorithm::BaseTriMesh& mesh)
{
    // "hasColorData" is true for a texture as well as for vertex colours, so it cannot tell the
    // two apart without "hasTexture".
    QVariantMap statistics{{"vertexs", qulonglong{mesh.vCoords.size()}},
                           {"triangles", qulonglong{mesh.faces.size()}},
                           {"isWatertight", getAlgorithmProxy()->isWatertight(&mesh)},
                           {"hasTexture", mesh.textureEnabled},
                           {"hasColorData", mesh.textureEnabled || mesh.vColorEnabled}};
    // An untextured mesh lacks these keys; it does not report 0.
    if (mesh.textureEnabled) {
        statistics["imageWidth"] = mesh.textureImage.width();
        statistics["imageHeight"] = mesh.textureImage.height();
    }
    return statistics;
}

QVariantMap meshStatistics(const VelmAlgorithm::BaseTriMesh& mesh, const Eigen::Vector3f& size)
{
    QVariantMap statistics = meshStatistics(mesh);
    statistics["modelLength"] = size.x();
    statistics["modelWidth"] = size.y();
    statistics["modelHeight"] = size.z();
    return statistics;
}

} // namespace VelmPostProcess
