// The display list of a painted frame as JSON: the hit targets in registration order, every
// recorded drawing call, and the state that painting wrote.
#pragma once

#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"

namespace launcher::render {

std::string DisplayListJson(const std::vector<DrawOp>& ops, uint32_t dpi);

}  // namespace launcher::render
