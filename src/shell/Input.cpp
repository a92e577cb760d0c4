#include "shell/Input.h"

#include <algorithm>
#include <cmath>

#include "platform/Taskbar.h"
#include "platform/Window.h"
#include "screen/ActionBar.h"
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

void Repaint() { MainWindow->Invalidate(); }

// The shown edit box under the point while the dialog is open.
EditBox* EditAt(PointF point) {
    if (!SettingsOpen) return nullptr;
    for (EditBox* box : {ServerEdit, ContentUrlEdit}) {
        if (box && box->visible && box->box.Contains(point)) return box;
    }
    return nullptr;
}

// Scrolls the news list to `scroll`, held inside the list.
void ScrollNewsTo(float scroll) { NewsScroll = std::clamp(scroll, 0.0f, std::max(NewsScrollMax, 0.0f)); }

EditBox* FocusedBox() {
    EditBox* box = SettingsOpen ? EditById(FocusedEdit) : nullptr;
    return box && box->visible ? box : nullptr;
}

}  // namespace

void UpdateHover(PointF point) {
    MousePos = point;
    const std::optional<HitTarget> target = HitTest(point);
    const int32_t hovered = target && target->enabled ? target->id : 0;
    if (hovered != HoverTarget) {
        HoverTarget = hovered;
        Repaint();
    }
}

void OnMouseMove(PointF point) {
    MouseTracking = true;
    if (SelectingEdit != 0) {
        if (EditBox* box = FocusedBox(); box && box->id == SelectingEdit) {
            ClickAt(*box, point.x, true);
            Repaint();
        }
    }
    if (DraggingSlider != 0) DragSlider(DraggingSlider, point.x);
    UpdateHover(point);
}

void OnMouseLeave() {
    MouseTracking = false;
    MousePos = PointF{-1, -1};
    if (HoverTarget != 0) {
        HoverTarget = 0;
        Repaint();
    }
}

void OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) {
    UpdateHover(point);
    // The mouse takes over from the keys: their focus ring goes.
    KeyFocus = 0;
    if (EditBox* box = EditAt(point)) {
        // The edit box takes the press for itself: focus, caret, selection.
        PressedTarget = 0;
        DraggingSlider = 0;
        if (FocusedEdit != box->id) FocusEdit(box->id);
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
    PressedTarget = 0;
    if (target && target->enabled) {
        PressedTarget = target->id;
        if (target->id == TargetSoundSlider || target->id == TargetMusicSlider) {
            DraggingSlider = target->id;
            DragSlider(target->id, point.x);
        }
    }
    if (SettingsOpen && FocusedEdit != 0) FocusEdit(0);
    Repaint();
}

void OnLeftButtonUp(PointF point) {
    const int32_t pressed = PressedTarget;
    const int32_t dragged = DraggingSlider;
    PressedTarget = 0;
    DraggingSlider = 0;
    SelectingEdit = 0;
    const std::optional<HitTarget> target = HitTest(point);
    if (dragged == 0 && pressed != 0 && target && target->enabled && target->id == pressed) {
        OnTargetClicked(pressed);
    }
    Repaint();
}

void OnMouseWheel(PointF point, float delta) {
    if (SettingsOpen || !std::isfinite(delta) || !NewsViewport.Contains(point)) return;
    ScrollNewsTo(NewsScroll - delta / 120.0f * WheelStep);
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
    (id == TargetSoundSlider ? DialogGameSettings.soundVolume : DialogGameSettings.musicVolume) =
        volume;
    Repaint();
}

void OnKeyDown(Key key, KeyModifiers modifiers) {
    EditBox* box = FocusedBox();
    const bool dialogWasOpen = SettingsOpen;
    // A dialog the keys opened puts the caret in its address field, where the keys go on.
    const auto focusOpenedDialog = [dialogWasOpen] {
        if (!dialogWasOpen && SettingsOpen && FocusedEdit == 0) FocusFirstDialogField();
    };
    switch (key) {
    case Key::PageUp:
    case Key::PageDown:
        if (SettingsOpen) break;
        ScrollNewsTo(NewsScroll + (key == Key::PageUp ? -1 : 1) * NewsViewport.Height() * PageShare);
        Repaint();
        return;
    case Key::Home:
    case Key::End:
        if (box || SettingsOpen) break;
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
        if (SettingsOpen) {
            SaveSettings();
        } else {
            OnTargetClicked(TargetMain);
        }
        focusOpenedDialog();
        return;
    case Key::Start:
        if (!SettingsOpen) OnTargetClicked(TargetMain);
        focusOpenedDialog();
        return;
    case Key::Escape:
        if (SettingsOpen) {
            CloseSettings();
        } else if (AlertOpen) {
            AlertOpen = false;
            Repaint();
        } else if (KeyFocus != 0) {
            KeyFocus = 0;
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
    if (GameRunning && !UpdateRunning.load()) {
        // The launcher copies the game's output to its log and leaves once the game has ended; a
        // new start meanwhile shows this window again.
        CloseWhenGameEnds = true;
        MainWindow->Hide();
    } else if (UpdateRunning.load()) {
        // The window goes at once; it is destroyed when the run reports that it stopped.
        CloseRequested = true;
        StopRequested.exchange(true);
        MainWindow->Hide();
        MainWindow->StartTimer(ClosingTimer, ClosingTimerMs);
    } else {
        MainWindow->Destroy();
    }
}

void OnTimer(int id) {
    if (id == ProgressTimer) {
        if (UpdateRunning.load()) PrepareWineEarly();
        UpdateTaskbarProgress();
        MainWindow->InvalidateArea(ProgressArea());
    } else if (id == StatusTimer) {
        StartStatusTask();
    } else if (id == ClosingTimer) {
        MainWindow->Destroy();
    }
}

void OnDpiChanged(uint32_t dpi) {
    if (dpi == 0) return;
    Dpi = dpi;
    ReleaseDeviceResources();
    LayoutEditControls();
    Repaint();
}

bool IsCaptionPoint(PointF point) {
    return !SettingsOpen && point.y < CaptionHeight && !HitTest(point);
}

bool WantsHandCursor(PointF point) {
    const std::optional<HitTarget> target = HitTest(point);
    return target && target->enabled;
}

bool WantsTextCursor(PointF point) { return EditAt(point) != nullptr; }

void UpdateTaskbarProgress() {
    if (!TaskbarList) return;
    if (UpdateRunning.load()) {
        const ProgressStep step = StepOf(ReadProgressCounters());
        if (step.total > 0) {
            TaskbarList->Set(TaskbarProgress::State::Normal, step.done, step.total);
        } else {
            TaskbarList->Set(TaskbarProgress::State::Indeterminate, 0, 0);
        }
    } else if (Phase == PhasePaused) {
        TaskbarList->Set(TaskbarProgress::State::Normal, std::lround(PausedShare * 1000), 1000);
    } else if (Phase == PhaseFailed) {
        TaskbarList->Set(TaskbarProgress::State::Error, 100, 100);
    } else {
        TaskbarList->Set(TaskbarProgress::State::None, 0, 0);
    }
}

}  // namespace launcher
