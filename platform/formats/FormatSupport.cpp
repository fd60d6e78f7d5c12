/*
 * Checks geometry before it is written or handed over, and compares names and keywords without
 * regard to the case of ASCII letters.
 */
#include "platform/formats/FormatSupport.h"

#include <filesystem>

namespace VelmAlgorithm {
namespace {

// Only A to Z change, whatever the locale, so the bytes of other UTF-8 letters stay intact.
char lowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

int check_points(const std::vector<Eigen::Vector3f>& points)
{
    const auto isFinite = [](const Eigen::Vector3f& point) { return point.allFinite(); };
    return std::all_of(points.begin(), points.end(), isFinite) ? kSuccess : kIllegalInput;
}

int check_mesh(const BaseTriMesh& mesh)
{
    if (mesh.faces.empty())
        return kEmptyData;
    // Bad indices end the check early; otherwise every vertex must be finite, even one that no
    // face uses.
    return are_indices(mesh.faces, mesh.vCoords.size()) ? check_points(mesh.vCoords) : kIllegalInput;
}

int accept_mesh(BaseTriMesh& read, BaseTriMesh& mesh)
{
    const int result = check_mesh(read);
    if (result == kSuccess)
        mesh = std::move(read);
    return result;
}

bool has_texture(const BaseTriMesh& mesh)
{
    return mesh.textureEnabled && !mesh.textureImage.empty() && !mesh.uvCoords.empty();
}

bool is_textured_face(const BaseTriMesh& mesh, std::size_t face)
{
    // A face beyond the end of fTexIds counts as untextured and is not looked up.
    return face < mesh.fTexIds.size() && are_indices(mesh.fTexIds[face], mesh.uvCoords.size());
}

std::string file_ending(const std::string& path)
{
    const std::string name = std::filesystem::u8path(path).filename().u8string();
    // Without a dot rfind() gives npos, which min() turns into the name's length, so the ending is
    // empty. "a.b/Scan.PLY" gives ".ply".
    std::string ending = name.substr(std::min(name.rfind('.'), name.size()));
    std::transform(ending.begin(), ending.end(), ending.begin(), lowerCase);
    return ending;
}

bool is_keyword(std::string_view word, std::string_view keyword)
{
    // The form with four iterators compares lengths too, so "vert" does not match "vertex".
    return std::equal(word.begin(), word.end(), keyword.begin(), keyword.end(),
                      [](char given, char wanted) { return lowerCase(given) == wanted; });
}

std::string_view without_byte_order_mark(std::string_view text)
{
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return text.substr(text.substr(0, kMark.size()) == kMark ? kMark.size() : 0);
}

} // namespace VelmAlgorithm
