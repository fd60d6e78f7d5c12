#include "Core/Log.h"

std::atomic<bool> FLAGS_equal_level{false};
