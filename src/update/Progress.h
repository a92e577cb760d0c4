// Starting a phase of the progress the window draws.
#pragma once

#include <cstdint>

namespace launcher {

// Resets the done counters, sets the totals and the start time, and sets the phase last, so a
// reader that sees the new phase also sees its totals.
void ProgressBegin(int32_t phase, int64_t bytes, int32_t count, bool fromPacks);

}  // namespace launcher
