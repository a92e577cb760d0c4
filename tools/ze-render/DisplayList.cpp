/*
 * Turns the recorded drawing calls and the frame's layout into one JSON text in a single pass. A
 * small writer appends to one string and remembers just enough to place commas; the helpers write
 * rectangles, colours and drawing calls through it, and the exported function nests their output
 * in a fixed key order. The writer does not check its callers: a key must be followed by one value
 * or container, and an opened bracket must be closed by its match, or the text is not valid JSON.
 */
#include "ze-render/DisplayList.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdio>

#include "screen/Kit.h"
#include "screen/NewsPanel.h"
#include "screen/SettingsView.h"
#include "services/Json.h"
#include "services/Text.h"
#include "state/AppState.h"

namespace launcher::render {

namespace {

// Two flags replace a stack of containers. That is enough because a container that has just been
// closed is itself an element of its parent, so the parent can no longer be empty. Open('['),
// Value(1.0), Value(2.0), Close(']') gives [1,2].
class JsonOut {
public:
    std::string text;

    void Number(double value) {
        // JSON has no notation for infinity or NaN, so these become null.
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        char buffer[32];
        // Six significant digits keep the text short but round large values: 1234567 is written as
        // 1.23457e+06.
        std::snprintf(buffer, sizeof buffer, "%.6g", value);
        text += buffer;
    }
    void String(std::string_view value) { AppendJsonString(text, value); }
    // The comma goes before the key; the flag set last then stops the value that follows from
    // adding another between the colon and itself.
    void Key(std::string_view key) {
        Separate();
        String(key);
        text += ':';
        afterKey_ = true;
    }
    // The comma belongs to the parent, so it is settled before the bracket is written and the flag
    // is reset for the new container.
    void Open(char bracket) {
        Separate();
        text += bracket;
        first_ = true;
    }
    void Close(char bracket) {
        text += bracket;
        // Holds for an empty container too: whatever comes next in the parent needs a comma.
        first_ = false;
    }
    // Called before a value: a comma unless it is the first in its container or follows a key.
    void Separate() {
        // Leaving first_ alone is right here, because the key's own call has already cleared it.
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_) text += ',';
        first_ = false;
    }
    // Integers must be cast to double by the caller, since an int converts equally well to double
    // and to bool and the call would be ambiguous.
    void Value(double value) {
        Separate();
        Number(value);
    }
    void Value(bool value) {
        Separate();
        text += value ? "true" : "false";
    }
    // Callers wrap a const char* in a string_view themselves; passed bare, it would convert to
    // bool and be written as true.
    void Value(std::string_view value) {
        Separate();
        String(value);
    }

private:
    bool first_ = true;
    bool afterKey_ = false;
};

void WriteRect(JsonOut& out, const Rect& r) {
    out.Open('[');
    // Writes the four edges, not a position and a size.
    for (const float v : {r.left, r.top, r.right, r.bottom}) out.Value(v);
    out.Close(']');
}

void WritePoint(JsonOut& out, PointF p) {
    out.Open('[');
    out.Value(p.x);
    out.Value(p.y);
    out.Close(']');
}

std::string Hex(const Color& c) {
    // Out-of-range channels are clamped before rounding, so two hex digits suffice: 0.5 gives
    // 127.5, rounded to 128, written as 80. The buffer of 8 holds '#', six digits and the
    // terminator.
    const auto byte = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return buffer;
}

void WriteColor(JsonOut& out, std::string_view key, const Color& c) {
    out.Key(key);
    out.Open('{');
    out.Key("rgb");
    out.Value(std::string_view(Hex(c)));
    out.Key("alpha");
    out.Value(c.a);
    out.Close('}');
}

const char* AlignName(TextAlign a) {
    return a == TextAlign::Trailing ? "trailing" : a == TextAlign::Center ? "center" : "leading";
}
const char* ParaName(ParaAlign a) {
    return a == ParaAlign::Far ? "far" : a == ParaAlign::Center ? "center" : "near";
}

void WriteOp(JsonOut& out, const DrawOp& op) {
    out.Open('{');
    out.Key("kind");
    out.Value(std::string_view(DrawOpKindName(op.kind)));
    // Keep this test in step with the switch below: these two kinds are written without a
    // rectangle.
    if (op.kind != DrawOp::Kind::PopClip && op.kind != DrawOp::Kind::Clear) {
        out.Key("rect");
        WriteRect(out, op.rect);
    }
    switch (op.kind) {
    case DrawOp::Kind::Clear:
        WriteColor(out, "color", op.color);
        break;
    case DrawOp::Kind::FillRect:
    case DrawOp::Kind::StrokeRect:
        out.Key("radius");
        out.Value(op.radius);
        if (op.kind == DrawOp::Kind::StrokeRect) {
            out.Key("width");
            out.Value(op.strokeWidth);
        }
        break;
    case DrawOp::Kind::FillEllipse:
        out.Key("center");
        WritePoint(out, op.center);
        out.Key("radiusX");
        out.Value(op.radiusX);
        out.Key("radiusY");
        out.Value(op.radiusY);
        break;
    case DrawOp::Kind::Text:
        out.Key("text");
        out.Value(std::string_view(ToUtf8(op.text)));
        out.Key("font");
        out.Value(std::string_view(ToUtf8(op.font.family)));
        out.Key("size");
        out.Value(op.font.size);
        out.Key("weight");
        out.Value(static_cast<double>(op.font.weight));
        out.Key("align");
        out.Value(std::string_view(AlignName(op.align)));
        out.Key("paraAlign");
        out.Value(std::string_view(ParaName(op.paraAlign)));
        out.Key("wrap");
        out.Value(op.wrap);
        out.Key("spacing");
        out.Value(op.spacing);
        // A limit of zero or less is left out rather than written as a number.
        if (op.maxLines > 0) {
            out.Key("maxLines");
            out.Value(static_cast<double>(op.maxLines));
        }
        out.Key("height");
        out.Value(op.textHeight);
        break;
    case DrawOp::Kind::Icon: {
        char buffer[16];
        // Pads to four digits but does not cut longer code points: 0x1F600 becomes U+1F600.
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(op.codePoint));
        out.Key("codePoint");
        out.Value(std::string_view(buffer));
        out.Key("size");
        out.Value(op.size);
        break;
    }
    case DrawOp::Kind::PushClip:
        out.Key("aliased");
        out.Value(op.aliased);
        break;
    case DrawOp::Kind::Picture:
    case DrawOp::Kind::PopClip:
        break;
    }
    // These kinds carry either a plain colour or a gradient, never both keys. Clear has already
    // written its colour in the switch, and a picture or a clip has none.
    const bool painted = op.kind == DrawOp::Kind::FillRect || op.kind == DrawOp::Kind::StrokeRect ||
                         op.kind == DrawOp::Kind::FillEllipse || op.kind == DrawOp::Kind::Text ||
                         op.kind == DrawOp::Kind::Icon;
    if (painted && !op.gradient) WriteColor(out, "color", op.color);
    if (painted && op.gradient) {
        out.Key("gradient");
        out.Open('{');
        out.Key("start");
        WritePoint(out, op.gradient->start);
        out.Key("end");
        WritePoint(out, op.gradient->end);
        WriteColor(out, "from", op.gradient->from);
        WriteColor(out, "to", op.gradient->to);
        out.Close('}');
    }
    out.Close('}');
}

}  // namespace

