// Saving a job's projects to files, and loading them for a replay.

#include "Generate/PostCloud.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Files/Reader.h"
#include "Files/Writer.h"
#include "Generate/MeshingSteps.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/formats/MeshFile.h"

namespace VelmPostProcess {
namespace {

// Loading tries the numbers 0 to 9 and no others.
constexpr std::size_t kMaxLoadedProjects = 10;

// The three names under which one project is stored. Prefix "job" and project 2 give
// job_mesh_2.stl, job_rt_2 and job_p3_2.
struct ProjectFiles {
    /// One arg() call for both, so that a "%2" in the prefix stays what it is.
    ProjectFiles(const QString& prefix, std::size_t project)
        : mesh(QString("%1_mesh_%2.stl").arg(prefix, QString::number(project)).toStdString()),
          placement(QString("%1_rt_%2").arg(prefix, QString::number(project))),
          markers(QString("%1_p3_%2").arg(prefix, QString::number(project)))
    {
    }

    std::string mesh;
    QString placement;
    QString markers;
};

} // namespace

void PostCloud::saveProjectData(QString prefix)
{
    const auto& meshes = dat->getAllTriMeshs();
    // The loop takes the matrix of each mesh by the mesh's own index, so the check has to come
    // before it.
    if (!hasPlacements(*dat, meshes.size()))
        return;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const ProjectFiles files(prefix, i);
        // A project without a mesh is passed over but keeps its number, so the files of later
        // projects still carry their index.
        if (!meshes[i]) {
            VELM_LOG(0) << "prj(" << i << "), no mesh";
        } else if (VelmAlgorithm::write_mesh(files.mesh, *meshes[i], true) != 0) {
            VELM_LOG(0) << "write prj(" << i << "), no mesh";
        } else {
            Writer::getInst()->writeRt(files.placement, dat->getAllMatrixs()[i]);
            Writer::getInst()->writeP3(files.markers, usableMarkers(projectMarkers(*dat, i)));
        }
    }
}

void PostCloud::loadProjectData(QString prefix)
{
    std::vector<std::unique_ptr<VelmAlgorithm::BaseTriMesh>> meshes;
    std::vector<VelmAlgorithm::RigidMatrix> placements;
    std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>> markers;
    for (std::size_t i = 0; i < kMaxLoadedProjects; ++i) {
        const ProjectFiles files(prefix, i);
        auto mesh = std::make_unique<VelmAlgorithm::BaseTriMesh>();
        // A number without a readable mesh is skipped and does not end the search.
        if (VelmAlgorithm::read_mesh(files.mesh, *mesh) != 0) {
            VELM_LOG(0) << "write prj(" << i << "), no mesh";
            continue;
        }
        // The three lists grow only together, after the mesh was read, so entry k of each belongs
        // to one project. With files 0 and 2 present, project 2 becomes entry 1.
        meshes.push_back(std::move(mesh));
        Reader::getInst()->readRt(files.placement, placements.emplace_back());
        Reader::getInst()->readP3(files.markers, markers.emplace_back());
    }
    dat->adoptTriMeshs(std::move(meshes));
    dat->getAllMatrixs() = std::move(placements);
    dat->getAllMarkers() = std::move(markers);
}

} // namespace VelmPostProcess
