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

struct Seed {
    Place place;
    const char* key;
    QVariant value;
};

} // namespace

void seedConfiguration()
{
    const Seed seeds[] = {
        {kMeshing, "textureResolutionLimitWidth", 8192},
        {kMeshing, "AppendFrameNum", 5},
        {kMeshing, "ReadFrameNum", 10},
        {kMeshing, "nwtRemoveBoundaryRing", 2},
    };
    for (const auto& [place, key, value] : seeds) {
        FixedConfigStrategy strategy(place.database, place.table, place.prefix);
        if (!VelmConfigSQLite::read(key, &strategy).isValid() &&
            VelmConfigSQLite::write(key, value, &strategy) != ConfigOk)
            throw HostError(QString("cannot write %1").arg(CommonLib::StateFolder::resolve(place.database)));
    }
}

} // namespace VelmHost
