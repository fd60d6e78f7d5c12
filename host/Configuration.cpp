#include "host/Configuration.h"

#include "host/HostError.h"
#include "platform/framework/StateFolder.h"
#include "platform/framework/VelmConfigSQLite.h"

namespace VelmHost {
namespace {

/// Where one of the plug-in's components looks for its keys.
struct Place {
    const char* database;
    const char* table;
    const char* prefix;
};

constexpr Place kMeshing{VelmConfigSQLite::mainDatabase, "postprocess", "R37."};
constexpr Place kRangeDialog{VelmConfigSQLite::mainDatabase, "postprocess", "H3."};

/// Writes the values whose keys are missing.
void seed(const Place& place, const QVariantMap& values)
{
    FixedConfigStrategy strategy(place.database, place.table, place.prefix);
    QVariantMap missing;
    for (auto entry = values.begin(); entry != values.end(); ++entry) {
        if (!VelmConfigSQLite::read(entry.key(), &strategy).isValid())
            missing.insert(entry.key(), entry.value());
    }
    if (!missing.isEmpty() && VelmConfigSQLite::writeAll(missing, &strategy) != ConfigOk)
        throw HostError(QString("cannot write %1").arg(CommonLib::StateFolder::resolve(place.database)));
}

} // namespace

void seedConfiguration()
{
    // What "getParameters" offers.
    const QVariantMap dialog{
        {"unwatertightMaxFillParam", 10},
        {"smallHolePerimeter", 10.0},
        {"fillMarkerHole", true},
    };
    QVariantMap meshing{
        {"textureResolutionLimitWidth", 8192},
        {"texture_fusion_with_mask", false}, // A solution's photographs are good up to their edges.
        {"AppendFrameNum", 5},
        {"ReadFrameNum", 10},
        {"nwtRemoveBoundaryRing", 2},
    };
    meshing.insert(dialog);
    seed(kMeshing, meshing);
    seed(kRangeDialog, dialog);
}

} // namespace VelmHost
