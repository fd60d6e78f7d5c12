#pragma once

// The names by which a host and the plug-in's own components find things. Hosts rely on every spelling.

namespace VelmPostProcess {

/// What the factory takes as "object".
namespace ObjectName {
inline constexpr char render[] = "PostProcessRenderController";
inline constexpr char remoteRender[] = "PostProcessRemoteRenderController";
inline constexpr char meshGenerate[] = "PostProcessMeshGenerateController";
inline constexpr char textureMeshGenerate[] = "PostProcessTextureMeshGenerateController";
inline constexpr char meshPost[] = "PostProcessMeshOptController";
inline constexpr char dat[] = "PostProcessDatObj";
inline constexpr char generalMeshGenerate[] = "GenenalMeshGenerateController";
inline constexpr char irMeshGenerate[] = "PostProcessIrMeshGenerateController";
inline constexpr char irKmMeshGenerate[] = "PostProcessIrMeshGenerateController_KM";
inline constexpr char laserRender[] = "PostProcessLaserRenderController";
inline constexpr char laserDat[] = "LaserMeshDataObj";
inline constexpr char laserMeshGenerate[] = "LaserPostProcessMeshGenerateController";
inline constexpr char laserMeshPost[] = "LaserPostProcessMeshOptController";
inline constexpr char pointCloudPost[] = "pointCloudPostController";
inline constexpr char q7MeshGenerate[] = "MeshQ7GenerateController";
inline constexpr char jbQ7MeshGenerate[] = "JBMeshQ7GenerateController";
} // namespace ObjectName

/// What a request gives as "controller".
namespace ControllerName {
inline constexpr char render[] = "$$meshRender";
inline constexpr char meshGenerate[] = "$$meshGen";
inline constexpr char generalMeshGenerate[] = "$$genenalGen";
inline constexpr char irMeshGenerate[] = "$$irMeshGenKM";
inline constexpr char laserMeshGenerate[] = "$$LaserMeshGen";
inline constexpr char meshPost[] = "$$meshPost";
inline constexpr char laserMeshPost[] = "$$LaserMeshPost";
} // namespace ControllerName

/// Keys of the data object's property bag.
namespace PropertyName {
/// The factor, below 1, by which the texture is scaled down for display.
inline constexpr char resolutionRatio[] = "resolutionRatio";
/// Its presence makes ClusterReadWriteLocker pace the hand-over.
inline constexpr char useReadWriteLocker[] = "useReadWriteLocker";
} // namespace PropertyName

/// The values of a request's "watertight", as hosts send them, and of a usage report's "meshingType". meshingModeOf()
/// turns them into the engine's modes.
enum WatertightMode : int {
    kOpenMode = 0,
    kSemiWatertightMode = 1,
    kWatertightMode = 2,
};

} // namespace VelmPostProcess
