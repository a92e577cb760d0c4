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

// Height of the band at the top that drags the window.
inline constexpr float CaptionHeight = 60;
// Dips the news list moves for one notch of the wheel (120 units).
inline constexpr float WheelStep = 60;
// The share of the list's height that PageUp and PageDown move it: a line of the last page stays
// in view.
inline constexpr float PageShare = 0.9f;
// The volume sliders' scale and the inset of their inner track at each end.
inline constexpr float SliderMax = 10;
inline constexpr float SliderInset = 8;

// The edit box whose text the held left button selects; 0 for none.
int32_t SelectingEdit = 0;

void Repaint() { App.window->Invalidate(); }

// The shown edit box under the point while the dialog is open.
EditBox* EditAt(PointF point) {
    if (!App.settingsOpen) return nullptr;
    for (EditBox* box : {App.serverEdit, App.contentUrlEdit}) {
        if (box && box->visible && box->box.Contains(point)) return box;
    }
    return nullptr;
}

// Scrolls the news list to `scroll`, held inside the list.
void ScrollNewsTo(float scroll) { App.newsScroll = std::clamp(scroll, 0.0f, std::max(NewsScrollMax, 0.0f)); }

EditBox* FocusedBox() {
    EditBox* box = App.settingsOpen ? EditById(App, App.focusedEdit) : nullptr;
    return box && box->visible ? box : nullptr;
}

}  // namespace

void UpdateHover(PointF point) {
    App.mousePos = point;
    const std::optional<HitTarget> target = HitTest(point);
    const int32_t hovered = target && target->enabled ? target->id : 0;
    if (hovered != App.hoverTarget) {
        App.hoverTarget = hovered;
        Repaint();
    }
}

void OnMouseMove(PointF point) {
    App.mouseTracking = true;
    if (SelectingEdit != 0) {
        if (EditBox* box = FocusedBox(); box && box->id == SelectingEdit) {
            ClickAt(*box, point.x, true);
            Repaint();
        }
    }
    if (App.draggingSlider != 0) DragSlider(App.draggingSlider, point.x);
    UpdateHover(point);
}

void OnMouseLeave() {
    App.mouseTracking = false;
    App.mousePos = PointF{-1, -1};
    if (App.hoverTarget != 0) {
        App.hoverTarget = 0;
        Repaint();
    }
}

void OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) {
    UpdateHover(point);
    // The mouse takes over from the keys: their focus ring goes.
    App.keyFocus = 0;
    if (EditBox* box = EditAt(point)) {
        // The edit box takes the press for itself: focus, caret, selection.
        App.pressedTarget = 0;
        App.draggingSlider = 0;
        if (App.focusedEdit != box->id) FocusEdit(box->id);
        if (clicks >= 2) {
            SelectWordAt(*box, point.x);
        } else {
            ClickAt(*box, point.x, modifiers.shift);
            SelectingEdit = box->id;
        }
        Repaint();
        return;
    }
    const std::optional<HitTarget> target = HitTest(point);
    App.pressedTarget = 0;
    if (target && target->enabled) {
        App.pressedTarget = target->id;
        if (target->id == TargetSoundSlider || target->id == TargetMusicSlider) {
            App.draggingSlider = target->id;
            DragSlider(target->id, point.x);
        }
    }
    if (App.settingsOpen && App.focusedEdit != 0) FocusEdit(0);
    Repaint();
}

void OnLeftButtonUp(PointF point) {
    const int32_t pressed = App.pressedTarget;
    const int32_t dragged = App.draggingSlider;
    App.pressedTarget = 0;
    App.draggingSlider = 0;
    SelectingEdit = 0;
    const std::optional<HitTarget> target = HitTest(point);
    if (dragged == 0 && pressed != 0 && target && target->enabled && target->id == pressed) {
        OnTargetClicked(pressed);
    }
    Repaint();
}

void OnMouseWheel(PointF point, float delta) {
    if (App.settingsOpen || !std::isfinite(delta) || !NewsViewport.Contains(point)) return;
    ScrollNewsTo(App.newsScroll - delta / 120.0f * WheelStep);
    UpdateHover(point);
    Repaint();
}

void DragSlider(int32_t id, float x) {
    if (id != TargetSoundSlider && id != TargetMusicSlider) return;
    const Rect& track = id == TargetSoundSlider ? SliderRectSound : SliderRectMusic;
    const float left = track.left + SliderInset;
    const float right = track.right - SliderInset;
    // A track not painted yet has no length to map onto.
    if (!(right > left) || !std::isfinite(x)) return;
    const float value = std::round((x - left) / (right - left) * SliderMax);
    const int32_t volume = value < 0 ? 0 : value > SliderMax ? 10 : static_cast<int32_t>(value);
    (id == TargetSoundSlider ? App.dialogGameSettings.soundVolume : App.dialogGameSettings.musicVolume) =
        volume;
    Repaint();
}

