#pragma once

#include "platform/formats/NumberText.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace VelmAlgorithm {

/// A buffered file that takes the place of the one at its path only once it is complete.
///
/// The bytes go to a temporary file in the same folder, which commit() renames. Without a successful commit() the
/// temporary file is removed and an earlier file stays as it was. A failure sticks, so a writer need check nothing but
/// commit(). A replaced file keeps its permissions and the symbolic links to it; a read-only file is not replaced.
/// The temporary file has the final permissions from the start. Opening one also removes the temporary files that
/// killed processes left in the folder. One thread at a time for each file; abandonAll() from any.
class OutputFile {
public:
    /// `path` is UTF-8. Its folder must exist.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    /// False from the first failure on, that of opening included.
    bool good() const { return good_; }

    void write(const void* bytes, std::size_t count);

    /// Writes the bytes of each value as they lie in memory.
    template <typename... Values>
    void binary(const Values&... values)
    {
        static_assert((std::is_trivially_destructible_v<Values> && ...) && (sizeof(Values) + ...) <= kBufferSize);
        makeRoom((sizeof(Values) + ...));
        ((std::memcpy(at_, static_cast<const void*>(&values), sizeof values), at_ += sizeof values), ...);
    }

    /// A number with a fixed count of decimals, and one with every digit needed to read it back, for text().
    struct Fixed {
        double value;
        int decimals;
    };
    struct Exact {
        float value;
    };

    /// Writes the items one after the other: characters and strings as they are, integers in decimal, floating-point
    /// numbers with six significant digits.
    template <typename... Items>
    void text(const Items&... items)
    {
        (put(items), ...);
    }

    /// Writes the items as text() does, with one space between them and a line feed after the last.
    template <typename First, typename... Items>
    void line(const First& first, const Items&... items)
    {
        put(first);
        (text(' ', items), ...);
        put('\n');
    }

    /// Completes the temporary file and leaves the target alone, so that files which belong together can all be known
    /// to be complete before the first is replaced. Nothing may be written afterwards.
    bool finish();

    /// Finishes the file and puts it in place. True when the target now holds everything that was written.
    [[nodiscard]] bool commit();

    /// The system's reason (an errno value) for the latest failure of a file on this thread, such as ENOSPC for a
    /// full disk; 0 when none failed since resetLastError(). A file that could not even be opened for another reason,
    /// such as being no regular file, leaves it alone.
    static int lastError();
    static void resetLastError();

    /// Removes the temporary files of all files of the process that are not committed, whose commits then fail, and
    /// makes every file opened later fail: for a process that is about to end by a signal. Targets stay as they were.
    static void abandonAll();

    /// Makes every write of every file fail with the errno value `error`, as a full disk would, until it is 0 again.
    /// For tests of what callers make of a failure.
    static void failWritesWith(int error);

private:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 18;

    template <typename Item>
    void put(const Item& item)
    {
        if constexpr (std::is_convertible_v<Item, std::string_view>) {
            const std::string_view string = item;
            write(string.data(), string.size());
        } else {
            makeRoom(kMaxNumberLength);
            if constexpr (std::is_same_v<Item, char>)
                *at_++ = item;
            else if constexpr (std::is_integral_v<Item>)
                at_ = std::to_chars(at_, at_ + kMaxNumberLength, item).ptr;
            else if constexpr (std::is_same_v<Item, Fixed>)
                at_ = format_fixed(at_, item.value, item.decimals);
            else if constexpr (std::is_same_v<Item, Exact>)
                at_ = format_exact(at_, item.value);
            else
                at_ = format_general(at_, item);
        }
    }

    std::size_t room() const { return static_cast<std::size_t>(buffer_.get() + kBufferSize - at_); }
    void makeRoom(std::size_t count)
    {
        if (room() < count)
            flush();
    }
    void flush();
    void writeThrough(const void* bytes, std::size_t count);
    bool open(const std::string& path);
    /// Records errno as the reason, unless there is one already, and returns false.
    bool fail();

    std::unique_ptr<char[]> buffer_;
    char* at_;
    std::FILE* file_ = nullptr;
    std::string target_;
    std::string temporary_; ///< Empty when there is none to remove.
    bool replaces_ = false;
    bool good_ = false;
    int failure_ = 0; ///< The first errno.
};

} // namespace VelmAlgorithm
