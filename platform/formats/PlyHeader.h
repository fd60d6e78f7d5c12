#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace VelmAlgorithm {

/// What a PLY file declares. The names and the body point into the file's bytes.
struct PlyHeader {
    enum class Encoding { Ascii, LittleEndian, BigEndian };
    enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

    struct Property {
        std::string_view name;
        Type type = Type::Float32;
        std::optional<Type> countType; ///< Set for a list.
    };

    struct Element {
        std::string_view name;
        std::size_t count = 0;
        std::vector<Property> properties;
    };

    Encoding encoding = Encoding::Ascii;
    std::vector<Element> elements;
    std::string_view body;

    /// Nothing for a damaged header, and for one that declares more than its body could hold.
    static std::optional<PlyHeader> parse(std::string_view file);

    static bool isReal(Type type) { return type == Type::Float32 || type == Type::Float64; }
};

} // namespace VelmAlgorithm
