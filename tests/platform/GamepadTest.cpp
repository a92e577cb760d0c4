/*
 * Checks how controller input becomes launcher keys. The first test feeds plain numbers to the
 * button mapping and to one StickKeys object, whose answers depend on the moves before them, so
 * the order of its calls matters. The second sends a press through SDL's own event queue and
 * applies the same button mapping to what comes out.
 */
#include "platform/Gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(GamepadTest, ButtonsAndTheStickAreKeys) {
    const struct {
        int button;
        std::optional<Key> key;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, Key::Up},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Key::Down},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Key::Left},  {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Key::Right},
        {SDL_CONTROLLER_BUTTON_A, Key::Enter},         {SDL_CONTROLLER_BUTTON_B, Key::Escape},
        {SDL_CONTROLLER_BUTTON_START, Key::Start},     {SDL_CONTROLLER_BUTTON_X, std::nullopt},
    };
    for (const auto& b : buttons) EXPECT_EQ(KeyOfControllerButton(b.button), b.key) << b.button;

    // One key per push past half way; drift, holding and the way back give none.
    StickKeys stick;
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTX, 3000), std::nullopt);
    // Half way is about 16384 of 32767, so 30000 counts as a push while the 3000 before it is
    // drift.
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTX, 30000), Key::Right);
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTX, 32767), std::nullopt);
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTX, 0), std::nullopt);
    // The return to 0 gave no key but ended the push, so the next deflection counts as new.
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTX, -32768), Key::Left);
    // X is still held fully left here, so a push on one axis must not block the other.
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTY, 20000), Key::Down);
    // From 20000 straight to -20000, with no stop at the centre, is still a new push.
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_LEFTY, -20000), Key::Up);
    EXPECT_EQ(stick.Move(SDL_CONTROLLER_AXIS_RIGHTX, 32767), std::nullopt);
}

// A virtual controller of SDL's own: its button presses arrive as the events the window maps.
TEST(GamepadTest, AVirtualControllersPressesArriveAsKeys) {
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // SDL reports button events just for controllers that are open.
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    ASSERT_NE(controller, nullptr) << SDL_GetError();
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(controller);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    // The virtual button's value takes effect at this update, which queues the event polled below.
    SDL_JoystickUpdate();
    std::optional<Key> pressed;
    SDL_Event event;
    // Attaching the controller queues device events too, hence the check of the type.
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_CONTROLLERBUTTONDOWN) pressed = KeyOfControllerButton(event.cbutton.button);
    }
    EXPECT_EQ(pressed, Key::Enter);
    SDL_GameControllerClose(controller);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

}  // namespace
}  // namespace launcher
