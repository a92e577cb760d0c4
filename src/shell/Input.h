// The window's input as changes of the application state: hover, press and click on the hit
// targets, the volume-slider drag, the news wheel, keys and text for the edit boxes, closing,
// the timers, DPI changes and the taskbar progress. The window maps its events onto these
// functions on its own thread; every position is in Dips.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/Canvas.h"
#include "platform/WindowEvents.h"
#include "screen/Frame.h"
#include "screen/Header.h"
#include "state/AppState.h"

namespace launcher {

// Timer 1 repaints the progress (ProgressArea) while an update runs; timer 2 refreshes the server
// status; timer 3 ends a launcher whose window was closed during an update that has not stopped
// in time: whatever the run still waits for, the process, and its lock on the folder, go within
// 2 s of the close. The files stay as a killed run leaves them, which the next run handles.
inline constexpr int ProgressTimer = 1;
inline constexpr uint32_t ProgressTimerMs = 40;
inline constexpr int StatusTimer = 2;
inline constexpr uint32_t StatusTimerMs = 30000;
inline constexpr int ClosingTimer = 3;
inline constexpr uint32_t ClosingTimerMs = 1500;
// Timer 4 asks the server for a new release while the launcher stands at Ready.
inline constexpr int ReleaseCheckTimer = 4;
inline constexpr uint32_t ReleaseCheckTimerMs = 15 * 60 * 1000;

// Paints the frame of `app` on `canvas` and keeps what it laid out in app.lastFrame, for the
// input until the next paint; the news list's scroll offset stays within the list as painted.
void PaintAndKeepLayout(AppState& app, Canvas& canvas, const FrameTime& time = FrameTime::Now());

// app.mousePos = point; app.hoverTarget = the enabled target there, else 0; repaints when it
// changed.
void UpdateHover(AppState& app, PointF point);

void OnMouseMove(AppState& app, PointF point);
// The mouse left the window.
void OnMouseLeave(AppState& app);
// `clicks` is 2 for the second press of a double click.
void OnLeftButtonDown(AppState& app, PointF point, KeyModifiers modifiers, int clicks = 1);
// A click is a release over the same enabled target that was pressed, without a slider drag.
void OnLeftButtonUp(AppState& app, PointF point);
// `delta` in 120ths of a notch, positive away from the user; fractions scroll proportionally.
void OnMouseWheel(AppState& app, PointF point, float delta);

// Sets the volume of the slider TargetSoundSlider or TargetMusicSlider from the mouse x.
void DragSlider(AppState& app, int32_t id, float x);

// Tab, Shift+Tab and the arrows move the key focus over the targets (Left and Right step a
// focused slider, and move the caret in an edit box); Enter and Space press the focused target.
// Without one, Enter saves the open dialog or presses the main button. Escape closes the dialog,
// else folds an open alert, else drops the key focus. Other keys go to the focused edit box.
void OnKeyDown(AppState& app, Key key, KeyModifiers modifiers);
// Text typed or committed by an input method (UTF-8), for the focused edit box.
void OnTextInput(AppState& app, std::string_view text);
// The text an input method is composing (UTF-8); empty when the composition ended.
void OnTextEditing(AppState& app, std::string_view text);

// The close button or the desktop asks the window to close.
void OnCloseRequested(AppState& app);
void OnTimer(AppState& app, int id);
// The window moved to a display with another DPI; the window has resized itself already.
void OnDpiChanged(AppState& app, uint32_t dpi);

// IsCaptionPoint, where a press drags the window, is the header's (screen/Header.h).
// True over an enabled target (the hand cursor); the edit boxes take the text cursor.
bool WantsHandCursor(const AppState& app, PointF point);
// True over a shown edit box of the open dialog.
bool WantsTextCursor(const AppState& app, PointF point);

// Mirrors the update's progress on the taskbar entry, when the desktop offers one.
void UpdateTaskbarProgress(AppState& app);

}  // namespace launcher
