// The application state a frame is painted from, read from a JSON file whose keys name the
// AppState's fields in PascalCase ("Phase" for phase, "HoverTarget" for hoverTarget); used by
// ze-render, the frame bench and the screen tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "screen/Frame.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher::render {

// What a state file gives beyond the state variables themselves.
struct RenderSetup {
    FrameTime time;              // the frame's clocks: ElapsedSeconds after the phase began, TickMs
    Path background;             // a picture file for LoadBackground; empty for the built-in one
    std::unique_ptr<EditBox> serverEdit;
    std::unique_ptr<EditBox> contentUrlEdit;
    std::unique_ptr<EditBox> gameFolderEdit;
};

// Resets `app` to its initial values, then applies the document. Missing keys keep their
// initial values. Throws std::runtime_error naming the key for an unknown key or a value of the
// wrong type, and for a document that is not a JSON object.
RenderSetup ApplyStateDocument(AppState& app, std::string_view json);

}  // namespace launcher::render
