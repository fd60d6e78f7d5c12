#pragma once

#include <Eigen/Core>
#include <QVariantMap>

#include <memory>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

class AscPointCloud;
class PostProcessController;
class PostProcessDat;
class StreamWritable;
struct ClusterPrivate;
struct FrameMarker;

/// Carries one result from the data object to the host's viewer, as counted sections cut into chunks (the layouts are
/// in docs/integration.md), and reads the viewer's face selection. One Cluster serves one request on one thread.
class Cluster {
public:
    /// Reads "isPost", "cancel" and "role"; of an "applyEdit" with the action "faceDataReady" also "lastFaceIndex".
    explicit Cluster(const QVariantMap& request);
    virtual ~Cluster();

    /// Nothing is shown for a request of the SDK.
    bool isSDKRole() const;
    /// The controller through which notices leave; null when none is registered.
    PostProcessController* getPost() const;

    /// Each hands one result over, chunk by chunk, and returns once the host has acknowledged the last notice. The
    /// caller has granted the permit for the first chunk. 0 when the whole result went out, otherwise 1.
    /// The mesh is the preview for "isPost" without "cancel", else the committed one; its normals are recomputed.
    int addMesh(PostProcessDat* dat, StreamWritable* stream);
    int addFillingHoles(PostProcessDat* dat, StreamWritable* stream);
    int addFrameMarker(PostProcessDat* dat, StreamWritable* stream);
    int addPointCloud(PostProcessDat* dat, StreamWritable* stream);

    /// Each writes the next chunk at the start of the stream and returns its length in bytes: 0 when the result is
    /// complete or the stream has no room for the next count or element.
    int writeMesh(StreamWritable* stream, const VelmAlgorithm::BaseTriMesh* mesh);
    int writeFillingHoles(StreamWritable* stream, const std::vector<Eigen::Vector3f>& vertices,
                          const std::vector<Eigen::Vector3f>& normals, const std::vector<int>& faces);
    int writeFrameMarker(StreamWritable* stream, const FrameMarker* markers);
    int writePointCloud(StreamWritable* stream, const AscPointCloud* cloud);
    bool writtenCompleted() const;

    /// Each announces the chunk just written.
    virtual void sendMeshData(const StreamWritable* stream);
    void sendHoleFilled(const StreamWritable* stream);
    void sendFrameMarker(const StreamWritable* stream);
    void sendPointCloud(const StreamWritable* stream);

    /// Reads the next portion of the selection in "PostProcess.Faces" into the data object's faces to delete. A
    /// negative "lastFaceIndex" starts a selection: the segment then begins with its length, and ids yet to come are
    /// -1. False when there is no such segment (the list is untouched) or the length is impossible (the list is
    /// emptied).
    bool getFaces(PostProcessDat* dat);

private:
    std::unique_ptr<ClusterPrivate> d_;
};

/// The writer for a reader within the process: a chunk of the mesh wakes ClusterReadWriteLocker, and no notice leaves.
class ClusterEx : public Cluster {
public:
    using Cluster::Cluster;

    void sendMeshData(const StreamWritable* stream) override;
};

} // namespace VelmPostProcess
