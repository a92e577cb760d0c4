/*
 * Paints the settings dialog from the working copies and edit boxes held in kit.app, and answers
 * two questions for code that handles input: which volume a mouse position means and which game
 * languages can be picked. The backdrop goes first, then the controls, each registering its click
 * target and accessible entry as it is drawn, with the edit boxes on top of everything. No setting
 * is changed here. The one thing stored directly is the drag track of each volume slider, which
 * SliderValueAt later needs, so a slider has to be painted before it can be dragged.
 */
#include "screen/SettingsView.h"

#include <algorithm>
#include <cmath>

#include "platform/Files.h"
#include "screen/EditBoxView.h"
#include "screen/Kit.h"
#include "screen/ShownText.h"
#include "screen/Targets.h"
#include "services/GameSettings.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

namespace {

// ---- Geometry (Dips), fonts and colours ----------------------------------------------------------

constexpr Rect WholeWindow{0, 0, 1000, 620};
// The content inside keeps to two columns 350 Dips wide, 130 to 480 and 520 to 870, with 40
// between them. Every box below is in window coordinates, so moving this rectangle alone leaves
// the controls where they were.
constexpr Rect Dialog{100, 50, 900, 590};
constexpr Rect TitleBox{130, 66, 820, 100};
constexpr Rect CloseBox{848, 64, 884, 98};

constexpr float LeftColumn = 130;
constexpr float RightColumn = 520;

constexpr Rect StepperBox{130, 142, 480, 176};
// The two arrow boxes are the 40 Dip ends of StepperBox and have to move with it.
constexpr Rect StepperLessBox{130, 142, 170, 176};
constexpr Rect StepperMoreBox{440, 142, 480, 176};
constexpr Rect DisplayModeBox{130, 212, 480, 246};
constexpr Rect GraphicsBox{130, 282, 480, 316};
constexpr Rect VSyncTextBox{130, 330, 420, 364};
// The switch box covers the whole row, text included, and not just its right end.
constexpr Rect VSyncSwitchBox{130, 330, 480, 364};
constexpr Rect SoundSliderBox{130, 396, 480, 426};
constexpr Rect MusicSliderBox{130, 456, 480, 486};
constexpr Rect GameLanguageBox{520, 142, 870, 176};
constexpr Rect CloseOnPlayTextBox{520, 330, 810, 364};
constexpr Rect CloseOnPlaySwitchBox{520, 330, 870, 364};
constexpr Rect PathsBox{520, 376, 870, 446};
// Starts at 446, exactly where PathsBox ends, so an error and the paths can stand at the same time
// without overlapping.
constexpr Rect ErrorBox{520, 446, 870, 486};
constexpr Rect SeparatorBox{124, 508, 876, 509};
constexpr Rect DefaultsBox{130, 526, 280, 566};
constexpr Rect CancelBox{570, 526, 710, 566};
constexpr Rect SaveBox{720, 526, 870, 566};

constexpr float RowLabelWidth = 350;
constexpr float RowLabelHeight = 20;
// The slider's value text takes the right end of its row.
constexpr float SliderValueWidth = 60;
// Four Dips more than the value text takes, so the drag area stops short of the number.
constexpr float SliderTargetEnd = 64;
// The inner track starts this far inside the drag area at each end; the value scale is 0..10.
constexpr float SliderTrackInset = 8;
// Used only when a mouse position is turned into a value. DrawVolumeSlider has its own 10 in the
// clamp, the percentage and the knob position, so a new scale has to be changed in both places.
constexpr float SliderMax = 10;
// Has to stay SliderTargetEnd plus SliderTrackInset, 64 + 8. SliderValueAt takes the inset off the
// drag area, while the painting takes this off the whole row, and both must arrive at the same
// right end or the knob drifts away from the mouse.
constexpr float SliderTrackEnd = 72;

constexpr char32_t GlyphClose = 0xE8BB;
constexpr char32_t GlyphChevronLeft = 0xE76B;
constexpr char32_t GlyphChevronRight = 0xE76C;

constexpr FontSpec TitleFont{SerifFamily, 18, 700};
constexpr FontSpec PathsFont{SansFamily, 11, 400};

constexpr Color Veil = Rgb(0x000000, 0.62f);
constexpr Color DialogFill = Rgb(0x14100C, 0.97f);
constexpr Color FieldFill = Rgb(0x181410);
constexpr Color PathsInk = Rgb(0x8C8270);
constexpr Color StepperFill = Rgb(0xFFFFFF, 0.05f);
constexpr Color HoverFill = Rgb(0xFFFFFF, 0.12f);
constexpr Color SliderTrack = Rgb(0xFFFFFF, 0.12f);

// ---- Blocks of the dialog -----------------------------------------------------------------------

WideString DialogTitle() { return Tr(u"GAME SETTINGS", u"CÀI ĐẶT GAME"); }
WideString ServerAddressLabel() { return Tr(u"Server address (IP or name)", u"Địa chỉ máy chủ (IP hoặc tên miền)"); }
WideString UpdateServerLabel() { return Tr(u"Update server (empty: automatic)", u"Máy chủ cập nhật (để trống: tự động)"); }
WideString GameFolderLabel() { return Tr(u"Game folder", u"Thư mục game"); }

// Reads none of the dialog's settings and registers no target, which is what lets the backdrop be
// painted apart from the controls. The veil has to come first, since it would darken the dialog's
// box if it were laid over it.
void DrawFrameAndTitle(Kit& kit) {
    FillRect(kit, WholeWindow, Veil);
    FillRoundedRect(kit, Dialog, 8, DialogFill);
    StrokeRoundedRect(kit, Dialog, 8, WithAlpha(Gold, 0.5f), 1);
    DrawTextBox(kit, DialogTitle(), TitleFont, TitleBox, Gold, TextAlign::Leading,
                ParaAlign::Center, false, 1.5f);
}

// A target of its own, so that it lights up alone and Cancel alone.
void DrawCloseCross(Kit& kit) {
    AddHitTarget(kit, CloseBox, TargetDialogClose, true, Named(AccessibleRole::PushButton, Tr(u"Close", u"Đóng")));
    const bool hovered = kit.app.hoverTarget == TargetDialogClose;
    if (hovered) FillRoundedRect(kit, CloseBox, 4, HoverFill);
    DrawIconGlyph(kit, GlyphClose, 11, CloseBox, hovered ? Gold : Ink);
}

void DrawResolutionStepper(Kit& kit) {
    DrawRowLabel(kit, Tr(u"Resolution", u"Độ phân giải"), LeftColumn, 120);
    FillRoundedRect(kit, StepperBox, 4, StepperFill);
    StrokeRoundedRect(kit, StepperBox, 4, GoldHairline, 1);
    const WideString size =
        Decimal(kit.app.dialogGameSettings.width) + u" × " + Decimal(kit.app.dialogGameSettings.height);
    // Each arrow is told with the resolution it steps from.
    Accessible less = Named(AccessibleRole::PushButton, Tr(u"Smaller resolution", u"Độ phân giải nhỏ hơn"));
    Accessible more = Named(AccessibleRole::PushButton, Tr(u"Larger resolution", u"Độ phân giải lớn hơn"));
    // Has to be set before the two entries are moved into their targets below.
    less.description = more.description = Tr(u"Resolution ", u"Độ phân giải ") + size;
    AddHitTarget(kit, StepperLessBox, TargetPreviousResolution, true, std::move(less));
    AddHitTarget(kit, StepperMoreBox, TargetNextResolution, true, std::move(more));
    DrawIconGlyph(kit, GlyphChevronLeft, 12, StepperLessBox,
                  kit.app.hoverTarget == TargetPreviousResolution ? Gold : Ink);
    DrawIconGlyph(kit, GlyphChevronRight, 12, StepperMoreBox,
                  kit.app.hoverTarget == TargetNextResolution ? Gold : Ink);
    // Centred on the whole stepper, arrows included, which is also the middle of the gap between
    // them because the arrows are equally wide.
    DrawTextBox(kit, size, FontBodySemibold, StepperBox, Ink, TextAlign::Center, ParaAlign::Center, false);
}

void DrawDisplayChoices(Kit& kit) {
    DrawRowLabel(kit, Tr(u"Display mode", u"Chế độ hiển thị"), LeftColumn, 190);
    DrawSegmented(kit, DisplayModeBox,
                  {{TargetWindowed, Tr(u"Window", u"Cửa sổ")},
                   {TargetFullScreen, Tr(u"Full screen", u"Toàn màn hình")}},
                  kit.app.dialogGameSettings.windowed ? TargetWindowed : TargetFullScreen);

    DrawRowLabel(kit, Tr(u"Graphics", u"Đồ họa"), LeftColumn, 260);
    // Only the exact text the game writes counts as the enhanced look.
    DrawSegmented(
        kit, GraphicsBox,
        {{TargetLookClassic, Tr(u"Classic", u"Cổ điển")}, {TargetLookEnhanced, Tr(u"Enhanced", u"Nâng cao")}},
        kit.app.dialogGameSettings.look == "Enhanced" ? TargetLookEnhanced : TargetLookClassic);

    DrawTextBox(kit, Tr(u"Vertical sync (VSync)", u"Đồng bộ dọc (VSync)"), FontBody, VSyncTextBox, Ink,
                TextAlign::Leading, ParaAlign::Center, false);
    DrawToggle(kit, VSyncSwitchBox, TargetVsync, kit.app.dialogGameSettings.vsync,
               Tr(u"Vertical sync (VSync)", u"Đồng bộ dọc (VSync)"));
}

void DrawVolumes(Kit& kit) {
    DrawRowLabel(kit, Tr(u"Sound effects", u"Âm thanh hiệu ứng"), LeftColumn, 376);
    DrawVolumeSlider(kit, SoundSliderBox, TargetSoundSlider, 0, kit.app.dialogGameSettings.soundVolume,
                     Tr(u"Sound effects", u"Âm thanh hiệu ứng"));
    DrawRowLabel(kit, Tr(u"Music", u"Nhạc nền"), LeftColumn, 436);
    DrawVolumeSlider(kit, MusicSliderBox, TargetMusicSlider, 1, kit.app.dialogGameSettings.musicVolume,
                     Tr(u"Music", u"Nhạc nền"));
}

void DrawGameLanguage(Kit& kit) {
    DrawRowLabel(kit, Tr(u"Game language", u"Ngôn ngữ trong game"), RightColumn, 120);
    const auto languages = GameLanguageOptions(kit.app);
    std::vector<SegmentOption> options;
    int32_t selected = 0;  // none, for an empty locale
    for (size_t i = 0; i < languages.size(); ++i) {
        // The id holds only the option's position, so whatever turns a click back into a locale
        // has to go by the same list in the same order.
        const int32_t id = TargetGameLanguage + static_cast<int32_t>(i);
        options.push_back(SegmentOption{id, languages[i].second});
        // The comparison is exact. GameLanguageOptions adds an unusual locale to the list, so any
        // non-empty locale finds its option here.
        if (languages[i].first == kit.app.dialogGameSettings.locale) selected = id;
    }
    DrawSegmented(kit, GameLanguageBox, options, selected);
}

void DrawAddressFields(Kit& kit) {
    // Only labels and frames are drawn here; the text inside comes from DrawEditBoxes at the end.
    DrawRowLabel(kit, ServerAddressLabel(), RightColumn, 190);
    DrawFieldFrame(kit, ServerFieldRect, TargetServerEdit);
    DrawRowLabel(kit, UpdateServerLabel(), RightColumn, 260);
    DrawFieldFrame(kit, ContentUrlFieldRect, TargetContentUrlEdit);
}

void DrawCloseOnPlay(Kit& kit) {
    DrawTextBox(kit, Tr(u"Close the launcher when the game starts", u"Đóng launcher khi vào game"), FontBody,
                CloseOnPlayTextBox, Ink, TextAlign::Leading, ParaAlign::Center, false);
    // This switch shows the launcher's own settings, a working copy separate from the game
    // settings behind the other controls.
    DrawToggle(kit, CloseOnPlaySwitchBox, TargetCloseOnPlay, kit.app.dialogLauncherSettings.closeOnPlay,
               Tr(u"Close the launcher when the game starts", u"Đóng launcher khi vào game"));
}

// Where a save writes: the game folder's config.ini, and the per-user copy only when one exists.
void DrawPaths(Kit& kit) {
    WideString text = Tr(u"Saved in: ", u"Lưu vào: ") + ToWide(GameConfigPath().string());
    // The path is tested for being empty before the disk is asked about it.
    if (const Path user = UserConfigPath(); !user.empty() && PathExists(user)) {
        text += u"\n" + Tr(u"and: ", u"và: ") + ToWide(user.string());
    }
    DrawTextBox(kit, text, PathsFont, PathsBox, PathsInk, TextAlign::Leading, ParaAlign::Near, true);
}

void DrawButtons(Kit& kit) {
    FillRect(kit, SeparatorBox, GoldHairline);
    DrawButton(kit, DefaultsBox, TargetDefaults, Tr(u"Defaults", u"Mặc định"), 0, true, false);
    DrawButton(kit, CancelBox, TargetCancel, Tr(u"Cancel", u"Hủy"), 0, true, false);
    DrawButton(kit, SaveBox, TargetSave, Tr(u"Save", u"Lưu"), 0, true, true);
}

// The edit boxes go last: they sit on top of their frames like controls of their own.
void DrawEditBoxes(Kit& kit) {
    // A box that does not exist or is hidden is skipped, so its frame, if drawn, stays empty.
    for (const EditBox* box : {kit.app.serverEdit, kit.app.contentUrlEdit, kit.app.gameFolderEdit}) {
        if (box == nullptr || !box->visible) continue;
        DrawEditBox(kit, *box, kit.app.focusedEdit == box->id);
        // Any id other than the two address fields falls through to the game folder's label, so a
        // further edit box needs a case of its own.
        const WideString label = box->id == TargetServerEdit      ? ServerAddressLabel()
                                 : box->id == TargetContentUrlEdit ? UpdateServerLabel()
                                                                   : GameFolderLabel();
        Accessible accessible = Named(AccessibleRole::Entry, label);
        accessible.text = box->text;
        // A caret beyond the end of the text is reported as standing at the end.
        accessible.caret = static_cast<int32_t>(std::min(box->caret, box->text.size()));
        AddReadable(kit, box->box, box->id, std::move(accessible));
    }
}

}  // namespace

