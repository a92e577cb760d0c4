#include "screen/Frame.h"

#include <algorithm>

#include "platform/Files.h"
#include "platform/PictureDecoder.h"
#include "screen/ActionBar.h"
#include "screen/BuiltinPicture.h"
#include "screen/Header.h"
#include "screen/Kit.h"
#include "screen/NewsPanel.h"
#include "screen/ServerPanel.h"
#include "screen/SettingsView.h"
#include "screen/ShownText.h"
#include "screen/Targets.h"
#include "services/Text.h"
#include "screen/ToolsPanel.h"
#include "state/AppState.h"

namespace launcher {

namespace {

constexpr float Width = 1000;
constexpr float Height = 620;
constexpr Color ClearColor = Rgb(0x0A0806);
constexpr Color Veil = Rgb(0x080604, 0.12f);
constexpr Color FocusRingColor = Rgb(0xFFE6AA, 0.9f);
constexpr uint32_t Shade = 0x060402;

constexpr float PanelTop = 74;
constexpr float PanelTopWithAlert = 114;
constexpr Rect AlertBox{28, 74, 972, 104};
constexpr Rect AlertIconBox{36, 74, 60, 104};
constexpr Rect AlertTextBox{66, 74, 960, 104};
// A cut alert keeps the banner's right end for the chevron that opens it.
constexpr Rect AlertCutTextBox{66, 74, 936, 104};
constexpr Rect AlertChevronBox{940, 74, 964, 104};
// The open alert: its first line where the banner's one line sits, and its last line above the
// action bar's gold rule; what goes on past that ends in an ellipsis.
constexpr float AlertOpenTextTop = 81;
constexpr float AlertOpenPadding = 9;
constexpr float AlertOpenBottom = 460;
// Far more than the open banner's lines hold, so a hostile alert costs little to lay out.
constexpr size_t AlertOpenUnits = 4 * MaxLineUnits;

void DrawBackground(Kit& kit) {
    const Picture& background = kit.app.background;
    if (!background.Empty()) {
        const float w0 = static_cast<float>(background.width);
        const float h0 = static_cast<float>(background.height);
        const float s = std::max(Height / h0, Width / w0);
        const float w = w0 * s;
        const float h = h0 * s;
        const float left = (Width - w) * 0.5f;
        const float top = (Height - h) * 0.35f;
        kit.canvas.DrawPicture(background, Rect{left, top, left + w, top + h});
    }
    FillRect(kit, Rect{0, 0, Width, Height}, Veil);
    FillRect(kit, Rect{0, 0, Width, 130},
             MakeLinearGradient({0, 0}, {0, 130}, Rgb(Shade, 0.85f), Rgb(Shade, 0)));
    FillRect(kit, Rect{0, 0, 700, Height},
             MakeLinearGradient({0, 0}, {700, 0}, Rgb(Shade, 0.45f), Rgb(Shade, 0)));
    FillRect(kit, Rect{0, 360, Width, 488},
             MakeLinearGradient({0, 360}, {0, 488}, Rgb(Shade, 0), Rgb(Shade, 0.94f)));
    FillRect(kit, Rect{0, 488, Width, Height}, Rgb(Shade, 0.94f));
    FillRect(kit, Rect{0, 467, 500, 468},
             MakeLinearGradient({0, 0}, {500, 0}, WithAlpha(Gold, 0), WithAlpha(Gold, 0.5f)));
    FillRect(kit, Rect{500, 467, Width, 468},
             MakeLinearGradient({500, 0}, {1000, 0}, WithAlpha(Gold, 0.5f), WithAlpha(Gold, 0)));
}

void DrawAlertFrame(Kit& kit, const Rect& box) {
    FillRoundedRect(kit, box, 4, Rgb(0x781E14, 0.78f));
    StrokeRoundedRect(kit, box, 4, Rgb(0xFF785A, 0.6f), 1);
    DrawIconGlyph(kit, 0xE7BA, 13, AlertIconBox, Rgb(0xFFC878));
}

// The alert does not fit its banner's one line.
bool AlertIsCut(Kit& kit) {
    return MeasureTextWidth(kit, kit.app.news.alert, FontBodySemibold) > AlertTextBox.Width();
}

// A cut alert is a button that opens it; a screen reader is told the whole of it (up to what the
// open banner holds) after the button.
Accessible AlertAccessible(Kit& kit) {
    Accessible accessible = Named(AccessibleRole::PushButton, Tr(u"Alert", u"Thông báo"), kit.app.alertOpen);
    accessible.description = OneLine(CutWhole(kit.app.news.alert, AlertOpenUnits));
    return accessible;
}

// The banner above the panels: the alert on one line. One too long for it ends in an ellipsis and a
// chevron, and the whole banner opens it.
void DrawAlertBanner(Kit& kit, bool cut) {
    if (cut && kit.app.alertOpen) return;
    DrawAlertFrame(kit, AlertBox);
    DrawTextBox(kit, kit.app.news.alert, FontBodySemibold, cut ? AlertCutTextBox : AlertTextBox, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
    if (!cut) {
        AddReadable(kit, AlertBox, ReadableAlert, Named(AccessibleRole::Label, kit.app.news.alert));
        return;
    }
    DrawIconGlyph(kit, 0xE70D, 12, AlertChevronBox, kit.app.hoverTarget == TargetAlert ? Gold : Ink);
    AddHitTarget(kit, AlertBox, TargetAlert, true, AlertAccessible(kit));
}

// The open alert, over the panels below the banner: every line of it that fits above the action
// bar. Clicked again, it folds back into the banner.
void DrawOpenAlert(Kit& kit) {
    const WideView text = CutWhole(kit.app.news.alert, AlertOpenUnits);
    const float width = AlertCutTextBox.Width();
    const float lineHeight = MeasureTextHeight(kit, u"A", FontBodySemibold, width);
    const float room = AlertOpenBottom - AlertOpenPadding - AlertOpenTextTop;
    const int maxLines = lineHeight > 0 ? std::max(1, static_cast<int>(room / lineHeight)) : 1;
    const float height = std::min(MeasureTextHeight(kit, text, FontBodySemibold, width), maxLines * lineHeight);
    float bottom = std::max(AlertBox.bottom, AlertOpenTextTop + height + AlertOpenPadding);
    // The tabs of the news below are covered whole or left whole, never cut through their labels.
    const Rect tabs = NewsTabBand(PanelTopWithAlert);
    if (bottom > tabs.top && bottom < tabs.bottom) bottom = tabs.bottom;
    const Rect box{AlertBox.left, AlertBox.top, AlertBox.right, bottom};
    // Opaque, as the panels' text must not show through the alert's translucent red.
    FillRoundedRect(kit, box, 4, ClearColor);
    DrawAlertFrame(kit, box);
    DrawTextLines(kit, text, FontBodySemibold,
                  Rect{AlertCutTextBox.left, AlertOpenTextTop, AlertCutTextBox.right, box.bottom}, Ink, maxLines);
    DrawIconGlyph(kit, 0xE70E, 12, AlertChevronBox, kit.app.hoverTarget == TargetAlert ? Gold : Ink);
    AddHitTarget(kit, box, TargetAlert, true, AlertAccessible(kit));
}

// The ring around the target the keys have focused, over everything else; an edit box shows its
// focus itself.
void DrawFocusRing(Kit& kit) {
    if (kit.app.keyFocus == 0) return;
    for (const HitTarget& target : kit.layout.targets) {
        if (target.id != kit.app.keyFocus) continue;
        const Rect ring{target.rect.left - 2, target.rect.top - 2, target.rect.right + 2, target.rect.bottom + 2};
        StrokeRoundedRect(kit, ring, 5, FocusRingColor, 2);
        return;
    }
}

// The window without the dialog.
void DrawWindow(Kit& kit, const FrameTime& time) {
    kit.canvas.Clear(ClearColor);
    // The background and its shades change only with the picture, so a canvas may keep them.
    const Picture& background = kit.app.background;
    kit.canvas.DrawLayer(background.Empty() ? 1 : background.serial, [&kit] { DrawBackground(kit); });
    float top = PanelTop;
    const bool alertCut = !kit.app.news.alert.empty() && AlertIsCut(kit);
    if (!kit.app.news.alert.empty()) {
        DrawAlertBanner(kit, alertCut);
        top = PanelTopWithAlert;
    }
    DrawNewsPanel(kit, top);
    DrawServerPanel(kit, top);
    DrawToolsPanel(kit, top);
    // Painted after the panels it covers, and registered after them, so that it takes the clicks.
    if (alertCut && kit.app.alertOpen) DrawOpenAlert(kit);
    DrawActionBar(kit, time);
    DrawHeader(kit);
}

}  // namespace

FrameTime FrameTime::Now() {
    const int64_t ns = MonotonicNanoseconds();
    return FrameTime{ns, ns / 1'000'000};
}

FrameLayout PaintFrame(const AppState& app, Canvas& canvas, const FrameTime& time) {
    FrameLayout layout;
    layout.newsScroll = app.newsScroll;
    Kit kit{canvas, app, layout};
    if (app.settingsOpen) {
        // The window and the dialog's backdrop stay the same while the dialog is used (typing,
        // hovering), so a canvas may keep their pixels. While the dialog is open only its
        // targets (and texts) exist, and the header's language switch above the veil: the dialog offers the
        // game's language, the switch the launcher's.
        canvas.DrawBase([&kit, &time] {
            DrawWindow(kit, time);
            kit.layout.targets.clear();
            kit.layout.readable.clear();
            DrawSettingsBackdrop(kit);
        });
        DrawLanguageSwitch(kit);
        DrawSettingsControls(kit);
    } else {
        DrawWindow(kit, time);
    }
    DrawFocusRing(kit);
    return layout;
}

void LoadBackground(AppState& app, const Path& path) {
    Picture picture;
    if (!path.empty()) picture = DecodePictureFile(path);
    if (picture.Empty()) picture = BuiltinBackground();
    ShowBackground(app, std::move(picture));
}

Picture BuiltinBackground() { return DecodePicture(BuiltinBackgroundJpeg()); }

void ShowBackground(AppState& app, Picture picture) {
    if (!picture.Empty()) app.background = std::move(picture);
}

void ReleaseDeviceResources(AppState& app) {
    // Each canvas keeps the background drawn under the picture's serial; a new serial makes every
    // canvas draw it again at its next paint.
    if (!app.background.Empty()) app.background.serial = NewPictureSerial();
}

}  // namespace launcher
