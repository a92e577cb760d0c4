// The short player-facing text for a failure, shown after "Could not update: " or
// "Cannot start the game: ".
#pragma once

#include <exception>

#include "platform/Utf.h"

namespace launcher {

// An unreachable server and a 404 get fixed texts in the player's language; anything else is
// the exception's own message.
WideString DescribeFailure(const std::exception& failure);

}  // namespace launcher
