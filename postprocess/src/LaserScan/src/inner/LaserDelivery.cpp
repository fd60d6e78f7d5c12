/*
 * Turns the host's message, a set of parallel lists, into a LaserDelivery. Entry i of each
 * per-project list belongs to the same project, so isUsable() first checks that the lists are
 * there and long enough, and readInto() then indexes them without further tests. Normal meshes are
 * copied, detail meshes are shared with the host. The model names are read separately and are
 * filled in even when the message is refused.
 */
#include "LaserScan/src/inner/LaserDelivery.h"

#include "Core/Conversions.h"
#include "LaserScan/src/inner/LaserSupport.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/framework/Utils.h"
#include "platform/projects/MessageTypes.h"

#include <algorithm>

namespace VelmPostProcess {

using namespace VelmAlgorithm;

namespace {

constexpr char kOperation[] = "receiveProjectsData";

/// A normal mesh of fewer vertices is passed over.
constexpr std::size_t kMinVertices = 11;

/// A list of the message; empty unless it is there with the right type.
template <class Entry>
struct List : std::vector<Entry> {
    // A missing key gives an invalid value, which converts to an empty list and leaves given
    // false.
    List(const QVariantMap& message, const char* key)
        : std::vector<Entry>(message[key].value<std::vector<Entry>>()),
          given(message[key].canConvert<std::vector<Entry>>())
    {
    }

    // Tells a list that was sent empty from one that was absent or of another type.
    bool given;
};

class Message {
public:
    explicit Message(const QVariantMap& map)
        : meshes_(map, "meshList"), details_(map, "sophyMeshList"), paths_(map, "pathList"),
          markers_(map, "markersList"), editIds_(map, "editIdList"), rotations_(map, "rotList"),
          translations_(map, "tranList"), distances_(map, "meshPointDisList"), flags_(map, "isGenerateCloudFlagList"),
          pointDistance_(map["pointDis"].toDouble()), hasNormal_(map["hasNormal"].toBool()),
          hasDetail_(map["hasSophy"].toBool())
    {
    }

    /// Logs a line for each list that is not given, the rotations aside, and another when the message is refused.
    bool isUsable() const
    {
        bool allGiven = rotations_.given;
        for (const bool given :
             {meshes_.given, paths_.given, markers_.given, translations_.given, distances_.given, flags_.given}) {
            if (!given)
                LASER_LOG(kOperation) << "ERROR, receiveProjectsData";
            allGiven = allGiven && given;
        }
        // Each list needs at least as many entries as there are meshes; longer ones pass. Three
        // meshes with two translations are refused, as 2 is less than 3. The detail meshes count
        // only when the message announces them, and otherwise the mesh list stands in and is
        // compared with itself. A message with no meshes but all lists given is usable and yields
        // no projects.
        const std::size_t shortest = std::min({paths_.size(), markers_.size(), rotations_.size(), translations_.size(),
                                               distances_.size(), hasDetail_ ? details_.size() : meshes_.size()});
        if (allGiven && shortest >= meshes_.size())
            return true;
        LASER_LOG(kOperation) << "ERROR, receiveProjectsData";
        return false;
    }

