#pragma once

#include <memory>

namespace VelmAlgorithm {
class BaseTriMesh;
class TriMesh;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

/// A mesh in half-edge form for the length of a scope. Whatever `triMesh` holds when the scope is left, by an early
/// return too, replaces the content of the mesh. Only an exception leaves the mesh as it was.
class TransMesh {
public:
    /// With a null mesh, `triMesh` starts empty and goes nowhere. Throws for a mesh that cannot be converted.
    explicit TransMesh(VelmAlgorithm::BaseTriMesh* mesh);
    /// Throws when there is no memory to write the result back, so that the caller does not take it for done.
    ~TransMesh() noexcept(false); // NOLINT(bugprone-exception-escape): never while unwinding

    const std::unique_ptr<VelmAlgorithm::TriMesh> triMesh;
    VelmAlgorithm::BaseTriMesh* const baseMesh;

private:
    const int exceptionsAtStart_;
};

} // namespace VelmPostProcess
