#include "shell/Input.h"

#include <algorithm>
#include <cmath>

#include "platform/Taskbar.h"
#include "platform/Window.h"
#include "screen/ActionBar.h"
#include "screen/EditBoxView.h"
#include "screen/Frame.h"
#include "screen/Kit.h"
#include "screen/NewsPanel.h"
#include "screen/SettingsView.h"
#include "services/Text.h"
#include "shell/Actions.h"
#include "shell/EditBoxInput.h"
#include "shell/KeyboardFocus.h"
#include "shell/SettingsController.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

namespace {

// Dips the news list moves for one notch of the wheel (120 units).
inline constexpr float WheelStep = 60;
// The share of the list's height that PageUp and PageDown move it: a line of the last page stays
// in view.
inline constexpr float PageShare = 0.9f;

void Repaint(AppState& app) { app.window->Invalidate(); }

// The shown edit box under the point while the dialog is open.
EditBox* EditAt(const AppState& app, PointF point) {
    if (!app.settingsOpen) return nullptr;
    for (EditBox* box : {app.serverEdit, app.contentUrlEdit, app.gameFolderEdit}) {
        if (box && box->visible && box->box.Contains(point)) return box;
    }
    return nullptr;
}

// Scrolls the news list to `scroll`, held inside the list.
void ScrollNewsTo(AppState& app, float scroll) {
    app.newsScroll = std::clamp(scroll, 0.0f, std::max(app.lastFrame.newsScrollMax, 0.0f));
}

EditBox* FocusedBox(const AppState& app) {
    EditBox* box = app.settingsOpen ? EditById(app, app.focusedEdit) : nullptr;
    return box && box->visible ? box : nullptr;
}

}  // namespace

void PaintAndKeepLayout(AppState& app, Canvas& canvas, const FrameTime& time) {
    app.lastFrame = PaintFrame(app, canvas, time);
    app.newsScroll = app.lastFrame.newsScroll;
}

void UpdateHover(AppState& app, PointF point) {
    app.mousePos = point;
    const std::optional<HitTarget> target = HitTest(app.lastFrame, point);
    const int32_t hovered = target && target->enabled ? target->id : 0;
    if (hovered != app.hoverTarget) {
        app.hoverTarget = hovered;
        Repaint(app);
    }
}

void OnMouseMove(AppState& app, PointF point) {
    app.mouseTracking = true;
    if (app.selectingEdit != 0) {
        if (EditBox* box = FocusedBox(app); box && box->id == app.selectingEdit) {
            ClickAt(*box, point.x, true);
            Repaint(app);
        }
    }
    if (app.draggingSlider != 0) DragSlider(app, app.draggingSlider, point.x);
    UpdateHover(app, point);
}

void OnMouseLeave(AppState& app) {
    app.mouseTracking = false;
    app.mousePos = PointF{-1, -1};
    if (app.hoverTarget != 0) {
        app.hoverTarget = 0;
        Repaint(app);
    }
}

void OnLeftButtonDown(AppState& app, PointF point, KeyModifiers modifiers, int clicks) {
    UpdateHover(app, point);
    // The mouse takes over from the keys: their focus ring goes.
    app.keyFocus = 0;
    if (EditBox* box = EditAt(app, point)) {
        // The edit box takes the press for itself: focus, caret, selection.
        app.pressedTarget = 0;
        app.draggingSlider = 0;
        if (app.focusedEdit != box->id) FocusEdit(app, box->id);
        if (clicks >= 2) {
            SelectWordAt(*box, point.x);
        } else {
            ClickAt(*box, point.x, modifiers.shift);
            app.selectingEdit = box->id;
        }
        Repaint(app);
        return;
    }
    const std::optional<HitTarget> target = HitTest(app.lastFrame, point);
    // A press outside the links' menu closes it; the press goes on to what it found.
    if (app.linksMenuOpen && !(target && IsLinksMenuPart(target->id))) app.linksMenuOpen = false;
    app.pressedTarget = 0;
    if (target && target->enabled) {
        app.pressedTarget = target->id;
        if (target->id == TargetSoundSlider || target->id == TargetMusicSlider) {
            app.draggingSlider = target->id;
            DragSlider(app, target->id, point.x);
        }
    }
    if (app.settingsOpen && app.focusedEdit != 0) FocusEdit(app, 0);
    Repaint(app);
}

