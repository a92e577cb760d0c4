/*
 * Turns text blocks into measured Pango layouts and keeps them, so that a block asked for again
 * need not be laid out again. Get looks a block up by its text and formatting; on a miss Make
 * builds the layout, and MakeRoom first drops what the current frame has not used if the set is
 * full. The object owns one reference to each layout and releases it when the entry is dropped or
 * replaced, or in the destructor.
 */
#include "platform/TextLayouts.h"

#include <algorithm>
#include <functional>
#include <string>

#include "platform/LauncherFonts.h"

namespace launcher {

namespace {

// A window shows some hundred texts; the edit boxes measure one more for each caret position.
constexpr size_t MaxKeptLayouts = 1024;
// A news block's text is cut to 32,768 units before the places to break are put in; anything
// longer is laid out each time rather than kept.
constexpr size_t MaxKeptTextUnits = 65536;
// Bounds the text of all kept layouts together: 262,144 units, room for four of the longest texts
// kept.
constexpr size_t MaxKeptUnits = size_t{256} << 10;

// UTF-8 for Pango, which stops at a NUL: those become U+FFFD.
std::string LayoutText(WideView text) {
    std::string utf8 = Utf16ToUtf8(text);
    // Each NUL grows from one byte to three, so an a, a NUL and a b become five bytes. The search
    // resumes at the replacement, which holds no NUL.
    size_t at = 0;
    while ((at = utf8.find('\0', at)) != std::string::npos) utf8.replace(at, 1, "\xEF\xBF\xBD");
    return utf8;
}

void Combine(size_t& hash, size_t part) { hash ^= part + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); }

// Shared by Key and KeyView, because a lookup by view finds a stored key only when both hash
// alike. A new property that affects the layout must also enter both KeyEqual comparisons, or one
// block would get another's layout.
size_t HashOf(WideView text, const FontSpec& font, float maxWidth, TextAlign align, bool wrap, float spacing,
              int maxLines) {
    size_t hash = std::hash<WideView>{}(text);
    Combine(hash, std::hash<WideView>{}(font.family));
    Combine(hash, std::hash<float>{}(font.size));
    Combine(hash, std::hash<int>{}(font.weight));
    Combine(hash, std::hash<float>{}(maxWidth));
    Combine(hash, std::hash<int>{}(static_cast<int>(align)));
    Combine(hash, std::hash<bool>{}(wrap));
    Combine(hash, std::hash<float>{}(spacing));
    Combine(hash, std::hash<int>{}(maxLines));
    return hash;
}

}  // namespace

size_t TextLayouts::KeyHash::operator()(const Key& key) const {
    return HashOf(key.text, key.font, key.maxWidth, key.align, key.wrap, key.spacing, key.maxLines);
}

size_t TextLayouts::KeyHash::operator()(const KeyView& key) const {
    const TextBlock& b = key.block;
    return HashOf(b.text, b.font, b.maxWidth, b.align, b.wrap, b.spacing, b.maxLines);
}

bool TextLayouts::KeyEqual::operator()(const Key& a, const Key& b) const {
    return a.text == b.text && a.font == b.font && a.maxWidth == b.maxWidth && a.align == b.align &&
           a.wrap == b.wrap && a.spacing == b.spacing && a.maxLines == b.maxLines;
}

bool TextLayouts::KeyEqual::operator()(const KeyView& a, const Key& b) const {
    const TextBlock& t = a.block;
    return t.text == b.text && t.font == b.font && t.maxWidth == b.maxWidth && t.align == b.align &&
           t.wrap == b.wrap && t.spacing == b.spacing && t.maxLines == b.maxLines;
}

TextLayouts::~TextLayouts() {
    for (auto& [key, kept] : kept_) g_object_unref(kept.entry.layout);
    if (scratch_.layout) g_object_unref(scratch_.layout);
}

const TextLayouts::Entry& TextLayouts::Get(const TextBlock& text) {
    if (auto found = kept_.find(KeyView{text}); found != kept_.end()) {
        found->second.usedInFrame = frame_;
        return found->second.entry;
    }
    Entry entry;
    entry.layout = Make(text);
    pango_layout_get_extents(entry.layout, nullptr, &entry.logical);
    // An over-long text gets the single scratch slot, so its entry lasts only until the next such
    // text replaces it.
    if (text.text.size() > MaxKeptTextUnits) {
        if (scratch_.layout) g_object_unref(scratch_.layout);
        scratch_ = entry;
        return scratch_;
    }
    // With 262,000 units kept, a text of 200 would pass the limit of 262,144, so room is made
    // before it is added.
    if (kept_.size() >= MaxKeptLayouts || keptUnits_ + text.text.size() > MaxKeptUnits) MakeRoom(text.text.size());
    keptUnits_ += text.text.size();
    Key key{text.text, text.font, text.maxWidth, text.align, text.wrap, text.spacing, text.maxLines};
    return kept_.emplace(std::move(key), Kept{entry, frame_}).first->second.entry;
}

void TextLayouts::MakeRoom(size_t units) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.usedInFrame == frame_) {
            ++it;
            continue;
        }
        keptUnits_ -= it->first.text.size();
        g_object_unref(it->second.entry.layout);
        it = kept_.erase(it);
    }
    // One frame alone filled the set: it starts afresh.
    if (kept_.size() >= MaxKeptLayouts || keptUnits_ + units > MaxKeptUnits) {
        // Layouts handed out earlier in this frame are released too, so a caller has to be done
        // with one entry before it asks for the next.
        for (auto& [key, kept] : kept_) g_object_unref(kept.entry.layout);
        kept_.clear();
        keptUnits_ = 0;
    }
}

PangoLayout* TextLayouts::Make(const TextBlock& text) const {
    PangoLayout* layout = pango_layout_new(context_);
    // Keeps the base direction from being guessed from the text, which could swap what left and
    // right alignment mean.
    pango_layout_set_auto_dir(layout, FALSE);
    const std::string utf8 = LayoutText(text.text);
    CoverText(utf8);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family_static(font, MappedFamilies(text.font.family));
    // An absolute size is not scaled by the font resolution as points are: 14 becomes 14,336 Pango
    // units.
    pango_font_description_set_absolute_size(font, text.font.size * PANGO_SCALE);
    pango_font_description_set_weight(font, static_cast<PangoWeight>(text.font.weight));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    // The floor of 1 keeps the width positive, since Pango takes -1 as no limit.
    pango_layout_set_width(layout, static_cast<int>(std::max(text.maxWidth, 1.0f) * PANGO_SCALE));
    if (text.wrap) {
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // Pango counts these lines per paragraph; with 0 there is neither a limit nor an ellipsis.
        if (text.maxLines > 0) {
            // A negative height counts lines: Pango ellipsizes the last one it keeps.
            pango_layout_set_height(layout, -text.maxLines);
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        }
    } else {
        // At Pango's default height each paragraph keeps one line, so text too wide for it is cut
        // with an ellipsis.
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    pango_layout_set_alignment(layout, text.align == TextAlign::Trailing ? PANGO_ALIGN_RIGHT
                                       : text.align == TextAlign::Center ? PANGO_ALIGN_CENTER
                                                                         : PANGO_ALIGN_LEFT);
    PangoAttrList* attributes = pango_attr_list_new();
    if (text.spacing > 0) {
        pango_attr_list_insert(attributes,
                               pango_attr_letter_spacing_new(static_cast<int>(text.spacing * PANGO_SCALE)));
    }
    // A word broken across lines is not given a hyphen it does not have: a name or an address
    // would read wrong with one.
    if (text.wrap) pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
    return layout;
}

}  // namespace launcher
