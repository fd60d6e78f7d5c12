/*
 * Turns the materials of an OBJ file into one texture and moves the mesh's texture coordinates to
 * fit it. The libraries are parsed first; then the faces are walked in runs of one material, and
 * images and colour patches are collected as tiles on the way. Several tiles are given places in a
 * common image before the coordinates are rewritten, because the rewriting reads those places and
 * the size of the finished image. names_image() stops after the parsing.
 */
#include "platform/formats/ObjMaterials.h"

#include "platform/formats/FormatSupport.h"
#include "platform/formats/ImageFile.h"

#include <filesystem>
#include <map>
#include <optional>
#include <utility>

namespace VelmAlgorithm {
namespace {

namespace fs = std::filesystem;
using Pixel = ColorImage::Pixel;

// A patch is sampled at its centre, four pixels from each edge, which keeps its neighbours at a
// distance from the filter.
constexpr int kPatchSize = 8; ///< Pixels across the patch of a plain colour.

struct Material {
    Eigen::Vector3f color = Eigen::Vector3f::Constant(0.8f);
    fs::path image; ///< Empty for none.
};

/// The file that a statement names. One written on another machine may have backslashes and a folder that is not here.
std::optional<fs::path> findFile(const fs::path& folder, std::string_view written)
{
    std::string name(written);
    std::replace(name.begin(), name.end(), '\\', '/');
    // For "tex\wood.png" the tries are the name as written, then "tex/wood.png", then "wood.png"
    // in `folder` itself.
    for (const fs::path& candidate : {fs::u8path(written), fs::u8path(name), fs::u8path(name).filename()}) {
        std::error_code error;
        if (fs::is_regular_file(folder / candidate, error))
            return folder / candidate;
    }
    return std::nullopt;
}

/// Options come before the name, which may hold blanks: the longest tail that names a file is taken.
fs::path findImage(const fs::path& folder, TextCursor statement)
{
    // With "-s 2 2 1 my wood.png" the fifth try, after four dropped words, is "my wood.png". The
    // limit bounds the disk lookups that one long line can cause.
    constexpr int kMaxOptionWords = 32;
    for (int skipped = 0; skipped <= kMaxOptionWords && statement.skipBlanks(); ++skipped, statement.word()) {
        std::error_code error;
        // The canonical path makes two spellings of one file equal, so that Tiles loads the image
        // once. Should it fail, the result is an empty path, which means no image.
        if (const std::optional<fs::path> file = findFile(folder, trimmed(statement.rest())))
            return fs::canonical(*file, error);
    }
    return {};
}

class Library {
public:
    /// A statement names one file that may have blanks in its name, or several that have none.
    Library(const fs::path& folder, const std::vector<std::string>& statements)
    {
        for (const std::string& statement : statements) {
            TextCursor names(statement);
            if (read(folder, statement))
                continue;
            while (names.skipBlanks())
                read(folder, names.word());
        }
    }

    /// A library of one material needs no "usemtl".
    Material find(const std::string& name) const
    {
        // The size counts the materials of all libraries together. If it is one, a name that does
        // not match gets that material too; otherwise an unknown name gets the default grey.
        const auto found = materials_.size() == 1 ? materials_.begin() : materials_.find(name);
        return found == materials_.end() ? Material{} : found->second;
    }

    bool namesImage() const { return namesImage_; }

private:
    bool read(const fs::path& folder, std::string_view name)
    {
        const std::optional<fs::path> path = findFile(folder, name);
        if (!path)
            return false;
        const InputFile file(path->u8string());
        // Null until the first "newmtl", so statements before it have no effect. A name that comes
        // again continues the entry it had, also across libraries.
        Material* material = nullptr;
        for (TextCursor text(without_byte_order_mark(file.bytes())); !text.atEnd();) {
            TextCursor line(text.anyLine());
            const std::string_view keyword = line.word();
            // Read into a local, so that a "Kd" line with too few numbers leaves the material's
            // colour as it was.
            Eigen::Vector3f color;
            namesImage_ = namesImage_ || (material && is_keyword(keyword, "map_kd"));
            if (is_keyword(keyword, "newmtl"))
                material = &materials_[std::string(trimmed(line.rest()))];
            else if (material && is_keyword(keyword, "map_kd"))
                material->image = findImage(path->parent_path(), line);
            else if (material && is_keyword(keyword, "kd") && line.readWords(color.x(), color.y(), color.z()))
                material->color = color;
        }
        return true;
    }

