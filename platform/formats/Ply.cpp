/*
 * Reads PLY files into a mesh or a cloud and writes them in the little-endian binary form. After
 * the header, a body is a bare run of values, so what it declares is read in order, wanted or not.
 * parse() picks a value reader for the encoding; readBody() hands it to one function per element,
 * and these go through readRecord(), which passes the values to callbacks. The results gather in
 * local objects first, so a file that fails to parse leaves the caller's as they were.
 */
#include "platform/formats/Ply.h"

#include "platform/formats/FormatSupport.h"
#include "platform/formats/PlyHeader.h"

#include <array>

namespace VelmAlgorithm {
namespace {

using Element = PlyHeader::Element;
using Property = PlyHeader::Property;
using Type = PlyHeader::Type;

/// The values of a body, each as a double, which holds every index and every float exactly.
template <bool kSwapBytes>
class BinaryValues {
public:
    explicit BinaryValues(BlockInput& input) : input_(input) {}

    // The type decides how many bytes are taken, so it must be the one the header gives, for
    // values that are thrown away too. A 64-bit integer above 2^53 is rounded, far beyond the
    // indices that are accepted.
    bool read(Type type, double& value)
    {
        switch (type) {
        case Type::Int8:
            return readAs<std::int8_t>(value);
        case Type::UInt8:
            return readAs<std::uint8_t>(value);
        case Type::Int16:
            return readAs<std::int16_t>(value);
        case Type::UInt16:
            return readAs<std::uint16_t>(value);
        case Type::Int32:
            return readAs<std::int32_t>(value);
        case Type::UInt32:
            return readAs<std::uint32_t>(value);
        case Type::Int64:
            return readAs<std::int64_t>(value);
        case Type::UInt64:
            return readAs<std::uint64_t>(value);
        case Type::Float32:
            return readAs<float>(value);
        case Type::Float64:
            return readAs<double>(value);
        }
        return false;
    }

    bool endRecord() const { return true; }

private:
    template <typename Number>
    bool readAs(double& value)
    {
        // The bytes go through an array because a value may start at an address that does not suit
        // its type. They are swapped before they become a number: the big-endian int 00 00 01 00
        // turns into 00 01 00 00, which is 256 on a little-endian machine.
        std::array<char, sizeof(Number)> raw;
        if (!input_.read(raw))
            return false;
        if constexpr (kSwapBytes)
            std::reverse(raw.begin(), raw.end());
        Number number;
        std::memcpy(&number, raw.data(), sizeof number);
        value = static_cast<double>(number);
        return true;
    }

    BlockInput& input_;
};

class TextValues {
public:
    explicit TextValues(BlockInput& input) : input_(input) {}

    bool read(Type type, double& value)
    {
        TextCursor& text = nextValue();
        if (PlyHeader::isReal(type))
            return text.readAnyReal(value);
        std::int64_t integer = 0;
        const bool found = text.readWord(integer);
        value = static_cast<double>(integer);
        return found;
    }

    /// A record that ends inside a line shows that the values have slipped against the header.
    bool endRecord()
    {
        // Spaces and tabs alone are passed over, so the line's end is still seen. If a vertex has
        // three properties and its line reads "1 2 3 4", the cursor stops at the 4 and the file is
        // refused; otherwise the 4 would be the next vertex's first value.
        while (text_.skip(' ') || text_.skip('\t')) {
        }
        return text_.atWordEnd();
    }

private:
    /// Blocks end with a line, so that no value is cut in two.
    TextCursor& nextValue()
    {
        // A block may hold nothing but blanks, hence the loop. At the end of the input the spent
        // cursor is returned, and reading from it fails.
        while (!text_.skipBlanks()) {
            const std::string_view lines = input_.lines();
            if (lines.empty())
                break;
            text_ = TextCursor(lines);
        }
        return text_;
    }

