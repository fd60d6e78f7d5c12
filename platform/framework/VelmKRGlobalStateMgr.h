#pragma once

#include <atomic>

/// The application's work mode: 0 while a user drives it, anything else while the SDK does.
class VelmKRGlobalStateMgr {
public:
    static VelmKRGlobalStateMgr* instance();

    int softwareWorkMode() const { return workMode_; }
    void setSoftwareWorkMode(int mode) { workMode_ = mode; }

private:
    VelmKRGlobalStateMgr() = default;

    std::atomic<int> workMode_{0};
};
