/*
 * Binds each settings strategy to a database file, a table and a key prefix, which its constructor
 * hands to FixedConfigStrategy. Where a constructor takes a type, the small helpers first turn it
 * into names. The getInst and instance functions return one shared object per class, built with
 * the default arguments, so a caller that needs another type must construct its own strategy.
 */
#include "Core/ConfigStrategies.h"

#include "platform/framework/VelmConfigSQLite.h"

#include <utility>

namespace {

constexpr auto& mainDatabase = VelmConfigSQLite::mainDatabase;
constexpr char postProcessDatabase[] = "../Resources/res/postprocessConfig.db";
constexpr char algorithmDatabase[] = "./res/config.db";

} // namespace

namespace VelmPostProcess {
namespace {

QString tableOf(int type)
{
    return type == PostProcessTable ? "postprocess" : type == AlgorithmTable ? "alg" : "";
}

QString infraredDatabaseOf(int type)
{
    return type == PostProcessTable ? mainDatabase : type == KmInfraredConfig ? postProcessDatabase : "";
}

/// Never destroyed: a request thread may outlive main().
template <class Strategy>
Strategy* sharedInstance()
{
    // The language runs this initialization once even when several threads arrive together, and
    // each Strategy type has its own static.
    static auto* const strategy = new Strategy;
    return strategy;
}

} // namespace

PostProcessConfigStrategy::PostProcessConfigStrategy(int type) : FixedConfigStrategy(mainDatabase, tableOf(type), "H3.")
{
}

PostProcessConfigStrategy* PostProcessConfigStrategy::getInst()
{
    return sharedInstance<PostProcessConfigStrategy>();
}

PostProcessGenenalConfigStrategy::PostProcessGenenalConfigStrategy(int type)
    : FixedConfigStrategy(mainDatabase, tableOf(type), "R37.")
{
}

PostProcessGenenalConfigStrategy* PostProcessGenenalConfigStrategy::getInst()
{
    return sharedInstance<PostProcessGenenalConfigStrategy>();
}

// The type picks the prefix along with the database: 0 gives the main database and "R37.", 99 the
// post-processing database and "KM_IR.".
PostProcessIrConfigStrategy::PostProcessIrConfigStrategy(int type)
    : FixedConfigStrategy(infraredDatabaseOf(type), tableOf(type), type == KmInfraredConfig ? "KM_IR." : "R37.")
{
}

PostProcessIrConfigStrategy* PostProcessIrConfigStrategy::getInst()
{
    return sharedInstance<PostProcessIrConfigStrategy>();
}

LaserPostProcessConfigStrategy::LaserPostProcessConfigStrategy()
    : FixedConfigStrategy(postProcessDatabase, "postprocess", "KM_LASER.")
{
}

LaserPostProcessConfigStrategy* LaserPostProcessConfigStrategy::getInst()
{
    return sharedInstance<LaserPostProcessConfigStrategy>();
}

ConfigStrategy::ConfigStrategy() : FixedConfigStrategy(mainDatabase, "common", "") {}

ConfigStrategy* ConfigStrategy::instance()
{
    return sharedInstance<ConfigStrategy>();
}

void ConfigStrategy::setTableName(QString name)
{
    // Callers of instance() share one object, so a new name applies to all of them. Set it before
    // other threads use the object.
    table_ = std::move(name);
}

} // namespace VelmPostProcess

LaserPostConfigStrategy::LaserPostConfigStrategy() : FixedConfigStrategy(algorithmDatabase, "alg", "gdaonfig") {}

PostIrCloudConfigStrategy::PostIrCloudConfigStrategy() : FixedConfigStrategy(algorithmDatabase, "alg", "gdaonfig") {}
