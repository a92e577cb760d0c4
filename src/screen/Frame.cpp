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
#include "screen/ToolsPanel.h"
#include "state/AppState.h"

namespace launcher {

void ResetApplicationState() {
    ResetStateVariables();
    NewsScrollMax = 0;
    NewsViewport = SliderRectSound = SliderRectMusic = Rect{};
}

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

// The kept background picture, device independent, for the life of the launcher.
Picture Background;

void DrawBackground() {
    if (!Background.Empty()) {
        const float w0 = static_cast<float>(Background.width);
        const float h0 = static_cast<float>(Background.height);
        const float s = std::max(Height / h0, Width / w0);
        const float w = w0 * s;
        const float h = h0 * s;
        const float left = (Width - w) * 0.5f;
        const float top = (Height - h) * 0.35f;
        KitCanvas().DrawPicture(Background, Rect{left, top, left + w, top + h});
    }
    FillRect(Rect{0, 0, Width, Height}, Veil);
    FillRect(Rect{0, 0, Width, 130},
             MakeLinearGradient({0, 0}, {0, 130}, Rgb(Shade, 0.85f), Rgb(Shade, 0)));
    FillRect(Rect{0, 0, 700, Height},
             MakeLinearGradient({0, 0}, {700, 0}, Rgb(Shade, 0.45f), Rgb(Shade, 0)));
    FillRect(Rect{0, 360, Width, 488},
             MakeLinearGradient({0, 360}, {0, 488}, Rgb(Shade, 0), Rgb(Shade, 0.94f)));
    FillRect(Rect{0, 488, Width, Height}, Rgb(Shade, 0.94f));
    FillRect(Rect{0, 467, 500, 468},
             MakeLinearGradient({0, 0}, {500, 0}, WithAlpha(Gold, 0), WithAlpha(Gold, 0.5f)));
    FillRect(Rect{500, 467, Width, 468},
             MakeLinearGradient({500, 0}, {1000, 0}, WithAlpha(Gold, 0.5f), WithAlpha(Gold, 0)));
}

void DrawAlertFrame(const Rect& box) {
    FillRoundedRect(box, 4, Rgb(0x781E14, 0.78f));
    StrokeRoundedRect(box, 4, Rgb(0xFF785A, 0.6f), 1);
    DrawIconGlyph(0xE7BA, 13, AlertIconBox, Rgb(0xFFC878));
}

// The alert does not fit its banner's one line.
bool AlertIsCut() { return MeasureTextWidth(News.alert, FontBodySemibold) > AlertTextBox.Width(); }

// The banner above the panels: the alert on one line. One too long for it ends in an ellipsis and a
// chevron, and the whole banner opens it.
void DrawAlertBanner(bool cut) {
    if (cut && AlertOpen) return;
    DrawAlertFrame(AlertBox);
    DrawTextBox(News.alert, FontBodySemibold, cut ? AlertCutTextBox : AlertTextBox, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
    if (!cut) return;
    DrawIconGlyph(0xE70D, 12, AlertChevronBox, HoverTarget == TargetAlert ? Gold : Ink);
    AddHitTarget(AlertBox, TargetAlert, true);
}

// The open alert, over the panels below the banner: every line of it that fits above the action
// bar. Clicked again, it folds back into the banner.
void DrawOpenAlert() {
    const WideView text = CutWhole(News.alert, AlertOpenUnits);
    const float width = AlertCutTextBox.Width();
    const float lineHeight = MeasureTextHeight(u"A", FontBodySemibold, width);
    const float room = AlertOpenBottom - AlertOpenPadding - AlertOpenTextTop;
    const int maxLines = lineHeight > 0 ? std::max(1, static_cast<int>(room / lineHeight)) : 1;
    const float height = std::min(MeasureTextHeight(text, FontBodySemibold, width), maxLines * lineHeight);
    const Rect box{AlertBox.left, AlertBox.top, AlertBox.right,
                   std::max(AlertBox.bottom, AlertOpenTextTop + height + AlertOpenPadding)};
    // Opaque, as the panels' text must not show through the alert's translucent red.
    FillRoundedRect(box, 4, ClearColor);
    DrawAlertFrame(box);
    DrawTextLines(text, FontBodySemibold, Rect{AlertCutTextBox.left, AlertOpenTextTop, AlertCutTextBox.right, box.bottom},
                  Ink, maxLines);
    DrawIconGlyph(0xE70E, 12, AlertChevronBox, HoverTarget == TargetAlert ? Gold : Ink);
    AddHitTarget(box, TargetAlert, true);
}

// The ring around the target the keys have focused, over everything else; an edit box shows its
// focus itself.
void DrawFocusRing() {
    if (KeyFocus == 0) return;
    for (const HitTarget& target : HitTargetList) {
        if (target.id != KeyFocus) continue;
        const Rect ring{target.rect.left - 2, target.rect.top - 2, target.rect.right + 2, target.rect.bottom + 2};
        StrokeRoundedRect(ring, 5, FocusRingColor, 2);
        return;
    }
}

// The window without the dialog.
void DrawWindow(Canvas& canvas, const FrameTime& time) {
    canvas.Clear(ClearColor);
    // The background and its shades change only with the picture, so a canvas may keep them.
    canvas.DrawLayer(Background.Empty() ? 1 : Background.serial, DrawBackground);
    float top = PanelTop;
    const bool alertCut = !News.alert.empty() && AlertIsCut();
    if (!News.alert.empty()) {
        DrawAlertBanner(alertCut);
        top = PanelTopWithAlert;
    }
    DrawNewsPanel(top);
    DrawServerPanel(top);
    DrawToolsPanel(top);
    // Painted after the panels it covers, and registered after them, so that it takes the clicks.
    if (alertCut && AlertOpen) DrawOpenAlert();
    DrawActionBar(time);
    DrawHeader();
}

}  // namespace

FrameTime FrameTime::Now() {
    const int64_t ns = MonotonicNanoseconds();
    return FrameTime{ns, ns / 1'000'000};
}

void PaintFrame(Canvas& canvas, const FrameTime& time) {
    HitTargetList.clear();
    BeginKitFrame(canvas);
    if (SettingsOpen) {
        // The window and the dialog's backdrop stay the same while the dialog is used (typing,
        // hovering), so a canvas may keep their pixels. While the dialog is open only its
        // targets exist, and the header's language switch above the veil: the dialog offers the
        // game's language, the switch the launcher's.
        canvas.DrawBase([&canvas, &time] {
            DrawWindow(canvas, time);
            HitTargetList.clear();
            DrawSettingsBackdrop();
        });
        DrawLanguageSwitch();
        DrawSettingsControls();
    } else {
        DrawWindow(canvas, time);
    }
    DrawFocusRing();
    EndKitFrame();
}

void LoadBackground(const Path& path) {
    Picture picture;
    if (!path.empty()) picture = DecodePictureFile(path);
    if (picture.Empty()) picture = BuiltinBackground();
    ShowBackground(std::move(picture));
}

Picture BuiltinBackground() { return DecodePicture(BuiltinBackgroundJpeg()); }

void ShowBackground(Picture picture) {
    if (!picture.Empty()) Background = std::move(picture);
}

void ReleaseDeviceResources() {
    // Each canvas keeps the background drawn under the picture's serial; a new serial makes every
    // canvas draw it again at its next paint.
    if (!Background.Empty()) Background.serial = NewPictureSerial();
}

}  // namespace launcher
