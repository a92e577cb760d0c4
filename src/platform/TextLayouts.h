// Pango layouts kept between frames: a window shows mostly the same texts frame after frame, and
// shaping them anew each time takes most of a frame's text drawing. One set per canvas, since a
// layout belongs to the canvas's Pango context and resolution.
#pragma once

#include <pango/pango.h>

#include <cstdint>
#include <unordered_map>

#include "platform/Canvas.h"

namespace launcher {

class TextLayouts {
public:
    // A layout and the logical extents of its text, in Pango units.
    struct Entry {
        PangoLayout* layout = nullptr;
        PangoRectangle logical{};
    };

    // `context` must outlive the set.
    explicit TextLayouts(PangoContext* context) : context_(context) {}
    ~TextLayouts();
    TextLayouts(const TextLayouts&) = delete;
    TextLayouts& operator=(const TextLayouts&) = delete;

    // The layout of the text in its box, made on first use; valid until the next call. The box's
    // height and vertical alignment do not change a layout, so they are not part of its key.
    const Entry& Get(const TextBlock& text);

    // Marks the start of a frame: when the set has grown too large, the layouts no frame used
    // since the last mark go first.
    void NextFrame() { ++frame_; }

private:
    struct Key {
        WideString text;
        FontSpec font;
        float maxWidth = 0;
        TextAlign align = TextAlign::Leading;
        bool wrap = false;
        float spacing = 0;
        int maxLines = 0;
    };
    // A text block read as a key, so that finding a kept layout copies no text.
    struct KeyView {
        const TextBlock& block;
    };
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(const Key& key) const;
        size_t operator()(const KeyView& key) const;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const;
        bool operator()(const KeyView& a, const Key& b) const;
        bool operator()(const Key& a, const KeyView& b) const { return (*this)(b, a); }
    };
    struct Kept {
        Entry entry;
        uint64_t usedInFrame = 0;
    };

    PangoLayout* Make(const TextBlock& text) const;
    // Drops what no frame used since the last mark, or everything, to keep `units` more.
    void MakeRoom(size_t units);

    PangoContext* context_;
    std::unordered_map<Key, Kept, KeyHash, KeyEqual> kept_;
    size_t keptUnits_ = 0;  // UTF-16 units of the kept texts
    uint64_t frame_ = 0;
    Entry scratch_;         // the last layout of a text too long to keep
};

}  // namespace launcher
