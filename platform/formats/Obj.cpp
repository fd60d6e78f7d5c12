/*
 * Reads OBJ text into a mesh and writes a mesh as OBJ, with a material library and an image beside
 * it when there is a texture. On reading, ObjParser cuts blocks into statements and gathers
 * vertices, triangles and material names in a mesh of its own; materials are applied to that mesh
 * before accept_mesh() passes it to the caller's. On writing, one Content value steers both
 * writeVertices() and writeFaces(), so that faces refer only to lists that were written.
 */
#include "platform/formats/Obj.h"

#include "platform/formats/FormatSupport.h"
#include "platform/formats/ImageFile.h"
#include "platform/formats/ObjMaterials.h"

#include <filesystem>

namespace VelmAlgorithm {
namespace {

namespace fs = std::filesystem;
using Exact = OutputFile::Exact;

// Serves for one file: the mesh, the highest indices and the reading position build up over
// parse() and are not reset.
class ObjParser {
public:
    BaseTriMesh mesh;
    ObjMaterials materials;

    /// Statement by statement, from blocks of whole lines.
    bool parse(BlockInput& input)
    {
        for (std::string_view statement; nextStatement(input, statement);) {
            if (!parseStatement(TextCursor(statement)))
                return false;
        }
        finishColors();
        // Indices may run ahead of what they name. Some writers give texture indices and no coordinates at all.
        return highest_.vertex < count(mesh.vCoords) && (mesh.uvCoords.empty() || highest_.uv < count(mesh.uvCoords));
    }

private:
    struct Corner {
        int vertex = -1;
        int uv = -1;
    };

    // Signed, because it is compared with indices that may be -1: as an unsigned number, -1 would
    // exceed any size.
    template <typename List>
    static std::int64_t count(const List& list)
    {
        return static_cast<std::int64_t>(list.size());
    }

    /// False at the end of the file.
    bool nextLine(BlockInput& input, std::string_view& line)
    {
        while (text_.atEnd()) {
            const std::string_view lines = input.lines();
            if (lines.empty())
                return false;
            text_ = TextCursor(atStart_ ? without_byte_order_mark(lines) : lines);
            atStart_ = false;
        }
        line = text_.anyLine();
        return true;
    }

    /// A backslash at the end of a line continues it. Valid up to the next call.
    bool nextStatement(BlockInput& input, std::string_view& statement)
    {
        const auto continues = [](std::string_view line) { return !line.empty() && line.back() == '\\'; };
        if (!nextLine(input, statement))
            return false;
        if (!continues(statement) || statement.front() == '#')
            return true;
        std::string_view more;
        // The text is copied, as nextLine() may fetch a new block in place of the one that
        // `statement` points into. The blank keeps numbers apart: "f 1 2\" followed by "3" gives
        // "f 1 2 3" and not "f 1 23".
        for (joined_ = statement; continues(joined_) && nextLine(input, more); joined_ += more)
            joined_.back() = ' ';
        if (continues(joined_))
            joined_.back() = ' ';
        statement = joined_;
        return true;
    }

    // Other keywords, such as "vn" or "g", are passed over; false means that a known statement is
    // malformed, and ends the parse.
    bool parseStatement(TextCursor line)
    {
        const std::string_view keyword = line.word();
        if (keyword == "v")
            return parseVertex(line);
        if (keyword == "f")
            return parseFace(line);
        if (keyword == "vt")
            return parseUv(line);
        // Faces are counted as triangles after the splitting, so the number is the index of the
        // first triangle that the material covers.
        if (keyword == "usemtl")
            materials.uses.push_back({mesh.faces.size(), std::string(trimmed(line.rest()))});
        else if (keyword == "mtllib")
            materials.libraries.emplace_back(trimmed(line.rest()));
        return true;
    }

    bool parseVertex(TextCursor& line)
    {
        Eigen::Vector3f point, color;
        if (!line.readWords(point.x(), point.y(), point.z()))
            return false;
        mesh.vCoords.push_back(point);
        // Fewer than three further numbers, as in "v 0 0 0 1", are no error and add no colour.
        // finishColors() notices the shorter list.
        if (line.readWords(color.x(), color.y(), color.z()))
            mesh.vColors.push_back(color);
        return true;
    }

    /// A coordinate that is not finite marks an unmapped corner, and is no reason to lose the mesh.
    bool parseUv(TextCursor& line)
    {
        float u = 0, v = 0;
        if (!line.readAnyReal(u) || (hasMore(line) && !line.readAnyReal(v)))
            return false;
        // An entry is added even for an unmapped corner, since later indices count on its place in
        // the list.
        mesh.uvCoords.push_back({std::isfinite(u) ? u : 0, std::isfinite(v) ? v : 0});
        return true;
    }

