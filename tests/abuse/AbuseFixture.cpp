/*
 * Drives the plug-in over its message topics with a small sample ball as the scanned object.
 * open() writes the solution, registers it as a host object, subscribes the objects that the table
 * lists for the scan kind and announces the scans. It has to run before generate() and request(),
 * which take their controller names from it. Both clear the collected messages before they send,
 * so a test sees the answers to one request.
 */
#include "tests/abuse/AbuseFixture.h"

#include "platform/data/Markers.h"
#include "platform/formats/MarkerFile.h"
#include "platform/projects/SampleSolution.h"
#include "platform/projects/VelmProjectsManager.h"

#include <iostream>

namespace VelmTest {
namespace {

using namespace VelmPostProcess;
using VelmProjects::SolutionModels;

// One row per kind of scan. open() uses the number of the ScanKind as index, so a new kind needs
// its row at the matching place.
struct Objects {
    const char* dat;
    // Alternatives for the same kind: `variant` picks one, and requests carry the same
    // generationName whichever it is.
    std::vector<const char*> generation;
    const char* generationName;
    const char* post;
    const char* postName;
};

/// In the order of ScanKind.
const Objects kObjects[] = {
    {ObjectName::dat,
     {ObjectName::textureMeshGenerate, ObjectName::meshGenerate, ObjectName::q7MeshGenerate},
     ControllerName::meshGenerate,
     ObjectName::pointCloudPost,
     ControllerName::meshPost},
    {ObjectName::dat,
     {ObjectName::generalMeshGenerate, ObjectName::jbQ7MeshGenerate},
     ControllerName::generalMeshGenerate,
     ObjectName::pointCloudPost,
     ControllerName::meshPost},
    {ObjectName::dat,
     {ObjectName::irMeshGenerate, ObjectName::irKmMeshGenerate},
     ControllerName::irMeshGenerate,
     ObjectName::meshPost,
     ControllerName::meshPost},
    {ObjectName::laserDat,
     {ObjectName::laserMeshGenerate},
     ControllerName::laserMeshGenerate,
     ObjectName::laserMeshPost,
     ControllerName::laserMeshPost},
};

/// One marker of a millimetre on top of the ball.
void stickMarker(VelmProjects::Project& project, double height, const QString& path)
{
    // The marker is stored in project coordinates, so the placement is undone. With a height of 4
    // it starts at (0, 0, 4); its normal is only rotated, since a translation would spoil a
    // direction.
    const VelmAlgorithm::RigidMatrix toProject = project.placement.inverse();
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    const VelmAlgorithm::MarkerPtCloud marker{toProject.apply(Eigen::Vector3d(height * up)), toProject.rotate(up), 1.0};
    EXPECT_EQ(VelmAlgorithm::write_marker_file(path.toStdString(), {marker}), 0);
    project.markers = path;
}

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
    // Jobs that still run may log, so the earlier handler returns only after they have ended.
    waitUntilIdle();
    qInstallMessageHandler(earlierHandler_);
}

void AbuseFixture::open(ScanKind kind, std::size_t variant)
{
    VelmProjects::SampleOptions options{kind, VelmProjects::sampleBall(kRadius), 0.8};
    options.views = 6;
    options.framesPerProject = 3;
    VelmProjects::Solution solution = writeSampleSolution(tempPath("solution"), options);
    // Has to precede the two lines below, which hand the solution on with its marker path.
    stickMarker(solution.projects.front(), kRadius, tempPath("solution/markers.p3"));
    models = std::make_unique<SolutionModels>(solution, tempPath("scans"));
    addHostObject("VelmProjectsManager", std::make_shared<VelmProjectsManager>(solution));

    const Objects& objects = kObjects[static_cast<int>(kind)];
    useDataObject(objects.dat);
    create(ObjectName::meshGenerate); // Progress leaves through it.
    // The remainder keeps every variant in range: variant 4 of Range, which has three objects,
    // takes index 1.
    subscribe(objects.generation[variant % objects.generation.size()]);
    subscribe(objects.post);
    generationController = objects.generationName;
    postController = objects.postName;

    // Answers requests for laser data as the host would. It is in place before announce(), so a
    // request that an announcement causes is answered too.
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
    // insert() replaces keys that are already there, so a test cannot choose another controller,
    // method or sync through `keys`.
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
