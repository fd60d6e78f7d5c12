/*
 * Sends a mesh, a hole filling, frame markers or a point cloud to a reader in chunks, and takes a
 * face selection in the other direction. An add method picks the data and gives handOver a
 * function that writes the next chunk and a send method that announces it; handOver repeats the
 * two until ClusterPrivate::write finds the sections finished. The progress counts carry the place
 * from chunk to chunk and go out in the notices. They are not reset, so one Cluster serves one
 * transfer.
 */
#include "Exchange/Cluster.h"

#include "Core/AscPointCloud.h"
#include "Core/FrameMarker.h"
#include "Core/Log.h"
#include "Core/PostProcessController.h"
#include "Core/PostProcessDat.h"
#include "Exchange/ClusterLocker.h"
#include "Exchange/Sections.h"
#include "Exchange/Streams.h"
#include "Exchange/TextureResolution.h"
#include "VelmPostProcessFactory.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>

namespace VelmPostProcess {

using VelmAlgorithm::BaseTriMesh;

static_assert(sizeof(Eigen::Vector3f) == 12 && sizeof(VelmAlgorithm::BaseTriFace) == 12 &&
                  sizeof(BaseTriMesh::UVCoord) == 8,
              "the host reads these as they lie in memory");

struct ClusterPrivate {
    /// The elements of each section that have been written; of the image, the bytes.
    struct Progress {
        // Notices report these counts as they stand, so a section that was not part of the
        // transfer goes out as kNotBegun.
        std::int64_t vertices = kNotBegun;
        std::int64_t normals = kNotBegun;
        std::int64_t faces = kNotBegun; ///< Also where the next face id of a selection belongs.
        std::int64_t radii = kNotBegun;
        std::int64_t colours = kNotBegun;
        std::int64_t patch = kNotBegun;
        std::int64_t image = kNotBegun;
        std::int64_t textureIds = kNotBegun;
        std::int64_t uvs = kNotBegun;
    };

    void prepare(BaseTriMesh& mesh, PostProcessDat& dat);
    TexturePixels textureToSend(const BaseTriMesh& mesh) const;
    int write(StreamWritable* stream, const std::vector<Section>& sections);
    QVariantMap notice(const char* method, const StreamWritable* stream, const char* dataKey = "data") const;

    Progress done;
    // Set by write with the chunk that finishes the last section; it ends the loop in handOver and
    // makes further writes return 0.
    bool completed = false;

    bool isPost = false;
    bool cancel = false;
    QString role;

