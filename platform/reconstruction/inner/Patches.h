#pragma once

#include "platform/data/BaseTriMesh.h"

#include <cstdint>
#include <functional>

namespace VelmAlgorithm {

/// Connected faces of a closed surface that were made up to close a gap in the data.
struct Patch {
    std::vector<int> faces;
    std::vector<int> rim; ///< The measured vertices around it, along its rim edges, one loop after another.
    bool isDisc = false;  ///< It has one rim and no handle.
    bool isMinor = false; ///< It is small beside the data of its part: a hole in that, and not its other side.
};

/// The patches of an extracted surface, in the order of their first faces.
std::vector<Patch> find_patches(const BaseTriMesh& mesh);

/// Removes the closed parts of a closed surface that are wound inwards: the walls of cavities, which a surface made
/// from scans does not keep (see Cavities in platform/mesh/Repair.h).
void remove_cavities(BaseTriMesh& mesh);

/// Asked about a loose part of a mesh, given by its faces.
using PartTest = std::function<bool(const BaseTriMesh&, const std::vector<int>&)>;

/// Removes the parts of an extracted surface with less than `minArea` square millimetres of measured faces, but never
/// the one with the most, nor those that `stays` keeps if it is given.
void remove_specks(BaseTriMesh& mesh, double minArea, const PartTest& stays = nullptr);

/// A rim that lies in a plane, with the surface running steeply away from that plane all round it, edges the end of a
/// part that no scanner saw, such as the face that it stood on. Continuing the curvature of its sides there would
/// turn them over in a dome about as high as the hole is wide, where closing spans it about flat, as Poisson
/// reconstruction does. A marker is stuck on the surface, which runs on beneath it however wide it is. `normalAt` gives
/// the normal of the surface beside a rim vertex, of any length.
bool ends_a_part(const BaseTriMesh& mesh, const std::vector<int>& rim,
                 const std::function<Eigen::Vector3f(int)>& normalAt);

/// Deletes the doomed faces and fills the holes whose rims all wait for the hole filler; a small hole at the end of a
/// part, whose rim is flat and whose sides meet it steeply, is spanned flat. Filling splits the vertices that the
/// deleted faces left pinched and closes what hung from them alone into parts of their own, which go with the other
/// specks smaller than `minSpeck` that `stays` does not keep (see remove_specks).
void delete_and_refill(BaseTriMesh& mesh, const std::vector<std::uint8_t>& doomed, double minSpeck,
                       const PartTest& stays = nullptr);

} // namespace VelmAlgorithm
