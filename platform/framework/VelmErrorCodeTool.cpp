#include "platform/framework/VelmErrorCodeTool.h"

VelmErrorCodeTool* VelmErrorCodeTool::getInstance()
{
    static auto* const tool = new VelmErrorCodeTool;
    return tool;
}

void VelmErrorCodeTool::registerName(unsigned code, const QString& name)
{
    const std::lock_guard lock(mutex_);
    names_.emplace(code, name);
}

QString VelmErrorCodeTool::nameOf(unsigned code) const
{
    const std::lock_guard lock(mutex_);
    const auto found = names_.find(code);
    return found != names_.end() ? found->second : QString::asprintf("0x%08X", code);
}
