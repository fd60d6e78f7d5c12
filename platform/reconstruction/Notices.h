#pragma once

// What the meshing engine notices about its input and goes on with, for the plug-in to log.

#include <functional>
#include <string>

namespace VelmAlgorithm {

/// Receives each notice with the log level it deserves, on the thread of the job. Set it once, before any job runs.
using NoticeSink = std::function<void(int level, const std::string& text)>;

void set_notice_sink(NoticeSink sink);

/// Hands the text to the sink, if there is one.
void notice(int level, const std::string& text);

} // namespace VelmAlgorithm
