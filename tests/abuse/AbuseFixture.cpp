#include "tests/abuse/AbuseFixture.h"

#include "Core/ConfigStrategies.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/VelmProjectsManager.h"

#include <iostream>

namespace VelmTest {
namespace {

using namespace VelmPostProcess;
using VelmProjects::SolutionModels;

struct Objects {
    const char* dat;
    const char* generation;
    const char* generationName;
    const char* post;
    const char* postName;
};

/// In the order of ScanKind.
constexpr Objects kObjects[] = {
    {ObjectName::dat, ObjectName::textureMeshGenerate, ControllerName::meshGenerate, ObjectName::pointCloudPost,
     ControllerName::meshPost},
    {ObjectName::dat, ObjectName::generalMeshGenerate, ControllerName::generalMeshGenerate, ObjectName::pointCloudPost,
     ControllerName::meshPost},
    {ObjectName::dat, ObjectName::irMeshGenerate, ControllerName::irMeshGenerate, ObjectName::meshPost,
     ControllerName::meshPost},
    {ObjectName::laserDat, ObjectName::laserMeshGenerate, ControllerName::laserMeshGenerate, ObjectName::laserMeshPost,
     ControllerName::laserMeshPost},
};

void printOnlyFatal(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtFatalMsg)
        std::cerr << text.toStdString() << '\n';
}

} // namespace

AbuseFixture::AbuseFixture() : earlierHandler_(qInstallMessageHandler(printOnlyFatal))
{
    // The same verdicts on every machine, and no job that could take all of its memory.
    setMemory(std::uint64_t{4} << 30, std::uint64_t{2} << 30);
}

AbuseFixture::~AbuseFixture()
{
    waitUntilIdle();
    qInstallMessageHandler(earlierHandler_);
}

void AbuseFixture::open(ScanKind kind)
{
    VelmProjects::SampleOptions options{kind, VelmProjects::sampleBall(kRadius), 0.8};
    options.views = 6;
    options.framesPerProject = 3;
    const VelmProjects::Solution solution = writeSampleSolution(tempPath("solution"), options);
    models = std::make_unique<SolutionModels>(solution, tempPath("scans"));
    addHostObject("VelmProjectsManager", std::make_shared<VelmProjectsManager>(solution));

    const Objects& objects = kObjects[static_cast<int>(kind)];
    useDataObject(objects.dat);
    create(ObjectName::meshGenerate); // Progress leaves through it.
    subscribe(objects.generation);
    subscribe(objects.post);
    generationController = objects.generationName;
    postController = objects.postName;

    onMessage([this](const CommonLib::Message& message) {
        if (message.data.value("cmd").toString() == "getMeshData" &&
            message.data.value("target").toString() == SolutionModels::kTopic)
            post(SolutionModels::kTopic, models->laserDelivery(models->solution()));
    });
    announce();
}

void AbuseFixture::announce()
{
    for (const QVariantMap& announcement : models->announcements())
        send(SolutionModels::kTopic, announcement);
}

void AbuseFixture::generate(QVariantMap keys)
{
    clearMessages();
    keys.insert({{"controller", generationController}, {"method", "apply"}, {"sync", false}});
    send("MeshGenerate", keys);
}

void AbuseFixture::request(const QString& method, QVariantMap keys)
{
    clearMessages();
    keys.insert({{"controller", postController}, {"method", method}, {"sync", false}});
    send("MeshPost", keys);
}

QVariantMap AbuseFixture::saveKeys(const QString& name, const QString& format) const
{
    return {{"folderPath", tempPath() + '/'}, {"fileName", name}, {"format", format}};
}

} // namespace VelmTest
