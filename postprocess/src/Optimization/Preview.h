#pragma once

namespace VelmAlgorithm {
class BaseTriMesh;
class RigidMatrix;
} // namespace VelmAlgorithm

namespace VelmPostProcess {

class PostProcessDat;

/// The rules of a data object's preview slot. A preview is live from the moment it is copied from the committed mesh
/// until it is dropped or that mesh changes, and only a live one is ever committed. Callers hold a MeshSlotLock.
class Preview {
public:
    explicit Preview(PostProcessDat& dat) : dat_(dat) {}

    bool isLive() const;

    /// Drops the preview and makes a live copy of the committed mesh.
    VelmAlgorithm::BaseTriMesh& restart();

    /// The mesh for a further step of an edit. A leftover that is not live is not what the user sees, and an empty one
    /// has nothing to go on with: both are restarted.
    VelmAlgorithm::BaseTriMesh& resume();

    /// Moves the preview, and adds the motion to the final align matrix for as long as the preview lives.
    void align(const VelmAlgorithm::RigidMatrix& motion);

    /// Copies a live preview into the committed mesh; it stays live. Any other is dropped.
    void commit();

    /// Ends the preview's life and takes its alignments back. The slot keeps its content.
    void drop();

    /// The alignments that the committed mesh has been through.
    VelmAlgorithm::RigidMatrix confirmedAlignment() const;

private:
    PostProcessDat& dat_;
};

} // namespace VelmPostProcess
