/*
 * Writes and reads one narrow ASCII form of PLY. The reading helpers share the cursor of one
 * LineInput and mostly consume a line per step, so they have to run in the order of the header.
 * The header yields the counts and the colour flag that steer the body, which fills a mesh of its
 * own. The caller's mesh is handed over only as the last step.
 */
#include "Files/PlainPly.h"

#include "Core/Log.h"
#include "platform/formats/FormatSupport.h"
#include "platform/formats/LineInput.h"
#include "platform/formats/Ply.h"
#include "platform/formats/TextureColors.h"

#include <optional>

namespace VelmPostProcess {
namespace {

using namespace VelmAlgorithm;

/// This layout rounds down, unlike color_byte(): one half is 127.
int colorValue(float component)
{
    // The comparison is also false for NaN, which therefore becomes 0. A component of 2 gives 510
    // and is cut to 255 before the cast.
    return component > 0 ? static_cast<int>(std::min(component * 255, 255.0f)) : 0;
}

struct Layout {
    std::size_t vertices = 0;
    std::size_t faces = 0;
    bool colors = false;
};

// Looks ahead through a copy of the cursor, so the line is still there for the next reader.
bool nextLineStartsWith(LineInput& input, std::string_view keyword)
{
    return TextCursor(TextCursor(input.text()).line()).word() == keyword;
}

/// The count on the next line, or 0 unless that line declares the element `name`.
std::size_t readElement(LineInput& input, std::string_view name)
{
    // The line is consumed even when it does not match. "element vertex 8" gives 8; a negative
    // count becomes 0, which the caller's minimum then refuses.
    TextCursor line(input.text().line());
    int count = 0;
    return line.word() == "element" && line.word() == name && line.readWord(count) ? std::max(count, 0) : 0;
}

bool readProperties(LineInput& input, std::initializer_list<std::string_view> types,
                    std::initializer_list<std::string_view> names)
{
    // Takes one line for each name, in the given order, and stops at the first mismatch. The words
    // must be compared from left to right, since every word() moves on: "property", a type, then
    // the name.
    return std::all_of(names.begin(), names.end(), [&](std::string_view name) {
        TextCursor line(input.text().line());
        return line.word() == "property" && std::count(types.begin(), types.end(), line.word()) > 0 &&
               line.word() == name;
    });
}

/// The faces have one property, their list of corners.
bool readHeaderEnd(LineInput& input)
{
    int properties = 0;
    while (!input.text().atEnd()) {
        TextCursor line(input.text().line());
        const std::string_view keyword = line.word();
        if (keyword == "end_header")
            return properties == 1;
        // For a property line this test also consumes the type. Another element or a plain
        // property ends the reading, while lines with other keywords, such as comments, are passed
        // over.
        if (keyword == "element" || (keyword == "property" && line.word() != "list"))
            return false;
        // Adds 1 for a list property. A second list would make the count 2, and the header would
        // be refused at its end.
        properties += keyword == "property";
    }
    return false;
}

/// Reads the header from its third line on.
std::optional<Layout> readLayout(LineInput& input)
{
    Layout layout;
    // One comment line may stand here. With a second one, readElement() would find no vertex
    // element and return 0.
    if (nextLineStartsWith(input, "comment"))
        input.text().line();
    layout.vertices = readElement(input, "vertex");
    if (layout.vertices < 3) {
        VELM_LOG(0) << "vertexsCount less than 3.";
        return std::nullopt;
    }
    if (!readProperties(input, {"float", "float32", "double", "float64"}, {"x", "y", "z"}))
        return std::nullopt;
    // Any property after z has to be the start of the three colours. A file with normals, whose
    // next line is "property float nx", is refused because its type is not a byte.
    layout.colors = nextLineStartsWith(input, "property");
    if (layout.colors && !readProperties(input, {"uchar", "uint8"}, {"red", "green", "blue"}))
        return std::nullopt;
    layout.faces = readElement(input, "face");
    if (layout.faces < 1) {
        VELM_LOG(0) << "facesCount less than 1";
        return std::nullopt;
    }
    return readHeaderEnd(input) ? std::optional(layout) : std::nullopt;
}

bool readVertex(TextCursor line, BaseTriMesh& mesh)
{
    // The point is appended before it is parsed, so a bad line leaves a stray entry. That does no
    // harm, as the caller drops the whole mesh on failure.
    Eigen::Vector3f& point = mesh.vCoords.emplace_back();
    if (!line.readWords(point.x(), point.y(), point.z()))
        return false;
    if (mesh.vColorEnabled) {
        Eigen::Vector3i rgb = Eigen::Vector3i::Zero();
        line.readAll(rgb[0], rgb[1], rgb[2]); // a colour that is cut short is no reason to lose the mesh
        // Values are clamped before scaling, so 300 becomes 1 and -5 becomes 0. A colour is added
        // for each vertex, which keeps both lists the same length.
        mesh.vColors.push_back((rgb.cwiseMax(0).cwiseMin(255).cast<double>() / 255).cast<float>());
    }
    return true;
}

bool readFace(TextCursor line, BaseTriMesh& mesh)
{
    int corners = 0;
    BaseTriFace& face = mesh.faces.emplace_back();
    // "3 0 1 2" is a face; "4 0 1 2 3" fails because only triangles are taken.
    return line.readWords(corners, face[0], face[1], face[2]) && corners == 3;
}

bool readBody(LineInput& input, const Layout& layout, BaseTriMesh& mesh)
{
    // The counts are checked against the file's size before any room is reserved. A line takes at
    // least 6 bytes, so a file of 1200 bytes can hold no more than 200 lines, and a header that
    // claims millions fails here instead of claiming the memory.
    constexpr std::size_t kShortestLine = std::string_view("0 0 0\n").size();
    if (layout.vertices + layout.faces > input.size() / kShortestLine)
        return false;
    mesh.vColorEnabled = layout.colors;
    mesh.reserve_vn(layout.vertices);
    mesh.faces.reserve(layout.faces);
    while (mesh.vCoords.size() < layout.vertices) {
        if (!readVertex(TextCursor(input.text().line()), mesh))
            return false;
    }
    while (mesh.faces.size() < layout.faces) {
        if (!readFace(TextCursor(input.text().line()), mesh))
            return false;
    }
    return true;
}

} // namespace

void writePlainPly(OutputFile& file, const BaseTriMesh& mesh)
{
    // This one flag decides both the header and the columns of the body; if they differed, readers
    // would misplace every value.
    const bool withColors = mesh.vColorEnabled || mesh.textureEnabled;
    const std::vector<Eigen::Vector3f> colors = baked_vertex_colors(mesh);
    file.text("ply\nformat ascii 1.0\nelement vertex ", mesh.vCoords.size(),
              "\nproperty float x\nproperty float y\nproperty float z\n");
    if (withColors)
        file.text("property uchar red\nproperty uchar green\nproperty uchar blue\n");
    file.text("element face ", mesh.faces.size(), "\nproperty list uchar int vertex_indices\nend_header\n");
    VELM_LOG(0) << "is_enable_tex_\uFF1A " << withColors;

    for (std::size_t i = 0; i < mesh.vCoords.size(); ++i) {
        const Eigen::Vector3f& p = mesh.vCoords[i];
        if (withColors)
            file.line(p.x(), p.y(), p.z(), colorValue(colors[i][0]), colorValue(colors[i][1]),
                      colorValue(colors[i][2]));
        else
            file.line(p.x(), p.y(), p.z());
    }
    for (const BaseTriFace& face : mesh.faces)
        file.line('3', face[0], face[1], face[2]);
}

bool readPlainPly(LineInput& input, const std::string& path, BaseTriMesh& mesh)
{
    if (input.text().line() != "ply")
        return false;
    TextCursor formatLine(input.text().line());
    formatLine.word();
    const std::string_view format = formatLine.word();
    // The general reader gets the path and not this input, whose first two lines are already used
    // up.
    if (format == "binary_little_endian")
        return read_ply_mesh(path, mesh) == kSuccess;
    if (format == "binary_big_endian")
        return false;
    const std::optional<Layout> layout = readLayout(input);
    BaseTriMesh read;
    // The order matters: accept_mesh() is the only step that is given the caller's mesh, so it
    // runs after the body is whole and the input has reported no read error.
    return layout && readBody(input, *layout, read) && !input.failed() && accept_mesh(read, mesh) == kSuccess;
}

} // namespace VelmPostProcess