    std::map<std::string, Material> materials_;
    bool namesImage_ = false;
};

/// An image, or a patch of one colour, and its place in the texture.
struct Tile {
    ColorImage image;
    bool plain = false;
    Eigen::Index top = 0;
    Eigen::Index left = 0;
};

/// The tiles that the faces show, each made when it is first asked for.
class Tiles {
public:
    std::vector<Tile> list;

    std::optional<int> ofImage(const fs::path& path)
    {
        // A failed load stays in the map as an empty entry, so a broken image is tried once and
        // its faces fall back to the colour.
        const auto [entry, isNew] = images_.try_emplace(path);
        if (isNew && !path.empty()) {
            Tile tile;
            const int result = read_rgb_image(path.u8string(), tile.image);
            // Lack of memory must not pass for an unreadable image, which would quietly cost faces
            // their texture.
            if (result == kNotEnoughMemory)
                throw std::bad_alloc();
            if (result == kSuccess)
                entry->second = add(std::move(tile));
        }
        return entry->second;
    }

    int ofColor(const Eigen::Vector3f& rgb)
    {
        const Pixel bgr(color_byte(rgb[2]), color_byte(rgb[1]), color_byte(rgb[0]));
        // The three bytes make one key: 1, 2, 3 gives 65536 + 512 + 3 = 66051. Colours that come
        // to the same bytes share a patch.
        const auto [entry, isNew] = colors_.try_emplace(bgr[0] << 16 | bgr[1] << 8 | bgr[2]);
        if (isNew) {
            Tile tile{ColorImage(kPatchSize, kPatchSize), true};
            tile.image.pixels.fill(bgr);
            entry->second = add(std::move(tile));
        }
        return entry->second;
    }

private:
    int add(Tile&& tile)
    {
        list.push_back(std::move(tile));
        return static_cast<int>(list.size()) - 1;
    }

