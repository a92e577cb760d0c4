#include "screen/ActionBar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "screen/Kit.h"
#include "screen/ShownText.h"
#include "screen/Targets.h"
#include "services/ProgramVersion.h"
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

constexpr FontSpec StatusFont{SansFamily, 14, 600};
constexpr FontSpec VersionFont{SansFamily, 11, 400};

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

// The update flag, the counters and their step as one frame sees them; the whole bar is drawn
// from these.
struct ProgressReading : ProgressCounters {
    bool running = false;
    ProgressStep step;
};

ProgressReading ReadProgress(const AppState& app) {
    ProgressReading p;
    p.running = app.updateRunning.load();
    static_cast<ProgressCounters&>(p) = ReadProgressCounters();
    p.step = StepOf(p);
    return p;
}

// A new release found while the launcher stood at Ready replaces what the last run reported.
bool NewReleaseShown(const AppState& app) {
    if (!app.newReleaseOut || app.phase != Phase::Ready || app.gameRunning) return false;
    switch (app.resultKind) {
    case ResultKind::None:
    case ResultKind::UpToDate:
    case ResultKind::Installed:
    case ResultKind::Updated:
    case ResultKind::RepairClean:
    case ResultKind::Repaired:
        return true;
    default:
        return false;
    }
}

WideString StatusTextOf(const AppState& app, const ProgressReading& p) {
    if (p.running && app.retryingAfterOutage && p.phase == ProgressPhase::Checking) {
        return Tr(u"The server is back: trying again…", u"Máy chủ đã hoạt động lại: đang thử lại…");
    }
    if (p.running && app.updatingBeforePlay) return Shown(NewReleaseBeforePlayText());
    if (p.running) return ProgressPhaseText(p, app.repairMode);
    if (app.launchRunning && app.launchWaitsForPrefix) return PreparingWineText();
    if (app.launchRunning && app.playUnchecked) return Shown(PlayUncheckedText());
    if (app.launchRunning || app.releaseCheckPlays) return Tr(u"Starting the game…", u"Đang mở game…");
    if (NewReleaseShown(app)) return Shown(NewReleaseOutText());
    // A stopped run keeps its amounts in view; the counts line under it holds the play link.
    if (app.phase == Phase::Paused && app.resultKind == ResultKind::Paused) return PausedText(p);
    return ResultText(app.resultKind, app.resultCount, Shown(app.resultMessage),
                      app.phase == Phase::NeedServer, app.resultSavedBytes);
}

// ---- Status line and progress -------------------------------------------------------------------

// The status line is read as a label that changes while the player waits.
void DrawStatusLine(Kit& kit, const ProgressReading& p, const WideString& status) {
    const bool failed =
        !p.running &&
        (kit.app.resultKind == ResultKind::UpdateFailed || kit.app.resultKind == ResultKind::LaunchFailed ||
         kit.app.resultKind == ResultKind::SettingsNotSaved ||
         kit.app.resultKind == ResultKind::GameClosedEarly ||
         kit.app.resultKind == ResultKind::CloseGameFirst || kit.app.resultKind == ResultKind::LinkNotOpened ||
         kit.app.resultKind == ResultKind::FolderNotOpened || kit.app.resultKind == ResultKind::LogNotOpened);
    DrawTextBox(kit, status, StatusFont, StatusBox, failed ? Alert : Ink, TextAlign::Leading, ParaAlign::Center,
                false);
    Accessible accessible = Named(AccessibleRole::Label, status);
    accessible.live = true;
    AddReadable(kit, StatusBox, ReadableStatusLine, std::move(accessible));
}

// The bar as a screen reader is told it: its share in percent, or no value while the work's size
// is not known.
void AddProgressReadable(Kit& kit, double fraction, bool known, const WideString& status) {
    Accessible accessible = Named(AccessibleRole::ProgressBar, Tr(u"Progress", u"Tiến độ"));
    accessible.description = OneLine(CutWhole(status, MaxLineUnits));
    if (known) {
        accessible.value = static_cast<float>(std::floor(fraction * 100));
        accessible.maximum = 100;
        accessible.valueText = Decimal(static_cast<int64_t>(accessible.value)) + u"%";
    }
    AddReadable(kit, Track, ReadableProgressBar, std::move(accessible));
}

