/*
 * Tests global_registertion by moving scans of known shapes out of place and having it bring them
 * back. displace keeps the true poses beside the moved copies, run hands over the copies with the
 * fixture's settings and receives residual and deltas, and worstError compares the corrected poses
 * with the true ones. It therefore needs both calls before it. As run leaves the scans unchanged,
 * a test can alter a setting and run again from the same start.
 */
#include "platform/reconstruction/Registration.h"

#include "platform/data/Result.h"
#include "tests/support/RangeScans.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

namespace {

using namespace VelmAlgorithm;
using namespace VelmTest;

class Registration : public ::testing::Test {
protected:
    /// Takes the scans as the truth, and moves all but the first out of place by about a millimetre.
    void displace(std::vector<RangeData> scans)
    {
        truth = displaced = std::move(scans);
        for (std::size_t i = 1; i < displaced.size(); ++i) {
            const Eigen::Vector3d axis(std::sin(i), std::cos(2.0 * i), std::sin(3.0 * i));
            // The motion depends on i alone, so displacing the same scans again gives the same
            // start. It multiplies from the left, as the deltas do in worstError, so a delta can
            // undo it directly.
            displaced[i].RT = motion(axis, 2, axis.reverse().normalized() * 0.8) * displaced[i].RT;
        }
    }

    int run()
    {
        std::vector<const RangeData*> scans;
        for (const RangeData& scan : displaced)
            scans.push_back(&scan);
        return global_registertion(scans, 1, 4, maxDistance, maxDistance, rounds, convergence, percentage,
                                   ignoreMarkers, true, residual, deltas, {});
    }

    double worstError() const
    {
        double worst = 0;
        for (std::size_t i = 0; i < truth.size(); ++i)
            worst = std::max(worst, poseError(truth[i], deltas.at(i) * displaced[i].RT));
        return worst;
    }