void OnLeftButtonUp(AppState& app, PointF point) {
    const int32_t pressed = app.pressedTarget;
    const int32_t dragged = app.draggingSlider;
    app.pressedTarget = 0;
    app.draggingSlider = 0;
    app.selectingEdit = 0;
    const std::optional<HitTarget> target = HitTest(app.lastFrame, point);
    if (dragged == 0 && pressed != 0 && target && target->enabled && target->id == pressed) {
        OnTargetClicked(app, pressed);
    }
    Repaint(app);
}

void OnMouseWheel(AppState& app, PointF point, float delta) {
    if (app.settingsOpen || !std::isfinite(delta) || !app.lastFrame.newsViewport.Contains(point)) return;
    ScrollNewsTo(app, app.newsScroll - delta / 120.0f * WheelStep);
    UpdateHover(app, point);
    Repaint(app);
}

void DragSlider(AppState& app, int32_t id, float x) {
    if (id != TargetSoundSlider && id != TargetMusicSlider) return;
    const Rect& track = id == TargetSoundSlider ? app.lastFrame.soundTrack : app.lastFrame.musicTrack;
    const std::optional<int32_t> volume = SliderValueAt(track, x);
    if (!volume) return;
    (id == TargetSoundSlider ? app.dialogGameSettings.soundVolume : app.dialogGameSettings.musicVolume) =
        *volume;
    Repaint(app);
}

void OnKeyDown(AppState& app, Key key, KeyModifiers modifiers) {
    EditBox* box = FocusedBox(app);
    const bool dialogWasOpen = app.settingsOpen;
    // A dialog the keys opened puts the caret in its address field, where the keys go on.
    const auto focusOpenedDialog = [&app, dialogWasOpen] {
        if (!dialogWasOpen && app.settingsOpen && app.focusedEdit == 0) FocusFirstDialogField(app);
    };
    switch (key) {
    case Key::PageUp:
    case Key::PageDown:
        if (app.settingsOpen) break;
        ScrollNewsTo(app, app.newsScroll + (key == Key::PageUp ? -1 : 1) *
                                               app.lastFrame.newsViewport.Height() * PageShare);
        Repaint(app);
        return;
    case Key::Home:
    case Key::End:
        if (box || app.settingsOpen) break;
        ScrollNewsTo(app, key == Key::Home ? 0 : app.lastFrame.newsScrollMax);
        Repaint(app);
        return;
    case Key::Tab:
        MoveKeyFocus(app, modifiers.shift);
        return;
    case Key::Up:
    case Key::Down:
        MoveKeyFocus(app, key == Key::Up);
        return;
    case Key::Left:
    case Key::Right:
        // In an edit box they move the caret; on a slider they step it.
        if (box) break;
        if (!StepFocusedSlider(app, key == Key::Left ? -1 : 1)) MoveKeyFocus(app, key == Key::Left);
        return;
    case Key::Space:
        if (!box) PressKeyFocus(app);
        focusOpenedDialog();
        return;
    case Key::Enter:
        // The focused target, else what Enter always did: save the dialog, or the main button.
        if (!box && PressKeyFocus(app)) {
            focusOpenedDialog();
            return;
        }
        if (app.settingsOpen) {
            SaveSettings(app);
        } else {
            OnTargetClicked(app, TargetMain);
        }
        focusOpenedDialog();
        return;
    case Key::Start:
        if (!app.settingsOpen) OnTargetClicked(app, TargetMain);
        focusOpenedDialog();
        return;
    case Key::Escape:
        if (app.settingsOpen) {
            CloseSettings(app);
        } else if (app.linksMenuOpen) {
            // The keys go back to the target that opened the menu.
            app.linksMenuOpen = false;
            if (IsLinksMenuPart(app.keyFocus)) app.keyFocus = TargetMoreLinks;
            Repaint(app);
        } else if (app.alertOpen) {
            app.alertOpen = false;
            Repaint(app);
        } else if (app.keyFocus != 0) {
            app.keyFocus = 0;
            Repaint(app);
        }
        return;
    default:
        break;
    }
    if (box && EditKey(*box, key, modifiers)) Repaint(app);
}

