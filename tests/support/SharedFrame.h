#pragma once

// Scans as other software exports them, already registered.

#include "platform/formats/Ply.h"
#include "platform/projects/ProjectFiles.h"
#include "platform/projects/Solution.h"

#include <gtest/gtest.h>

namespace VelmTest {

/// Rewrites the scans as software exports them already registered: all in one frame whose origin, `origin` in the
/// common frame, is no scanner's, with that as every frame's pose and the identity as every placement.
inline void intoOneFrame(VelmProjects::Solution& solution, const Eigen::Vector3f& origin)
{
    const VelmAlgorithm::RigidMatrix shared(Eigen::Matrix3d::Identity(), origin.cast<double>());
    for (VelmProjects::Project& project : solution.projects) {
        for (VelmProjects::ScanFrame& frame : project.frames) {
            VelmAlgorithm::Cloud points;
            VelmAlgorithm::PointColumns columns;
            ASSERT_EQ(VelmAlgorithm::read_ply_cloud(frame.points.toStdString(), points, &columns), 0);
            points.rigid_transformation(shared.inverse() * project.placement * frame.pose);
            ASSERT_EQ(VelmAlgorithm::write_ply_cloud(frame.points.toStdString(), points, columns), 0);
            frame.pose = shared;
        }
        if (!project.mesh.isEmpty()) {
            VelmAlgorithm::BaseTriMesh mesh = VelmProjects::readMesh(project.mesh);
            mesh.rigid_transformation(project.placement);
            ASSERT_EQ(VelmAlgorithm::write_ply_mesh(project.mesh.toStdString(), mesh), 0);
        }
        project.placement = VelmAlgorithm::RigidMatrix();
    }
    VelmProjects::writeSolution(solution);
}

} // namespace VelmTest