std::string DisplayListJson(const std::vector<DrawOp>& ops, uint32_t dpi, const FrameLayout& layout) {
    JsonOut out;
    out.Open('{');
    out.Key("dpi");
    out.Value(static_cast<double>(dpi));
    out.Key("targets");
    out.Open('[');
    for (const HitTarget& target : layout.targets) {
        out.Open('{');
        out.Key("id");
        out.Value(static_cast<double>(target.id));
        out.Key("rect");
        WriteRect(out, target.rect);
        out.Key("enabled");
        out.Value(target.enabled);
        out.Close('}');
    }
    out.Close(']');
    out.Key("ops");
    out.Open('[');
    for (const DrawOp& op : ops) WriteOp(out, op);
    out.Close(']');
    out.Key("after");
    out.Open('{');
    out.Key("NewsScroll");
    out.Value(layout.newsScroll);
    out.Key("NewsScrollMax");
    out.Value(layout.newsScrollMax);
    out.Key("NewsViewport");
    WriteRect(out, layout.newsViewport);
    out.Key("SliderRectSound");
    WriteRect(out, layout.soundTrack);
    out.Key("SliderRectMusic");
    WriteRect(out, layout.musicTrack);
    out.Close('}');
    out.Close('}');
    // Added to the text directly, since it lies outside the JSON value and must not trigger a
    // comma.
    out.text += '\n';
    return out.text;
}

}  // namespace launcher::render
