// The update's progress on the launcher's taskbar entry, where the desktop offers one.
#pragma once

#include <cstdint>

namespace launcher {

class TaskbarProgress {
public:
    enum class State { None, Indeterminate, Normal, Error };
    virtual ~TaskbarProgress() = default;
    // `done` of `total` matters in the Normal and Error states only.
    virtual void Set(State state, int64_t done, int64_t total) = 0;
};

}  // namespace launcher