    // To be called only after isUsable() has agreed. A missing normal mesh stops the reading
    // midway, and the projects read until then stay in the delivery, so the result has to be
    // checked before they are used.
    LaserDelivery::Result readInto(LaserDelivery& delivery) const
    {
        delivery.generateCloudFlags = flags_;
        for (std::size_t i = 0; i < meshes_.size(); ++i) {
            LaserPrjDataToMesh project;
            if (hasNormal_ && !takeNormalMesh(i, project))
                return LaserDelivery::MeshMissing;
            if (hasDetail_)
                takeDetailMesh(i, project, delivery);
            // The edit ids are optional: a project beyond the end of that list gets an empty
            // vector instead of causing a refusal.
            project.markers = LaserPrjDataToMesh::convertMarkerPtCloudVec(
                markers_[i], i < editIds_.size() ? editIds_[i] : std::vector<int>());
            project.rt = cvtRT(rotations_[i], translations_[i], true);
            // The last folder name of the path is the project's key. If two paths end in the same
            // name, the first project is kept and the later one is dropped.
            delivery.projects.prjs.try_emplace(Utils::getLastFolderName(paths_[i]).toStdString(), std::move(project));
            delivery.projects.curPointDist = pointDistance_;
        }
        return LaserDelivery::Complete;
    }

private:
    // False is returned for a null mesh alone. A mesh of 10 vertices counts as success but leaves
    // normalMesh unset, so the project is delivered without one, while a mesh of 11 is taken.
    bool takeNormalMesh(std::size_t i, LaserPrjDataToMesh& project) const
    {
        // A void pointer carries no type that could be checked, so the sender must have put a
        // BaseTriMesh here.
        const auto* mesh = static_cast<const BaseTriMesh*>(meshes_[i].get());
        if (!mesh) {
            LASER_LOG(kOperation) << "normal mesh is null index" << i;
            return false;
        }
        if (mesh->vCoords.size() < kMinVertices)
            return true;
        // The squeeze below changes the mesh, and a copy keeps the host's own one as it was.
        const auto copy = std::make_shared<BaseTriMesh>(*mesh);
        if (copy->vFlagEnabled || copy->fFlagEnabled)
            copy->squeeze(true);
        project.normalMesh = copy;
        project.meshPointDis[LaserPrjDataToMesh::Normal] = static_cast<float>(pointDistance_);
        LASER_LOG(kOperation) << "normal vt num:" << copy->vCoords.size() << "normal dis: " << pointDistance_
                              << " index" << i;
        return true;
    }

    void takeDetailMesh(std::size_t i, LaserPrjDataToMesh& project, LaserDelivery& delivery) const
    {
        // Shares ownership with the host and copies nothing, which works because the mesh is only
        // read through this const pointer. A null entry is logged and tolerated, unlike a null
        // normal mesh.
        project.sophyMesh = std::static_pointer_cast<const BaseTriMesh>(details_[i]);
        if (!project.sophyMesh) {
            LASER_LOG(kOperation) << "sophisticationMesh is null index" << i;
            return;
        }
        // The detail distance is the second value of the pair. The normal distance comes from the
        // single value that the message gives for all projects.
        const float distance = project.meshPointDis[LaserPrjDataToMesh::Sophy] = distances_[i].second;
        LASER_LOG(kOperation) << "sophisticationMesh vt num:" << project.sophyMesh->vCoords.size()
                              << "sophistication dis: " << distance << " index" << i;
        delivery.hasSophyMesh = !project.sophyMesh->vCoords.empty();
        delivery.projects.sophyPointDist = distance;
    }

    List<std::shared_ptr<void>> meshes_;
    List<std::shared_ptr<void>> details_;
    List<QString> paths_;
    List<std::vector<MarkerPtCloud>> markers_;
    List<std::vector<int>> editIds_;
    List<QVariantList> rotations_;
    List<QVariantList> translations_;
    List<std::pair<float, float>> distances_;
    List<bool> flags_;
    double pointDistance_;
    bool hasNormal_;
    bool hasDetail_;
};

// A missing or differently typed list gives no names.
QStringList modelNames(const QVariant& ids)
{
    QStringList names;
    for (const QUuid& id : ids.value<std::vector<QUuid>>())
        names << id.toString(QUuid::WithoutBraces);
    return names;
}

} // namespace

LaserDelivery LaserDelivery::from(const QVariantMap& map)
{
    const Message message(map);
    LaserDelivery delivery;
    // After a refusal the delivery has no projects, and the result tells why.
    delivery.result = message.isUsable() ? message.readInto(delivery) : Refused;
    delivery.shownModels = modelNames(map["uuidList"]);
    delivery.hiddenModels = modelNames(map["uuidHideList"]);
    return delivery;
}

} // namespace VelmPostProcess
