#pragma once

// The settings of the meshing engine. docs/platform.md says which of them act and which are only carried. Field names,
// with their spelling, are the labels in the log.

#include <array>
#include <cstdint>
#include <string>

namespace VelmAlgorithm {

/// What the engine makes of its input. The numbers are those of the record's field, which the logs show. Two modes
/// close the surface; the others leave it open, and differ only in what asked for it.
enum class MeshingMode : std::int32_t {
    Open = 0,
    Closed = 1,
    Trimmed = 2,        ///< Closed, and then trimmed back to where the input lies.
    OpenOfSeveral = 3,  ///< Several laser or KM projects.
    OpenWithDetail = 5, ///< A laser project with a detail mesh.
    OpenOfFrames = 7,   ///< Several infrared projects, fused from their frames.
};

inline bool closes(MeshingMode mode)
{
    return mode == MeshingMode::Closed || mode == MeshingMode::Trimmed;
}

/// The whole road from the inputs to the finished mesh.
struct OrvenixPostParam {
    float _pointDist = 0.0F;         ///< Millimetres between vertices; 0 estimates it from the input.
    float _minSmallPartArea = 25.0F; ///< Square millimetres; smaller loose parts are removed.
    float _markerRadius = 5.0F;      ///< Millimetres, for a marker without a radius of its own.
    float _spikeSensitivity = 0.4F;  ///< 0 is off.
    float _maxFillParam = 50.0F;     ///< Holes up to this perimeter, in millimetres, are filled.
    bool _meshOpt = false;
    int _deviationRate = 0;
    bool _fastOpt = false;
    float _simpRate = 1.0F; ///< The share of the mesh that simplifying keeps; 1 is off.
    float _mergeRate = 0.0F;
    bool _waterTight = false; ///< Only carried: `_meshingType` decides.
    bool _fillMarkerHole = true;
    bool _thinWall = false;
    float _poissonPointWeigt = 0.4F;
    int _removeBoundary = 0;
    unsigned int _maxOutputFaces = 0; ///< 0 is no limit.
    int _poissonDepth = 0;            ///< 0 derives it from the point distance.
    int _optStg = 0;                  ///< Strength of denoising; 0 is off.
    int _mtlType = 0;
    int _deviceType = 0;
    int _optSmooth = 0; ///< Strength of smoothing; 0 is off.
    MeshingMode _meshingType = MeshingMode::Open;
    int _poissonDepthTolerance = 1;
    int _poissonRemoveBoundaryRing = 2;
    float _confidentQuality = 100000.0F;
    float _poissonMinCurv = 0.0F;
    int _subdivideLevel = 0;
    int _objType = 0;
    bool _lowMemoryMode = false;
    int _boundarySmoothIter = 0;
    float _bdPrecisionOpt = 0.0F;
    unsigned int _maxMem = 0;
    int _holeSmoothRing = 2;
    float _bdOffset = 0.0F;
    float _preSimpRate = 1.0F;
    float _markerThickness = -1.0F;
    float _markerHoleAngleThr = 89.9F;
    bool _mergeUseIcp = false;
    bool _useBdOpt = false;
    int _bdOptGrowIter = 2;
    int _bdOptSmoothIter = 7;
    bool _bdOptUseDynamicPtDist = false;
    bool _bdOptSpecInnerHole = true;
    float _nwtMaxPointDist = -1.0F;
    bool _enableLastMakeHole = false;
    bool _bFastFillMarkerHoles = false;
    float _quickFillParam = 0.0F;
    bool _preSimpByErrorBound = false;
    double _preSimpErrorBoundValue = 1e-6;
    int _bdOptHoleMinEdges = 10;
    int _bdOptHoleMaxEdges = 2000; ///< Not printed.
    bool _usingOldDenoise = true;
    int _segMeshVnThr = 1000000;
    int _maxBlockVn = -1;
    int _physical_device = 0;
    float _poissonPtDistAmpliRatio = 1.5F;
    bool _lightPostProcessModel = false;
    int _simpFixHoleMinHoleSize = 10;
    int _simpFixHoleMaxHoleSize = 2000;
    float _simpFixHoleRadius = 2.5F;
    float _simpFixHoleRate = -0.04F;
    bool _simpFixHoleUseCurvProtect = false;
    float _simpFixHoleMaxCurv = 0.05F;
    int _simpFixHoleUseSmoothCurvIter = 5;

    /// A heading and one line a field, followed by `end`.
    std::string print_self(char end) const;
};

/// The merging of overlapping meshes.
struct TriMeshMergeParam {
    float _minDis = 0.5F;
    float _maxDis = 0.5F;
    float _multiSearch = 5.0F;
    float _multiSearchBd = 3.0F;
    int _geodesicThreshold = 30;
    int _smoothBdRing = 4;
    int _preBdRing = 3;
    bool _removeBoundarySpike = true;
    int _maxFillVNum = 200;
    int _mergeType = 0;
    bool _useDeformation = true;
    int _overlapRing = 10;
    int _freeRing = 20;
    float _maxDeforProjDist = 0.6F;
    bool _useMeshProjector = false;
    bool _useProjPipeline = false;
    bool _enableFullStitch = false;
    bool _noDeforDistLimit = true;

    /// A heading, one line a field and a rule, followed by `end`.
    std::string print_self(char end) const;
};

/// The meshing of range scans with fix_mode_meshing().
struct MeshingParam {
    int mode = 1;
    bool simpRange = false;
    int sampleStep = 1;
    std::int64_t memoryLimit = 0;
    int neighbourCount = 5;
    bool keepColor = false;
    double mergeDistance = 0.3;
    float pointDistance = 0.5F;
    int smoothIterations = 5;
    float maxAngle = 63.0F; ///< Degrees between a point's normal and the line of sight.
    bool removeOutliers = true;
    bool removeBorder = false;
    float overlapSample = 1.0F;
    bool lowMemory = false;
    double maxEdgeFactor = 2.0;
    int minPartPoints = 30;
    int minHoleEdges = 30;
    float searchFactor = 3.0F;
    int passes = 1;
    std::array<bool, 3> switches{};
};

} // namespace VelmAlgorithm
