/*
 * Checks a meshing job's estimated memory against the free physical memory.
 * createMemoryReqPolicy() picks a policy by data type and hands it the data object, and the caller
 * fills in the other fields before ask(). The range-data and point-cloud policies turn an estimate
 * in bytes into a verdict through isEnough(), while the infrared one only logs.
 */
#include "Generate/MemoryReqPolicy.h"

#include "Core/ErrorCode.h"
#include "Core/Log.h"
#include "Core/MemoryInfo.h"
#include "Core/PostProcessDat.h"
#include "Generate/MeshPost.h"
#include "platform/data/RangeData.h"
#include "platform/reconstruction/FixModeMeshing.h"
#include "platform/reconstruction/OrvenixPost.h"

namespace VelmPostProcess {
namespace {

constexpr std::uint64_t kReserveMiB = 5;
constexpr double kMargin = 1.1;
constexpr double kSpeckleFactor = 1.5;

std::uint64_t mebi(std::uint64_t count)
{
    // Rounds down, so a request below one MiB counts as 0 and fits even when nothing is free.
    return count >> 20;
}

void logEstimate(int result, std::uint64_t bytes)
{
    VELM_LOG(0) << "estimate memory, ret: " << result << ", request: " << bytes;
}

} // namespace

bool MemoryReqMethodImpl::isEnough(std::uint64_t requestBytes) const
{
    unsigned long total = 0;
    unsigned long available = 0;
    unsigned long totalPages = 0;
    unsigned long availablePages = 0;
    const bool known = getPhyMemInfo(total, available, totalPages, availablePages);
    const std::uint64_t free = mebi(available);
    const std::uint64_t request = mebi(requestBytes);
    // The test keeps the unsigned subtraction from wrapping: with 3 MiB free, 3 - 5 would become a
    // huge number. A request of 1000 MiB needs 1100 here, so it passes with 1106 free and fails
    // with 1104.
    const std::uint64_t adjusted = free > kReserveMiB ? free - kReserveMiB : free;

    VELM_LOG(0) << "--------";
    VELM_LOG(0) << "totalPage:" << mebi(totalPages);
    VELM_LOG(0) << "availPage:" << mebi(availablePages);
    VELM_LOG(0) << "totalPhy:" << mebi(total);
    VELM_LOG(0) << "availPhy:" << free;
    VELM_LOG(0) << "memoryRequest:" << request << " MB.";
    VELM_LOG(0) << "--------";
    VELM_LOG(0) << "adjustedMemory:" << adjusted << " MB.";

    // Without figures nothing is refused; a group at its limit reads 0 and has no room.
    if (!known || static_cast<double>(request) * kMargin <= static_cast<double>(adjusted))
        return true;
    setLastError(EC_OutOfMemory);
    return false;
}

bool RangeDataMemoryReqMethod::ask(QSharedPointer<VelmAlgorithm::OrvenixPost> /*engine*/)
{
    // Comes before the first use of `dat`, so a skipping policy works without a data object.
    if (skip)
        return true;
    std::vector<VelmAlgorithm::Cloud*> clouds;
    for (VelmAlgorithm::RangeData* scan : dat->getAllRangeData()) {
        if (scan)
            clouds.push_back(scan);
    }
    std::uint64_t request = 0;
    const int result = VelmAlgorithm::poisson_memory_estimate(clouds, pointDistance, static_cast<int>(depth), request);
    logEstimate(result, request);
    return isEnough(request);
}

bool SpeckleMemoryReqMethod::ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine)
{
    if (!engine || skip)
        return true;
    constexpr double kLargest = 0x1p63; // Keeps the conversion defined for an absurd estimate.
    // An estimate of 2048 MiB becomes a request of 3072, for which isEnough() then wants 3379.2
    // MiB.
    const auto request = static_cast<std::uint64_t>(
        std::min(kSpeckleFactor * static_cast<double>(engine->estimate_mem_request()), kLargest));
    logEstimate(0, request);
    return isEnough(request);
}

bool IrMemoryReqMethod::ask(QSharedPointer<VelmAlgorithm::OrvenixPost> engine)
{
    if (engine && !skip) {
        logEstimate(0, engine->estimate_mem_request());
        VELM_LOG(0) << "macOS skip mem check,return true.";
    }
    return true;
}

QSharedPointer<MemoryReqMethodImpl> createMemoryReqPolicy(int dataType, PostProcessDat* dat)
{
    QSharedPointer<MemoryReqMethodImpl> policy;
    switch (dataType) {
    case kRangeData:
    case kTexturedRangeData:
        policy = QSharedPointer<RangeDataMemoryReqMethod>::create();
        break;
    case kInfraredCloud:
        policy = QSharedPointer<IrMemoryReqMethod>::create();
        break;
    case kPointCloud:
        policy = QSharedPointer<SpeckleMemoryReqMethod>::create();
        break;
    default:
        // Data types without a case get a null policy, which the caller has to test for.
        return {};
    }
    // The point distance, the depth and `skip` keep their zero defaults until the caller sets
    // them.
    policy->dat = dat;
    return policy;
}

} // namespace VelmPostProcess
