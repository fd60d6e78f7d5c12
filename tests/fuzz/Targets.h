#pragma once

// The bodies of the fuzzers. scripts/fuzz drives them with libFuzzer; the ordinary tests replay their seeds and finds.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace VelmTest::Fuzz {

struct Target {
    /// Takes any bytes. Throws when the code under test breaks a promise.
    void (*run)(std::string_view input);
    /// Inputs that between them reach every reader or algorithm.
    std::vector<std::string> (*seeds)();
};

/// Every file reader. The first byte is a letter that chooses the kind of file, and the rest is the file.
extern const Target files;

/// The mesh algorithms. The bytes build a small mesh, damage it, and choose what is done to it.
extern const Target meshes;

inline void require(bool holds, const char* promise)
{
    if (!holds)
        throw std::logic_error(std::string("broken promise: ") + promise);
}

} // namespace VelmTest::Fuzz
