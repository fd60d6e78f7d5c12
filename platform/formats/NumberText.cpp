#include "platform/formats/NumberText.h"

#include <array>
#include <cstdint>
#include <limits>

namespace VelmAlgorithm {
namespace {

constexpr int kDigits = 6;

/// "%g" uses fixed notation for the decimal exponents from this one up to kDigits - 1.
constexpr int kLowestFixedExponent = -4;
constexpr int kMostDecimals = kDigits - 1 - kLowestFixedExponent;
constexpr std::array<double, kMostDecimals + 1> kPowersOfTen{1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

/// Rounds 0 <= value < 2^32 to the nearest integer, a tie to the even one.
std::uint32_t roundToEven(double value)
{
    const auto whole = static_cast<std::uint32_t>(value);
    const double fraction = value - whole;
    return whole + (fraction > 0.5 || (fraction == 0.5 && whole % 2 == 1));
}

/// Writes the six `digits` with the point `decimals` places from their end, without trailing zeros.
char* placeDigits(char* out, std::uint32_t digits, int decimals)
{
    for (; decimals > 0 && digits % 10 == 0; --decimals)
        digits /= 10;
    char reversed[kMostDecimals + 2];
    int length = 0;
    for (int place = 0; digits > 0 || place <= decimals; ++place, digits /= 10) {
        if (place == decimals && decimals > 0)
            reversed[length++] = '.';
        reversed[length++] = static_cast<char>('0' + digits % 10);
    }
    while (length > 0)
        *out++ = reversed[--length];
    return out;
}

} // namespace

char* format_general(char* out, double value)
{
    return std::to_chars(out, out + kMaxNumberLength, value, std::chars_format::general, kDigits).ptr;
}

char* format_general(char* out, float value)
{
    // A float times a power of ten up to 1e9 is exact in a double, so the fixed range needs one rounding and no more.
    const double magnitude = std::fabs(value);
    if (!(magnitude * kPowersOfTen.back() >= 1e5 && magnitude < 999999.5))
        return format_general(out, double{value});
    int decimals = 0;
    while (magnitude * kPowersOfTen[decimals] < 1e5)
        ++decimals;
    if (value < 0)
        *out++ = '-';
    return placeDigits(out, roundToEven(magnitude * kPowersOfTen[decimals]), decimals);
}

char* format_fixed(char* out, double value, int decimals)
{
    return std::to_chars(out, out + kMaxNumberLength, value, std::chars_format::fixed, decimals).ptr;
}

char* format_exact(char* out, float value)
{
    return std::to_chars(out, out + kMaxNumberLength, value).ptr;
}

double TextCursor::beyondRange(std::string_view number)
{
    double wide = 0;
    const bool fitsDouble = std::from_chars(number.data(), number.data() + number.size(), wide).ec == std::errc();
    const bool tiny = fitsDouble ? std::fabs(wide) < 1 : number.find('-', 1) != std::string_view::npos;
    return tiny ? 0 : std::numeric_limits<double>::infinity();
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && TextCursor::isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && TextCursor::isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace VelmAlgorithm