    bool hasTexture = false;
    bool hasColorData = false;
    int textureWidth = 0;
    int textureHeight = 0;
    // Empty unless a resolution ratio is set. It has to stay unchanged from the first chunk to the
    // last, because each chunk continues in the same pixels.
    cv::Mat scaledTexture;
};

// Runs once, before the first chunk, and settles what the later chunks and notices rely on.
void ClusterPrivate::prepare(BaseTriMesh& mesh, PostProcessDat& dat)
{
    hasTexture = mesh.textureEnabled;
    // A texture counts as colour data too, so this can be true for a mesh without vertex colours.
    hasColorData = mesh.textureEnabled || mesh.vColorEnabled;
    if (hasTexture) {
        if (dat.hasProperty(PropertyName::resolutionRatio)) {
            const VelmAlgorithm::ColorImage& image = mesh.textureImage;
            const double ratio = dat.getDoubleValue(PropertyName::resolutionRatio);
            scaledTexture = TextureResolution(ratio, image.width(), image.height()).scale(image);
        }
        // Asked only after the scaling, so that the announced width and height belong to the
        // pixels that are sent, not to the original image.
        const TexturePixels sent = textureToSend(mesh);
        textureWidth = sent.width;
        textureHeight = sent.height;
    }
    // Must come before the first chunk, since writeMesh takes the normals and their flag as it
    // finds them.
    mesh.update_VNrv();
}

// The two sources store their pixels in different orders, OpenCV row by row and the mesh's image
// column by column, so each needs its own description.
TexturePixels ClusterPrivate::textureToSend(const BaseTriMesh& mesh) const
{
    if (!scaledTexture.empty())
        return TexturePixels::byRow(scaledTexture.data, scaledTexture.cols, scaledTexture.rows);
    return TexturePixels::byColumn(mesh.textureImage.data(), mesh.textureImage.width(), mesh.textureImage.height());
}

// Returns the bytes put into this chunk. The chunk that completes the transfer still returns its
// own size, so handOver announces it before it stops.
int ClusterPrivate::write(StreamWritable* stream, const std::vector<Section>& sections)
{
    if (completed) {
        VELM_LOG(0) << "write already complete";
        return 0;
    }
    const int bytes = stream ? writeChunk(*stream, sections) : 0;
    completed = std::all_of(sections.begin(), sections.end(), [](const Section& each) { return each.finished(); });
    if (completed)
        VELM_LOG(0) << "write over";
    return bytes;
}

QVariantMap ClusterPrivate::notice(const char* method, const StreamWritable* stream, const char* dataKey) const
{
    // Hosts tell the last chunk by the counts; "finish" is false in that one too.
    QVariantMap map{
        {"method", method}, {"vertexIndex", int(done.vertices)}, {"normalIndex", int(done.normals)}, {"finish", false}};
    // Without a key the notice holds counts only; sendMeshData looks for "key" to decide whether
    // to add the texture fields.
    if (stream && !stream->key().isEmpty()) {
        map["key"] = stream->key();
        map[dataKey] = *stream->data();
    }
    return map;
}

namespace {

// 4 * 1,048,576 = 4,194,304 bytes, so 10 MiB of data take at least three chunks.
constexpr int kChunkBytes = 4 << 20;
// Filled holes use this segment as well; the reader tells the two apart by the notice's method,
// "meshDataReady" or "holeFilledDataReady".
constexpr char kMeshSegment[] = "PostProcess.Mesh";
constexpr char kMarkerSegment[] = "PostProcess.FrameMarker";
constexpr char kCloudSegment[] = "PostProcess.PointCloud";
constexpr char kSelectionSegment[] = "PostProcess.Faces";

/// Writes and announces chunk after chunk, each once the one before has been read.
template <typename Write>
int handOver(Cluster& cluster, PostProcessDat& dat, StreamWritable* stream, const char* segment, Write writeNext,
             void (Cluster::*announce)(const StreamWritable*))
{
    // Without a reader that hears of the chunks, the first acknowledgement would be awaited for ever.
    const bool hasReader = cluster.getPost() || dat.hasProperty(PropertyName::useReadWriteLocker);
    // The segment is created last, so a refused transfer leaves none behind. A transfer that is
    // already complete is refused too.
    if (!hasReader || cluster.writtenCompleted() || !stream || !stream->create(segment, kChunkBytes))
        return 1;

    // The stream is locked only while it is written and is released before the notice, so that the
    // reader can get at the chunk as soon as it hears of it.
    do {
        dat.waitWriteReady();
        stream->lock();
        const int bytes = writeNext();
        stream->unlock();
        // No bytes although sections are unfinished, as with null or empty data. Going on would
        // announce empty chunks for ever.
        if (bytes == 0)
            return 1;
        // Must precede the notice. A quick reader may acknowledge at once, and an acknowledgement
        // that no notice awaits allows no write, so the next waitWriteReady would block without a
        // limit.
        dat.expectReadFinished();
        (cluster.*announce)(stream);
    } while (!cluster.writtenCompleted());
    // The last chunk has to be read as well before the caller may reuse or drop the stream.
    dat.waitWriteFinished();
    return 0;
}

// A transfer for a reader with the read-write locker can run without a controller; the notice is
// then dropped.
void publishThrough(PostProcessController* controller, const QVariantMap& notice)
{
    if (controller)
        controller->publish({}, {}, {}, notice, false, nullptr);
}

// The shared empty list keeps the returned reference valid when there are no holes. Only the first
// hole is sent.
template <typename Element>
const std::vector<Element>& firstOf(const std::vector<std::vector<Element>>& lists)
{
    static const std::vector<Element> none;
    return lists.empty() ? none : lists.front();
}

/// Whether a selection can be this long: it fits into one segment, or the mesh has that many faces.
bool isSelectionLength(qint32 length, const PostProcessDat& dat)
{
    // The length comes from the other side and decides an allocation, so it is bounded first. The
    // larger limit counts: if a segment held 1,000 ids and the mesh had 5,000 faces, 5,000 would
    // pass and 5,001 would not.
    const BaseTriMesh* mesh = dat.getMesh(CommittedSlot);
    const std::size_t limit =
        std::max(ClusterStream::kHostSegmentBytes / sizeof(qint32), mesh ? mesh->faces.size() : 0);
    return length >= 0 && std::size_t(length) <= limit;
}

} // namespace

Cluster::Cluster(const QVariantMap& request) : d_(std::make_unique<ClusterPrivate>())
{
    d_->isPost = request.value("isPost").toBool();
    d_->cancel = request.value("cancel").toBool();
    d_->role = request.value("role").toString();
    // A negative index makes getFaces begin a new selection; any other goes on from there, so
    // after 2500 the next id lands in ids[2500].
    if (request.value("method").toString() == "applyEdit" && request.value("action").toString() == "faceDataReady")
        d_->done.faces = request.value("lastFaceIndex").toInt();
}

Cluster::~Cluster() = default;

bool Cluster::isSDKRole() const
{
    return d_->role.compare("sdk", Qt::CaseInsensitive) == 0;
}

PostProcessController* Cluster::getPost() const
{
    return getMeshPostController();
}

int Cluster::addMesh(PostProcessDat* dat, StreamWritable* stream)
{
    // A cancelled edit sends the committed mesh, which does not contain the unconfirmed change.
    BaseTriMesh* mesh = dat ? dat->getMesh(d_->isPost && !d_->cancel ? PreviewSlot : CommittedSlot) : nullptr;
    if (!mesh)
        return 1;
    d_->prepare(*mesh, *dat);
    const auto writeNext = [&] { return writeMesh(stream, mesh); };
    const int result = handOver(*this, *dat, stream, kMeshSegment, writeNext, &Cluster::sendMeshData);
    // Released only here, because writeMesh reads the scaled pixels for chunk after chunk.
    d_->scaledTexture.release();
    return result;
}

int Cluster::addFillingHoles(PostProcessDat* dat, StreamWritable* stream)
{
    // Creating the lambda does not touch dat; it runs only inside handOver, which a null dat never
    // reaches. The next two methods rely on the same.
    const auto writeNext = [&] {
        return writeFillingHoles(stream, firstOf(dat->getFillingHolesVertexs()), firstOf(dat->getFillingHolesNormals()),
                                 firstOf(dat->getFillingPatchFaces()));
    };
    return dat ? handOver(*this, *dat, stream, kMeshSegment, writeNext, &Cluster::sendHoleFilled) : 1;
}

int Cluster::addFrameMarker(PostProcessDat* dat, StreamWritable* stream)
{
    const auto writeNext = [&] { return writeFrameMarker(stream, dat->getFrameMarker()); };
    return dat ? handOver(*this, *dat, stream, kMarkerSegment, writeNext, &Cluster::sendFrameMarker) : 1;
}

int Cluster::addPointCloud(PostProcessDat* dat, StreamWritable* stream)
{
    const auto writeNext = [&] { return writePointCloud(stream, dat->getAscPointCloud()); };
    return dat ? handOver(*this, *dat, stream, kCloudSegment, writeNext, &Cluster::sendPointCloud) : 1;
}

int Cluster::writeMesh(StreamWritable* stream, const BaseTriMesh* mesh)
{
    if (!mesh)
        return 0;
    ClusterPrivate::Progress& done = d_->done;
    const TexturePixels texture = d_->textureToSend(*mesh);
    // Built anew for each chunk without losing the place, since the position is kept in done.
    std::vector<Section> sections{
        Section::of(mesh->vCoords, done.vertices),
        Section::of(mesh->vNrvs, done.normals, mesh->vNrvEnabled),
        Section::of(mesh->faces, done.faces),
        Section::of(mesh->vColors, done.colours, mesh->vColorEnabled),
    };
    if (mesh->textureEnabled) {
        sections.push_back(Section::of(texture, done.image));
        sections.push_back(Section::of(mesh->fTexIds, done.textureIds));
        sections.push_back(Section::of(mesh->uvCoords, done.uvs));
    }
    return d_->write(stream, sections);
}

int Cluster::writeFillingHoles(StreamWritable* stream, const std::vector<Eigen::Vector3f>& vertices,
                               const std::vector<Eigen::Vector3f>& normals, const std::vector<int>& faces)
{
    // A patch goes out complete or not at all: one empty list gives 0 bytes, and handOver reports
    // failure without a notice.
    if (vertices.empty() || normals.empty() || faces.empty())
        return 0;
    ClusterPrivate::Progress& done = d_->done;
    return d_->write(stream, {Section::of(vertices, done.vertices), Section::of(normals, done.normals),
                              Section::of(faces, done.patch)});
}

int Cluster::writeFrameMarker(StreamWritable* stream, const FrameMarker* markers)
{
    if (!markers)
        return 0;
    ClusterPrivate::Progress& done = d_->done;
    return d_->write(stream, {Section::of(markers->points, done.vertices), Section::of(markers->normals, done.normals),
                              Section::of(markers->radii, done.radii)});
}

int Cluster::writePointCloud(StreamWritable* stream, const AscPointCloud* cloud)
{
    if (!cloud)
        return 0;
    ClusterPrivate::Progress& done = d_->done;
    return d_->write(stream, {Section::of(cloud->vCoords, done.vertices),
                              Section::of(cloud->vNrvs, done.normals, cloud->vNrvEnabled),
                              Section::of(cloud->vColors, done.colours, cloud->vColorEnabled)});
}

bool Cluster::writtenCompleted() const
{
    return d_->completed;
}

void Cluster::sendMeshData(const StreamWritable* stream)
{
    QVariantMap notice = d_->notice("meshDataReady", stream, "meshBinaryData");
    notice["faceIndex"] = int(d_->done.faces);
    notice["role"] = d_->role;
    notice["hasTexture"] = d_->hasTexture;
    notice["hasColorData"] = d_->hasColorData;
    if (notice.contains("key")) {
        notice["textureImageWidth"] = d_->textureWidth;
        notice["textureImageHeight"] = d_->textureHeight;
        // Counts bytes, not pixels, hence the wider type: 30,000 by 30,000 pixels of three bytes
        // are 2,700,000,000, more than an int holds.
        notice["textureImage"] = qlonglong(d_->done.image);
        notice["texutreId"] = int(d_->done.textureIds); // as hosts spell it
        notice["textureUV"] = int(d_->done.uvs);
    }
    publishThrough(getPost(), notice);
}

void Cluster::sendHoleFilled(const StreamWritable* stream)
{
    QVariantMap notice = d_->notice("holeFilledDataReady", stream);
    // Counts single ints of the face list, whereas "faceIndex" of a mesh notice counts whole
    // faces.
    notice["patchesIndex"] = int(d_->done.patch);
    publishThrough(getPost(), notice);
}

void Cluster::sendFrameMarker(const StreamWritable* stream)
{
    QVariantMap notice = d_->notice("frameMarkerDataReady", stream);
    notice["radiusIndex"] = int(d_->done.radii);
    publishThrough(getPost(), notice);
}

void Cluster::sendPointCloud(const StreamWritable* stream)
{
    publishThrough(getPost(), d_->notice("pointCloudDataReady", stream));
}

// Takes one chunk of the selection per call. The ids collect in the shared data object, while the
// place to continue comes from the request, so a new Cluster can carry on. Only a first chunk
// starts with the length; later ones hold nothing but ids.
bool Cluster::getFaces(PostProcessDat* dat)
{
    constexpr int kIdBytes = sizeof(qint32);
    constexpr int kNoFace = -1;

    ClusterStream stream;
    if (!dat || !stream.open(kSelectionSegment))
        return false;

    std::vector<int>& ids = dat->getCurrentDeleteFaceIds();
    std::int64_t& next = d_->done.faces;
    if (next < 0) {
        // Emptied before the length is checked, so a refused selection leaves no faces of the
        // previous one selected.
        ids.clear();
        qint32 length = 0;
        if (stream.read(reinterpret_cast<char*>(&length), kIdBytes) != kIdBytes || !isSelectionLength(length, *dat))
            return false;
        // Places still to be filled hold -1, because 0 would be a real face.
        ids.resize(std::size_t(length), kNoFace);
        next = 0;
    }
    // Takes no more ids than are missing or than the stream holds: of 3,000 ids with 2,500 done
    // and 4,000 bytes left, min(500, 1,000) = 500. An index beyond the end gives 0, and nothing is
    // read.
    const auto count = int(std::clamp<std::int64_t>(std::int64_t(ids.size()) - next, 0, stream.remain() / kIdBytes));
    // Moves on by whole ids only: a read of 10 bytes counts as 2.
    if (count > 0)
        next += stream.read(reinterpret_cast<char*>(ids.data() + next), count * kIdBytes) / kIdBytes;
    return true;
}

// Publishes no notice; giving up the read-write lock takes its place for each chunk.
void ClusterEx::sendMeshData(const StreamWritable* /*stream*/)
{
    ClusterReadWriteLocker::getInstance()->unlock();
}

} // namespace VelmPostProcess
