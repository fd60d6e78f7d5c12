#include "Core/Log.h"

#include "platform/reconstruction/Notices.h"

std::atomic<bool> FLAGS_equal_level{false};

namespace {

/// The engine's notices go to the plug-in's log from the moment it is loaded.
const bool kEngineNoticesLogged = [] {
    VelmAlgorithm::set_notice_sink([](int level, const std::string& text) { VELM_LOG(level) << text; });
    return true;
}();

} // namespace
