/*
 * Checks delete_and_refill on a ball whose top is marked for removal. Refill prepares the two
 * things the call works from, a mark per face in `doomed` and kRefillFlag on corners of the patch.
 * The call changes the mesh in place, so each case builds its own Refill before asking for a
 * closed surface with the right number of pieces.
 */
#include "platform/reconstruction/inner/Patches.h"
#include "tests/support/MeshChecks.h"
#include "tests/support/Shapes.h"

#include <gtest/gtest.h>

using namespace VelmAlgorithm;
using namespace VelmTest;
using Eigen::Vector3f;

namespace {

constexpr float kBall = 10;
const Vector3f kTop(0, 0, kBall);

/// A closed ball with a patch to refill at its top, and `beside` it; `hanging` faces of the patch, each touching the
/// rest of the ball at one corner alone, stay, as a measured face does that closing left in a gap.
struct Refill {
    BaseTriMesh mesh;
    std::vector<std::uint8_t> doomed;

    Refill(int hanging, const BaseTriMesh& beside) : mesh(joined(sphere(kBall, 4), beside))
    {
        mesh.enable_vFlag();
        std::vector<int> uses(mesh.vCoords.size(), 0);
        doomed.resize(mesh.faces.size());
        // `uses` counts the staying faces at each corner: 0 inside the patch, above 0 on its rim.
        for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
            Vector3f centre = Vector3f::Zero();
            for (const int corner : mesh.faces[face])
                centre += mesh.vCoords[corner] / 3;
            doomed[face] = (centre - kTop).norm() < 2.5F;
            for (const int corner : mesh.faces[face])
                uses[corner] += doomed[face] == 0;
        }
        for (std::size_t face = 0; face < mesh.faces.size() && hanging > 0; ++face) {
            const BaseTriFace& corners = mesh.faces[face];
            // A face deep in the patch gives 0 here and one with an edge on the rim gives 2, so
            // only 1 means hanging by a corner.
            const int touching = (uses[corners[0]] > 0) + (uses[corners[1]] > 0) + (uses[corners[2]] > 0);
            if (doomed[face] == 0 || touching != 1)
                continue;
            doomed[face] = 0;
            --hanging;
            // The two inner corners still have 0 uses, so the loop below would not flag them.
            for (const int corner : corners)
                mesh.vFlags[corner] |= kRefillFlag;
        }
        for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
            for (const int corner : mesh.faces[face]) {
                if (doomed[face] != 0 && uses[corner] > 0)
                    mesh.vFlags[corner] |= kRefillFlag;
            }
        }
    }
};

TEST(Refill, FillsThePatchAndLeavesNoSpeckOfWhatHungInIt)
{
    const BaseTriMesh smallBall = moved(sphere(1, 2), motion({0, 0, 1}, 0, {30, 0, 0}));
    struct Case {
        int hanging;
        const BaseTriMesh* beside;
        int pieces;
    };
    const BaseTriMesh nothing;
    // The small ball is a whole surface of its own and must survive, hence 2 pieces; a hanging
    // face left as a speck would raise the count.
    for (const Case& job : {Case{0, &nothing, 1}, Case{1, &nothing, 1}, Case{3, &nothing, 1}, Case{1, &smallBall, 2}}) {
        Refill refill(job.hanging, *job.beside);
        delete_and_refill(refill.mesh, refill.doomed, 1);
        expectClosed(refill.mesh);
        EXPECT_EQ(topologyOf(refill.mesh).pieces, job.pieces) << job.hanging << " hanging";
    }
}

} // namespace
