// The display list of a painted frame as JSON: the hit targets in registration order, every
// recorded drawing call, and what painting laid out.
#pragma once

#include <string>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "state/FrameLayout.h"

namespace launcher::render {

std::string DisplayListJson(const std::vector<DrawOp>& ops, uint32_t dpi, const FrameLayout& layout);

}  // namespace launcher::render
