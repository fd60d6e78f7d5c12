/*
 * Holds one receiver for the whole process, built on first use; an empty receiver drops the
 * notices.
 */
#include "platform/reconstruction/Notices.h"

namespace VelmAlgorithm {

namespace {

NoticeSink& sink()
{
    static NoticeSink instance;
    return instance;
}

} // namespace

void set_notice_sink(NoticeSink receiver)
{
    sink() = std::move(receiver);
}

void notice(int level, const std::string& text)
{
    if (sink())
        sink()(level, text);
}

} // namespace VelmAlgorithm