// A gold band that crosses the track once every 1.6 s, entering at the left and leaving at the
// right, while the size of the work is not known yet.
void DrawShimmer(Kit& kit, int64_t tickMs) {
    const int64_t t = (tickMs % ShimmerPeriodMs + ShimmerPeriodMs) % ShimmerPeriodMs;
    const float x = static_cast<float>((Track.Width() + ShimmerWidth) * static_cast<double>(t) /
                                       ShimmerPeriodMs) +
                    (Track.left - ShimmerWidth);
    kit.canvas.PushClip(Track, true);
    FillRoundedRect(kit, Rect{x, Track.top, x + ShimmerWidth, Track.bottom}, TrackRadius,
                    MakeLinearGradient(PointF{x, Track.top}, PointF{x + ShimmerWidth, Track.top},
                                       WithAlpha(Gold, 0), Gold));
    kit.canvas.PopClip();
}

void DrawProgress(Kit& kit, const ProgressReading& p, int64_t tickMs, const WideString& status) {
    FillRoundedRect(kit, Track, TrackRadius, TrackFill);
    if ((p.running && p.step.total <= 0) ||
        (!p.running && kit.app.launchRunning && kit.app.launchWaitsForPrefix)) {
        DrawShimmer(kit, tickMs);
        AddProgressReadable(kit, 0, false, status);
        return;
    }
    double f = 0;
    if (p.running) {
        f = std::clamp(static_cast<double>(p.step.done) / static_cast<double>(p.step.total), 0.0, 1.0);
    } else if (kit.app.phase == Phase::Ready) {
        f = 1;
    } else if (kit.app.phase == Phase::Paused) {
        f = std::clamp(static_cast<double>(kit.app.pausedShare), 0.0, 1.0);
    }
    AddProgressReadable(kit, f, true, status);
    if (f <= 0) return;
    const float head = Track.left + Track.Width() * static_cast<float>(f);
    // The gradient spans the whole track, so a short fill shows only its dark end.
    FillRoundedRect(kit, Rect{Track.left, Track.top, head, Track.bottom}, TrackRadius,
                    MakeLinearGradient(PointF{Track.left, Track.top}, PointF{Track.right, Track.top},
                                       GoldDeep, FillLight));
    if (p.running) FillCircle(kit, PointF{head, TrackMidY}, HeadDotRadius, HeadDotRadius, HeadDot);
}

// Percentage and sizes of the step; for files, their count. Downloads add the speed of the bytes
// received in this run (never the kept ones, see SpeedMeter) and, once the speed has had 1.5 s to
// settle and some bytes came, the time left; the hashing of files adds its own speed. Assembling
// a file from chunks receives nothing, so it shows no speed.
WideString CountsLine(const AppState& app, const ProgressReading& p, int64_t nowNs) {
    const ProgressStep& step = p.step;
    WideString line = Decimal(StepPercent(step)) + u"%";
    line += Separator;
    line += FormatSize(step.done) + u" / " + FormatSize(step.total);
    if (step.kind == ProgressStep::Kind::Files) {
        line += Separator;
        line += Decimal(p.doneCount) + u" / " +
                (p.fromPacks ? CountOf(p.totalCount, u"pack", u"packs", u"gói")
                             : CountOf(p.totalCount, u"file", u"files", u"file"));
    }
    if (step.kind == ProgressStep::Kind::Assembling) return line;
    const bool hashing = p.phase == ProgressPhase::Verifying;
    const int64_t counted = hashing ? p.doneBytes : p.receivedBytes;
    const double speed = app.shownSpeed.Read(p.startNs, nowNs, counted);
    line += Separator;
    line += FormatSize(static_cast<int64_t>(speed)) + u"/s";
    if (static_cast<double>(nowNs - p.startNs) / 1e9 > 1.5 && counted > 0) {
        // Clamped so that a grown file (done above total) or a crawling speed never gives a
        // negative time or one beyond what the integer holds.
        const double remaining =
            speed > 0 ? std::clamp(static_cast<double>(step.total - step.done) / speed, 0.0, 1e12) : 0.0;
        line += Separator;
        line += Tr(u"left ", u"còn ") + FormatDuration(static_cast<int64_t>(remaining));
    }
    return line;
}

// ---- Links and version line ---------------------------------------------------------------------

