#pragma once

#include "Generate/MeshPost.h"
#include "Generate/MeshingChoice.h"
#include "km_common/src/TextureChain.h"
#include "platform/data/BaseTriMesh.h"
#include "platform/data/Camera.h"
#include "platform/data/MeshingParams.h"
#include "platform/data/RigidMatrix.h"

struct RealTexData;

namespace VelmAlgorithm {
class OrvenixPost;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

/// The worker for project meshes, and the base of the range-data and infrared workers. execute() turns a request into
/// a fixed sequence of the virtual steps below; a subclass changes the job only by overriding steps.
class PostCloud : public MeshPost {
public:
    /// "textureMap" true textures the committed mesh anew; otherwise "globalRegistration" true registers the scans;
    /// otherwise runMeshing() makes the mesh of "watertight" and "async", and texturing and finished() follow.
    int execute(PostProcessDat* dat, const QVariantMap& request) override;
    std::optional<VelmAlgorithm::MeshingMode> meshingMode() const override { return choice.mode; }

    // Preparation. The config steps fill the worker's records; their results mean nothing.

    /// Makes an engine that writes into `jobMesh`, emptied first. The committed mesh stays until commitJobMesh().
    virtual QSharedPointer<VelmAlgorithm::OrvenixPost> createAlg();
    virtual int configMeshingParam() { return 0; }
    virtual int configMergeParam();
    virtual int configPostParam();

    /// Sets and returns whether all range data have colours.
    virtual bool calcHaveTexture();
    virtual bool isAllHaveTexture() const { return allHaveTexture; }

    /// Makes the mesh of `mode` and returns a JobResult: here an open one, or one closed and trimmed back as the
    /// mode says, of the project meshes. Only workers that stream frames run `async`.
    virtual int runMeshing(VelmAlgorithm::MeshingMode mode, bool async);

    // Texturing.

    /// Keeps the photograph and pose of every frame of every project, and shows each to textureFrom().
    virtual int readAllFrames();

    /// Records the size, view matrix and camera of a frame's photograph. `tex` may be null.
    virtual void textureFrom(RealTexData* tex, const VelmAlgorithm::RigidMatrix& framePose, const tagCALIPARAM& calib,
                             const VelmAlgorithm::RigidMatrix& cameraRt,
                             const VelmAlgorithm::RigidMatrix& projectMatrix);

    /// Appends the photograph to the images of `textureFrames`.
    virtual void textureImageFrom(RealTexData* tex);

    /// Textures the committed mesh from the recorded frames.
    virtual int textureFusion();

    /// The same for a mesh that has been aligned since it was made.
    virtual int textureRemapping();

    // The end of a job.

    /// Leaves the committed mesh in a form that the half-edge algorithms of later edits accept.
    virtual void finished();
    virtual void clearTempData() { clearImage(); }

    virtual int getImageWidth(int width);
    virtual int getImageHeight(int height);

    /// Only range data can be registered.
    virtual int globalRegistertion(bool /*reread*/) { return kJobFailed; }

    // The request. A missing key reads as false, 0 or empty.

    bool containsInParam(const char* key) const { return params.contains(key); }
    bool getBoolParam(const char* key) const { return params.value(key).toBool(); }
    int getIntParam(const char* key) const { return params.value(key).toInt(); }
    float getFloatParam(const char* key) const { return params.value(key).toFloat(); }
    double getDoubleParam(const char* key) const { return params.value(key).toDouble(); }
    QString getStringParam(const char* key) const { return params.value(key).toString(); }

    void setAllHaveTexture(bool all) { allHaveTexture = all; }
    void clearImage();

    // Notices through the registered generation controller; without one they are dropped.

    void setProgress(int percent) const;
    void showProgress(float percent) const;
    void hideProgress() const;

    /// Writes each project's mesh, placement and usable markers to "<prefix>_mesh_<i>.stl", "<prefix>_rt_<i>" and
    /// "<prefix>_p3_<i>", so that a job can be replayed with "loadPrjFrom".
    void saveProjectData(QString prefix);

    /// Replaces the data object's projects by the first ten of such a set.
    void loadProjectData(QString prefix);

protected:
    /// Asks the memory policy of the data type, which "ignoreCheckMemory" switches off.
    bool fitsInMemory(int dataType, const QSharedPointer<VelmAlgorithm::OrvenixPost>& engine) const;

    /// The steps of runMeshing() here.
    int meshOpen();
    int meshClosed();

    /// Makes the job's mesh the committed mesh. Only a job that has made its mesh calls it, so a failure anywhere
    /// before leaves the user's mesh, with its edits and texture, as it was.
    void commitJobMesh();

    PostProcessDat* dat = nullptr;
    QVariantMap params;
    MeshingChoice choice{QVariantMap()}; ///< Of `params`, read once when the job starts.

    VelmAlgorithm::TriMeshMergeParam mergeParam;
    VelmAlgorithm::OrvenixPostParam engineParam;
    double engineTuning = 0;
    bool allHaveTexture = false;
    TextureFrames textureFrames;
    /// What the engine of the running job writes into; engines borrow it.
    VelmAlgorithm::BaseTriMesh jobMesh;

private:
    QSharedPointer<VelmAlgorithm::OrvenixPost> prepareEngine();
    int appendProjects(VelmAlgorithm::OrvenixPost& engine);
    /// Shows the engine the projects' frames, one project at a time: they say where the scanners saw through, and add
    /// no points.
    int lendSightFrames(VelmAlgorithm::OrvenixPost& engine);
    /// The projects' frames, lent so that those in a frame shared by all can tell the side of the meshes.
    int lendSideFrames(VelmAlgorithm::OrvenixPost& engine);
    int lendFrames(VelmAlgorithm::OrvenixPost& engine, bool forSight);
    void handOverRecords(VelmAlgorithm::OrvenixPost& engine) const;
    int runEngine(const QSharedPointer<VelmAlgorithm::OrvenixPost>& engine);
};

} // namespace VelmPostProcess
