/*
 * Places a cutting plane against the model, then reverses it, cuts by it or moves the model onto
 * it. "intersectPlane" restarts the preview and stores the plane in the data object, from which
 * the other actions take it, so it has to come first. Those others work on the preview as it
 * stands or on the plane alone. Side tests and alignment share one motion, which takes the mesh
 * into the plane's frame, where the plane is z = 0.
 */
#include "Optimization/MeshAlign.h"

#include "Core/Log.h"
#include "Core/PostProcessDat.h"
#include "Optimization/Preview.h"
#include "Optimization/VelmAlgorithmProxy.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Result.h"
#include "platform/mesh/Clip.h"
#include "platform/mesh/CutPlane.h"

#include <Eigen/Geometry>

using namespace VelmAlgorithm;

namespace VelmPostProcess {
namespace {

/// A quarter turn only about a unit axis: hosts send those, and the axis is taken as it comes.
Eigen::Vector3f quarterTurn(const Eigen::Vector3f& direction, const Eigen::Vector3f& axis)
{
    // A quaternion holds the half angle, so 45 degrees here turn by 90: (1, 0, 0) about (0, 0, 1)
    // becomes (0, 1, 0). Normalizing does not mend the length of the axis: one of length 2 would
    // turn by about 127 degrees, and a zero axis not at all.
    constexpr double cos45 = 0.7071067811865476;
    constexpr double sin45 = 0.7071067811865475;
    const Eigen::Quaterniond turn(cos45, sin45 * axis.x(), sin45 * axis.y(), sin45 * axis.z());
    return (turn.normalized() * direction.cast<double>()).cast<float>();
}

/// The motion into the frame of the stored plane.
int planeFrame(PostProcessDat& dat, const BaseTriMesh& mesh, RigidMatrix& toPlane)
{
    // The call demands these three, but only the motion is passed on.
    Eigen::Vector3f middle;
    float width = 0.0F;
    float height = 0.0F;
    return get_mesh_cut_plane_info(mesh, dat.getAlignPlaneCenter(), dat.getAlignPlaneNormal(),
                                   dat.getAlignPlaneRightNormal(), middle, width, height, toPlane);
}

PlaneSide sideOf(const BaseTriMesh& mesh, const RigidMatrix& toPlane)
{
    BoundingBox box;
    // Each vertex is moved before it enters the box. Moving a finished box instead could make it
    // reach across the plane where the model does not.
    for (const Eigen::Vector3f& point : mesh.vCoords)
        box.extend(toPlane.apply(point));
    // Heights from -5 to -1 lie behind the plane and 1 to 8 before it. A model that just touches
    // it, from 0 to 8, counts as on both sides.
    if (box.max.z() < 0.0F)
        return ModelBehindPlane;
    return box.min.z() > 0.0F ? ModelBeforePlane : ModelOnBothSides;
}

} // namespace

int MeshAlign::optimization(PostProcessDat* dat)
{
    const QString action = getValue("action").toString();
    if (action == "intersectPlane")
        return intersectPlane(dat);
    if (action == "invertPlane")
        return invertPlane(dat);
    if (action == "applyEdit")
        return applyEdit(dat);
    if (action == "alignPlane")
        return align(dat);
    return EditFailed;
}

int MeshAlign::intersectPlane(PostProcessDat* dat)
{
    const BaseTriMesh& mesh = freshPreview(dat);
    const auto centre = getVector("planeCenter");
    const auto normal = getVector("planeNormal");
    const auto right = getVector("planeRightNormal");
    if (!centre || !normal || !right)
        return EditFailed;

    // Stored only once all three vectors are there, so an incomplete request leaves the former
    // plane in place.
    dat->getAlignPlaneCenter() = *centre;
    dat->getAlignPlaneNormal() = *normal;
    // The stored direction is the host's turned by 90 degrees about the normal, not the one it
    // sent.
    dat->getAlignPlaneRightNormal() = quarterTurn(*right, *normal);

    RigidMatrix toPlane;
    if (planeFrame(*dat, mesh, toPlane) != kSuccess)
        return EditFailed;
    dat->setPlaneUponModel(sideOf(mesh, toPlane));
    return PlanePlaced;
}

int MeshAlign::invertPlane(PostProcessDat* dat)
{
    // Both directions are reversed together, which leaves their cross product, and so the
    // handedness of the frame, unchanged. The centre stays, and the mesh is not touched.
    dat->getAlignPlaneNormal() *= -1.0F;
    dat->getAlignPlaneRightNormal() *= -1.0F;
    // The second test must be an else, or it would turn the first change back. A model on both
    // sides remains so.
    if (dat->getPlaneUponModel() == ModelBehindPlane)
        dat->setPlaneUponModel(ModelBeforePlane);
    else if (dat->getPlaneUponModel() == ModelBeforePlane)
        dat->setPlaneUponModel(ModelBehindPlane);
    return PlaneReversed;
}

int MeshAlign::applyEdit(PostProcessDat* dat)
{
    const bool close = getValue("delAndClose").toBool();
    const BaseTriMesh& mesh = Preview(*dat).resume();
    // The cut goes into a mesh of its own, so the preview is still whole if the cut fails or keeps
    // no faces.
    auto kept = std::make_unique<BaseTriMesh>();
    VELM_LOG(0) << "plane_cut_mesh_shells, begin, mesh: " << reinterpret_cast<qintptr>(&mesh)
                << ", alignMesh: " << reinterpret_cast<qintptr>(kept.get());

    const int result = ClipClosedSurface().RequestData(mesh, *kept, dat->getAlignPlaneNormal().cast<double>(),
                                                       dat->getAlignPlaneCenter().cast<double>(), close, false, {},
                                                       false, {0.85, 0.59, 0.04});
    VELM_LOG(0) << "after plane_cut_mesh_shells. ret:" << result << ", delAndClose:" << close
                << ", fn:" << kept->faces.size();
    if (result != kSuccess || kept->faces.empty())
        return EditFailed;
    if (close)
        getAlgorithmProxy()->orientClosedPieces(*kept, mesh);

    // Comes last, as it puts another mesh in the slot that the source was taken from. The slot
    // gets the ownership.
    dat->rewriteMesh(PreviewSlot, kept.release());
    return EditDone;
}

int MeshAlign::align(PostProcessDat* dat)
{
    Preview preview(*dat);
    RigidMatrix toPlane;
    VELM_LOG(0) << "before get_mesh_cut_plane_info.";
    const int result = planeFrame(*dat, preview.resume(), toPlane);
    VELM_LOG(0) << "after get_mesh_cut_plane_info. ret:" << result;
    if (result != kSuccess)
        return EditFailed;

    preview.align(toPlane);
    // The stored plane has to follow the moved mesh; otherwise a later cut would be made at the
    // old place.
    dat->getAlignPlaneCenter() = Eigen::Vector3f::Zero();
    dat->getAlignPlaneNormal() = Eigen::Vector3f::UnitZ();
    return PlaneAligned;
}

} // namespace VelmPostProcess