void OnTextInput(AppState& app, std::string_view text) {
    EditBox* box = FocusedBox(app);
    if (!box) return;
    box->composition.clear();
    InsertText(*box, ToWide(text));
    Repaint(app);
}

void OnTextEditing(AppState& app, std::string_view text) {
    EditBox* box = FocusedBox(app);
    if (!box) return;
    SetComposition(*box, ToWide(text));
    Repaint(app);
}

void OnCloseRequested(AppState& app) {
    if (app.gameRunning && !app.updateRunning.load()) {
        // The launcher copies the game's output to its log and leaves once the game has ended; a
        // new start meanwhile shows this window again.
        app.closeWhenGameEnds = true;
        app.window->Hide();
    } else if (app.updateRunning.load()) {
        // The window goes at once; it is destroyed when the run reports that it stopped.
        app.closeRequested = true;
        StopRequested.exchange(true);
        app.window->Hide();
        app.window->StartTimer(ClosingTimer, ClosingTimerMs);
    } else {
        app.window->Destroy();
    }
}

void OnTimer(AppState& app, int id) {
    if (id == ProgressTimer) {
        if (app.updateRunning.load()) PrepareWineEarly(app);
        UpdateTaskbarProgress(app);
        app.window->InvalidateArea(ProgressArea());
    } else if (id == StatusTimer) {
        StartStatusTask(app);
    } else if (id == ClosingTimer) {
        app.window->Destroy();
    } else if (id == ReleaseCheckTimer) {
        if (app.phase == Phase::Ready && !app.newReleaseOut) StartReleaseCheck(app, false);
    }
}

void OnDpiChanged(AppState& app, uint32_t dpi) {
    if (dpi == 0) return;
    app.dpi = dpi;
    // The window took another size under the pointer: what it hovered is not under it any more,
    // and the next move finds what is.
    app.hoverTarget = 0;
    app.mousePos = PointF{-1, -1};
    ReleaseDeviceResources(app);
    LayoutEditControls(app);
    Repaint(app);
}

bool WantsHandCursor(const AppState& app, PointF point) {
    const std::optional<HitTarget> target = HitTest(app.lastFrame, point);
    return target && target->enabled;
}

bool WantsTextCursor(const AppState& app, PointF point) { return EditAt(app, point) != nullptr; }

void UpdateTaskbarProgress(AppState& app) {
    if (!app.taskbar) return;
    if (app.updateRunning.load()) {
        const ProgressStep step = StepOf(ReadProgressCounters());
        if (step.total > 0) {
            app.taskbar->Set(TaskbarProgress::State::Normal, step.done, step.total);
        } else {
            app.taskbar->Set(TaskbarProgress::State::Indeterminate, 0, 0);
        }
    } else if (app.phase == Phase::Paused) {
        app.taskbar->Set(TaskbarProgress::State::Normal, std::lround(app.pausedShare * 1000), 1000);
    } else if (app.phase == Phase::Failed) {
        app.taskbar->Set(TaskbarProgress::State::Error, 100, 100);
    } else {
        app.taskbar->Set(TaskbarProgress::State::None, 0, 0);
    }
}

}  // namespace launcher
