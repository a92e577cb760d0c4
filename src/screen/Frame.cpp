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

void DrawAlertBanner() {
    FillRoundedRect(AlertBox, 4, Rgb(0x781E14, 0.78f));
    StrokeRoundedRect(AlertBox, 4, Rgb(0xFF785A, 0.6f), 1);
    DrawIconGlyph(0xE7BA, 13, Rect{36, 74, 60, 104}, Rgb(0xFFC878));
    DrawTextBox(App.news.alert, FontBodySemibold, Rect{66, 74, 66 + 894, 74 + 30}, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
}

// The ring around the target the keys have focused, over everything else; an edit box shows its
// focus itself.
void DrawFocusRing() {
    if (App.keyFocus == 0) return;
    for (const HitTarget& target : HitTargetList) {
        if (target.id != App.keyFocus) continue;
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
    if (!App.news.alert.empty()) {
        DrawAlertBanner();
        top = PanelTopWithAlert;
    }
    DrawNewsPanel(top);
    DrawServerPanel(top);
    DrawToolsPanel(top);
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
    if (App.settingsOpen) {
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