    std::vector<RangeData> truth;
    std::vector<RangeData> displaced;
    float maxDistance = 5;
    int rounds = 50;
    double convergence = 1e-4;
    double percentage = 90;
    bool ignoreMarkers = true;
    double residual = -1;
    std::vector<RigidMatrix> deltas;
};

TEST_F(Registration, FindsThePosesOnAnyNumberOfThreads)
{
    displace(Balls().scans(8));
    ASSERT_EQ(run(), kSuccess);
    EXPECT_LT(worstError(), 0.01);
    EXPECT_LT(residual, 0.01);

    const std::vector<RigidMatrix> parallel = deltas;
    // The limit lasts until the test ends and so covers only the second run. The translations must
    // then match exactly, not just closely.
    const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    ASSERT_EQ(run(), kSuccess);
    for (std::size_t i = 0; i < deltas.size(); ++i)
        EXPECT_EQ(deltas[i].translation, parallel[i].translation);
}

TEST_F(Registration, IsNotPulledByStrayOrRemovedPoints)
{
    displace(Balls().scans(8));
    for (std::size_t i = 0; i < displaced[2].vCoords.size(); i += 5)
        displaced[2].vCoords[i].z() -= 1;
    // Two of every three points are shifted and marked deleted; if the marks were ignored, wrong
    // points would outnumber right ones.
    displaced[3].enable_vFlag();
    for (std::size_t i = 0; i < displaced[3].vCoords.size(); ++i) {
        if (i % 3 != 0) {
            displaced[3].vCoords[i].z() -= 0.5F;
            displaced[3].vFlags[i] = kDeletedFlag;
        }
    }
    displaced[4].vCoords[0].x() = NAN;
    ASSERT_EQ(run(), kSuccess);
    EXPECT_LT(worstError(), 0.02);
}

TEST_F(Registration, NoiseIsNotTakenForMisfit)
{
    displace(Balls().scans(8, 0.5, 0.2));
    ASSERT_EQ(run(), kSuccess);
    EXPECT_LT(worstError(), 0.15);
    EXPECT_LT(residual, 0.08);
}

TEST_F(Registration, OneScanThatFitsNowhereShowsInTheResidual)
{
    displace(Balls().scans(8));
    // No rigid motion can undo a wave, so this scan misfits in whatever pose it is given.
    for (Eigen::Vector3f& point : displaced[5].vCoords)
        point.z() += 0.6F * std::sin(point.x() / 2);
    ASSERT_EQ(run(), kSuccess);
    EXPECT_GT(residual, 0.1);
}

TEST_F(Registration, OneScaledScanOfTenIsNotHiddenByTheOthers)
{
    Balls large; // A quarter of a metre across, where a scale error of 1 % moves the rim of a scan by a millimetre.
    for (Balls::Ball& ball : large.balls) {
        ball.centre *= 8;
        ball.radius *= 8;
    }
    const std::vector<RangeData> scans = large.scans(10, 1.0, 0.03);
    displace(scans);
    ASSERT_EQ(run(), kSuccess);
    EXPECT_LT(residual, 0.03);

    for (const float scale : {1.01F, 0.99F}) {
        // Starts again from unscaled points; otherwise 0.99 would act on points already scaled by
        // 1.01.
        displace(scans);
        std::vector<Eigen::Vector3f>& points = displaced[5].vCoords;
        Eigen::Vector3f centre = Eigen::Vector3f::Zero();
        for (const Eigen::Vector3f& point : points)
            centre += point / static_cast<float>(points.size());
        // Scaling about the centroid changes the size but not the place: a point 50 away from it
        // shifts by 0.5. Uniform scaling leaves the normals right.
        for (Eigen::Vector3f& point : points)
            point = centre + scale * (point - centre);
        ASSERT_EQ(run(), kSuccess);
        EXPECT_GT(residual, 0.1) << "scaled by " << scale;
    }
}

TEST_F(Registration, StopsWhereItsSettingsSay)
{
    displace(Balls().scans(8));
    rounds = 0;
    ASSERT_EQ(run(), kSuccess);
    EXPECT_GT(residual, 0.1) << "misplaced scans must not pass as registered";
    const double before = worstError();

    rounds = 1;
    ASSERT_EQ(run(), kSuccess);
    const double afterOneRound = worstError();
    EXPECT_LT(afterOneRound, before);
    EXPECT_GT(afterOneRound, 0.01);

    rounds = 50;
    // The first round already meets a limit this wide, so the run ends there although 50 rounds
    // are allowed.
    convergence = 100;
    ASSERT_EQ(run(), kSuccess);
    EXPECT_EQ(worstError(), afterOneRound);

    maxDistance = 0.02F;
    EXPECT_EQ(run(), kRunningError);
}

TEST_F(Registration, MarkersHoldAShapeThatCouldSlide)
{
    // A ball can turn about its centre without leaving its own surface, so its shape alone cannot
    // fix the poses.
    const Balls ball{{{{0, 0, 0}, 15}}};
    std::vector<RangeData> scans{ball.scan({0, 0, 1}), ball.scan({0.5, 0, 1})};
    for (RangeData& scan : scans) {
        // The places lie on the ball, since 81 + 144 = 225 = 15 * 15. They are converted with the
        // true poses, so this must come before displace; afterwards the markers would agree with
        // the displaced poses instead.
        for (const Eigen::Vector3d& place : {Eigen::Vector3d(0, 0, 15), {9, 0, 12}, {0, 9, 12}, {0, -9, 12}})
            scan.refPts.emplace_back().position = scan.RT.inverse().apply(place);
    }
    displace(std::move(scans));

    ASSERT_EQ(run(), kSuccess);
    EXPECT_GT(worstError(), 0.2);
    EXPECT_LT(worstError(), 1.5) << "what the data leave free must not run away";
    ignoreMarkers = false;
    ASSERT_EQ(run(), kSuccess);
    EXPECT_LT(worstError(), 0.01);
}

TEST_F(Registration, FailsWhenTheScansFallApart)
{
    const Balls object;
    displace({object.scan({0, 0, 1}), object.scan({0.2, 0, 1}), object.scan({0, 0, 1}), object.scan({0.2, 0, 1})});
    // Leaves two overlapping pairs, 0 with 1 and 2 with 3, too far apart for anything to tie them
    // together.
    for (const int i : {2, 3})
        displaced[i].RT.translation.x() += 100;
    EXPECT_EQ(run(), kRunningError);
    ASSERT_EQ(deltas.size(), 4U);
    for (const RigidMatrix& delta : deltas)
        EXPECT_TRUE(delta.is_identity());
}

TEST_F(Registration, PassesOverScansWithoutASurfaceAndRefusesBadInput)
{
    const Balls object;
    displace({object.scan({0, 0, 1}), object.scan({0.5, 0, 1})});
    ASSERT_EQ(run(), kSuccess);
    EXPECT_FALSE(deltas[1].is_identity());
    const std::vector<RigidMatrix> alone = deltas;

    // The scan's points and normals, repeated over its first `places` ones.
    const auto repeated = [](RangeData scan, std::size_t places) {
        // Overwriting in place works because i % places never exceeds i and the first `places`
        // entries keep their values: with 2 places the sources run 0, 1, 0, 1. The number of
        // points stays the same, so a plain count would not show how few places there are.
        for (std::size_t i = 0; i < scan.vCoords.size(); ++i) {
            scan.vCoords[i] = scan.vCoords[i % places];
            scan.vNrvs[i] = scan.vNrvs[i % places];
        }
        return scan;
    };
    RangeData zeros = object.scan({0, 0.5, 1}); // A frame that the sensor filled with zeros.
    zeros.vCoords.assign(zeros.vCoords.size(), Eigen::Vector3f::Zero());
    const struct {
        const char* name;
        RangeData scan;
    } idle[] = {
        {"few points", object.scan({0, 0.5, 1}, 3)},
        {"zeros", zeros},
        {"one place on the surface", repeated(object.scan({0, 0.5, 1}), 1)},
        {"a few places on the surface", repeated(object.scan({0, 0.5, 1}), kMinRegistrationPoints - 1)},
    };
    ASSERT_LT(idle[0].scan.vCoords.size(), kMinRegistrationPoints);
    for (const auto& [name, scan] : idle) {
        // Drops the idle scan of the turn before, leaving the pair that gave `alone`.
        displaced.resize(2);
        displaced.push_back(scan);
        ASSERT_EQ(run(), kSuccess) << name;
        EXPECT_TRUE(deltas[2].is_identity()) << name;
        for (std::size_t i = 0; i < alone.size(); ++i)
            EXPECT_EQ(deltas[i].translation, alone[i].translation)
                << name << ": the others move as if it were not there";
    }

    percentage = 0;
    EXPECT_EQ(run(), kIllegalInput);
    // Moves the percentage off the refused 0, so that the NAN in the pose is what the next run has
    // to refuse.
    percentage = 100;
    displaced[1].RT.translation.x() = NAN;
    EXPECT_EQ(run(), kIllegalInput);
    displaced[1].clear();
    EXPECT_EQ(run(), kEmptyData);
}

} // namespace
