// libFuzzer's entry points, for the target that VELM_FUZZ_TARGET names.

#include "tests/fuzz/Targets.h"

#include <QCoreApplication>
#include <glog/logging.h>
#include <tbb/global_control.h>

#include <cstdint>
#include <fstream>

namespace {

const VelmTest::Fuzz::Target& target = VelmTest::Fuzz::VELM_FUZZ_TARGET;

} // namespace

/// Puts the seeds into the folder "corpus", if the working folder has one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static const QCoreApplication application(*argc, *argv);
    // Coverage is repeatable on one thread only.
    static const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
    FLAGS_minloglevel = google::GLOG_FATAL;

    int count = 0;
    for (const std::string& seed : target.seeds())
        std::ofstream("corpus/seed-" + std::to_string(count++), std::ios::binary) << seed;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    target.run({reinterpret_cast<const char*>(bytes), size});
    return 0;
}
