/*
 * Turns the text at the start of a PLY file into a PlyHeader, one line at a time. parse() settles
 * how lines end and passes element and property lines to helpers that append to the header being
 * built, so a property belongs to the element declared last before it. At end_header it fixes
 * where the body begins and weighs the declared counts against the bytes that remain. A failure at
 * any step drops the whole header.
 */
#include "platform/formats/PlyHeader.h"

#include "platform/formats/FormatSupport.h"

namespace VelmAlgorithm {
namespace {

using Encoding = PlyHeader::Encoding;
using Type = PlyHeader::Type;

struct TypeInfo {
    std::string_view name;
    std::string_view otherName;
    std::size_t size;
};

/// In the order of PlyHeader::Type.
constexpr TypeInfo kTypes[] = {{"char", "int8", 1},     {"uchar", "uint8", 1},  {"short", "int16", 2},
                               {"ushort", "uint16", 2}, {"int", "int32", 4},    {"uint", "uint32", 4},
                               {"long", "int64", 8},    {"ulong", "uint64", 8}, {"float", "float32", 4},
                               {"double", "float64", 8}};

// The index of the match is cast straight to Type, so a new type must take the same place in the
// table and in the enum.
std::optional<Type> typeNamed(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
        if (name == kTypes[i].name || name == kTypes[i].otherName)
            return static_cast<Type>(i);
    }
    return std::nullopt;
}

std::optional<Encoding> encodingNamed(std::string_view name)
{
    if (name == "ascii")
        return Encoding::Ascii;
    if (name == "binary_little_endian")
        return Encoding::LittleEndian;
    if (name == "binary_big_endian")
        return Encoding::BigEndian;
    return std::nullopt;
}

bool addElement(TextCursor& line, PlyHeader& header)
{
    PlyHeader::Element& element = header.elements.emplace_back();
    element.name = std::string(line.word());
    return line.readWord(element.count);
}

// "list uchar int vertex_indices" gives countType UInt8, type Int32 and that name. A real type
// cannot count entries, and a property ahead of the first element has nothing to belong to; both
// are refused.
bool addProperty(TextCursor& line, PlyHeader& header)
{
    PlyHeader::Property property;
    std::string_view typeName = line.word();
    if (typeName == "list") {
        property.countType = typeNamed(line.word());
        if (!property.countType || PlyHeader::isReal(*property.countType))
            return false;
        typeName = line.word();
    }
    const std::optional<Type> type = typeNamed(typeName);
    property.name = std::string(line.word());
    if (!type || property.name.empty() || header.elements.empty())
        return false;
    property.type = *type;
    header.elements.back().properties.push_back(property);
    return true;
}

// A list counts with its length field alone, since it may be empty. Three float properties take at
// least 6 bytes a vertex in ASCII, so a body of 35 bytes gives `left` 36 and allows 6 vertices.
bool bodyCanHoldCounts(const PlyHeader& header, std::size_t bodySize)
{
    // A value in text is at least a digit and a blank; the last may do without the blank.
    const bool ascii = header.encoding == Encoding::Ascii;
    std::size_t left = bodySize + ascii;
    for (const PlyHeader::Element& element : header.elements) {
        std::size_t shortest = 0;
        for (const PlyHeader::Property& property : element.properties)
            shortest += ascii ? 2 : kTypes[static_cast<std::size_t>(property.countType.value_or(property.type))].size;
        // Dividing keeps a huge count from overflowing the product, and ensures that the
        // subtraction below cannot wrap. An element without properties takes no bytes, so its
        // count is not limited.
        if (shortest > 0 && element.count > left / shortest)
            return false;
        left -= shortest * element.count;
    }
    return true;
}

} // namespace

std::optional<PlyHeader> PlyHeader::parse(std::string_view head, std::size_t fileSize)
{
    TextCursor text(without_byte_order_mark(head));
    if (!is_keyword(text.word(), "ply"))
        return std::nullopt;
    // The first line shows how all end. Guessing line by line could take the first byte of a binary body.
    const bool carriageReturnOnly = text.skip('\r') && !text.skip('\n');
    const char terminator = carriageReturnOnly ? '\r' : '\n';

    PlyHeader header;
    std::optional<Encoding> encoding;
    while (!text.atEnd()) {
        TextCursor line(text.line(terminator));
        const std::string_view keyword = line.word();
        if (keyword == "format")
            encoding = encodingNamed(line.word());
        if ((keyword == "element" && !addElement(line, header)) ||
            (keyword == "property" && !addProperty(line, header)))
            break;
        // A missing or unknown format leaves `encoding` empty, and end_header is then passed over
        // like any unknown keyword.
        if (keyword == "end_header" && encoding) {
            // Measured against `head` itself, so a byte order mark counts towards the offset.
            header.bodyOffset = head.size() - text.rest().size();
            // Without its line end the header may go on beyond `head`.
            if (head[header.bodyOffset - 1] != terminator && head.size() < fileSize)
                break;
            header.encoding = *encoding;
            if (bodyCanHoldCounts(header, fileSize - header.bodyOffset))
                return header;
            break;
        }
    }
    return std::nullopt;
}

} // namespace VelmAlgorithm
