#pragma once

// The laser projects of one run, as the host delivers them, and their markers as the engine wants them.

#include "platform/data/Markers.h"
#include "platform/data/RigidMatrix.h"

#include <QMetaType>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

/// The markers of one project that take part in meshing. The three lists have one length.
struct MarkerData {
    int weight = 1;
    VelmAlgorithm::RigidMatrix rt; ///< Project to common frame.
    std::vector<Eigen::Vector3f> markerCoord;
    std::vector<Eigen::Vector3f> markerNormal;
    std::vector<float> markerRadius; ///< Diameters at first; LaserMeshAlgo::getExRadius() makes them radii.

    std::vector<VelmAlgorithm::RefPtsData> cvtToRefPtsDataVec() const;

    /// One line of the log.
    void print(const std::string& tag) const;
};

/// One project. Copies share the meshes.
struct LaserPrjDataToMesh {
    struct PrjMarkerData {
        Eigen::Vector3f pos = Eigen::Vector3f::Zero();
        Eigen::Vector3f normal = Eigen::Vector3f::Zero();
        double diameter = 6.0;
        bool isExcluded = false;
        int editId = -1;
    };

    /// The keys of `meshPointDis`.
    enum MeshKind : int { Normal = 0, Sophy = 1 };

    std::shared_ptr<const VelmAlgorithm::BaseTriMesh> sophyMesh;  ///< The host's finer mesh of some regions, or null.
    std::shared_ptr<const VelmAlgorithm::BaseTriMesh> normalMesh; ///< A copy of the host's, or null.
    std::map<int, float> meshPointDis;                            ///< Has the kinds of mesh that are there.
    VelmAlgorithm::RigidMatrix rt;                                ///< Project to common frame.
    std::vector<PrjMarkerData> markers;

    /// 0 without such a mesh.
    float pointDistance(MeshKind kind) const;

    /// Without the excluded markers.
    std::shared_ptr<MarkerData> getMarkerData() const;

    /// A laser host puts a marker's diameter where others put its radius. `editIds` counts when it has one a marker.
    static std::vector<PrjMarkerData> convertMarkerPtCloudVec(const std::vector<VelmAlgorithm::MarkerPtCloud>& markers,
                                                              const std::vector<int>& editIds);
};

/// The name, without an r, is that of the registered type.
struct TotalLasePrjDataToMesh {
    std::map<std::string, LaserPrjDataToMesh> prjs; ///< By folder name.
    double curPointDist = 0;
    double sophyPointDist = 0;
};

} // namespace VelmPostProcess

Q_DECLARE_METATYPE(VelmPostProcess::TotalLasePrjDataToMesh)
