#include "platform/formats/Stl.h"

#include "platform/data/Progress.h"
#include "platform/formats/FormatSupport.h"

#include <Eigen/Geometry>

#include <array>
#include <optional>

namespace VelmAlgorithm {
namespace {

using Corners = std::array<Eigen::Vector3f, 3>;

constexpr std::size_t kTitleSize = 80;
constexpr std::size_t kFacetSize = 50; ///< A normal, three corners and two spare bytes.

/// Gathers facets into a mesh, finding equal corners through an open-addressed table of vertex indices.
class MeshBuilder {
public:
    MeshBuilder(BaseTriMesh& mesh, bool weld) : mesh_(mesh), weld_(weld) {}

    /// A closed surface has half as many vertices as faces.
    void expect(std::size_t facets)
    {
        mesh_.faces.reserve(facets);
        mesh_.vCoords.reserve(weld_ ? facets / 2 + facets / 16 : 3 * facets);
        if (weld_)
            rehash(facets + facets / 8);
    }

    /// False for a corner that is not finite.
    bool add(const Corners& corners)
    {
        const auto& [a, b, c] = corners;
        if (!a.allFinite() || !b.allFinite() || !c.allFinite() || mesh_.vCoords.size() + 3 > kMaxVertices)
            return false;
        if (all_different(a, b, c))
            mesh_.faces.push_back({vertexAt(a), vertexAt(b), vertexAt(c)});
        return true;
    }

private:
    static constexpr int kFree = -1;

    int vertexAt(const Eigen::Vector3f& point)
    {
        const auto next = static_cast<int>(mesh_.vCoords.size());
        if (weld_) {
            if (2 * mesh_.vCoords.size() >= table_.size())
                rehash(2 * table_.size());
            int& slot = slotOf(point);
            if (slot != kFree)
                return slot;
            slot = next;
        }
        mesh_.vCoords.push_back(point);
        return next;
    }

    int& slotOf(const Eigen::Vector3f& point)
    {
        std::uint64_t hash = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const float coordinate = point[axis] + 0.0f; // -0 becomes 0
            std::uint32_t bits;
            std::memcpy(&bits, &coordinate, sizeof bits);
            hash = (hash ^ bits) * 0x9E3779B97F4A7C15u;
            hash ^= hash >> 32;
        }
        for (;; ++hash) {
            int& slot = table_[hash & (table_.size() - 1)];
            if (slot == kFree || mesh_.vCoords[slot] == point)
                return slot;
        }
    }

    void rehash(std::size_t leastSize)
    {
        std::size_t size = 64;
        while (size < leastSize)
            size *= 2;
        table_.assign(size, kFree);
        for (std::size_t i = 0; i < mesh_.vCoords.size(); ++i)
            slotOf(mesh_.vCoords[i]) = static_cast<int>(i);
    }

    BaseTriMesh& mesh_;
    const bool weld_;
    std::vector<int> table_; ///< A power of two long and at most half full.
};

/// The facets of a binary file. Its size decides, since many binary files also begin with "solid". Padding may follow,
/// but not facets that the count leaves out.
std::optional<std::string_view> binaryFacets(std::string_view file)
{
    ByteCursor bytes(file);
    std::uint32_t count = 0;
    if (!bytes.skip(kTitleSize) || !bytes.read(count) || count > bytes.left() / kFacetSize)
        return std::nullopt;
    const std::string_view body = file.substr(file.size() - bytes.left());
    const std::string_view surplus = body.substr(count * kFacetSize);
    if (surplus.size() >= kFacetSize && surplus.find_first_not_of('\0') != std::string_view::npos)
        return std::nullopt;
    return body.substr(0, count * kFacetSize);
}

bool readBinary(std::string_view facets, MeshBuilder& builder)
{
    builder.expect(facets.size() / kFacetSize);
    ByteCursor bytes(facets);
    Eigen::Vector3f normal;
    Corners corners;
    std::uint16_t spare;
    while (bytes.read(normal, corners, spare)) {
        if (!builder.add(corners))
            return false;
    }
    return true;
}

/// Reads what follows "facet normal". The normal may be any three words: writers spell "not a number" in many ways.
bool readTextFacet(TextCursor& text, MeshBuilder& builder)
{
    const auto expect = [&](std::string_view keyword) { return is_keyword(text.word(), keyword); };
    const auto readCorner = [&](Eigen::Vector3f& p) { return expect("vertex") && text.readWords(p.x(), p.y(), p.z()); };
    for (int axis = 0; axis < 3; ++axis)
        text.word();
    Corners corners;
    return expect("outer") && expect("loop") && std::all_of(corners.begin(), corners.end(), readCorner) &&
           expect("endloop") && expect("endfacet") && builder.add(corners);
}

/// Reads any number of solids. A file that ends inside one was cut short.
bool readText(std::string_view file, MeshBuilder& builder)
{
    TextCursor text(without_byte_order_mark(file));
    if (!is_keyword(text.word(), "solid"))
        return false;
    bool closed = false;
    bool inName = true;
    while (text.skipBlanks()) {
        const std::string_view word = text.word();
        if (TextCursor ahead = text; is_keyword(word, "facet") && is_keyword(ahead.word(), "normal")) {
            text = ahead;
            closed = inName = false;
            if (!readTextFacet(text, builder))
                return false;
        } else if (is_keyword(word, "endsolid") || is_keyword(word, "end")) {
            closed = inName = true;
        } else if (!inName) {
            return false;
        }
    }
    return closed;
}

} // namespace

int read_stl_mesh(const std::string& path, BaseTriMesh& mesh, const std::function<int(int)>& progress,
                  bool keepCornersApart)
{
    return read_file(path, [&](std::string_view file) -> int {
        report(progress, 0);
        BaseTriMesh read;
        MeshBuilder builder(read, !keepCornersApart);
        const std::optional<std::string_view> facets = binaryFacets(file);
        if (!(facets ? readBinary(*facets, builder) : readText(file, builder)))
            return kIllegalInput;
        report(progress, 100);
        return accept_mesh(read, mesh);
    });
}

int write_stl_mesh(const std::string& path, const BaseTriMesh& mesh)
{
    return write_file(path, check_mesh(mesh), [&](OutputFile& file) {
        const std::array<char, kTitleSize> title{"Velm binary STL, millimetres"};
        file.binary(title, static_cast<std::uint32_t>(mesh.faces.size()));
        for (const BaseTriFace& face : mesh.faces) {
            const Eigen::Vector3f &a = mesh.vCoords[face[0]], &b = mesh.vCoords[face[1]], &c = mesh.vCoords[face[2]];
            const Eigen::Vector3f normal =
                (b - a).cast<double>().cross((c - a).cast<double>()).normalized().cast<float>();
            file.binary(normal, a, b, c, std::uint16_t{0});
        }
    });
}

} // namespace VelmAlgorithm
