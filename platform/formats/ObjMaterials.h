#pragma once

#include <string>
#include <vector>

namespace VelmAlgorithm {

class BaseTriMesh;

/// What an OBJ file says of its materials.
struct ObjMaterials {
    /// A "usemtl" statement, which holds up to the next.
    struct Use {
        std::size_t firstFace = 0;
        std::string name;
    };

    std::vector<std::string> libraries; ///< What follows each "mtllib".
    std::vector<Use> uses;
};

/// Gives `mesh`, which was read from `objPath` with one index triple a face (-1 for no texture coordinates), the
/// diffuse image of its materials, and enables its texture if there is one.
///
/// Several images are laid side by side and the texture coordinates follow them. Faces without an image or without
/// coordinates then show a patch of their material's diffuse colour.
void apply_obj_materials(const std::string& objPath, const ObjMaterials& materials, BaseTriMesh& mesh);

/// Whether a material of the libraries names an image, whether or not that image can be found.
bool names_image(const std::string& objPath, const ObjMaterials& materials);

} // namespace VelmAlgorithm