void DrawStopLink(Kit& kit) {
    AddHitTarget(kit, StopBox, TargetStop, true, Named(AccessibleRole::PushButton, Tr(u"Stop", u"Dừng")));
    DrawTextBox(kit, Tr(u"Stop", u"Dừng"), FontBodySemibold, StopBox,
                kit.app.hoverTarget == TargetStop ? Alert : InkMuted, TextAlign::Trailing, ParaAlign::Center,
                false);
}

// A gold link under the progress bar, at its left end.
void DrawLink(Kit& kit, const WideString& text, int32_t target) {
    const float width = MeasureTextWidth(kit, text, FontBodySemibold);
    const Rect box{PlayLinkLeft, PlayLinkTop, PlayLinkLeft + width + 4, PlayLinkBottom};
    // Said without the arrow that follows it.
    WideString name = text;
    while (!name.empty() && (name.back() == u'›' || name.back() == u' ')) name.pop_back();
    AddHitTarget(kit, box, target, true, Named(AccessibleRole::Link, name));
    DrawTextBox(kit, text, FontBodySemibold, box, kit.app.hoverTarget == target ? Ink : Gold,
                TextAlign::Leading, ParaAlign::Center, false);
}

void DrawPlayWithoutUpdatingLink(Kit& kit) {
    DrawLink(kit, Tr(u"Play without updating  ›", u"Vào game không cập nhật  ›"), TargetPlayWithoutUpdate);
}

void DrawOpenGameLogLink(Kit& kit) {
    DrawLink(kit, Tr(u"Open the game's log  ›", u"Mở nhật ký của game  ›"), TargetOpenGameLog);
}