    std::map<fs::path, std::optional<int>> images_;
    std::map<int, int> colors_;
};

std::vector<int> tileOfEachFace(const Library& library, const std::vector<ObjMaterials::Use>& uses,
                                const BaseTriMesh& mesh, Tiles& tiles)
{
    std::vector<int> tileOfFace;
    const auto extendTo = [&](std::size_t end, const std::string& name) {
        // A material without faces is not looked up, as its image would otherwise take up room in
        // the texture.
        if (tileOfFace.size() == end)
            return;
        const Material material = library.find(name);
        const std::optional<int> image = tiles.ofImage(material.image);
        for (std::size_t face = tileOfFace.size(); face < end; ++face)
            tileOfFace.push_back(image && is_textured_face(mesh, face) ? *image : tiles.ofColor(material.color));
    };
    std::string name;
    // A use ends the run of the one before it, so the previous name is passed on. With uses at
    // face 0 ("a") and 10 ("b") and 25 faces, the calls are (0, ""), which adds nothing, (10, "a")
    // and, after the loop, (25, "b"). Faces ahead of the first use go by the empty name.
    for (const ObjMaterials::Use& use : uses)
        extendTo(use.firstFace, std::exchange(name, use.name));
    extendTo(mesh.faces.size(), name);
    return tileOfFace;
}

/// Places the tiles in rows that come out about square, and paints them.
ColorImage layOut(std::vector<Tile>& tiles)
{
    // The root of the whole area is the width aimed at. Four images of 100 by 100 pixels give 200:
    // the third finds `left` at 200 and opens a new row, and the texture becomes 200 by 200.
    double area = 0;
    for (const Tile& tile : tiles)
        area += static_cast<double>(tile.image.pixels.size());
    Eigen::Index top = 0, left = 0, rows = 0, cols = 0;
    for (Tile& tile : tiles) {
        if (static_cast<double>(left) >= std::sqrt(area)) {
            top = rows;
            left = 0;
        }
        tile.top = top;
        tile.left = left;
        left += tile.image.pixels.cols();
        rows = std::max(rows, top + tile.image.pixels.rows());
        cols = std::max(cols, left);
    }
    ColorImage texture(static_cast<int>(rows), static_cast<int>(cols));
    texture.pixels.fill(Pixel::Zero());
    for (const Tile& tile : tiles)
        texture.pixels.block(tile.top, tile.left, tile.image.pixels.rows(), tile.image.pixels.cols()) =
            tile.image.pixels;
    return texture;
}

/// Stays half a pixel inside the tile, so that no filter reaches the next.
BaseTriMesh::UVCoord placeInTile(const Eigen::Vector2f& uv, const Tile& tile, const ColorImage& texture)
{
    // Scales the share to the tile's pixels, limits it, and divides by the size of the texture.
    // Share 1 in a tile of 100 pixels that starts at 100 of 200 gives (100 + 99.5) / 200 = 0.9975.
    const auto place = [](float share, Eigen::Index first, Eigen::Index count, Eigen::Index total) {
        const auto size = static_cast<double>(count);
        const double pixel = static_cast<double>(first) + std::clamp(share * size, 0.5, size - 0.5);
        return static_cast<float>(pixel / static_cast<double>(total));
    };
    const auto &own = tile.image.pixels, &all = texture.pixels;
    // v counts from the bottom and `top` from above: a tile of 100 rows at the top of 300 begins
    // at 300 - 0 - 100 = 200.
    return {place(uv.x(), tile.left, own.cols(), all.cols()),
            place(uv.y(), all.rows() - tile.top - own.rows(), own.rows(), all.rows())};
}

void followTiles(const std::vector<Tile>& tiles, const std::vector<int>& tileOfFace, BaseTriMesh& mesh)
{
    const std::vector<BaseTriMesh::UVCoord> written = std::exchange(mesh.uvCoords, {});
    std::map<std::tuple<int, int, float, float>, int> placed;
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const Tile& tile = tiles[tileOfFace[face]];
        Eigen::Vector3i& ids = mesh.fTexIds[face];
        // An image repeats and a tile does not: a face moves as a whole from the repetition that holds its centre.
        Eigen::Vector2f repetition = Eigen::Vector2f::Zero();
        // Corners at u 1.2, 1.8 and 2.1 have their centre at 1.7, so 1 is taken off: 0.2, 0.8 and
        // 1.1, the last of which placeInTile() holds at the tile's edge. Plain faces are left out,
        // as their ids may be -1.
        if (!tile.plain)
            repetition = (written[ids[0]] / 3 + written[ids[1]] / 3 + written[ids[2]] / 3).array().floor();
        for (int& id : ids) {
            // One written coordinate may become several, one for each tile and repetition it is
            // used with. The size of the list is the index that a new one will get. The id -1 lets
            // the corners on one patch share a single coordinate.
            const auto [entry, isNew] = placed.try_emplace(
                {tileOfFace[face], tile.plain ? -1 : id, repetition.x(), repetition.y()}, mesh.uvCoords.size());
            if (isNew) {
                const Eigen::Vector2f uv =
                    tile.plain ? Eigen::Vector2f(0.5f, 0.5f) : Eigen::Vector2f(written[id] - repetition);
                mesh.uvCoords.push_back(placeInTile(uv, tile, mesh.textureImage));
            }
            id = entry->second;
        }
    }
}

} // namespace

void apply_obj_materials(const std::string& objPath, const ObjMaterials& materials, BaseTriMesh& mesh)
{
    const Library library(fs::u8path(objPath).parent_path(), materials.libraries);
    Tiles tiles;
    const std::vector<int> tileOfFace = tileOfEachFace(library, materials.uses, mesh, tiles);
    mesh.textureEnabled =
        std::any_of(tileOfFace.begin(), tileOfFace.end(), [&](int tile) { return !tiles.list[tile].plain; });
    if (!mesh.textureEnabled)
        return;
    // One tile, known here to be an image, serves all faces, so the coordinates stay as written
    // and the image can still repeat.
    if (tiles.list.size() == 1) {
        mesh.textureImage = std::move(tiles.list.front().image);
    } else {
        mesh.textureImage = layOut(tiles.list);
        followTiles(tiles.list, tileOfFace, mesh);
    }
}

bool names_image(const std::string& objPath, const ObjMaterials& materials)
{
    return !materials.libraries.empty() && Library(fs::u8path(objPath).parent_path(), materials.libraries).namesImage();
}

} // namespace VelmAlgorithm
