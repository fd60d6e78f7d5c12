#pragma once

#include "platform/data/BaseTriMesh.h"
#include "platform/data/Faces.h"
#include "platform/data/Result.h"
#include "platform/formats/InputFile.h"
#include "platform/formats/OutputFile.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// What all readers and writers share.
namespace VelmAlgorithm {

#ifdef __BYTE_ORDER__
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "binary files hold numbers as they lie in memory");
#endif

/// Faces name their vertices with an int.
constexpr std::size_t kMaxVertices = std::numeric_limits<int>::max();

/// A reading position in bytes that it does not own.
class ByteCursor {
public:
    explicit ByteCursor(std::string_view bytes) : rest_(bytes) {}

    std::size_t left() const { return rest_.size(); }

    /// Each of these is false, and takes nothing, when too few bytes are left.
    bool skip(std::size_t count)
    {
        const bool there = count <= left();
        rest_.remove_prefix(there ? count : 0);
        return there;
    }

    template <typename... Values>
    bool read(Values&... values)
    {
        if (left() < (sizeof(Values) + ...))
            return false;
        (take(&values, sizeof values), ...);
        return true;
    }

    template <typename Value>
    bool readList(std::vector<Value>& values, std::size_t count)
    {
        if (count > left() / sizeof(Value))
            return false;
        values.resize(count);
        if (count > 0)
            take(values.data(), count * sizeof(Value));
        return true;
    }

private:
    void take(void* target, std::size_t count)
    {
        std::memcpy(target, rest_.data(), count);
        rest_.remove_prefix(count);
    }

    std::string_view rest_;
};

/// Splits one polygon, given corner by corner, into a fan of triangles.
template <typename Corner>
class Fan {
public:
    /// Calls `triangle(a, b, c)` for every corner from the third on.
    template <typename Triangle>
    void add(const Corner& corner, Triangle&& triangle)
    {
        if (count_ >= 2)
            triangle(first_, last_, corner);
        (count_++ == 0 ? first_ : last_) = corner;
    }

    bool isPolygon() const { return count_ >= 3; }

private:
    Corner first_{};
    Corner last_{};
    std::size_t count_ = 0;
};

template <typename Corner>
bool all_different(const Corner& a, const Corner& b, const Corner& c)
{
    return a != b && b != c && c != a;
}

/// Gives `parse` the content of the file and returns its result.
template <typename Parse>
int read_file(const std::string& path, Parse&& parse)
{
    return guarded([&]() -> int {
        const InputFile file(path);
        return file.complete() ? parse(file.bytes()) : kRunningError;
    });
}

/// Lets `fill` write the file, unless `checked`, the result of checking what goes into it, is a failure.
template <typename Fill>
int write_file(const std::string& path, int checked, Fill&& fill)
{
    if (checked != kSuccess)
        return checked;
    return guarded([&]() -> int {
        OutputFile file(path);
        if (file.good())
            fill(file);
        return file.commit() ? kSuccess : kRunningError;
    });
}

/// Success when every coordinate is finite, and for a mesh when it has faces and they name its vertices.
int check_points(const std::vector<Eigen::Vector3f>& points);
int check_mesh(const BaseTriMesh& mesh);

/// Moves what was `read` into `mesh` if it passes check_mesh(), and returns that result.
int accept_mesh(BaseTriMesh& read, BaseTriMesh& mesh);

/// A texture counts when it is enabled and has an image and coordinates, even if some faces go without.
bool has_texture(const BaseTriMesh& mesh);

/// True when all three corners of the face name texture coordinates that the mesh has.
bool is_textured_face(const BaseTriMesh& mesh, std::size_t face);

/// The nearest of 0..255 to a colour component in 0..1.
inline std::uint8_t color_byte(float component)
{
    return component > 0 ? static_cast<std::uint8_t>(std::min(component, 1.0f) * 255 + 0.5f) : 0;
}

/// The ending of the file's name with its dot, in lower case.
std::string file_ending(const std::string& path);

/// Compares ASCII letters without their case; `keyword` is in lower case.
bool is_keyword(std::string_view word, std::string_view keyword);

/// `text` without the mark that some editors put in front of UTF-8.
std::string_view without_byte_order_mark(std::string_view text);

} // namespace VelmAlgorithm
