/*
 * Buttons map to keys one to one and keep no state, while the stick is reduced per axis to a side,
 * and only a change to a new pushed side yields a key.
 */
#include "platform/Gamepad.h"

#include <SDL.h>

namespace launcher {

namespace {

// Half way out: a stick at rest drifts well below it.
constexpr int PushedPast = 16384;

// Both bounds count as pushed: 16384 gives 1, 16383 gives 0 and -16384 gives -1.
int SideOf(int value) { return value >= PushedPast ? 1 : value <= -PushedPast ? -1 : 0; }

}  // namespace

std::optional<Key> KeyOfControllerButton(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return Key::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return Key::Down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return Key::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return Key::Right;
    case SDL_CONTROLLER_BUTTON_A: return Key::Enter;
    case SDL_CONTROLLER_BUTTON_B: return Key::Escape;
    case SDL_CONTROLLER_BUTTON_START: return Key::Start;
    default: return std::nullopt;
    }
}

std::optional<Key> StickKeys::Move(int axis, int value) {
    if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) return std::nullopt;
    const bool horizontal = axis == SDL_CONTROLLER_AXIS_LEFTX;
    int& side = horizontal ? x_ : y_;
    const int now = SideOf(value);
    const int before = side;
    // Stored even when no key comes of it, so that a return to the middle arms the axis again:
    // 20000, 25000, 0, 20000 gives a key, none, none, a key.
    side = now;
    // A jump straight from one side to the other still gives a key, as -1 and 1 differ.
    if (now == 0 || now == before) return std::nullopt;
    if (horizontal) return now < 0 ? Key::Left : Key::Right;
    // SDL's vertical axis grows downwards, so a negative side is up.
    return now < 0 ? Key::Up : Key::Down;
}

}  // namespace launcher
