#pragma once

#include "platform/data/Camera.h"
#include "platform/data/Frames.h"
#include "platform/framework/VelmQObject.h"

#include <QVariantMap>

#include <memory>
#include <vector>

namespace VelmAlgorithm {
class BaseTriMesh;
class CompressedImage;
} // namespace VelmAlgorithm

namespace VelmProjects {
struct Solution;
}

namespace VxScanFramework {
struct FrameData;
}

/// Serves the projects of one solution to the plug-in, which finds it in the container under its class name.
///
/// A project is named by its folder's name or full path, its "NAME", its identifier, or "" for the current one, which
/// is the first. Every call reads the files anew and returns fresh copies; any thread may call. Nothing is thrown, and
/// nothing is written into the solution's folder. The operations are virtual so that a test can make one fail.
class VelmProjectsManager : public CommonLib::VelmQObject {
    Q_OBJECT

public:
    using Frames = std::vector<std::shared_ptr<ProjParser::Frame>>;
    using FrameRecords = std::vector<VxScanFramework::FrameData*>;

    /// A manager without projects.
    VelmProjectsManager();
    explicit VelmProjectsManager(VelmProjects::Solution solution);
    ~VelmProjectsManager() override;

    /// The solution as it stands, with the placements that writeProjectRt() has stored.
    VelmProjects::Solution solution() const;

    /// Empty for an unknown project. Otherwise "xmlData" is always there, "baseData" with the option "wantBaseData"
    /// and "RT" ("rot" column by column, "tran") with "wantRtData". docs/formats.md lists their keys.
    virtual QVariantMap getProjConfig(const QString& project, const QVariantMap& options);

    /// {"uuid": the project's identifier}; empty for an unknown project.
    virtual QVariantMap getProjUuidList(const QString& project);

    /// Fills "solutionMeshPointDis" and "scanType" where the query has them; other keys keep their values.
    virtual void getCurrentPrjValue(QVariantMap& query);

    /// The request with "prjNameList", if it has that key, set to the names of all projects.
    virtual QVariantMap responseInfo2(const QVariantMap& request);

    /// Stores a new placement, the rotation row by row, for as long as the manager lives.
    virtual bool writeProjectRt(const QString& project, const QVariantList& rotation, const QVariantList& translation);

    /// From now on the project's frames are served without their isolated points.
    virtual bool washFrames(const QString& project, const QVariantMap& options);

    /// `cameraRt` takes scanner coordinates to the texture camera's. False, with nothing changed, without a camera.
    virtual bool readCameraParam(const QString& project, tagCALIPARAM& calibration,
                                 VelmAlgorithm::RigidMatrix& cameraRt);
    virtual bool readCameraParam(const QString& project, tagCALIPARAM& calibration,
                                 VelmAlgorithm::RigidMatrix& cameraRt, VelmAlgorithm::CalibParam& left,
                                 VelmAlgorithm::CalibParam& right, ImageSizeInfo& imageSize,
                                 Eigen::Vector3f& cameraPosition);

    /// A solution has one camera, so this gives the same one. Zeros for a known project without it.
    virtual bool readLeftCameraInParam(const QString& project, VelmAlgorithm::CameraInParam& intrinsics);

    /// Whether the project exists. The position in its frames is the caller's cursor, which this does not rewind.
    virtual bool prepareRW(const QString& project);

    /// Appends up to `count` frames, or all for -1, from `cursor` on, and advances it. `count` becomes the number
    /// appended: 0 at the end, and after a failure. Returns 1, or 0 when the project or a file cannot be read.
    ///
    /// The kind of the solution decides the record type, whatever the `flags`: KMLaserFrameInfoV2 for laser scans, one
    /// that is both an InfraredFrameInfoV2 and a HandleFrameInfoV4 for infrared, and HandleFrameInfoV3 otherwise. A
    /// laser frame's points are a RangeData without cells or weights, which says whether their normals were fitted.
    virtual int readFrameData(const QString& project, Frames& frames, int& count, unsigned long& cursor, int flags);

    /// These append new records, which the caller deletes: a SpeckleBuildFrameData and the frame's pose in its project.
    /// The points are its scan, with the grid of cells where the file gives one and with their weights, but for
    /// readFrameDataForMesh() without. After a failure nothing is appended. The further arguments of readFrames()
    /// choose parts of a frame that a solution does not have.
    virtual bool readAllSpeckleFrame(FrameRecords& frames, const QString& project);
    virtual bool readFrameDataForMesh(FrameRecords& frames, const QString& project);
    virtual bool readFrames(const QString& project, FrameRecords& frames, int first, int count, bool = true,
                            bool = false, bool = false, bool = true, const QVariantMap& = {}, bool = true,
                            bool = false);

    /// Appends one entry to each list for every frame with a photograph; the caller deletes the images. A view matrix
    /// takes the common frame, in which `placement` puts the project, to the camera; `framePoses` are the frames' own.
    /// The mesh is not looked at. False, with nothing appended, when a photograph has no camera or cannot be read.
    virtual bool readTextureFrameData(const QString& project, std::vector<VelmAlgorithm::RigidMatrix>& viewMatrices,
                                      std::vector<VelmAlgorithm::RigidMatrix>& framePoses,
                                      std::vector<VelmAlgorithm::CameraInParam>& cameras,
                                      std::vector<VelmAlgorithm::CompressedImage*>& images,
                                      const VelmAlgorithm::BaseTriMesh& mesh, VelmAlgorithm::RigidMatrix& placement);

private:
    struct State;
    std::unique_ptr<State> state_;
};