    bool parseFace(TextCursor& line)
    {
        Fan<Corner> fan;
        while (hasMore(line)) {
            Corner corner;
            if (!parseCorner(line, corner))
                return false;
            highest_ = {std::max(highest_.vertex, corner.vertex), std::max(highest_.uv, corner.uv)};
            fan.add(corner, [&](const Corner& a, const Corner& b, const Corner& c) { addTriangle(a, b, c); });
        }
        return fan.isPolygon();
    }

    /// "v", "v/vt", "v//vn" or "v/vt/vn". Normals are computed, not read.
    bool parseCorner(TextCursor& line, Corner& corner) const
    {
        if (!parseIndex(line, count(mesh.vCoords), corner.vertex))
            return false;
        // In "3//7" a second slash follows at once and the texture index stays -1. The word end is
        // tested because parseIndex() would skip blanks: in "3/ 4" the 4 is the next corner.
        if (line.skip('/') && !line.atWordEnd() && line.rest().front() != '/' &&
            !parseIndex(line, count(mesh.uvCoords), corner.uv))
            return false;
        int normal = 0;
        return line.atWordEnd() || (line.skip('/') && (line.atWordEnd() || line.readWord(normal)));
    }

    /// Indices count from 1, or backwards from the `known` entries so far.
    static bool parseIndex(TextCursor& line, std::int64_t known, int& index)
    {
        int written = 0;
        if (!line.read(written) || written == 0)
            return false;
        // With 4 entries known, 1 gives 0, -1 gives 3, and -5 gives -1, which is refused.
        index = static_cast<int>(written > 0 ? written - 1 : known + written);
        return index >= 0;
    }

    static bool hasMore(TextCursor& line) { return line.skipBlanks() && line.rest().front() != '#'; }

    void addTriangle(const Corner& a, const Corner& b, const Corner& c)
    {
        if (!all_different(a.vertex, b.vertex, c.vertex))
            return;
        // A triangle with a texture index at only some corners counts as untextured. Rows of -1
        // are filled in only once a textured triangle comes: after five plain ones, it gets row 5
        // behind rows 0 to 4.
        if (std::min({a.uv, b.uv, c.uv}) >= 0) {
            mesh.fTexIds.resize(mesh.faces.size(), Eigen::Vector3i::Constant(-1));
            mesh.fTexIds.emplace_back(a.uv, b.uv, c.uv);
        }
        mesh.faces.push_back({a.vertex, b.vertex, c.vertex});
    }

    /// Colours count when every vertex has one. Writers disagree on whether they run to 1 or to 255, and print
    /// fractions with few digits: each is taken to the nearest byte, which the byte formats then keep, as they keep
    /// those of PLY.
    void finishColors()
    {
        mesh.vColorEnabled = mesh.vColors.size() == mesh.vCoords.size();
        if (!mesh.vColorEnabled)
            mesh.vColors = {};
        // The limit is 2 and not 1, so that a fraction printed slightly above 1 does not switch
        // the whole file to bytes.
        const auto isInBytes = [](const Eigen::Vector3f& color) { return color.maxCoeff() >= 2; };
        const double full = std::any_of(mesh.vColors.begin(), mesh.vColors.end(), isInBytes) ? 255 : 1;
        for (Eigen::Vector3f& color : mesh.vColors) {
            // 0.502 becomes 128.01 and so 128, the same as a written 128 in a file of bytes.
            const Eigen::Array3d bytes = (color.cast<double>().array() * (255 / full)).round().max(0).min(255);
            color = (bytes / 255).cast<float>().matrix();
        }
    }

