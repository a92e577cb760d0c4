// A game controller as the window's keys, for players on a couch or a handheld: the D-pad and the
// left stick move the focus, A presses, B goes back, Start presses the main button.
#pragma once

#include <optional>

#include "platform/WindowEvents.h"

namespace launcher {

// The key of a controller button (SDL's game controller button numbers); none for the others.
std::optional<Key> KeyOfControllerButton(int button);

// The left stick as arrow keys: one key each time it is pushed past half way, none while it is
// held there or moved back.
class StickKeys {
public:
    // `axis` and `value` as SDL's game controller axis event gives them.
    std::optional<Key> Move(int axis, int value);

private:
    int x_ = 0;  // -1, 0 or 1: the side the stick is pushed to
    int y_ = 0;
};

}  // namespace launcher
