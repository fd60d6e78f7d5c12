#pragma once

// The records that the scan framework's modules take and give. They are plain values that know their own type.

#include "platform/data/BaseTriMesh.h"
#include "platform/data/RangeData.h"
#include "platform/data/ScanImages.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace VxScanFramework {

class IType {
public:
    static constexpr std::uint32_t kId = 4294967295U;

    virtual std::uint32_t typeId() const { return kId; }
    virtual ~IType() = default;

    /// Whether `id` is that of this object's class or of one of its bases.
    virtual bool isById(std::uint32_t id) const { return id == kId; }
};

/// A class of the tree that only groups others: it answers to `Id`, and otherwise behaves as its base.
template <class Base, std::uint32_t Id>
class Family : public Base {
public:
    static constexpr std::uint32_t kId = Id;

    bool isById(std::uint32_t id) const override { return id == Id || Base::isById(id); }
};

class IData : public Family<IType, 4294967294U> {
public:
    std::uint64_t userData = 0;

    /// A copy that the caller owns; null where it would be sliced.
    virtual IData* clone() const { return nullptr; }

    /// Assigns this object to a target of the same class, and leaves any other alone.
    virtual void clone(IData* /*target*/) const {}
};

/// A class of the tree that has objects of its own.
template <class Self, class Base, std::uint32_t Id>
class Record : public Family<Base, Id> {
public:
    std::uint32_t typeId() const override { return Id; }

    IData* clone() const override { return this->typeId() == Id ? new Self(static_cast<const Self&>(*this)) : nullptr; }

    void clone(IData* target) const override
    {
        if (target && target->typeId() == this->typeId())
            *static_cast<Self*>(target) = static_cast<const Self&>(*this);
    }
};

class FusionRes : public Record<FusionRes, IData, 401> {};

class MeshBaseFusionRes : public Record<MeshBaseFusionRes, FusionRes, 402> {
public:
    VelmAlgorithm::BaseTriMesh mesh; ///< The fusion's output; the expand module's input and output.
    /// A few of the fused frames' points in each voxel, in the common frame, with their normals and weights: what the
    /// fit of the creases of a mesh made of `mesh`, whose vertices are averages, needs besides it.
    VelmAlgorithm::CloudWithWeight measured;

    // Carried.
    VelmAlgorithm::Cloud inputCloud;
    VelmAlgorithm::CloudWithWeight weightedCloud;
    std::vector<VelmAlgorithm::RigidMatrix> poses;
    VelmAlgorithm::Cloud extraCloud;
    Eigen::Matrix3f orientation = Eigen::Matrix3f::Identity();
};

class FrameDataBase : public Record<FrameDataBase, IData, 501> {
public:
    int frameId = -1;
};

class BuildFrameData : public Record<BuildFrameData, FrameDataBase, 502> {
public:
    VelmAlgorithm::Cloud cloud; ///< In the scanner's coordinates.
    int status = 0;

    /// The frame's points: the cloud that this kind of frame fills.
    virtual const VelmAlgorithm::Cloud& points() const { return cloud; }
};

class PointImageBuildFrameData : public Record<PointImageBuildFrameData, BuildFrameData, 505> {
public:
    // Carried.
    VelmAlgorithm::PointImage pointImage;
    VelmAlgorithm::RangeImage rangeImage;
    std::uint64_t timeStamp = 0;
    int sampleStep = 1;
    bool pointsValid = true;
    bool rangeValid = true;
    std::vector<unsigned char> pixelMask;
    VelmAlgorithm::Cloud previewCloud;
};

class SpeckleBuildFrameData : public Record<SpeckleBuildFrameData, PointImageBuildFrameData, 506> {
public:
    VelmAlgorithm::CloudWithWeight speckleCloud; ///< In the scanner's coordinates.
    /// In place of both clouds: a frame's points as a scan, which says whether their normals were fitted to them. Those
    /// that came with the grid of the scanner's cells keep it, and are in its coordinates.
    std::shared_ptr<VelmAlgorithm::RangeData> scan;

    // Carried.
    VelmAlgorithm::DepthImage depthImage;
    std::vector<unsigned short> rawDepths;
    int minDepth = 0;
    int maxDepth = 999;

    const VelmAlgorithm::Cloud& points() const override
    {
        if (scan)
            return *scan;
        return speckleCloud.vCoords.empty() ? cloud : speckleCloud;
    }
};

/// One frame. Lists of frames hold plain pointers, and whoever holds the list deletes them.
struct FrameData {
    std::shared_ptr<FrameDataBase> build;
    std::shared_ptr<VelmAlgorithm::RigidMatrix> pose; ///< From the scanner's coordinates.
    std::shared_ptr<void> extra;                      ///< Carried.
    bool flag = false;                                ///< Carried.

    /// Null when the frame has no build record, or one without points.
    const VelmAlgorithm::Cloud* points() const
    {
        const auto* built = dynamic_cast<const BuildFrameData*>(build.get());
        return built ? &built->points() : nullptr;
    }
};

/// Takes over such a list.
using OwnedFrames = std::vector<std::unique_ptr<FrameData>>;

} // namespace VxScanFramework
