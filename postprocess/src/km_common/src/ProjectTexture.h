#pragma once

// Texturing from photographs that the project manager serves a project at a time, as the infrared and laser workers do.
// Each function leaves the mesh as it was when it fails. The atlas and the remapping are in TextureChain.h.

#include "km_common/src/PhotographPlaces.h"
#include "km_common/src/TextureChain.h"
#include "platform/texture/ProjectFaces.h"
#include "platform/texture/TextureRecords.h"

#include <QString>

class VelmProjectsManager;

namespace VelmPostProcess {

/// The photographs of all projects, one after the other. The four lists have one entry a photograph.
struct ProjectPhotographs {
    OwnedImages images;
    std::vector<VelmAlgorithm::RigidMatrix> viewMatrices;
    std::vector<VelmAlgorithm::CameraInParam> cameras;
    std::vector<int> imageProjects; ///< Projects are numbered in the order in which they were read.
    int projectCount = 0;

    /// Appends a project's photographs, but for those that `places`, if given, leaves out as the photographs of its
    /// project number `index`. False, with nothing appended, when the manager cannot read them.
    bool read(VelmProjectsManager& manager, const QString& project, const VelmAlgorithm::BaseTriMesh& mesh,
              VelmAlgorithm::RigidMatrix placement, const PhotographPlaces* places = nullptr, std::size_t index = 0);
};

/// Textures the mesh of a single project through the scan framework. Returns 0, or 1 after a Qt warning.
int runSingleProjectTextureFusionLegacy(VelmAlgorithm::BaseTriMesh& mesh, const ProjectPhotographs& photographs,
                                        const VelmAlgorithm::TextureFusionOption& option,
                                        const std::function<int(int)>& progress);

// Several projects take three steps: fill each one's marker holes, map them onto the merged mesh, fuse.

/// A project's markers in its own coordinates; the lists have one length.
struct MarkerSpots {
    std::vector<Eigen::Vector3f> centres;
    std::vector<Eigen::Vector3f> normals;
    std::vector<float> radii;

    void add(const Eigen::Vector3d& centre, const Eigen::Vector3d& normal, double diameter);
};

/// A copy of a project's mesh with the holes of its markers closed, so that they count as part of what it scanned.
VelmAlgorithm::BaseTriMesh withMarkerHolesFilled(const VelmAlgorithm::BaseTriMesh& projectMesh,
                                                 const MarkerSpots& markers);

/// Finds the faces of `merged` that each project scanned. Returns 0, or 1 after a Qt warning.
int mapProjectsToMesh(const std::vector<const VelmAlgorithm::BaseTriMesh*>& projectMeshes,
                      const std::vector<VelmAlgorithm::RigidMatrix>& placements,
                      const VelmAlgorithm::BaseTriMesh& merged, std::vector<VelmAlgorithm::BitFlagVec>& projectFaces);

/// Returns 0, or 1 after a Qt warning.
int fuseProjects(VelmAlgorithm::BaseTriMesh& merged, const std::vector<VelmAlgorithm::BitFlagVec>& projectFaces,
                 const ProjectPhotographs& photographs, const VelmAlgorithm::TextureFusionOption& option,
                 const std::function<int(int)>& progress);

} // namespace VelmPostProcess
