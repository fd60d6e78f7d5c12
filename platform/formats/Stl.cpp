#include "platform/formats/Stl.h"

#include "platform/data/Progress.h"
#include "platform/formats/FormatSupport.h"

#include <Eigen/Geometry>

#include <array>
#include <fstream>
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

/// The number of facets of a binary file. Its size decides, since many binary files also begin with "solid". Padding
/// may follow, but not facets that the count leaves out; it is read only to be sure of that.
std::optional<std::size_t> binaryFacets(BlockInput& input, const std::string& path)
{
    ByteCursor bytes(input.ahead(kTitleSize + sizeof(std::uint32_t)));
    std::uint32_t count = 0;
    if (!bytes.skip(kTitleSize) || !bytes.read(count) ||
        count > (input.size() - kTitleSize - sizeof count) / kFacetSize)
        return std::nullopt;
    const std::size_t end = kTitleSize + sizeof count + std::size_t{count} * kFacetSize;
    if (input.size() - end < kFacetSize)
        return count;
    std::size_t size = 0;
    std::ifstream file = open_regular_file(path, size);
    file.seekg(static_cast<std::streamoff>(end));
    std::array<char, 1 << 16> block;
    while (file.read(block.data(), block.size()) || file.gcount() > 0) {
        const auto read = static_cast<std::size_t>(file.gcount());
        if (std::any_of(block.begin(), block.begin() + read, [](char c) { return c != 0; }))
            return std::nullopt;
    }
    return count;
}

bool readBinary(BlockInput& input, std::size_t facets, MeshBuilder& builder)
{
    builder.expect(facets);
    input.skip(kTitleSize + sizeof(std::uint32_t));
    Eigen::Vector3f normal;
    Corners corners;
    std::uint16_t spare;
    for (std::size_t i = 0; i < facets; ++i) {
        if (!input.read(normal, corners, spare) || !builder.add(corners))
            return false;
    }
    return true;
}

/// The words of a text, which comes in blocks of whole lines.
class Words {
public:
    explicit Words(BlockInput& input) : input_(input) {}

    /// Empty at the end. Valid up to the next call.
    std::string_view next()
    {
        if (hasPending_) {
            hasPending_ = false;
            return pending_;
        }
        while (!text_.skipBlanks()) {
            std::string_view lines = input_.lines();
            if (lines.empty())
                return {};
            text_ = TextCursor(atStart_ ? without_byte_order_mark(lines) : lines);
            atStart_ = false;
        }
        return text_.word();
    }

    /// Gives `word` again at the next call.
    void putBack(std::string_view word)
    {
        pending_ = word;
        hasPending_ = true;
    }

    bool is(std::string_view keyword) { return is_keyword(next(), keyword); }

    template <typename... Numbers>
    bool readNumbers(Numbers&... values)
    {
        return (TextCursor(next()).readWord(values) && ...);
    }

private:
    BlockInput& input_;
    TextCursor text_{std::string_view()};
    std::string pending_;
    bool hasPending_ = false;
    bool atStart_ = true;
};

/// Reads what follows "facet normal". The normal may be any three words: writers spell "not a number" in many ways.
bool readTextFacet(Words& words, MeshBuilder& builder)
{
    const auto readCorner = [&](Eigen::Vector3f& p) {
        return words.is("vertex") && words.readNumbers(p.x(), p.y(), p.z());
    };
    for (int axis = 0; axis < 3; ++axis)
        words.next();
    Corners corners;
    return words.is("outer") && words.is("loop") && std::all_of(corners.begin(), corners.end(), readCorner) &&
           words.is("endloop") && words.is("endfacet") && builder.add(corners);
}

/// Reads any number of solids. A file that ends inside one was cut short.
bool readText(BlockInput& input, MeshBuilder& builder)
{
    // Without this a binary file with a false count would be searched for line ends.
    constexpr std::size_t kLongestStart = 1024;
    if (!is_keyword(TextCursor(without_byte_order_mark(input.ahead(kLongestStart))).word(), "solid"))
        return false;
    Words words(input);
    if (!words.is("solid"))
        return false;
    bool closed = false;
    bool inName = true;
    for (std::string_view word = words.next(); !word.empty(); word = words.next()) {
        if (is_keyword(word, "facet")) {
            const std::string_view second = words.next();
            if (is_keyword(second, "normal")) {
                closed = inName = false;
                if (!readTextFacet(words, builder))
                    return false;
                continue;
            }
            // Part of a name; `word` is no longer valid.
            words.putBack(second);
            if (!inName)
                return false;
            continue;
        }
        if (is_keyword(word, "endsolid") || is_keyword(word, "end"))
            closed = inName = true;
        else if (!inName)
            return false;
    }
    return closed;
}

} // namespace

int read_stl_mesh(const std::string& path, BaseTriMesh& mesh, const std::function<int(int)>& progress,
                  bool keepCornersApart)
{
    return guarded([&]() -> int {
        BlockInput input(path);
        if (!input.opened())
            return kRunningError;
        report(progress, 0);
        BaseTriMesh read;
        MeshBuilder builder(read, !keepCornersApart);
        const std::optional<std::size_t> facets = binaryFacets(input, path);
        const bool parsed = facets ? readBinary(input, *facets, builder) : readText(input, builder);
        if (input.failed())
            return kRunningError;
        if (!parsed)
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
