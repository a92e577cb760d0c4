/*
 * Looks up and stores measured text heights by hash, emptying the whole memo when its texts would
 * exceed the limit.
 */
#include "platform/TextHeights.h"

#include <functional>
#include <utility>

namespace launcher {

size_t TextHeights::KeyHash::operator()(const Key& key) const {
    size_t hash = std::hash<WideString>{}(key.text);
    for (const size_t part : {std::hash<WideString>{}(key.family), std::hash<float>{}(key.size),
                              std::hash<int>{}(key.weight), std::hash<float>{}(key.width)}) {
        hash ^= part + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    }
    return hash;
}

std::optional<float> TextHeights::Find(const Key& key) const {
    if (const auto found = heights_.find(key); found != heights_.end()) return found->second;
    return std::nullopt;
}

void TextHeights::Keep(Key key, float height) {
    // With 4194000 units kept, a text of 400 would pass the 4194304 allowed, so everything goes
    // and the count restarts at 400. The size is added before the key is moved from.
    if (units_ + key.text.size() > Limit) {
        heights_.clear();
        units_ = 0;
    }
    units_ += key.text.size();
    heights_.emplace(std::move(key), height);
}

}  // namespace launcher
