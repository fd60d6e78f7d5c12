/*
 * Converts a mesh to half-edge form on construction and back on destruction, turning a nonzero
 * result of either conversion into an exception.
 */
#include "Core/TransMesh.h"

#include "platform/mesh/TriMesh.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace VelmPostProcess {
namespace {

void requireSuccess(int result)
{
    if (result != 0)
        throw std::runtime_error("the mesh could not be converted, result " + std::to_string(result));
}

} // namespace

TransMesh::TransMesh(VelmAlgorithm::BaseTriMesh* mesh)
    : triMesh(std::make_unique<VelmAlgorithm::TriMesh>()), baseMesh(mesh),
      exceptionsAtStart_(std::uncaught_exceptions())
{
    if (baseMesh)
        requireSuccess(VelmAlgorithm::BaseTriMesh_convert_to_TriMesh(*baseMesh, *triMesh, false));
}

TransMesh::~TransMesh() noexcept(false) // NOLINT(bugprone-exception-escape): never while unwinding
{
    // Compares with the count at construction, not with zero, so an object made during unwinding
    // still writes back: 1 and 1 writes, 0 and 1 does not.
    if (baseMesh && std::uncaught_exceptions() == exceptionsAtStart_)
        requireSuccess(VelmAlgorithm::TriMesh_convert_to_BaseTriMesh(*triMesh, *baseMesh));
}

} // namespace VelmPostProcess
