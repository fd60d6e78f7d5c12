/*
 * Runs each target's seeds and saved finds as ordinary tests, where an exception of any type is a
 * failure.
 */
#include "tests/fuzz/Targets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace VelmTest;
namespace fs = std::filesystem;

void replay(const Fuzz::Target& target, const char* name)
{
    int count = 0;
    for (const std::string& seed : target.seeds())
        EXPECT_NO_THROW(target.run(seed)) << "seed " << count++;

    // Taking the error here keeps a missing folder from throwing; the iterator is then empty, so a
    // target without finds passes.
    std::error_code noFinds;
    for (const auto& find : fs::directory_iterator(fs::path(VELM_SOURCE_DIR) / "tests/fuzz/finds" / name, noFinds)) {
        std::ostringstream bytes;
        bytes << std::ifstream(find.path(), std::ios::binary).rdbuf();
        EXPECT_NO_THROW(target.run(bytes.str())) << find.path();
    }
}

TEST(Replay, TheReadersKeepTheirPromises)
{
    replay(Fuzz::files, "files");
}

TEST(Replay, TheMeshAlgorithmsKeepTheirPromises)
{
    replay(Fuzz::meshes, "meshes");
}

} // namespace