    BlockInput& input_;
    TextCursor text_{std::string_view()};
};

/// Reads one record: `scalar(property, value)` for each plain property and `item(property, value)` for each list entry.
template <typename Values, typename Scalar, typename Item>
bool readRecord(Values& values, const Element& element, Scalar&& scalar, Item&& item)
{
    for (std::size_t i = 0; i < element.properties.size(); ++i) {
        const Property& property = element.properties[i];
        double value = 0;
        // For a list this first value is its length. With "list uchar int" the text "3 0 1 2"
        // gives the count 3, which is kept here, and then the items 0, 1 and 2.
        if (!values.read(property.countType.value_or(property.type), value))
            return false;
        if (!property.countType) {
            scalar(i, value);
            continue;
        }
        if (value < 0 || value > kMaxVertices)
            return false;
        for (auto left = static_cast<std::size_t>(value); left > 0; --left) {
            if (!values.read(property.type, value))
                return false;
            item(i, value);
        }
    }
    return values.endRecord();
}

constexpr auto kIgnore = [](std::size_t, double) {};

/// The values of one vertex, under the names that the header gives them.
class VertexRecord {
public:
    // The order carries meaning: triple() takes a field and the two after it, declares() takes a
    // range with both ends, and fieldNamed() turns a position in its list of names into a Field.
    // Other comes last, for names that are not used here, and sets the size of the arrays.
    enum Field { X, Y, Z, Nx, Ny, Nz, Red, Green, Blue, Weight, Row, Col, Other };

    explicit VertexRecord(const Element& element)
    {
        for (const Property& property : element.properties) {
            const Field field = property.countType ? Other : fieldNamed(property.name);
            fields_.push_back(field);
            declared_[field] = true;
            // The type of red decides for all three: UInt16 is divided by 65535 and other integers
            // by 255, so a uchar 51 and a ushort 13107 both become 0.2. Real colours are taken to
            // run from 0 to 1.
            if (field == Red && !PlyHeader::isReal(property.type))
                fullColor_ = property.type == Type::UInt16 ? 65535 : 255;
        }
    }

    bool declares(Field first, Field last) const
    {
        return std::all_of(&declared_[first], &declared_[last] + 1, [](bool declared) { return declared; });
    }

    void set(std::size_t property, double value) { values_[fields_[property]] = value; }

    // Passed on as it is, while a normal, colour or weight that is not finite becomes zero:
    // positions are judged after the reading, and a bad one must not be hidden.
    Eigen::Vector3f position() const { return triple(X).cast<float>(); }
    Eigen::Vector3f normal() const { return finiteOrZero(triple(Nx).cast<float>()); }
    Eigen::Vector3f color() const
    {
        return finiteOrZero((triple(Red) / fullColor_).cast<float>()).cwiseMax(0.0f).cwiseMin(1.0f);
    }
    float weight() const
    {
        const auto weight = static_cast<float>(values_[Weight]);
        return std::isfinite(weight) ? weight : 0;
    }
    RangeData::UVCoord cell() const { return {cellIndex(values_[Row]), cellIndex(values_[Col])}; }

private:
    static Field fieldNamed(std::string_view name)
    {
        constexpr std::array<std::string_view, Other> kNames{"x",   "y",     "z",    "nx",     "ny",  "nz",
                                                             "red", "green", "blue", "weight", "row", "col"};
        constexpr std::string_view kColorPrefix = "diffuse_";
        if (name.substr(0, kColorPrefix.size()) == kColorPrefix)
            name.remove_prefix(kColorPrefix.size());
        // A name that is not in the list makes std::find return the end, whose offset 12 is Other.
        return static_cast<Field>(std::find(kNames.begin(), kNames.end(), name) - kNames.begin());
    }

    static Eigen::Vector3f finiteOrZero(const Eigen::Vector3f& v)
    {
        return v.allFinite() ? v : Eigen::Vector3f::Zero();
    }
    // NaN fails the comparison and becomes -1 too. The range is tested first because the
    // conversion is undefined for a value that int cannot hold.
    static int cellIndex(double value) { return value >= 0 && value < kMaxVertices ? static_cast<int>(value) : -1; }
    Eigen::Vector3d triple(Field first) const { return {values_[first], values_[first + 1], values_[first + 2]}; }

