#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace VelmAlgorithm {

/// What a PLY file declares.
struct PlyHeader {
    enum class Encoding { Ascii, LittleEndian, BigEndian };
    enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

    struct Property {
        std::string name;
        Type type = Type::Float32;
        std::optional<Type> countType; ///< Set for a list.
    };

    struct Element {
        std::string name;
        std::size_t count = 0;
        std::vector<Property> properties;
    };

    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    std::size_t bodyOffset = 0; ///< Bytes from the start of the file.

    /// Reads the header from `head`, the first bytes of a file of `fileSize` bytes. Nothing for a damaged header, for
    /// one that declares more than the rest of the file could hold, and for one that does not end within `head`.
    static std::optional<PlyHeader> parse(std::string_view head, std::size_t fileSize);

    static bool isReal(Type type) { return type == Type::Float32 || type == Type::Float64; }
};

} // namespace VelmAlgorithm
