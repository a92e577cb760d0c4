// What one paint laid out, for the input handling until the next paint: the clickable boxes, the
// volume sliders' tracks and the news list's viewport, and what a screen reader is told of each
// thing shown. The screen fills it; input and the accessibility bridge only read it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Accessible.h"
#include "platform/Canvas.h"

namespace launcher {

// A clickable box of the frame under its target id (screen/Targets.h).
struct HitTarget {
    Rect rect;
    int32_t id = 0;  // positive; 0 means nothing
    bool enabled = true;
    Accessible accessible;  // its role and name, as drawn
};

// A thing a screen reader reads that the mouse does not click: the status line, the progress
// bar, an edit box, the dialog.
struct ReadableItem {
    Rect rect;
    int32_t id = 0;  // screen/Targets.h
    Accessible accessible;
};

struct FrameLayout {
    std::vector<HitTarget> targets;  // in drawing order; while the dialog is open, only its own
    std::vector<ReadableItem> readable;  // in drawing order, beside the targets
    Rect soundTrack;                 // where dragging sets the sound volume; empty without the dialog
    Rect musicTrack;                 // the same for the music
    Rect newsViewport;               // the area of the news list
    // The news items' whole boxes, under their target ids, where the targets are cut to the
    // viewport: how far the list must scroll to show an item.
    std::vector<HitTarget> newsBlocks;
    float newsScrollMax = 0;         // the largest scroll offset of the news list
    float newsScroll = 0;            // the state's scroll offset, clamped to what the list holds
};

}  // namespace launcher
