/*
 * Turns two of the settings records into text for the logs, one labelled line a field. Both
 * methods build the text in a local stream through `VELM_FIELD`, which takes the label from the
 * member's own name, so renaming a member changes the log. The macro relies on locals called
 * `text` and `indent` being in scope where it is used.
 */
#include "platform/data/MeshingParams.h"

#include <locale>
#include <sstream>

// The uneven blanks are what the tools that read the logs expect.
#define VELM_FIELD(name) text << indent << #name " " << name

namespace VelmAlgorithm {

// The order of the lines is set here by hand and differs from the declaration in places:
// `_bdOptHoleMinEdges`, for one, comes earlier. A new field is not printed until it gets a line
// here.
std::string OrvenixPostParam::print_self(char end) const
{
    std::ostringstream text;
    // A global locale could otherwise write a decimal comma or group digits, such as 1,000,000 for
    // `_segMeshVnThr`.
    text.imbue(std::locale::classic());
    text << "=====OrvenixPost Parameters:============";
    // The line break comes before each field, so the last line ends only with what `end` brings.
    const char* indent = "\n\t";
    VELM_FIELD(_pointDist);
    VELM_FIELD(_minSmallPartArea);
    VELM_FIELD(_markerRadius);
    VELM_FIELD(_spikeSensitivity);
    VELM_FIELD(_maxFillParam);
    // Written out because this label has no blank before its value: false gives `_meshOpt0`.
    text << indent << "_meshOpt" << _meshOpt;
    VELM_FIELD(_deviationRate);
    VELM_FIELD(_fastOpt);
    VELM_FIELD(_simpRate);
    VELM_FIELD(_mergeRate);
    VELM_FIELD(_waterTight);
    VELM_FIELD(_fillMarkerHole);
    VELM_FIELD(_thinWall);
    VELM_FIELD(_poissonPointWeigt);
    indent = "\n\t ";
    VELM_FIELD(_removeBoundary);
    VELM_FIELD(_maxOutputFaces);
    VELM_FIELD(_poissonDepth);
    VELM_FIELD(_optStg);
    VELM_FIELD(_mtlType);
    VELM_FIELD(_deviceType);
    VELM_FIELD(_optSmooth);
    // A scoped enum has no stream output of its own, hence the cast; `Trimmed` prints as 2.
    text << indent << "_meshingType " << static_cast<int>(_meshingType);
    VELM_FIELD(_poissonDepthTolerance);
    VELM_FIELD(_poissonRemoveBoundaryRing);
    VELM_FIELD(_confidentQuality);
    VELM_FIELD(_poissonMinCurv);
    VELM_FIELD(_subdivideLevel);
    VELM_FIELD(_objType);
    VELM_FIELD(_lowMemoryMode);
    VELM_FIELD(_boundarySmoothIter);
    VELM_FIELD(_bdPrecisionOpt);
    VELM_FIELD(_maxMem);
    VELM_FIELD(_holeSmoothRing);
    VELM_FIELD(_bdOffset);
    VELM_FIELD(_preSimpRate);
    VELM_FIELD(_markerThickness);
    VELM_FIELD(_markerHoleAngleThr);
    VELM_FIELD(_mergeUseIcp);
    VELM_FIELD(_useBdOpt);
    VELM_FIELD(_bdOptGrowIter);
    VELM_FIELD(_bdOptSmoothIter);
    VELM_FIELD(_bdOptUseDynamicPtDist);
    VELM_FIELD(_bdOptSpecInnerHole);
    VELM_FIELD(_bdOptHoleMinEdges);
    VELM_FIELD(_nwtMaxPointDist);
    VELM_FIELD(_enableLastMakeHole);
    VELM_FIELD(_bFastFillMarkerHoles);
    VELM_FIELD(_quickFillParam);
    VELM_FIELD(_preSimpByErrorBound);
    // At the stream's default precision of six digits, 1e-6 prints as 1e-06.
    VELM_FIELD(_preSimpErrorBoundValue);
    VELM_FIELD(_usingOldDenoise);
    VELM_FIELD(_segMeshVnThr);
    VELM_FIELD(_maxBlockVn);
    VELM_FIELD(_physical_device);
    VELM_FIELD(_poissonPtDistAmpliRatio);
    VELM_FIELD(_lightPostProcessModel);
    VELM_FIELD(_simpFixHoleMinHoleSize);
    VELM_FIELD(_simpFixHoleMaxHoleSize);
    VELM_FIELD(_simpFixHoleRadius);
    VELM_FIELD(_simpFixHoleRate);
    VELM_FIELD(_simpFixHoleUseCurvProtect);
    VELM_FIELD(_simpFixHoleMaxCurv);
    VELM_FIELD(_simpFixHoleUseSmoothCurvIter);
    text << end;
    return text.str();
}

// Uses one indent throughout, unlike the longer record.
std::string TriMeshMergeParam::print_self(char end) const
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << "=====TriMeshMerge Parameters:============";
    const char* indent = "\n\t";
    VELM_FIELD(_minDis);
    VELM_FIELD(_maxDis);
    VELM_FIELD(_multiSearch);
    VELM_FIELD(_multiSearchBd);
    VELM_FIELD(_geodesicThreshold);
    VELM_FIELD(_smoothBdRing);
    VELM_FIELD(_preBdRing);
    VELM_FIELD(_removeBoundarySpike);
    VELM_FIELD(_maxFillVNum);
    VELM_FIELD(_mergeType);
    VELM_FIELD(_useDeformation);
    VELM_FIELD(_overlapRing);
    VELM_FIELD(_freeRing);
    VELM_FIELD(_maxDeforProjDist);
    VELM_FIELD(_useMeshProjector);
    VELM_FIELD(_useProjPipeline);
    VELM_FIELD(_enableFullStitch);
    VELM_FIELD(_noDeforDistLimit);
    // The closing rule is indented like a field.
    text << indent << std::string(40, '=') << end;
    return text.str();
}

} // namespace VelmAlgorithm