// The order matters: the backdrop's fill is nearly opaque and would hide controls painted before
// it.
void DrawSettingsDialog(Kit& kit) {
    DrawSettingsBackdrop(kit);
    DrawSettingsControls(kit);
}

void DrawSettingsBackdrop(Kit& kit) { DrawFrameAndTitle(kit); }

void DrawSettingsControls(Kit& kit) {
    // Everything registered after it is the dialog's; the error, when there is one, is its text.
    Accessible dialog = Named(AccessibleRole::Dialog, DialogTitle());
    // The text is cut first and flattened second. OneLine puts out at most one unit for each it
    // reads, so flattening cannot make the cut text longer again.
    dialog.description = OneLine(CutWhole(Shown(kit.app.dialogError), MaxLineUnits));
    AddReadable(kit, Dialog, ReadableDialog, std::move(dialog));
    DrawCloseCross(kit);
    DrawResolutionStepper(kit);
    DrawDisplayChoices(kit);
    DrawVolumes(kit);
    DrawGameLanguage(kit);
    DrawAddressFields(kit);
    DrawCloseOnPlay(kit);
    // The paths and the game folder field share one place, from 376 down, so only one of them may
    // be drawn. DrawEditBoxes goes by the folder box's own visible flag and not by this test, so
    // the two have to agree.
    if (kit.app.packagedLauncher.empty()) {
        DrawPaths(kit);
    } else {
        DrawRowLabel(kit, GameFolderLabel(), RightColumn, 376);
        DrawFieldFrame(kit, GameFolderFieldRect, TargetGameFolderEdit);
    }
    if (!kit.app.dialogError.empty()) {
        DrawTextLines(kit, Shown(kit.app.dialogError), FontBodySemibold, ErrorBox, Alert, 2);
    }
    DrawButtons(kit);
    DrawEditBoxes(kit);
}

