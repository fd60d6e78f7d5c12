#pragma once

#include "Core/PostProcessController.h"

#include <optional>

namespace VelmAlgorithm {
class BaseTriMesh;
class RigidMatrix;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

/// "$$meshPost": loads, edits, saves and describes the current mesh. docs/editing.md lists the requests and replies.
///
/// "apply" edits a preview, "confirm" commits it and "cancel" drops it. Requests wait for each other, except that an
/// "apply" is refused while another one runs. Without a data object they give 1. Subclasses redirect everything by
/// overriding getDat() and getRender().
class MeshPostController : public PostProcessController {
public:
    explicit MeshPostController(QObject* parent = nullptr);

    int onSubscribeData(QString topic, QString source, QString target, QVariantMap data,
                        std::shared_ptr<AbstractSerializableObject> payload) override;
    QString controllerName() const override;
    int controllerType() const override;

    /// The laser data object and its render controller while "ChooseMode" is 1, otherwise the general ones.
    PostProcessDat* getDat() override;
    PostProcessController* getRender(QString name) override;

    int apply(QVariantMap& request) override;
    int confirm(QVariantMap& request) override;
    int cancel(QVariantMap& request) override;
    int load(QVariantMap& request) override;
    int save(QVariantMap& request) override;
    int clear(QVariantMap& request) override;
    int applyEdit(QVariantMap& request) override;
    int getMeshData(QVariantMap& request) override;
    int updateModelRt(QVariantMap& request) override;
    int launch(QVariantMap& request) override;
    int launchResult(QVariantMap& request) override;

    /// The end of every request that changes what the host shows: renders unless "render" is false, and publishes
    /// "finishMesh" with the statistics in `result`. The preview is rendered unless `result` has "cancel" true or the
    /// key "isPost", whatever its value. Returns 0.
    virtual int finish(const QVariantMap& result);

    /// Writes the markers of the host's range data, in the common frame, into one file. Returns the writer's result, or
    /// none when there are no markers and so no file.
    static std::optional<int> saveRangeDataP3(PostProcessDat& dat, const QString& path);

    void publishSync(const QVariantMap& message);

protected:
    /// Called when a file has been read, to make room for its content.
    virtual void discardModel(PostProcessDat& dat);

    /// Returns when the host has read the last chunk.
    void sendToRender(const QVariantMap& request);

private:
    /// Makes and runs the edit; returns an EditResult, or none when the request names no edit.
    std::optional<int> runEdit(PostProcessDat& dat, const QVariantMap& request);
    /// Shows the host what the edit has done. False when there is nothing to show.
    bool showEdit(PostProcessDat* dat, int editResult);
    int applyAndConfirm(PostProcessDat& dat, QVariantMap& request);
    int finishOptimization(PostProcessDat* dat);
    int showHoles(PostProcessDat* dat);
    int showFillingHoles(PostProcessDat* dat);
    int finishIntersectPlane(PostProcessDat* dat);
    int finishAlign(PostProcessDat* dat);

    int readMeshFile(const QString& path, VelmAlgorithm::BaseTriMesh& mesh);
    int readObjFile(const QString& path, VelmAlgorithm::BaseTriMesh& mesh);
    int finishLoad(PostProcessDat& dat);
    int deleteSelectedFaces(PostProcessDat& dat);
    void showDeletionProgress(int percent);
    int exportForTextureMapper(PostProcessDat& dat, const QVariantMap& request);
    int updatePointCloudRt(PostProcessDat& dat, const QVariantMap& request);
    bool isLaserChosen();

    /// The laser data object while a laser project is open and that object exists, otherwise getDat().
    PostProcessDat* getProjectDat();
};

/// From the 16 numbers of a 4 x 4 matrix, column by column. The bottom row is not read; missing numbers count as 0.
VelmAlgorithm::RigidMatrix rigidMatrixFromVariants(const QVariantList& list);

} // namespace VelmPostProcess
