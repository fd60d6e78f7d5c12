#pragma once

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

// Numbers in text files, read and written the same way under every locale.
namespace VelmAlgorithm {

/// Room that the format functions need at `out`, whatever the value.
constexpr std::size_t kMaxNumberLength = 330;

/// Writes `value` as printf's "%g" does (six significant digits) and returns the end of the text.
char* format_general(char* out, float value);
char* format_general(char* out, double value);

/// Writes `value` as printf's "%.*f" does, with at most 16 decimals, and returns the end of the text.
char* format_fixed(char* out, double value, int decimals);

/// Writes the shortest text that reads back as exactly `value` and returns its end.
char* format_exact(char* out, float value);

/// A reading position in text that it does not own. Blanks are spaces, tabs and line ends of any kind.
class TextCursor {
public:
    explicit TextCursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool atEnd() const { return at_ == end_; }
    std::string_view rest() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

    /// Passes over blanks; false when nothing else is left.
    bool skipBlanks()
    {
        while (at_ != end_ && isBlank(*at_))
            ++at_;
        return at_ != end_;
    }

    /// True at a blank or at the end: what was read last was a whole word.
    bool atWordEnd() const { return at_ == end_ || isBlank(*at_); }

    /// Passes over the next character if it is `c`.
    bool skip(char c)
    {
        const bool found = at_ != end_ && *at_ == c;
        at_ += found;
        return found;
    }

    /// The text up to the next `terminator`, which is passed over, or up to the end.
    std::string_view line(char terminator = '\n')
    {
        const std::string_view text = rest().substr(0, rest().find(terminator));
        at_ += text.size();
        skip(terminator);
        return text;
    }

    /// Like line(), for lines that end in a line feed, a carriage return or both.
    std::string_view anyLine()
    {
        const char* begin = at_;
        while (at_ != end_ && *at_ != '\n' && *at_ != '\r')
            ++at_;
        const std::string_view text(begin, static_cast<std::size_t>(at_ - begin));
        skip('\r');
        skip('\n');
        return text;
    }

    /// The next run of characters without a blank; empty at the end.
    std::string_view word()
    {
        skipBlanks();
        const char* begin = at_;
        while (!atWordEnd())
            ++at_;
        return {begin, static_cast<std::size_t>(at_ - begin)};
    }

    /// Reads the decimal number after any blanks, up to the first character that cannot continue it. False, with
    /// `value` unchanged, when there is none, when it does not fit the type, and for "nan" and "inf".
    template <typename Number>
    bool read(Number& value)
    {
        Number parsed{};
        const char* next = scan(parsed);
        if (!next)
            return false;
        if constexpr (std::is_floating_point_v<Number>) {
            if (!std::isfinite(parsed))
                return false;
        }
        value = parsed;
        at_ = next;
        return true;
    }

    /// Like read(), but the number must be a word of its own: "1.5x" and "1-2" are refused.
    template <typename Number>
    bool readWord(Number& value)
    {
        return read(value) && atWordEnd();
    }

    /// read() and readWord() for several numbers, up to the first that fails.
    template <typename... Numbers>
    bool readAll(Numbers&... values)
    {
        return (read(values) && ...);
    }
    template <typename... Numbers>
    bool readWords(Numbers&... values)
    {
        return (readWord(values) && ...);
    }

    /// Like readWord(), but "nan" and "inf" count as numbers and a number too large for the type is infinite.
    template <typename Real>
    bool readAnyReal(Real& value)
    {
        const char* next = scan(value);
        if (next)
            at_ = next;
        return next && atWordEnd();
    }

    static bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

private:
    /// The end of the number after any blanks, or null.
    template <typename Number>
    const char* scan(Number& value)
    {
        if (!skipBlanks())
            return nullptr;
        const bool plus = *at_ == '+' && end_ - at_ > 1 && at_[1] != '-';
        const auto [next, error] = std::from_chars(at_ + plus, end_, value);
        if constexpr (std::is_floating_point_v<Number>) {
            if (error == std::errc::result_out_of_range) {
                value = static_cast<Number>(beyondRange({at_ + plus, static_cast<std::size_t>(next - at_ - plus)}));
                return next;
            }
        }
        return error == std::errc() ? next : nullptr;
    }

    /// Zero for a number too small for its type, infinity for one too large.
    static double beyondRange(std::string_view number);

    const char* at_;
    const char* end_;
};

/// `text` without the blanks at both ends.
std::string_view trimmed(std::string_view text);

} // namespace VelmAlgorithm
