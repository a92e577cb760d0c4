// The short player-facing text for a failure, shown after "Could not update: " or
// "Cannot start the game: ".
#pragma once

#include <exception>

#include "services/Text.h"

namespace launcher {

// An unreachable server and a 404 get fixed texts; a failure that carries both languages gives
// them; anything else is the exception's own message in both.
TextPair DescribeFailure(const std::exception& failure);

}  // namespace launcher
