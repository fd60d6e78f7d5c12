#pragma once

// Measures of a mesh, written apart from the code under test.

#include "platform/data/BaseTriMesh.h"

#include <vector>

namespace VelmTest {

using VelmAlgorithm::BaseTriMesh;

struct Topology {
    int borderEdges = 0;
    int borderLoops = 0;
    int crowdedEdges = 0;    ///< Walked twice in one direction: by a third face, or by one wound the wrong way.
    int pinchedVertices = 0; ///< Where sheets touch.
    int degenerateFaces = 0; ///< That name a vertex twice.
    int unusedVertices = 0;
    int pieces = 0;
};

/// The mesh must be legal.
Topology topologyOf(const BaseTriMesh& mesh);

/// The mesh has faces, finite coordinates and lists of the right length, and is manifold and consistently wound.
void expectSound(const BaseTriMesh& mesh);

/// It is sound, has no border, and is wound outwards.
void expectClosed(const BaseTriMesh& mesh);

/// The same vertices and faces in the same order.
void expectSameGeometry(const BaseTriMesh& actual, const BaseTriMesh& expected, float tolerance = 0.0F);

/// The cosines of the angles between the normals of the two faces at each edge that has two.
std::vector<float> turnsAcrossEdges(const BaseTriMesh& mesh);

double area(const BaseTriMesh& mesh);

/// Negative for a closed mesh that is wound inwards.
double volume(const BaseTriMesh& mesh);

/// The largest distance of any point from a sphere.
double sphereError(const VelmAlgorithm::Cloud& points, double radius,
                   const Eigen::Vector3f& centre = Eigen::Vector3f::Zero());

/// The red, green and blue, 0..1, that the texture shows in the middle of a face.
Eigen::Vector3f textureColorOf(const BaseTriMesh& mesh, std::size_t face);

Eigen::Vector3f centreOf(const BaseTriMesh& mesh, std::size_t face);

} // namespace VelmTest