WideString VersionLine(const AppState& app) {
    WideString line = u"Launcher " + ToWide(ProgramVersion());
    if (!app.clientHash.empty()) line += u"   ·   Client " + ToWide(app.clientHash).substr(0, 7);
    const std::string& address = app.ServerAddress();
    if (!address.empty()) {
        line += Separator;
        line += Tr(u"Server ", u"Máy chủ ") + ToWide(address);
        if (!IsWebAddress(address)) {
            line += u":" + Decimal(app.gameSettings.serverPort);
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

MainButtonLook MainButtonOf(const AppState& app, const ProgressReading& p) {
    if (p.running) {
        WideString label = app.repairMode ? Tr(u"REPAIRING", u"ĐANG SỬA LỖI")
                           : p.installing ? Tr(u"INSTALLING", u"ĐANG CÀI ĐẶT")
                                          : Tr(u"UPDATING", u"ĐANG CẬP NHẬT");
        if (p.step.total > 0) label += u"  " + Decimal(StepPercent(p.step)) + u"%";
        return {label, false};
    }
    if (app.launchRunning || app.releaseCheckPlays) return {Tr(u"STARTING…", u"ĐANG MỞ GAME…"), false};
    if (app.gameRunning) return {Tr(u"PLAYING", u"ĐANG CHƠI"), false};
    if (app.phase == Phase::Ready && app.newReleaseOut) return {Shown(UpdateButtonText()), true};
    if (app.phase == Phase::NeedServer) return {Tr(u"CONNECT", u"KẾT NỐI"), true};
    if (app.phase == Phase::Failed) return {Tr(u"TRY AGAIN", u"THỬ LẠI"), true};
    if (app.phase == Phase::Paused) return {Tr(u"RESUME", u"TIẾP TỤC"), true};
    return {Tr(u"PLAY", u"VÀO GAME"), true};
}

void DrawEnabledButtonBody(Kit& kit) {
    const bool hovered = kit.app.hoverTarget == TargetMain;
    const bool pressed = hovered && kit.app.pressedTarget == TargetMain;
    for (int i = 3; i >= 1; --i) {
        const float s = static_cast<float>(hovered ? 4 * i : 3 * i);
        FillRoundedRect(
            kit, Rect{MainButton.left - s, MainButton.top - s, MainButton.right + s, MainButton.bottom + s},
            MainRadius + s, WithAlpha(GlowColor, hovered ? 0.1f : 0.06f));
    }
    FillRoundedRect(kit, MainButton, MainRadius,
                    MakeLinearGradient(
                        PointF{MainButton.left, MainButton.top}, PointF{MainButton.left, MainButton.bottom},
                        hovered ? BodyTopHovered : BodyTop, pressed ? BodyBottomPressed : GoldDeep));
    StrokeRoundedRect(kit, Rect{732.75f, 482.75f, 971.25f, 561.25f}, MainRadius, InnerHighlight, 1.5f);
    FillRect(kit, Rect{744, 486, 960, 487}, Sheen);
}

// Dark, filling up with gold like a second progress bar while the size of the update is known.
void DrawDisabledButtonBody(Kit& kit, const ProgressReading& p) {
    FillRoundedRect(kit, MainButton, MainRadius, DisabledFill);
    if (p.running && p.step.total > 0) {
        const float filled = static_cast<float>(StepPercent(p.step)) * MainButton.Width() / 100;
        kit.canvas.PushClip(
            Rect{MainButton.left, MainButton.top, MainButton.left + filled, MainButton.bottom}, false);
        FillRoundedRect(kit, MainButton, MainRadius, WithAlpha(GoldDeep, 0.55f));
        kit.canvas.PopClip();
    }
    StrokeRoundedRect(kit, MainButton, MainRadius, GoldHairline, 1);
}

// A screen reader hears the status line after the button's label, as the eye reads it beside it.
void DrawMainButton(Kit& kit, const ProgressReading& p, const WideString& status) {
    const MainButtonLook look = MainButtonOf(kit.app, p);
    // Its name leaves the percentage to the progress bar, so that a focused button is not read
    // again at every step.
    Accessible accessible = Named(AccessibleRole::PushButton, look.label.substr(0, look.label.find(u"  ")));
    accessible.description = OneLine(CutWhole(status, MaxLineUnits));
    AddHitTarget(kit, MainButton, TargetMain, look.enabled, std::move(accessible));
    if (look.enabled) {
        DrawEnabledButtonBody(kit);
    } else {
        DrawDisabledButtonBody(kit, p);
    }
    const bool large = look.label.size() < LongLabel;
    const FontSpec font{SansFamily, large ? 24.0f : 17.0f, 700};
    DrawTextBox(kit, look.label, font, MainButton, look.enabled ? EnabledLabel : DisabledLabel,
                TextAlign::Center, ParaAlign::Center, false, large ? 2.0f : 0.5f);
}

}  // namespace

void DrawActionBar(Kit& kit, const FrameTime& time) {
    const ProgressReading p = ReadProgress(kit.app);
    const WideString status = StatusTextOf(kit.app, p);
    DrawStatusLine(kit, p, status);
    DrawProgress(kit, p, time.tickMs, status);
    if (p.running && p.step.total > 0) {
        DrawTextBox(kit, CountsLine(kit.app, p, time.nowNs), FontSmall, CountsBox, InkMuted,
                    TextAlign::Leading, ParaAlign::Center, false);
    }
    if (p.running || kit.app.launchRunning) DrawStopLink(kit);
    if (!p.running && !kit.app.gameRunning && !kit.app.launchRunning && !kit.app.releaseCheckPlays &&
        (kit.app.phase == Phase::Failed || kit.app.phase == Phase::Paused ||
         (kit.app.phase == Phase::Ready && kit.app.newReleaseOut)) &&
        GamePresent(kit.app)) {
        DrawPlayWithoutUpdatingLink(kit);
    }
    if (!p.running && kit.app.resultKind == ResultKind::GameClosedEarly) DrawOpenGameLogLink(kit);
    if (!p.running && !kit.app.launchRunning && kit.app.resultKind == ResultKind::LaunchFailed &&
        kit.app.prefixFailed) {
        DrawLink(kit, Tr(u"Open Wine's log  ›", u"Mở nhật ký của Wine  ›"), TargetOpenGameLog);
    }
    DrawTextBox(kit, VersionLine(kit.app), VersionFont, VersionBox, VersionInk, TextAlign::Leading,
                ParaAlign::Center, false);
    DrawMainButton(kit, p, status);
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

WideString StatusText(const AppState& app) { return StatusTextOf(app, ReadProgress(app)); }

int ProgressPercent() { return StepPercent(StepOf(ReadProgressCounters())); }

bool GamePresent(const AppState& app) { return app.releaseInstalled && PathExists(GameFolder / "Main.exe"); }

}  // namespace launcher