void DrawRowLabel(Kit& kit, WideView text, float x, float y) {
    DrawTextBox(kit, text, FontSmall, Rect{x, y, x + RowLabelWidth, y + RowLabelHeight}, InkMuted,
                TextAlign::Leading, ParaAlign::Center, false);
}

// Paints only and registers nothing; the box itself is registered in DrawEditBoxes. The id must be
// the edit box's own for the gold outline to follow the focus.
void DrawFieldFrame(Kit& kit, const Rect& rect, int32_t editId) {
    FillRoundedRect(kit, rect, 4, FieldFill);
    StrokeRoundedRect(kit, rect, 4, kit.app.focusedEdit == editId ? Gold : GoldHairline, 1);
}

void DrawVolumeSlider(Kit& kit, const Rect& rect, int32_t targetId, int index, int32_t value, WideView name) {
    // A value from outside the range (a hand-edited config.ini) keeps the knob on the track.
    value = std::clamp(value, 0, 10);
    // For the sound row, 130 to 480, the drag area is 130 to 416. It is stored anew at each
    // painting, and any index but 0 goes to the music track.
    const Rect dragArea{rect.left, rect.top, rect.right - SliderTargetEnd, rect.bottom};
    (index == 0 ? kit.layout.soundTrack : kit.layout.musicTrack) = dragArea;
    const bool off = value == 0;
    // The stored value counts in tenths, so 7 shows as 70%. A negative value has been clamped to 0
    // by now and reads as off.
    const WideString shown = off ? Tr(u"Off", u"Tắt") : Decimal(value * 10) + u"%";
    Accessible accessible = Named(AccessibleRole::Slider, name);
    // Told in percent to match the visible text, so a step of 10 here is one step of the setting.
    accessible.value = static_cast<float>(value * 10);
    accessible.maximum = 100;
    accessible.step = 10;
    accessible.valueText = shown;
    // The target reaches 8 Dips further left than the stored drag area, because the knob at 0
    // sticks out past the row's left edge. A press out there still gives 0.
    AddHitTarget(kit, Rect{rect.left - SliderTrackInset, rect.top, dragArea.right, rect.bottom}, targetId,
                 true, std::move(accessible));

    const float midY = (rect.top + rect.bottom) / 2;
    const float x0 = rect.left + SliderTrackInset;
    const float x1 = rect.right - SliderTrackEnd;
    FillRoundedRect(kit, Rect{x0, midY - 3, x1, midY + 3}, 3, SliderTrack);
    // In the sound row the track runs from 138 to 408, so each step is 27 Dips and a value of 7
    // puts the knob at 138 + 270 * 7 / 10 = 327.
    const float x = x0 + (x1 - x0) * static_cast<float>(value) / 10;
    // The gradient is spread over the full track and not the filled part, so a given spot keeps
    // its colour whatever the value is.
    FillRoundedRect(kit, Rect{x0, midY - 3, x, midY + 3}, 3,
                    MakeLinearGradient(PointF{x0, midY}, PointF{x1, midY}, GoldDeep, Gold));
    // The dragged slider stays lit even when the mouse has left its target.
    const bool active = kit.app.hoverTarget == targetId || kit.app.draggingSlider == targetId;
    FillCircle(kit, PointF{x, midY}, 9, 9, active ? Ink : Gold);

    const Rect valueBox{rect.right - SliderValueWidth, rect.top, rect.right, rect.bottom};
    DrawTextBox(kit, shown, FontBodySemibold, valueBox,
                off ? InkMuted : Ink, TextAlign::Trailing, ParaAlign::Center, false);
}

