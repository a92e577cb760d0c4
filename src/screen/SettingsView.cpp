#include "screen/SettingsView.h"

#include <algorithm>

#include "platform/Files.h"
#include "screen/EditBoxView.h"
#include "screen/Kit.h"
#include "screen/Targets.h"
#include "services/GameSettings.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

Rect SliderRectSound{};
Rect SliderRectMusic{};

namespace {

// ---- Geometry (Dips), fonts and colours ----------------------------------------------------------

constexpr Rect WholeWindow{0, 0, 1000, 620};
constexpr Rect Dialog{100, 50, 900, 590};
constexpr Rect TitleBox{130, 66, 820, 100};
constexpr Rect CloseBox{848, 64, 884, 98};

constexpr float LeftColumn = 130;
constexpr float RightColumn = 520;

constexpr Rect StepperBox{130, 142, 480, 176};
constexpr Rect StepperLessBox{130, 142, 170, 176};
constexpr Rect StepperMoreBox{440, 142, 480, 176};
constexpr Rect DisplayModeBox{130, 212, 480, 246};
constexpr Rect GraphicsBox{130, 282, 480, 316};
constexpr Rect VSyncTextBox{130, 330, 420, 364};
constexpr Rect VSyncSwitchBox{130, 330, 480, 364};
constexpr Rect SoundSliderBox{130, 396, 480, 426};
constexpr Rect MusicSliderBox{130, 456, 480, 486};
constexpr Rect GameLanguageBox{520, 142, 870, 176};
constexpr Rect CloseOnPlayTextBox{520, 330, 810, 364};
constexpr Rect CloseOnPlaySwitchBox{520, 330, 870, 364};
constexpr Rect PathsBox{520, 376, 870, 446};
constexpr Rect ErrorBox{520, 446, 870, 486};
constexpr Rect SeparatorBox{124, 508, 876, 509};
constexpr Rect DefaultsBox{130, 526, 280, 566};
constexpr Rect CancelBox{570, 526, 710, 566};
constexpr Rect SaveBox{720, 526, 870, 566};

constexpr float RowLabelWidth = 350;
constexpr float RowLabelHeight = 20;
// The slider's value text takes the right end of its row.
constexpr float SliderValueWidth = 60;
constexpr float SliderTargetEnd = 64;
constexpr float SliderTrackInset = 8;
constexpr float SliderTrackEnd = 72;

constexpr char32_t GlyphClose = 0xE8BB;
constexpr char32_t GlyphChevronLeft = 0xE76B;
constexpr char32_t GlyphChevronRight = 0xE76C;

const FontSpec TitleFont{u"Georgia", 18, 700};
const FontSpec PathsFont{u"Segoe UI", 11, 400};

constexpr Color Veil = Rgb(0x000000, 0.62f);
constexpr Color DialogFill = Rgb(0x14100C, 0.97f);
constexpr Color FieldFill = Rgb(0x181410);
constexpr Color PathsInk = Rgb(0x8C8270);
constexpr Color StepperFill = Rgb(0xFFFFFF, 0.05f);
constexpr Color HoverFill = Rgb(0xFFFFFF, 0.12f);
constexpr Color SliderTrack = Rgb(0xFFFFFF, 0.12f);

// ---- Blocks of the dialog -----------------------------------------------------------------------

void DrawFrameAndTitle() {
    FillRect(WholeWindow, Veil);
    FillRoundedRect(Dialog, 8, DialogFill);
    StrokeRoundedRect(Dialog, 8, WithAlpha(Gold, 0.5f), 1);
    DrawTextBox(Tr(u"GAME SETTINGS", u"CÀI ĐẶT GAME"), TitleFont, TitleBox, Gold,
                TextAlign::Leading, ParaAlign::Center, false, 1.5f);
}

// A target of its own, so that it lights up alone and Cancel alone.
void DrawCloseCross() {
    AddHitTarget(CloseBox, TargetDialogClose, true);
    const bool hovered = App.hoverTarget == TargetDialogClose;
    if (hovered) FillRoundedRect(CloseBox, 4, HoverFill);
    DrawIconGlyph(GlyphClose, 11, CloseBox, hovered ? Gold : Ink);
}

void DrawResolutionStepper() {
    DrawRowLabel(Tr(u"Resolution", u"Độ phân giải"), LeftColumn, 120);
    FillRoundedRect(StepperBox, 4, StepperFill);
    StrokeRoundedRect(StepperBox, 4, GoldHairline, 1);
    AddHitTarget(StepperLessBox, TargetPreviousResolution, true);
    AddHitTarget(StepperMoreBox, TargetNextResolution, true);
    DrawIconGlyph(GlyphChevronLeft, 12, StepperLessBox,
                  App.hoverTarget == TargetPreviousResolution ? Gold : Ink);
    DrawIconGlyph(GlyphChevronRight, 12, StepperMoreBox,
                  App.hoverTarget == TargetNextResolution ? Gold : Ink);
    const WideString size =
        Decimal(App.dialogGameSettings.width) + u" × " + Decimal(App.dialogGameSettings.height);
    DrawTextBox(size, FontBodySemibold, StepperBox, Ink, TextAlign::Center, ParaAlign::Center, false);
}

void DrawDisplayChoices() {
    DrawRowLabel(Tr(u"Display mode", u"Chế độ hiển thị"), LeftColumn, 190);
    DrawSegmented(DisplayModeBox,
                  {{TargetWindowed, Tr(u"Window", u"Cửa sổ")},
                   {TargetFullScreen, Tr(u"Full screen", u"Toàn màn hình")}},
                  App.dialogGameSettings.windowed ? TargetWindowed : TargetFullScreen);

    DrawRowLabel(Tr(u"Graphics", u"Đồ họa"), LeftColumn, 260);
    // Only the exact text the game writes counts as the enhanced look.
    DrawSegmented(GraphicsBox,
                  {{TargetLookClassic, Tr(u"Classic", u"Cổ điển")},
                   {TargetLookEnhanced, Tr(u"Enhanced", u"Nâng cao")}},
                  App.dialogGameSettings.look == "Enhanced" ? TargetLookEnhanced : TargetLookClassic);

    DrawTextBox(Tr(u"Vertical sync (VSync)", u"Đồng bộ dọc (VSync)"), FontBody, VSyncTextBox, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
    DrawToggle(VSyncSwitchBox, TargetVsync, App.dialogGameSettings.vsync);
}

void DrawVolumes() {
    DrawRowLabel(Tr(u"Sound effects", u"Âm thanh hiệu ứng"), LeftColumn, 376);
    DrawVolumeSlider(SoundSliderBox, TargetSoundSlider, 0, App.dialogGameSettings.soundVolume);
    DrawRowLabel(Tr(u"Music", u"Nhạc nền"), LeftColumn, 436);
    DrawVolumeSlider(MusicSliderBox, TargetMusicSlider, 1, App.dialogGameSettings.musicVolume);
}

void DrawGameLanguage() {
    DrawRowLabel(Tr(u"Game language", u"Ngôn ngữ trong game"), RightColumn, 120);
    const auto languages = GameLanguageOptions();
    std::vector<SegmentOption> options;
    int32_t selected = 0;  // none, for an empty locale
    for (size_t i = 0; i < languages.size(); ++i) {
        const int32_t id = TargetGameLanguage + static_cast<int32_t>(i);
        options.push_back(SegmentOption{id, languages[i].second});
        if (languages[i].first == App.dialogGameSettings.locale) selected = id;
    }
    DrawSegmented(GameLanguageBox, options, selected);
}

void DrawAddressFields() {
    DrawRowLabel(Tr(u"Server address (IP or name)", u"Địa chỉ máy chủ (IP hoặc tên miền)"),
                 RightColumn, 190);
    DrawFieldFrame(ServerFieldRect, TargetServerEdit);
    DrawRowLabel(Tr(u"Update server (empty: automatic)", u"Máy chủ cập nhật (để trống: tự động)"),
                 RightColumn, 260);
    DrawFieldFrame(ContentUrlFieldRect, TargetContentUrlEdit);
}

void DrawCloseOnPlay() {
    DrawTextBox(Tr(u"Close the launcher when the game starts", u"Đóng launcher khi vào game"),
                FontBody, CloseOnPlayTextBox, Ink, TextAlign::Leading, ParaAlign::Center, false);
    DrawToggle(CloseOnPlaySwitchBox, TargetCloseOnPlay, App.dialogLauncherSettings.closeOnPlay);
}

// Where a save writes: the game folder's config.ini, and the per-user copy only when one exists.
void DrawPaths() {
    WideString text = Tr(u"Saved in: ", u"Lưu vào: ") + ToWide(GameConfigPath().string());
    if (const Path user = UserConfigPath(); !user.empty() && PathExists(user)) {
        text += u"\n" + Tr(u"and: ", u"và: ") + ToWide(user.string());
    }
    DrawTextBox(text, PathsFont, PathsBox, PathsInk, TextAlign::Leading, ParaAlign::Near, true);
}

void DrawButtons() {
    FillRect(SeparatorBox, GoldHairline);
    DrawButton(DefaultsBox, TargetDefaults, Tr(u"Defaults", u"Mặc định"), 0, true, false);
    DrawButton(CancelBox, TargetCancel, Tr(u"Cancel", u"Hủy"), 0, true, false);
    DrawButton(SaveBox, TargetSave, Tr(u"Save", u"Lưu"), 0, true, true);
}

// The edit boxes go last: they sit on top of their frames like controls of their own.
void DrawEditBoxes() {
    for (const EditBox* box : {App.serverEdit, App.contentUrlEdit}) {
        if (box != nullptr && box->visible) DrawEditBox(*box, App.focusedEdit == box->id);
    }
}

}  // namespace

void DrawSettingsDialog() {
    DrawSettingsBackdrop();
    DrawSettingsControls();
}

void DrawSettingsBackdrop() { DrawFrameAndTitle(); }

void DrawSettingsControls() {
    DrawCloseCross();
    DrawResolutionStepper();
    DrawDisplayChoices();
    DrawVolumes();
    DrawGameLanguage();
    DrawAddressFields();
    DrawCloseOnPlay();
    DrawPaths();
    if (!App.dialogError.empty()) {
        DrawTextLines(Shown(App.dialogError), FontBodySemibold, ErrorBox, Alert, 2);
    }
    DrawButtons();
    DrawEditBoxes();
}

void DrawRowLabel(WideView text, float x, float y) {
    DrawTextBox(text, FontSmall, Rect{x, y, x + RowLabelWidth, y + RowLabelHeight}, InkMuted,
                TextAlign::Leading, ParaAlign::Center, false);
}

void DrawFieldFrame(const Rect& rect, int32_t editId) {
    FillRoundedRect(rect, 4, FieldFill);
    StrokeRoundedRect(rect, 4, App.focusedEdit == editId ? Gold : GoldHairline, 1);
}

void DrawVolumeSlider(const Rect& rect, int32_t targetId, int index, int32_t value) {
    // A value from outside the range (a hand-edited config.ini) keeps the knob on the track.
    value = std::clamp(value, 0, 10);
    const Rect dragArea{rect.left, rect.top, rect.right - SliderTargetEnd, rect.bottom};
    (index == 0 ? SliderRectSound : SliderRectMusic) = dragArea;
    AddHitTarget(Rect{rect.left - SliderTrackInset, rect.top, dragArea.right, rect.bottom}, targetId,
                 true);

    const float midY = (rect.top + rect.bottom) / 2;
    const float x0 = rect.left + SliderTrackInset;
    const float x1 = rect.right - SliderTrackEnd;
    FillRoundedRect(Rect{x0, midY - 3, x1, midY + 3}, 3, SliderTrack);
    const float x = x0 + (x1 - x0) * static_cast<float>(value) / 10;
    FillRoundedRect(Rect{x0, midY - 3, x, midY + 3}, 3,
                    MakeLinearGradient(PointF{x0, midY}, PointF{x1, midY}, GoldDeep, Gold));
    const bool active = App.hoverTarget == targetId || App.draggingSlider == targetId;
    FillCircle(PointF{x, midY}, 9, 9, active ? Ink : Gold);

    const Rect valueBox{rect.right - SliderValueWidth, rect.top, rect.right, rect.bottom};
    const bool off = value == 0;
    DrawTextBox(off ? Tr(u"Off", u"Tắt") : Decimal(value * 10) + u"%", FontBodySemibold, valueBox,
                off ? InkMuted : Ink, TextAlign::Trailing, ParaAlign::Center, false);
}

std::vector<std::pair<std::string, WideString>> GameLanguageOptions() {
    std::vector<std::pair<std::string, WideString>> options{{"vi", u"Tiếng Việt"}, {"en", u"English"}};
    const std::string& locale = App.dialogGameSettings.locale;
    if (!locale.empty() && locale != "vi" && locale != "en") options.emplace_back(locale, ToWide(locale));
    return options;
}

}  // namespace launcher