void OnKeyDown(Key key, KeyModifiers modifiers) {
    EditBox* box = FocusedBox();
    const bool dialogWasOpen = App.settingsOpen;
    // A dialog the keys opened puts the caret in its address field, where the keys go on.
    const auto focusOpenedDialog = [dialogWasOpen] {
        if (!dialogWasOpen && App.settingsOpen && App.focusedEdit == 0) FocusFirstDialogField();
    };
    switch (key) {
    case Key::PageUp:
    case Key::PageDown:
        if (App.settingsOpen) break;
        ScrollNewsTo(App.newsScroll + (key == Key::PageUp ? -1 : 1) * NewsViewport.Height() * PageShare);
        Repaint();
        return;
    case Key::Home:
    case Key::End:
        if (box || App.settingsOpen) break;
        ScrollNewsTo(key == Key::Home ? 0 : NewsScrollMax);
        Repaint();
        return;
    case Key::Tab:
        MoveKeyFocus(modifiers.shift);
        return;
    case Key::Up:
    case Key::Down:
        MoveKeyFocus(key == Key::Up);
        return;
    case Key::Left:
    case Key::Right:
        // In an edit box they move the caret; on a slider they step it.
        if (box) break;
        if (!StepFocusedSlider(key == Key::Left ? -1 : 1)) MoveKeyFocus(key == Key::Left);
        return;
    case Key::Space:
        if (!box) PressKeyFocus();
        focusOpenedDialog();
        return;
    case Key::Enter:
        // The focused target, else what Enter always did: save the dialog, or the main button.
        if (!box && PressKeyFocus()) {
            focusOpenedDialog();
            return;
        }
        if (App.settingsOpen) {
            SaveSettings();
        } else {
            OnTargetClicked(TargetMain);
        }
        focusOpenedDialog();
        return;
    case Key::Start:
        if (!App.settingsOpen) OnTargetClicked(TargetMain);
        focusOpenedDialog();
        return;
    case Key::Escape:
        if (App.settingsOpen) {
            CloseSettings();
        } else if (App.keyFocus != 0) {
            App.keyFocus = 0;
            Repaint();
        }
        return;
    default:
        break;
    }
    if (box && EditKey(*box, key, modifiers)) Repaint();
}

void OnTextInput(std::string_view text) {
    EditBox* box = FocusedBox();
    if (!box) return;
    box->composition.clear();
    InsertText(*box, ToWide(text));
    Repaint();
}

void OnTextEditing(std::string_view text) {
    EditBox* box = FocusedBox();
    if (!box) return;
    SetComposition(*box, ToWide(text));
    Repaint();
}

void OnCloseRequested() {
    if (App.gameRunning && !App.updateRunning.load()) {
        // The launcher copies the game's output to its log and leaves once the game has ended; a
        // new start meanwhile shows this window again.
        App.closeWhenGameEnds = true;
        App.window->Hide();
    } else if (App.updateRunning.load()) {
        // The window goes at once; it is destroyed when the run reports that it stopped.
        App.closeRequested = true;
        StopRequested.exchange(true);
        App.window->Hide();
        App.window->StartTimer(ClosingTimer, ClosingTimerMs);
    } else {
        App.window->Destroy();
    }
}

void OnTimer(int id) {
    if (id == ProgressTimer) {
        if (App.updateRunning.load()) PrepareWineEarly();
        UpdateTaskbarProgress();
        App.window->InvalidateArea(ProgressArea());
    } else if (id == StatusTimer) {
        StartStatusTask();
    } else if (id == ClosingTimer) {
        App.window->Destroy();
    }
}

void OnDpiChanged(uint32_t dpi) {
    if (dpi == 0) return;
    App.dpi = dpi;
    ReleaseDeviceResources();
    LayoutEditControls();
    Repaint();
}

bool IsCaptionPoint(PointF point) {
    return !App.settingsOpen && point.y < CaptionHeight && !HitTest(point);
}

bool WantsHandCursor(PointF point) {
    const std::optional<HitTarget> target = HitTest(point);
    return target && target->enabled;
}

bool WantsTextCursor(PointF point) { return EditAt(point) != nullptr; }

void UpdateTaskbarProgress() {
    if (!App.taskbar) return;
    if (App.updateRunning.load()) {
        const ProgressStep step = StepOf(ReadProgressCounters());
        if (step.total > 0) {
            App.taskbar->Set(TaskbarProgress::State::Normal, step.done, step.total);
        } else {
            App.taskbar->Set(TaskbarProgress::State::Indeterminate, 0, 0);
        }
    } else if (App.phase == Phase::Paused) {
        App.taskbar->Set(TaskbarProgress::State::Normal, std::lround(App.pausedShare * 1000), 1000);
    } else if (App.phase == Phase::Failed) {
        App.taskbar->Set(TaskbarProgress::State::Error, 100, 100);
    } else {
        App.taskbar->Set(TaskbarProgress::State::None, 0, 0);
    }
}

}  // namespace launcher