// Undoes the mapping DrawVolumeSlider uses for the knob, rounding to the nearest step. With the
// track 130 to 416, an x of 330 gives (330 - 138) / 270 * 10, about 7.1, and so 7.
std::optional<int32_t> SliderValueAt(const Rect& track, float x) {
    const float left = track.left + SliderTrackInset;
    const float right = track.right - SliderTrackInset;
    // An all-zero track gives left 8 and right -8 and is turned away here, before the division.
    // Written as a negation, the test also rejects a track whose ends are not numbers.
    if (!(right > left) || !std::isfinite(x)) return std::nullopt;
    const float value = std::round((x - left) / (right - left) * SliderMax);
    // The limits are checked while the value is still a float, since converting one too large for
    // the integer is undefined. A mouse dragged past either end therefore holds the slider at 0 or
    // 10.
    return value < 0 ? 0 : value > SliderMax ? 10 : static_cast<int32_t>(value);
}

std::vector<std::pair<std::string, WideString>> GameLanguageOptions(const AppState& app) {
    std::vector<std::pair<std::string, WideString>> options{{"vi", u"Tiếng Việt"}, {"en", u"English"}};
    const std::string& locale = app.dialogGameSettings.locale;
    // A locale of "fr" becomes a third option labelled with the bare code. The match is by exact
    // text, so "EN" is also listed as a third option beside English.
    if (!locale.empty() && locale != "vi" && locale != "en") options.emplace_back(locale, ToWide(locale));
    return options;
}

}  // namespace launcher
