#include "platform/framework/VelmKRGlobalStateMgr.h"

VelmKRGlobalStateMgr* VelmKRGlobalStateMgr::instance()
{
    static VelmKRGlobalStateMgr manager;
    return &manager;
}
