/*
 * Draws the strip under the window's content in immediate mode, from the update's counters and the
 * launcher's global state. DrawActionBar reads the counters once and hands that copy to the
 * helpers, so the percentage, the bar and the button of one frame agree even while an update moves
 * on; phase, last result and hover are read from the globals directly. Links and the main button
 * register their hit targets as they are drawn, so what is not drawn cannot be clicked. StatusText
 * and ProgressPercent take fresh readings of their own and may be ahead of the last frame.
 */
#include "screen/ActionBar.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "screen/Kit.h"
#include "screen/Targets.h"
#include "services/ServerAddress.h"
#include "services/Text.h"
#include "state/AppState.h"
#include "state/StatusLine.h"
#include "update/Progress.h"

namespace launcher {

namespace {

// ---- Geometry (Dips), fonts and colours ----------------------------------------------------------

constexpr Rect StatusBox{28, 484, 700, 508};
constexpr Rect Track{28, 518, 700, 528};
// Half the track's height of 10, which makes its ends half circles; change the two together.
constexpr float TrackRadius = 5;
// The middle of Track, (518 + 528) / 2; it has to follow when the track moves.
constexpr float TrackMidY = 523;
// Larger than the track's half height, so the dot stands out 2 above and below; ProgressArea
// allows for that.
constexpr float HeadDotRadius = 7;
constexpr float ShimmerWidth = 140;
constexpr int64_t ShimmerPeriodMs = 1600;
constexpr Rect CountsBox{28, 534, 640, 554};
// Starts where CountsBox ends, so a long counts line and the stop link keep to their own boxes.
constexpr Rect StopBox{640, 532, 700, 554};
// The links use the same row as CountsBox. They do not meet the counts, which are drawn only
// during an update, while the links need it to be over.
constexpr float PlayLinkLeft = 28;
constexpr float PlayLinkTop = 534;
constexpr float PlayLinkBottom = 554;
constexpr Rect VersionBox{28, 590, 700, 610};
constexpr Rect MainButton{732, 482, 972, 562};
constexpr float MainRadius = 8;

// Labels of at least this many UTF-16 units are drawn in the small size.
constexpr size_t LongLabel = 13;

const FontSpec StatusFont{u"Segoe UI", 14, 600};
const FontSpec VersionFont{u"Segoe UI", 11, 400};

constexpr Color TrackFill = Rgb(0xFFFFFF, 0.08f);
constexpr Color FillLight = Rgb(0xFFD682);
constexpr Color HeadDot = Rgb(0xFFE6AA, 0.35f);
constexpr Color VersionInk = Rgb(0x827868);
constexpr Color GlowColor = Rgb(0xF0B450);
constexpr Color BodyTop = Rgb(0xF6CC78);
constexpr Color BodyTopHovered = Rgb(0xFFDE8C);
constexpr Color BodyBottomPressed = Rgb(0x966414);
constexpr Color InnerHighlight = Rgb(0xFFECBE, 0.85f);
constexpr Color Sheen = Rgb(0xFFFFFF, 0.45f);
constexpr Color DisabledFill = Rgb(0x463C30, 0.9f);
constexpr Color EnabledLabel = Rgb(0x281602);
// The label of the disabled button reads at 9.4:1 on its dark body and 5:1 on the gold part that
// fills it with the progress; the muted ink gave 2.4:1 there.
constexpr Color DisabledLabel = Ink;

constexpr WideView Separator = u"   ·   ";

// ---- One reading of the progress ----------------------------------------------------------------

// The update flag and the counters as one frame sees them; the whole bar is drawn from these.
struct ProgressReading : ProgressCounters {
    bool running = false;
};

ProgressReading ReadProgress() {
    ProgressReading p;
    p.running = UpdateRunning.load();
    // Assigns the base part only, so the flag set above stays.
    static_cast<ProgressCounters&>(p) = ReadProgressCounters();
    return p;
}

// Rounds down, so 100 appears only once everything is done: 999 of 1000 gives 99. An unknown total
// gives 0, and a done count beyond the total gives 100.
int PercentOf(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 100;
    return static_cast<int>(done * 100 / total);
}

// The first match wins: a running update, then a launch, then the last result. The wait for the
// Wine prefix has to be tested before the plain launch, because LaunchRunning is true in both.
WideString StatusTextOf(const ProgressReading& p) {
    if (p.running) return ProgressPhaseText(p, RepairMode);
    if (LaunchRunning && LaunchWaitsForPrefix) return PreparingWineText();
    if (LaunchRunning) return Tr(u"Starting the game…", u"Đang mở game…");
    return ResultText(ResultKind, ResultCount, Shown(ResultMessage), Phase == PhaseNeedServer,
                      ResultSavedBytes);
}

// ---- Status line and progress -------------------------------------------------------------------

void DrawStatusLine(const ProgressReading& p) {
    // During an update the line shows the phase and not the last result, so a failure kind still
    // held in ResultKind must not colour it.
    const bool failed = !p.running && (ResultKind == ResultUpdateFailed ||
                                       ResultKind == ResultLaunchFailed ||
                                       ResultKind == ResultSettingsNotSaved ||
                                       ResultKind == ResultGameClosedEarly ||
                                       ResultKind == ResultCloseGameFirst);
    DrawTextBox(StatusTextOf(p), StatusFont, StatusBox, failed ? Alert : Ink, TextAlign::Leading,
                ParaAlign::Center, false);
}

// A gold band that crosses the track once every 1.6 s, entering at the left and leaving at the
// right, while the size of the work is not known yet.
void DrawShimmer(int64_t tickMs) {
    // The second modulo keeps the time in 0..1599 for a negative tick too: -100 becomes 1500.
    const int64_t t = (tickMs % ShimmerPeriodMs + ShimmerPeriodMs) % ShimmerPeriodMs;
    // The band travels the track's width plus its own, 812 in all, from x = -112 to 700. Half way,
    // at t = 800, x is 294 and the band covers 294 to 434, the middle of the track.
    const float x = static_cast<float>((Track.Width() + ShimmerWidth) * static_cast<double>(t) /
                                       ShimmerPeriodMs) +
                    (Track.left - ShimmerWidth);
    // The band starts and ends its way outside the track, so without the clip it would show beside
    // it.
    KitCanvas().PushClip(Track, true);
    FillRoundedRect(Rect{x, Track.top, x + ShimmerWidth, Track.bottom}, TrackRadius,
                    MakeLinearGradient(PointF{x, Track.top}, PointF{x + ShimmerWidth, Track.top},
                                       WithAlpha(Gold, 0), Gold));
    KitCanvas().PopClip();
}

void DrawProgress(const ProgressReading& p, int64_t tickMs) {
    FillRoundedRect(Track, TrackRadius, TrackFill);
    // Besides choosing the shimmer, this return keeps a zero total away from the division below.
    if ((p.running && p.totalBytes <= 0) || (!p.running && LaunchRunning && LaunchWaitsForPrefix)) {
        DrawShimmer(tickMs);
        return;
    }
    double f = 0;
    if (p.running) {
        // A file that grew can push the done bytes past the total; unclamped, the head would leave
        // the track.
        f = std::clamp(static_cast<double>(p.doneBytes) / static_cast<double>(p.totalBytes), 0.0, 1.0);
    } else if (Phase == PhaseReady) {
        f = 1;
    } else if (Phase == PhasePaused) {
        // The counters are not used while paused; the bar stands at the share kept in PausedShare.
        // Phases not named here leave the fraction at 0.
        f = std::clamp(static_cast<double>(PausedShare), 0.0, 1.0);
    }
    // At zero neither fill nor dot is drawn, so an update that has just learned its total shows
    // the bare track.
    if (f <= 0) return;
    const float head = Track.left + Track.Width() * static_cast<float>(f);
    // The gradient spans the whole track, so a short fill shows only its dark end.
    FillRoundedRect(Rect{Track.left, Track.top, head, Track.bottom}, TrackRadius,
                    MakeLinearGradient(PointF{Track.left, Track.top}, PointF{Track.right, Track.top},
                                       GoldDeep, FillLight));
    // Only a running update has the dot; a full or paused bar ends plainly.
    if (p.running) FillCircle(PointF{head, TrackMidY}, HeadDotRadius, HeadDotRadius, HeadDot);
}

// Percentage, sizes, counts and the average speed over the whole phase; the time left once the
// speed has had 1.5 s to settle and some bytes are done. The first half second counts as 0.5 s so
// that the speed does not jump to absurd values.
WideString CountsLine(const ProgressReading& p, int64_t nowNs) {
    // Ten seconds in, with 50,000,000 of 200,000,000 bytes done, the line gives 25%, a speed of
    // 5,000,000 bytes per second and 30 s left. The caller asks for it only when the total is
    // known.
    const double elapsed = std::max(static_cast<double>(nowNs - p.startNs) / 1e9, 0.5);
    const double speed = static_cast<double>(p.doneBytes) / elapsed;
    WideString line = Decimal(PercentOf(p.doneBytes, p.totalBytes)) + u"%";
    line += Separator;
    line += FormatSize(p.doneBytes) + u" / " + FormatSize(p.totalBytes);
    line += Separator;
    line += Decimal(p.doneCount) + u" / " + Decimal(p.totalCount) + u" " +
            (p.fromPacks ? Tr(u"packs", u"gói") : Tr(u"files", u"file"));
    line += Separator;
    line += FormatSize(static_cast<int64_t>(speed)) + u"/s";
    if (elapsed > 1.5 && p.doneBytes > 0) {
        // Clamped so that a grown file (done above total) or a crawling speed never gives a
        // negative time or one beyond what the integer holds.
        const double remaining =
            speed > 0 ? std::clamp(static_cast<double>(p.totalBytes - p.doneBytes) / speed, 0.0, 1e12)
                      : 0.0;
        line += Separator;
        line += Tr(u"left ", u"còn ") + FormatDuration(static_cast<int64_t>(remaining));
    }
    return line;
}

// ---- Links and version line ---------------------------------------------------------------------

void DrawStopLink() {
    // The whole box reacts to the mouse, not just the word, which is aligned to the box's right
    // edge at 700, level with the end of the track.
    AddHitTarget(StopBox, TargetStop, true);
    DrawTextBox(Tr(u"Stop", u"Dừng"), FontBodySemibold, StopBox,
                HoverTarget == TargetStop ? Alert : InkMuted, TextAlign::Trailing, ParaAlign::Center,
                false);
}

// A gold link under the progress bar, at its left end.
void DrawLink(const WideString& text, int32_t target) {
    // Measured on each draw because the text depends on the language; the clickable box ends 4
    // past the text instead of running across the row.
    const float width = MeasureTextWidth(text, FontBodySemibold);
    const Rect box{PlayLinkLeft, PlayLinkTop, PlayLinkLeft + width + 4, PlayLinkBottom};
    AddHitTarget(box, target, true);
    DrawTextBox(text, FontBodySemibold, box, HoverTarget == target ? Ink : Gold,
                TextAlign::Leading, ParaAlign::Center, false);
}

void DrawPlayWithoutUpdatingLink() {
    DrawLink(Tr(u"Play without updating  ›", u"Vào game không cập nhật  ›"), TargetPlayWithoutUpdate);
}

void DrawOpenGameLogLink() { DrawLink(Tr(u"Open the game's log  ›", u"Mở nhật ký của game  ›"), TargetOpenGameLog); }

WideString VersionLine() {
    WideString line = u"Launcher 2.0";
    // The hash is cut to its first seven characters; a shorter one is shown whole, and an empty
    // one leaves the part out.
    if (!ClientHash.empty()) line += u"   ·   Client " + ToWide(ClientHash).substr(0, 7);
    const std::string& address = ServerAddress();
    if (!address.empty()) {
        line += Separator;
        line += Tr(u"Server ", u"Máy chủ ") + ToWide(address);
        // The port setting is added only to an address that does not count as a web address; a web
        // address is shown as it stands.
        if (!IsWebAddress(address)) {
            line += u":" + Decimal(CurrentGameSettings.serverPort);
        }
    }
    return line;
}

// ---- Main button --------------------------------------------------------------------------------

struct MainButtonLook {
    WideString label;
    // Chooses the body, the label's colour and the state of the hit target together, so a button
    // that looks disabled is also registered as disabled.
    bool enabled = true;
};

// The first match wins, and activity outranks the phase: with the game open, a paused update still
// reads PLAYING and cannot be resumed from here. Phases not named fall through to PLAY.
MainButtonLook MainButtonOf(const ProgressReading& p) {
    if (p.running) {
        WideString label = Tr(u"UPDATING", u"ĐANG CẬP NHẬT");
        if (p.totalBytes > 0) label += u"  " + Decimal(PercentOf(p.doneBytes, p.totalBytes)) + u"%";
        return {label, false};
    }
    if (LaunchRunning) return {Tr(u"STARTING…", u"ĐANG MỞ GAME…"), false};
    if (GameRunning) return {Tr(u"PLAYING", u"ĐANG CHƠI"), false};
    if (Phase == PhaseNeedServer) return {Tr(u"CONNECT", u"KẾT NỐI"), true};
    if (Phase == PhaseFailed) return {Tr(u"TRY AGAIN", u"THỬ LẠI"), true};
    if (Phase == PhasePaused) return {Tr(u"RESUME", u"TIẾP TỤC"), true};
    return {Tr(u"PLAY", u"VÀO GAME"), true};
}

void DrawEnabledButtonBody() {
    const bool hovered = HoverTarget == TargetMain;
    // A press counts only while the pointer is still on the button, so dragging off it brings back
    // the normal look.
    const bool pressed = hovered && PressedTarget == TargetMain;
    // Three rounded layers, the largest first, reach 9, 6 and 3 beyond the button, or 12, 8 and 4
    // when hovered. They overlap, so the glow grows stronger towards the edge. The radius grows
    // with the reach to keep the corners parallel, and the body has to come afterwards to cover
    // the middle.
    for (int i = 3; i >= 1; --i) {
        const float s = static_cast<float>(hovered ? 4 * i : 3 * i);
        FillRoundedRect(Rect{MainButton.left - s, MainButton.top - s, MainButton.right + s,
                             MainButton.bottom + s},
                        MainRadius + s, WithAlpha(GlowColor, hovered ? 0.1f : 0.06f));
    }
    // Pressing darkens only the lower end of the gradient; the top keeps its hovered colour, since
    // pressed implies hovered.
    FillRoundedRect(MainButton, MainRadius,
                    MakeLinearGradient(PointF{MainButton.left, MainButton.top},
                                       PointF{MainButton.left, MainButton.bottom},
                                       hovered ? BodyTopHovered : BodyTop,
                                       pressed ? BodyBottomPressed : GoldDeep));
    // MainButton drawn in by 0.75, half the line's width. This and the sheen below are written out
    // as numbers, so moving the button means changing them too.
    StrokeRoundedRect(Rect{732.75f, 482.75f, 971.25f, 561.25f}, MainRadius, InnerHighlight, 1.5f);
    FillRect(Rect{744, 486, 960, 487}, Sheen);
}

// Dark, filling up with gold like a second progress bar while the size of the update is known.
void DrawDisabledButtonBody(const ProgressReading& p) {
    FillRoundedRect(MainButton, MainRadius, DisabledFill);
    if (p.running && p.totalBytes > 0) {
        // Moves in whole percents, in step with the label: 25% of the width of 240 is 60, so the
        // gold ends at x = 792.
        const float filled =
            static_cast<float>(PercentOf(p.doneBytes, p.totalBytes)) * MainButton.Width() / 100;
        // Clipping the full button shape keeps its rounded left corners and gives the gold a
        // straight right edge; a narrower rounded box would round that edge as well.
        KitCanvas().PushClip(Rect{MainButton.left, MainButton.top, MainButton.left + filled,
                                  MainButton.bottom},
                             false);
        FillRoundedRect(MainButton, MainRadius, WithAlpha(GoldDeep, 0.55f));
        KitCanvas().PopClip();
    }
    // Drawn after the gold so that the fill does not tint the outline.
    StrokeRoundedRect(MainButton, MainRadius, GoldHairline, 1);
}

void DrawMainButton(const ProgressReading& p) {
    const MainButtonLook look = MainButtonOf(p);
    AddHitTarget(MainButton, TargetMain, look.enabled);
    if (look.enabled) {
        DrawEnabledButtonBody();
    } else {
        DrawDisabledButtonBody(p);
    }
    // "TRY AGAIN" has 9 units and is drawn at 24; "UPDATING  25%" has 13 and gets 17 with tighter
    // spacing, to fit the same button.
    const bool large = look.label.size() < LongLabel;
    const FontSpec font{u"Segoe UI", large ? 24.0f : 17.0f, 700};
    DrawTextBox(look.label, font, MainButton, look.enabled ? EnabledLabel : DisabledLabel,
                TextAlign::Center, ParaAlign::Center, false, large ? 2.0f : 0.5f);
}

}  // namespace

void DrawActionBar(const FrameTime& time) {
    const ProgressReading p = ReadProgress();
    DrawStatusLine(p);
    DrawProgress(p, time.tickMs);
    if (p.running && p.totalBytes > 0) {
        DrawTextBox(CountsLine(p, time.nowNs), FontSmall, CountsBox, InkMuted, TextAlign::Leading,
                    ParaAlign::Center, false);
    }
    if (p.running || LaunchRunning) DrawStopLink();
    // GamePresent comes last because it looks at the disk; the tests before it spare most frames
    // that check.
    if (!p.running && !GameRunning && (Phase == PhaseFailed || Phase == PhasePaused) && GamePresent()) {
        DrawPlayWithoutUpdatingLink();
    }
    if (!p.running && ResultKind == ResultGameClosedEarly) DrawOpenGameLogLink();
    DrawTextBox(VersionLine(), VersionFont, VersionBox, VersionInk, TextAlign::Leading,
                ParaAlign::Center, false);
    DrawMainButton(p);
}

Rect ProgressArea() {
    // Grows from the main button to the smallest box around all the parts, which comes to 21, 482,
    // 972, 562. A part that starts to change with the progress has to be added here, or a repaint
    // limited to this area would leave it stale.
    Rect area = MainButton;
    for (const Rect& part : {StatusBox, CountsBox, StopBox}) {
        area.left = std::min(area.left, part.left);
        area.top = std::min(area.top, part.top);
        area.right = std::max(area.right, part.right);
        area.bottom = std::max(area.bottom, part.bottom);
    }
    // The head dot stands out of the track on every side.
    area.left = std::min(area.left, Track.left - HeadDotRadius);
    area.top = std::min(area.top, TrackMidY - HeadDotRadius);
    area.bottom = std::max(area.bottom, TrackMidY + HeadDotRadius);
    // The right side needs no allowance for the dot: it reaches 707 at most, and the main button
    // already extends the area to 972.
    return area;
}

WideString StatusText() { return StatusTextOf(ReadProgress()); }

// Loads the two counters one after the other while an update may be changing them; PercentOf keeps
// the result in range whatever pair it gets.
int ProgressPercent() { return PercentOf(Progress.doneBytes.load(), Progress.totalBytes.load()); }

// The installed flag is tested first, so without a release the disk is not touched.
bool GamePresent() { return ReleaseInstalled && PathExists(GameFolder / "Main.exe"); }

}  // namespace launcher