    std::vector<Field> fields_; ///< One a property.
    std::array<bool, Other + 1> declared_{};
    std::array<double, Other + 1> values_{};
    double fullColor_ = 1;
};

template <typename Values>
bool readVertices(Values& values, const Element& element, Cloud& cloud, PointColumns* columns)
{
    using Record = VertexRecord;
    Record record(element);
    if (!record.declares(Record::X, Record::Z) || element.count > kMaxVertices)
        return false;
    // Normals and colours need all three of their properties; with two they are read and dropped.
    cloud.vNrvEnabled = record.declares(Record::Nx, Record::Nz);
    cloud.vColorEnabled = record.declares(Record::Red, Record::Blue);
    const bool withWeights = columns && record.declares(Record::Weight, Record::Weight);
    const bool withCells = columns && record.declares(Record::Row, Record::Col);
    cloud.reserve_vn(element.count);

    const auto store = [&](std::size_t property, double value) { record.set(property, value); };
    for (std::size_t i = 0; i < element.count; ++i) {
        if (!readRecord(values, element, store, kIgnore))
            return false;
        cloud.vCoords.push_back(record.position());
        if (cloud.vNrvEnabled)
            cloud.vNrvs.push_back(record.normal());
        if (cloud.vColorEnabled)
            cloud.vColors.push_back(record.color());
        if (withWeights)
            columns->weights.push_back(record.weight());
        if (withCells)
            columns->cells.push_back(record.cell());
    }
    return true;
}

/// An index that no int holds becomes -1, which check_mesh() refuses.
template <typename Values>
bool readFaces(Values& values, const Element& element, std::vector<BaseTriFace>& faces)
{
    const auto corners = std::find_if(element.properties.begin(), element.properties.end(), [](const Property& p) {
        return p.countType && (p.name == "vertex_indices" || p.name == "vertex_index");
    });
    if (corners == element.properties.end())
        return element.count == 0;
    const auto cornerProperty = static_cast<std::size_t>(corners - element.properties.begin());
    const auto addTriangle = [&](int a, int b, int c) {
        // Drops triangles with a repeated corner, such as (5, 5, 7), but keeps those with a
        // negative index, such as (-1, -1, 7), so that the bad index is still there when the mesh
        // is checked.
        if (all_different(a, b, c) || std::min({a, b, c}) < 0)
            faces.push_back({a, b, c});
    };
    faces.reserve(element.count);
    for (std::size_t i = 0; i < element.count; ++i) {
        // A new one for each face, or corners of two faces would be joined.
        Fan<int> fan;
        const auto addCorner = [&](std::size_t property, double index) {
            if (property == cornerProperty)
                fan.add(index >= 0 && index < kMaxVertices ? static_cast<int>(index) : -1, addTriangle);
        };
        if (!readRecord(values, element, kIgnore, addCorner))
            return false;
    }
    return true;
}

template <typename Values>
bool skipElement(Values& values, const Element& element)
{
    // An element without properties takes no bytes, so there is nothing to read however large its
    // count is.
    for (std::size_t i = 0; i < element.count && !element.properties.empty(); ++i) {
        if (!readRecord(values, element, kIgnore, kIgnore))
            return false;
    }
    return true;
}

/// Where a body's content goes; what is null is passed over.
struct Targets {
    Cloud& cloud;
    PointColumns* columns;
    std::vector<BaseTriFace>* faces;
};

template <typename Values>
bool readBody(const PlyHeader& header, BlockInput& input, const Targets& targets)
{
    // One reader serves the whole body: TextValues holds the rest of its block, which a new one
    // for each element would lose.
    Values values(input);
    const auto isVertices = [](const Element& element) { return element.name == "vertex"; };
    const auto readElement = [&](const Element& element) {
        if (isVertices(element))
            return readVertices(values, element, targets.cloud, targets.columns);
        if (element.name == "face" && targets.faces)
            return readFaces(values, element, *targets.faces);
        return skipElement(values, element);
    };
    // The elements are read in the order of the header, which is that of the body, up to the first
    // failure. A second "vertex" element would append to the same cloud, so exactly one is
    // accepted.
    return std::count_if(header.elements.begin(), header.elements.end(), isVertices) == 1 &&
           std::all_of(header.elements.begin(), header.elements.end(), readElement);
}

/// The header, from as much of the file's start as it needs.
std::optional<PlyHeader> readHeader(BlockInput& input)
{
    // The window starts at 64 KiB and doubles up to 16 MiB, so a short header costs a single small
    // look and one that does not end is given up.
    constexpr std::size_t kFirstWindow = std::size_t{1} << 16;
    constexpr std::size_t kLongestHeader = std::size_t{1} << 24;
    constexpr std::string_view kEnd = "end_header";
    for (std::size_t window = kFirstWindow;; window *= 2) {
        const std::string_view head = input.ahead(window);
        if (std::optional<PlyHeader> header = PlyHeader::parse(head, input.size()))
            return header;
        // Only a header that may go on is worth more of the file.
        const std::size_t end = head.find(kEnd);
        // An end_header at the very end of the window may have lost its line end to the cut, so it
        // is tried again with more. One further inside means that the header is complete and
        // wrong, and a larger window would not help.
        const bool mayGoOn = is_keyword(TextCursor(without_byte_order_mark(head)).word(), "ply") &&
                             (end == std::string_view::npos || end + kEnd.size() == head.size());
        if (!mayGoOn || head.size() < window || window >= kLongestHeader)
            return std::nullopt;
    }
}

/// Checks the header's counts against the size of the file before it reads the body, block by block.
int parse(const std::string& path, const Targets& targets)
{
    BlockInput input(path);
    if (!input.opened())
        return kRunningError;
    const std::optional<PlyHeader> header = readHeader(input);
    bool parsed = false;
    if (header) {
        input.skip(header->bodyOffset);
        switch (header->encoding) {
        case PlyHeader::Encoding::Ascii:
            parsed = readBody<TextValues>(*header, input, targets);
            break;
        case PlyHeader::Encoding::LittleEndian:
            parsed = readBody<BinaryValues<false>>(*header, input, targets);
            break;
        case PlyHeader::Encoding::BigEndian:
            parsed = readBody<BinaryValues<true>>(*header, input, targets);
            break;
        }
    }
    // Asked before `parsed`: a read error makes the body look cut short, and the caller should
    // hear of the error, not of bad content.
    if (input.failed())
        return kRunningError;
    return parsed ? kSuccess : kIllegalInput;
}

void write(OutputFile& file, const Cloud& cloud, const PointColumns& columns, const std::vector<BaseTriFace>& faces)
{
    const bool withNormals = cloud.has_normals();
    const bool withColors = cloud.has_colors();
    const auto declare = [&](bool present, std::string_view type, std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            if (present)
                file.line("property", type, name);
        }
    };
    file.text("ply\nformat binary_little_endian 1.0\nelement vertex ", cloud.vCoords.size(), '\n');
    declare(true, "float", {"x", "y", "z"});
    declare(withNormals, "float", {"nx", "ny", "nz"});
    declare(withColors, "uchar", {"red", "green", "blue"});
    declare(!columns.weights.empty(), "float", {"weight"});
    declare(!columns.cells.empty(), "int", {"row", "col"});
    if (!faces.empty())
        file.text("element face ", faces.size(), "\nproperty list uchar int vertex_indices\n");
    file.line("end_header");