    Corner highest_;
    TextCursor text_{std::string_view()};
    bool atStart_ = true;
    std::string joined_;
};

/// Which lists a file has beside positions and faces.
struct Content {
    bool texture = false;
    bool normals = false;
};

void writeVertices(OutputFile& file, const BaseTriMesh& mesh, Content content)
{
    const bool withColors = !content.texture && mesh.has_colors();
    for (std::size_t i = 0; i < mesh.vCoords.size(); ++i) {
        const Eigen::Vector3f& p = mesh.vCoords[i];
        file.text("v ", Exact{p.x()}, ' ', Exact{p.y()}, ' ', Exact{p.z()});
        if (withColors)
            file.text(' ', mesh.vColors[i].x(), ' ', mesh.vColors[i].y(), ' ', mesh.vColors[i].z());
        file.text('\n');
    }
    if (content.texture) {
        for (const BaseTriMesh::UVCoord& uv : mesh.uvCoords)
            file.line("vt", Exact{uv.x()}, Exact{uv.y()});
    }
    if (content.normals) {
        for (const Eigen::Vector3f& normal : mesh.vNrvs)
            file.line("vn", normal.x(), normal.y(), normal.z());
    }
}

void writeFaces(OutputFile& file, const BaseTriMesh& mesh, Content content)
{
    for (std::size_t face = 0; face < mesh.faces.size(); ++face) {
        const bool textured = content.texture && is_textured_face(mesh, face);
        file.text('f');
        for (int corner = 0; corner < 3; ++corner) {
            const int vertex = mesh.faces[face][corner] + 1;
            file.text(' ', vertex);
            if (textured)
                file.text('/', mesh.fTexIds[face][corner] + 1);
            // Normals are written in the order of the vertices, so the vertex number serves for
            // both: "1/4/1" with a texture, "1//1" without.
            if (content.normals)
                file.text(textured ? "/" : "//", vertex);
        }
        file.text('\n');
    }
}

/// The name of a file that goes with the OBJ file. It is written into a statement, where it must stay on one line.
std::string companionName(const std::string& path, std::string_view ending)
{
    // "dir/part.obj" with ".mtl" gives "part.mtl". Outer blanks go, because ObjParser trims the
    // name in the statement and would then look for another file.
    std::string name(trimmed(fs::u8path(path).stem().u8string()));
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, '_');
    return name.append(ending);
}

int writeTextured(const std::string& path, const BaseTriMesh& mesh, bool losslessTexture, Content content)
{
    constexpr std::string_view kMaterial = "texture";
    std::vector<std::uint8_t> encoded;
    const ImageFormat format = losslessTexture ? ImageFormat::Png : ImageFormat::Jpeg;
    // Encoded before the output files are set up, so that a failure here touches none of them.
    if (const int result = encode_rgb_image(mesh.textureImage, format, encoded); result != kSuccess)
        return result;

    const std::string imageName = companionName(path, losslessTexture ? ".png" : ".jpg");
    const std::string libraryName = companionName(path, ".mtl");
    const fs::path folder = fs::u8path(path).parent_path();
    OutputFile image((folder / fs::u8path(imageName)).u8string());
    OutputFile library((folder / fs::u8path(libraryName)).u8string());
    OutputFile obj(path);

    image.write(encoded.data(), encoded.size());
    library.text("newmtl ", kMaterial, "\nKa 1 1 1\nKd 1 1 1\nKs 0 0 0\nillum 1\nmap_Kd ", imageName, '\n');
    obj.line("mtllib", libraryName);
    writeVertices(obj, mesh, content);
    obj.line("usemtl", kMaterial);
    writeFaces(obj, mesh, content);
    // All three must be finished before the first is committed, so that a failed write is found
    // while the old files still stand. The OBJ file goes last, after the files that it depends on.
    const bool complete = image.finish() && library.finish() && obj.finish();
    return complete && image.commit() && library.commit() && obj.commit() ? kSuccess : kRunningError;
}

} // namespace

int read_obj_with_texture(const std::string& path, BaseTriMesh& mesh, bool withTexture, bool* namesTexture)
{
    return guarded([&]() -> int {
        BlockInput input(path);
        if (!input.opened())
            return kRunningError;
        ObjParser parser;
        const bool parsed = parser.parse(input);
        // Asked before the parse result, since text cut short by a failing medium may look
        // complete or damaged.
        if (input.failed())
            return kRunningError;
        if (!parsed)
            return kIllegalInput;
        BaseTriMesh& read = parser.mesh;
        const bool textureNamed = !read.uvCoords.empty() || names_image(path, parser.materials);
        if (withTexture && !read.uvCoords.empty() && !read.fTexIds.empty()) {
            // The parser adds rows only up to the last textured triangle; the plain ones after it
            // get theirs here.
            read.fTexIds.resize(read.faces.size(), Eigen::Vector3i::Constant(-1));
            apply_obj_materials(path, parser.materials, read);
        }
        if (!read.textureEnabled)
            read.disable_texture();
        const int result = accept_mesh(read, mesh);
        if (namesTexture && result == kSuccess)
            *namesTexture = textureNamed;
        return result;
    });
}

int write_obj_with_texture(const std::string& path, const BaseTriMesh& mesh, bool losslessTexture, bool withNormals)
{
    const int checked = check_mesh(mesh);
    const Content content{has_texture(mesh), withNormals && mesh.has_normals()};
    // Three files are written only for a textured mesh that passed the check. One that failed it
    // goes to write_file() with its result code.
    if (checked == kSuccess && content.texture)
        return guarded([&] { return writeTextured(path, mesh, losslessTexture, content); });
    return write_file(path, checked, [&](OutputFile& file) {
        writeVertices(file, mesh, content);
        writeFaces(file, mesh, content);
    });
}

std::vector<std::string> obj_companion_paths(const std::string& path)
{
    const fs::path folder = fs::u8path(path).parent_path();
    std::vector<std::string> paths;
    // Both image endings are listed, as the one in use depends on `losslessTexture`. Whether the
    // files exist is not looked up.
    for (const char* ending : {".mtl", ".png", ".jpg"})
        paths.push_back((folder / fs::u8path(companionName(path, ending))).u8string());
    return paths;
}

} // namespace VelmAlgorithm
