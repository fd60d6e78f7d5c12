/*
 * Checks how the plugin's objects are made, named and looked up, and the small services beside
 * them: configuration strategies, error codes, log levels, memory figures and registered types.
 * Objects made by the factory land in a registry keyed by name, and the lookup functions read from
 * it. That registry outlives a single factory, so a name can be used for creation once per test.
 * Expected strings are part of what the host sees and are compared letter by letter, odd spellings
 * included.
 */
#include "Core/ConfigStrategies.h"
#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/MemoryInfo.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Core/ProtocolKeys.h"
#include "platform/framework/VelmErrorCodeTool.h"
#include "tests/support/PluginFixture.h"

#include <QMetaEnum>

#include <future>

using namespace VelmPostProcess;
using namespace VelmTest;

namespace {

using Factory = PluginFixture;

TEST_F(Factory, MakesEachNamedObjectOnce)
{
    const LogCapture log;
    VelmPostProcessFactory factory;
    // The name is taken from the "object" entry, with its case respected; the first argument has
    // no say, as "ignored" below shows.
    EXPECT_EQ(factory.createObject("PostProcessDatObj", {}), nullptr);
    EXPECT_EQ(factory.createObject({}, {{"object", "postProcessDatObj"}}), nullptr);

    auto* const object = factory.createObject("ignored", {{"object", "PostProcessDatObj"}});
    ASSERT_NE(object, nullptr);
    // A second factory also refuses, because the name is already in the shared registry.
    EXPECT_EQ(VelmPostProcessFactory().createObject({}, {{"object", "PostProcessDatObj"}}), nullptr);
    EXPECT_TRUE(log.contains("name: PostProcessDatObj Object: 0x"));
    EXPECT_EQ(getPostProcessObject<PostProcessDat>("PostProcessDatObj"), object);
    // The object exists but has another type, so the typed lookup gives null and not a bad cast.
    EXPECT_EQ(getPostProcessObject<PostProcessController>("PostProcessDatObj"), nullptr);

    // Qt's qobject_cast finds an interface through this identifier string, so changing the string
    // breaks the cast for a host that uses it.
    EXPECT_EQ(factory.qt_metacast("example.velm.CommonLib.VelmQFactory"), &factory);
    EXPECT_EQ(object->qt_metacast("example.velm.CommonLib.VelmQObject"), object);
}

// Several object names share one controller name and kind, so the controller name alone can't
// identify an object. Object names must stay unique in this table, since each row creates its
// object and a name can be made once.
TEST_F(Factory, ControllersAnswerToTheirNames)
{
    const struct {
        const char* object;
        const char* controller;
        int kind;
    } cases[] = {
        {"PostProcessRenderController", "$$meshRender", 3},
        {"PostProcessRemoteRenderController", "$$meshRender", 3},
        {"PostProcessLaserRenderController", "$$meshRender", 3},
        {"PostProcessMeshGenerateController", "$$meshGen", 1},
        {"PostProcessTextureMeshGenerateController", "$$meshGen", 1},
        {"GenenalMeshGenerateController", "$$genenalGen", 1},
        {"MeshQ7GenerateController", "$$genenalGen", 1},
        {"JBMeshQ7GenerateController", "$$genenalGen", 1},
        {"PostProcessIrMeshGenerateController", "$$irMeshGenKM", 1},
        {"PostProcessIrMeshGenerateController_KM", "$$irMeshGenKM", 1},
        {"PostProcessMeshOptController", "$$meshPost", 2},
        {"pointCloudPostController", "$$meshPost", 2},
        {"LaserPostProcessMeshGenerateController", "$$LaserMeshGen", 1},
        {"LaserPostProcessMeshOptController", "$$LaserMeshPost", 2},
    };
    for (const auto& c : cases) {
        const auto* const controller = create<PostProcessController>(c.object);
        EXPECT_EQ(controller->controllerName(), c.controller) << c.object;
        EXPECT_EQ(controller->controllerType(), c.kind) << c.object;
    }
}

TEST_F(Factory, ConcurrentFirstUsesGetOneObject)
{
    std::vector<std::future<CommonLib::VelmQObject*>> results;
    // The explicit policy forces real threads; the default may defer a call until get(), which
    // would run them one after another. All eight start before the first result is awaited, so
    // they compete to create the object.
    for (int i = 0; i < 8; ++i)
        results.push_back(std::async(std::launch::async, getConfigObj));
    for (auto& result : results) {
        const QObject* const object = result.get();
        EXPECT_NE(object, nullptr);
        EXPECT_EQ(object, queryPostProcessObject("PostProcessDatObj"));
    }
}

TEST_F(Factory, LookUpsPreferTheMeshControllers)
{
    struct StandIn : PostProcessController {
        QString controllerName() const override { return {}; }
        int controllerType() const override { return PostKind; }
    };
    // Reads the object back by name, so the comparison uses what the registry really holds.
    const auto add = [](const char* name) {
        registerPostProcessObject(name, std::make_unique<StandIn>());
        return queryPostProcessObject(name);
    };
    EXPECT_EQ(getMeshPostController(), nullptr);
    // Names come in rising order of preference: each newcomer must win over those added before it.
    // Reversing the list would make the second check fail.
    for (const char* const name : {ObjectName::pointCloudPost, ObjectName::laserMeshPost, ObjectName::meshPost}) {
        const QObject* const added = add(name);
        EXPECT_EQ(getMeshPostController(), added) << name;
    }
    // With no generator registered, the point cloud controller serves for generation too, then
    // gives way to the Q7 one and finally to the mesh generator.
    for (const char* const name : {ObjectName::pointCloudPost, ObjectName::q7MeshGenerate, ObjectName::meshGenerate}) {
        const QObject* const added = add(name);
        EXPECT_EQ(getMeshGenerateController(), added) << name;
    }

    const QObject* const infrared = add(ObjectName::irMeshGenerate);
    EXPECT_EQ(getController(1), getMeshPostController());
    EXPECT_EQ(getController(3), infrared);
    for (const int number : {0, 4, 5})
        EXPECT_EQ(getController(number), nullptr);
}

using Services = PluginFixture;

TEST_F(Services, StrategiesNameTheirDatabaseTableAndPrefix)
{
    const auto describe = [](VelmConfigStrategy&& strategy) {
        // The question marks show which outputs a strategy leaves untouched. Mode 1 of the
        // infrared strategy sets no file, for example, and mode 99 sets no table.
        QString file = "?", table = "?", prefix = "?", password;
        strategy.getDBFile(file, password);
        strategy.getDBTableName(table);
        EXPECT_EQ(strategy.getDBTablePrefix(prefix), 0x31000001);
        return QStringList{file, table, prefix}.join('|');
    };
    EXPECT_EQ(describe(PostProcessConfigStrategy()), "../Resources/res/config.db|postprocess|H3.");
    EXPECT_EQ(describe(PostProcessGenenalConfigStrategy(1)), "../Resources/res/config.db|alg|R37.");
    EXPECT_EQ(describe(PostProcessIrConfigStrategy()), "../Resources/res/config.db|postprocess|R37.");
    EXPECT_EQ(describe(PostProcessIrConfigStrategy(1)), "?|alg|R37.");
    EXPECT_EQ(describe(PostProcessIrConfigStrategy(99)), "../Resources/res/postprocessConfig.db|?|KM_IR.");
    EXPECT_EQ(describe(LaserPostProcessConfigStrategy()),
              "../Resources/res/postprocessConfig.db|postprocess|KM_LASER.");
    EXPECT_EQ(describe(ConfigStrategy()), "../Resources/res/config.db|common|");
    EXPECT_EQ(describe(PostIrCloudConfigStrategy()), "./res/config.db|alg|gdaonfig");
}

TEST_F(Services, EngineResultsReachTheHostByName)
{
    const auto* const errors = VelmErrorCodeTool::getInstance();
    reportEngineFailure(7);
    // Zero means no failure and must not overwrite the error recorded for 7.
    reportEngineFailure(0);
    EXPECT_EQ(lastError(), 0x0A000017U);
    EXPECT_EQ(errors->nameOf(lastError()), "EC_PPNotEnoughMemory");
    EXPECT_EQ(errors->nameOf(EC_Success), "EM_PostProcess");
    // A code without a name falls back to its value in hexadecimal.
    EXPECT_EQ(errors->nameOf(0x0A000015), "0x0A000015");

    const QMetaEnum flags = QMetaEnum::fromType<ErrorCodes>();
    // For a flags type Qt keeps two names: enumName() gives the enum's own, ErrorCode, and not the
    // flags alias ErrorCodes.
    EXPECT_TRUE(flags.isFlag());
    EXPECT_STREQ(flags.enumName(), "ErrorCode");
}

TEST_F(Services, EqualLevelKeepsOneLevelOfTheLog)
{
    const LogCapture log(1);
    // With a limit of 1, equal mode lets through level 1 alone and normal mode levels 0 and 1,
    // which gives 1, 0, 1. Ending with false also leaves the global flag off for later tests.
    for (const bool equal : {true, false}) {
        FLAGS_equal_level = equal;
        for (const int level : {0, 1, 2})
            VELM_LOG(level) << level;
    }
    EXPECT_EQ(log.lines(), QStringList({"1", "0", "1"}));
}

TEST_F(Services, MemoryFiguresFallBackOnTheTotal)
{
    // 8U << 20 is 8 MiB, and the rest of the statistics is absent. The outputs below start at 1 so
    // that a zero proves it was written.
    VelmAlgorithm::MemoryGetMacOS::setStatistics(VelmAlgorithm::MemoryStatistics{8U << 20, std::nullopt});
    unsigned long total = 1, available = 1, totalPages = 1, availablePages = 1;
    EXPECT_FALSE(getPhyMemInfo(total, available, totalPages, availablePages));
    EXPECT_EQ(available + totalPages + availablePages, 0U);
    EXPECT_EQ(getTotalPhyMem(), 8U << 20);

    const LogCapture log;
    // The temporary is gone by the end of the statement, so anything its destructor logs is
    // captured as well.
    MemoryMonitorPrinter(nullptr).print();
    EXPECT_EQ(log.lines(), QStringList({" begin Memory = 8", "  Max Memory = 8"}));
}

TEST_F(Factory, MessageTypesAreKnownByName)
{
    // Must come first: the types are looked up after the data object has been made. Qt finds them
    // by exact text, so namespaces and spacing count.
    create(ObjectName::dat);
    for (const char* name : {"std::vector<QString>", "std::vector<std::vector<VelmAlgorithm::MarkerPtCloud>>",
                             "std::vector<std_pair_float_float>", "std::shared_ptr<void>", "VelmAlgorithm::CalibParam"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
}

TEST(ProtocolKeys, TheSceneLimitsAreTheHosts)
{
    EXPECT_EQ(ProtocolKeys::sceneRanges.at(ProtocolKeys::ScanScene5), std::pair(160.0, 1000.0));
    // Not every scene has limits, so callers need count() or find() first; at() would throw for
    // this one.
    EXPECT_EQ(ProtocolKeys::sceneRanges.count(ProtocolKeys::ScanSceneType(1)), 0U);
    EXPECT_EQ(ProtocolKeys::cmd, "cmd");
}

} // namespace
