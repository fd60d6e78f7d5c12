#pragma once

#include "platform/data/Cloud.h"
#include "platform/data/Image.h"

namespace VelmAlgorithm {

/// Three vertex indices, counter-clockwise seen from outside.
using BaseTriFace = Eigen::Vector3i;
using FaceFlag = std::uint8_t;

/// A triangle mesh in flat lists: the form in which meshes are kept, handed over and worked on.
class BaseTriMesh : public Cloud {
public:
    using UVCoord = Eigen::Vector2f;

    std::vector<BaseTriFace> faces;
    bool fNrvEnabled = false;
    std::vector<Eigen::Vector3f> fNrvs;
    bool fFlagEnabled = false;
    std::vector<FaceFlag> fFlags;
    bool textureEnabled = false; ///< Whether `uvCoords`, `fTexIds` and `textureImage` count.
    std::vector<UVCoord> uvCoords;
    std::map<std::string, BaseTypeAttribute> fAttributes;
    std::vector<Eigen::Vector3i> fTexIds; ///< For each face, where its corners are in `uvCoords`.
    Image<3, unsigned char> textureImage;

    bool is_enable_texture() const { return textureEnabled; }

    /// Whether the texture is switched on, and there are faces, and every corner has a texture coordinate. Linear time.
    bool has_uvs() const;

    /// Switch a list on, with zeros for the entries it lacks; nothing happens when it is on already.
    void enable_fFlag();
    void enable_texture();

    /// Switches the texture off and releases its coordinates and its image.
    void disable_texture();

    /// Computes and switches on unit normals; a vertex takes its faces' by their area. Where there is no direction the
    /// normal is zero, and faces with an index outside the mesh are passed over.
    void update_VNrv();
    void update_FNrv();

    void clear() override;

    /// Removes the flagged faces and vertices, and the faces of those vertices.
    void squeeze(bool releaseMemory) override;

    /// As for a cloud, and every index of a vertex or texture coordinate is inside its list.
    bool is_legal() const override;

    /// As for a cloud; faces with a bad index go, and so does a texture that does not fit the faces.
    void repair_illegal() override;

    std::string print_self(char end) const override;
    void rigid_transformation(const RigidMatrix& transform) override;

protected:
    void keep_vertices(const std::vector<bool>& keep) override;

private:
    bool names_vertices(const BaseTriFace& face) const;
    void keep_faces(const std::vector<bool>& keep);
};

} // namespace VelmAlgorithm
