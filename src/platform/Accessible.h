// What a screen reader is told of the window: one record per object the frame shows, with its
// role, its name in the interface language, its state and, for a range or a text, its value.
// The frame fills these as it lays out; the accessibility bridge (platform/AtkAccessibility.h)
// turns them into the desktop's accessible objects.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Utf.h"

namespace launcher {

enum class AccessibleRole : uint8_t {
    None,         // not told to a screen reader
    PushButton,
    Link,
    PageTab,      // selected: `checked`
    RadioButton,  // one of a row of options; chosen: `checked`
    CheckBox,     // a switch; on: `checked`
    Slider,       // `value` of 0 .. `maximum`, `valueText` as shown
    ProgressBar,  // the same
    Entry,        // `text` with `caret`
    Label,        // a text that changes while the player waits; its name is the text
    Dialog,       // holds the objects drawn after it in the frame
};

// One object as the frame drew it.
struct Accessible {
    AccessibleRole role = AccessibleRole::None;
    WideString name;
    WideString description;  // said after the name and the role
    bool checked = false;
    float value = 0;
    float maximum = 0;
    float step = 0;          // how far one key press moves a slider
    WideString valueText;
    WideString text;
    int32_t caret = 0;       // UTF-16 offset in `text`
    bool live = false;       // a screen reader tells its changes as they come, wherever the focus is
};

// One object of the window's tree. `parent` is 0 for the window itself or the id of the dialog
// that holds it.
struct AccessibleNode {
    int32_t id = 0;
    int32_t parent = 0;
    Rect rect;  // Dips in the window
    bool enabled = true;
    bool focusable = false;
    bool focused = false;
    Accessible accessible;
};

// The whole window: its objects in reading order.
struct AccessibleTree {
    WideString title;
    std::vector<AccessibleNode> nodes;
};

// What a screen reader asks of an object: to press it, to give it the keyboard focus, or to set a
// slider's value.
struct AccessibleRequest {
    enum class Kind { Press, Focus, SetValue };
    Kind kind = Kind::Press;
    int32_t id = 0;
    float value = 0;
};

}  // namespace launcher