    // The same conditions in the same order as the declarations above, or the records would not
    // match the header. With normals and colours a vertex takes 12 + 12 + 3 = 27 bytes.
    for (std::size_t i = 0; i < cloud.vCoords.size(); ++i) {
        file.binary(cloud.vCoords[i]);
        if (withNormals)
            file.binary(cloud.vNrvs[i]);
        if (withColors)
            file.binary(color_byte(cloud.vColors[i][0]), color_byte(cloud.vColors[i][1]),
                        color_byte(cloud.vColors[i][2]));
        if (!columns.weights.empty())
            file.binary(columns.weights[i]);
        if (!columns.cells.empty())
            file.binary(columns.cells[i]);
    }
    for (const BaseTriFace& face : faces)
        file.binary(std::uint8_t{3}, face);
}

} // namespace

int read_ply_mesh(const std::string& path, BaseTriMesh& mesh)
{
    return guarded([&]() -> int {
        BaseTriMesh read;
        const int result = parse(path, {read, nullptr, &read.faces});
        return result == kSuccess ? accept_mesh(read, mesh) : result;
    });
}

int read_ply_cloud(const std::string& path, Cloud& cloud, PointColumns* columns)
{
    return guarded([&]() -> int {
        Cloud read;
        PointColumns readColumns;
        if (const int result = parse(path, {read, columns ? &readColumns : nullptr, nullptr}); result != kSuccess)
            return result;
        if (check_points(read.vCoords) != kSuccess)
            return kIllegalInput;
        // Both results are handed over after the last check. Columns that the file lacks come back
        // empty, whatever the caller had in them.
        cloud = std::move(read);
        if (columns)
            *columns = std::move(readColumns);
        return kSuccess;
    });
}

int write_ply_mesh(const std::string& path, const BaseTriMesh& mesh)
{
    return write_file(path, check_mesh(mesh), [&](OutputFile& file) { write(file, mesh, {}, mesh.faces); });
}

int write_ply_cloud(const std::string& path, const Cloud& cloud, const PointColumns& columns)
{
    // write() indexes the columns by point, so 99 weights for 100 points must be refused before it
    // runs.
    const auto fits = [&](const auto& list) { return list.empty() || list.size() == cloud.vCoords.size(); };
    if (!fits(columns.weights) || !fits(columns.cells))
        return kIllegalInput;
    return write_file(path, check_points(cloud.vCoords), [&](OutputFile& file) { write(file, cloud, columns, {}); });
}

} // namespace VelmAlgorithm
