#pragma once

// The shapes that all tests and benchmarks share. Meshes are manifold, wound outwards and centred on the origin.

#include "platform/data/BaseTriMesh.h"

#include <functional>

namespace VelmTest {

using VelmAlgorithm::BaseTriMesh;
using VelmAlgorithm::Cloud;
using VelmAlgorithm::RigidMatrix;

/// A subdivided icosahedron of 20 * 4^subdivisions faces.
BaseTriMesh sphere(float radius, int subdivisions = 3);

/// The same surface with each face split into 4^`times`.
BaseTriMesh refined(BaseTriMesh mesh, int times);
/// A closed box with `cells` x `cells` squares on each side.
BaseTriMesh box(const Eigen::Vector3f& size, int cells = 1);

/// A ring around the z axis, of 2 * `around` * `across` faces.
BaseTriMesh torus(float ringRadius, float tubeRadius, int around = 48, int across = 24);

/// An open square in the plane z = 0 that faces +z, of 2 * cells * cells faces.
BaseTriMesh sheet(float size, int cells);

/// The surface of a lattice of bars, one voxel thick, in a cube of `voxels` x `voxels` x `voxels` (an odd number): a
/// voxel is solid where two of its indices or all three are even. Of 3, it is a frame along the edges of the cube, with
/// five handles. Each side of a voxel is a grid of `cells` x `cells` squares.
BaseTriMesh lattice(float voxel, int voxels, int cells);

/// The mesh without the faces whose centres `isCut` holds, and without the vertices that frees.
BaseTriMesh without(BaseTriMesh mesh, const std::function<bool(const Eigen::Vector3f&)>& isCut);

/// The mesh without the faces whose centres lie within `radius` of `centre`, and without the vertices that frees.
BaseTriMesh withHole(BaseTriMesh mesh, const Eigen::Vector3f& centre, float radius);

/// The mesh with each coordinate off by a seeded normal error.
BaseTriMesh withNoise(BaseTriMesh mesh, float sigma, unsigned seed = 1);

/// The mesh with vertex colours that follow its coordinates: red grows with x, green with y, blue with z.
BaseTriMesh withColors(BaseTriMesh mesh);

/// The mesh with a square texture projected along z, in which red grows with x and green with y as in withColors().
/// Faces that look down have texture coordinates of their own, so a closed mesh has a seam.
BaseTriMesh withTexture(BaseTriMesh mesh, int imageSize = 64);

/// Both meshes as the pieces of one, positions and faces only.
BaseTriMesh joined(const BaseTriMesh& first, const BaseTriMesh& second);

BaseTriMesh moved(BaseTriMesh mesh, const RigidMatrix& motion);

/// A turn about `axis`, then a shift.
RigidMatrix motion(const Eigen::Vector3d& axis, double degrees, const Eigen::Vector3d& shift = Eigen::Vector3d::Zero());

/// `count` evenly spread points on a sphere, with outward normals.
Cloud spherePoints(float radius, int count);

} // namespace VelmTest
