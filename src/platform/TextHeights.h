// Heights of wrapped texts kept across frames by the canvas that measured them. A long list is
// measured whole on every frame to know its height, and shaping thousands of items anew each time
// would take most of a second; the same text in the same font and width always has the same
// height on one canvas.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "platform/Utf.h"

namespace launcher {

class TextHeights {
public:
    // What a height is kept under: the text as given, its font and the width it wraps to.
    struct Key {
        WideString text;
        WideString family;
        float size = 0;
        int weight = 0;
        float width = 0;
        bool operator==(const Key&) const = default;
    };

    // The height kept under `key`, if any.
    std::optional<float> Find(const Key& key) const;
    // Keeps `height` under `key`. Past the limit of kept text the memo starts afresh.
    void Keep(Key key, float height);

private:
    struct KeyHash {
        size_t operator()(const Key& key) const;
    };
    // Texts kept (in UTF-16 units) before the memo starts afresh: several full news documents.
    static constexpr size_t Limit = size_t{4} << 20;
    std::unordered_map<Key, float, KeyHash> heights_;
    size_t units_ = 0;
};

}  // namespace launcher
