#pragma once

#include <Eigen/Core>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace VelmAlgorithm {
class BaseTriMesh;
}

namespace VelmPostProcess {

class PostProcessDat;

/// What an edit has done, which decides what the host is shown next.
enum EditResult : int {
    EditDone = 0, ///< the preview holds the result
    EditFailed = 1,
    HolesFound = 2,
    HolePatched = 3,
    PlanePlaced = 4,
    PlaneReversed = 5,
    PlaneAligned = 6,
    TextureSettingsStored = 8, ///< there is nothing to show
};

/// One edit, or one step of it, made for one "apply". What must outlive the request is kept in the data object.
class MeshOpt {
public:
    explicit MeshOpt(const QVariantMap& request) : request_(request) {}
    virtual ~MeshOpt() = default;

    /// Returns an EditResult. The caller holds a MeshSlotLock, and `dat` is not null.
    virtual int optimization(PostProcessDat* dat);

    /// Whether the run began with a new preview. If not, a failure has left the preview as it was.
    bool restartedPreview() const { return restartedPreview_; }

    /// Through the first registered post controller, which need not be the one that runs the edit.
    void setProgress(int percent) const;

    // The request. A missing or null key reads as an invalid variant, or 0.

    bool hasKey(const char* key) const { return key && request_.contains(QLatin1String(key)); }
    QVariant getValue(const QString& key) const { return request_.value(key); }
    int getIntValue(const char* key) const { return key ? getValue(QLatin1String(key)).toInt() : 0; }
    double getDoubleValue(const char* key) const { return key ? getValue(QLatin1String(key)).toDouble() : 0.0; }
    /// The first three numbers of a list; none when it is shorter.
    std::optional<Eigen::Vector3f> getVector(const QString& key) const;
    void addKeyValue(const QString& key, const QVariant& value) { request_[key] = value; }

protected:
    /// A new copy of the committed mesh in the preview slot.
    VelmAlgorithm::BaseTriMesh& freshPreview(PostProcessDat* dat);

private:
    QVariantMap request_;
    bool restartedPreview_ = false;
};

/// The edit that the request names as "optimization"; null when there is none of that name.
std::unique_ptr<MeshOpt> createMeshOpt(const QVariantMap& request);

/// Cuts a number from a request toward zero. One beyond the range of an int gives the nearest that is in it, NaN 0.
int truncated(double value);

} // namespace VelmPostProcess
