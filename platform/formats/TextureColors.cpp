/*
 * Bakes a texture into one colour for each vertex. The result starts from the mesh's own colours,
 * padded with black to the vertex count, and the face corners then overwrite it with pixels of the
 * image, a later corner replacing an earlier one.
 */
#include "platform/formats/TextureColors.h"

#include "platform/formats/FormatSupport.h"

namespace VelmAlgorithm {
namespace {

/// The pixel that `share` (0..1) of `count` pixels rounds to.
Eigen::Index nearestPixel(Eigen::Index count, float share)
{
    // With 4 pixels, a share of 0.5 gives 2.5 and so pixel 2, while 0.9 gives 4.1, which is capped
    // at 3, the last one.
    const float position = static_cast<float>(count) * share;
    return std::min(static_cast<Eigen::Index>(double{position} + 0.5), count - 1);
}

void paintFromTexture(const BaseTriMesh& mesh, std::vector<Eigen::Vector3f>& colors)
{
    const auto& pixels = mesh.textureImage.pixels;
    for (std::size_t face = 0; face < std::min(mesh.faces.size(), mesh.fTexIds.size()); ++face) {
        for (int corner = 0; corner < 3; ++corner) {
            const int vertex = mesh.faces[face][corner];
            const int texId = mesh.fTexIds[face][corner];
            if (!is_index(vertex, colors.size()) || !is_index(texId, mesh.uvCoords.size()))
                continue;
            const float u = mesh.uvCoords[texId].x();
            const float v = mesh.uvCoords[texId].y();
            // Written as a negation so that NaN coordinates are skipped too.
            if (!(u > 0 && u < 1 && v > 0 && v < 1))
                continue;
            // v counts rows from the bottom: with 4 rows, a v of 0.1 reads row 3.
            const auto& bgr =
                pixels(pixels.rows() - 1 - nearestPixel(pixels.rows(), v), nearestPixel(pixels.cols(), u));
            // Pixels hold blue first, colours red first.
            colors[vertex] = (Eigen::Vector3d(bgr[2], bgr[1], bgr[0]) / 255).cast<float>();
        }
    }
}

} // namespace

std::vector<Eigen::Vector3f> baked_vertex_colors(const BaseTriMesh& mesh)
{
    std::vector<Eigen::Vector3f> colors;
    if (mesh.vColorEnabled)
        colors = mesh.vColors;
    if (mesh.vColorEnabled || mesh.textureEnabled)
        colors.resize(mesh.vCoords.size(), Eigen::Vector3f::Zero());
    if (has_texture(mesh))
        paintFromTexture(mesh, colors);
    return colors;
}

} // namespace VelmAlgorithm
