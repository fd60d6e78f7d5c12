#pragma once

// What the user chose in the meshing dialog, in its two spellings: that of an "apply" request, and that of the record
// which the dialog saves and gets back.

#include "platform/data/MeshingParams.h"

#include <QVariantMap>

#include <optional>

class VelmConfigStrategy;

namespace CommonLib {
class VelmConfigAccess;
}

namespace VelmPostProcess {

/// The options of an "apply" request. Each member is the key of its name; a missing key reads as false or 0.
struct MeshingChoice {
    explicit MeshingChoice(const QVariantMap& request);

    std::optional<VelmAlgorithm::MeshingMode> mode; ///< Of "watertight"; none for a value that names no mode.
    int depth;                                      ///< Resolution of a closed mesh: 0 fine, 1 medium, 2 coarse.
    int filter;
    int smooth;
    bool isNeedSimplify;
    float simplify;     ///< Percent to remove.
    double removeSmall; ///< Percent of the model's reference area.
    bool isNeedMaxTriangles;
    int maxTrianglesNum;
    bool isNeedFillSmallHole;
    double smallHolePerimeter; ///< Millimetres.
    bool isNeedRemoveSpike;
    bool isNeedFillMarkerHole;
    bool isRecommend;
    int neighborhoodPerimeter; ///< Rings around a filled hole that are smoothed.

    /// The triangle limit, or 0 for none.
    int maxTriangles() const;

    /// Sets the fields on which the workers agree: `_optStg`, `_optSmooth`, `_meshOpt`, `_fastOpt`, `_simpRate`,
    /// `_spikeSensitivity`, `_fillMarkerHole`, `_maxFillParam`, `_maxOutputFaces` (15 less from 4,999,901 on) and, for
    /// a known mode, `_meshingType`.
    void applyTo(VelmAlgorithm::OrvenixPostParam& param) const;

    /// Sets `_meshingType` alone, for a known mode.
    void applyModeTo(VelmAlgorithm::OrvenixPostParam& param) const;

    /// Whether the mode is known and closes the surface.
    bool closes() const { return mode && VelmAlgorithm::closes(*mode); }

    /// Stores the nine options that the host reads back from the configuration, each under its request key.
    void remember(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy) const;
};

/// Stores the twelve values of a "lastChoice" map under their "last_" keys, and "is_last_choice" as true.
void writeLastChoice(const QVariantMap& lastChoice, CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy);

/// The stored "lastChoice" map with "hasLastChoice"; false and zeros before the first was written.
QVariantMap readLastChoice(CommonLib::VelmConfigAccess& config, VelmConfigStrategy* strategy);

} // namespace VelmPostProcess
