/*
 * Turns window callbacks into calls on free functions that share one application state, so this
 * class decides little itself. Input reports pass straight through, while the cursor, text area
 * and accessibility queries are answered from that same state. The `launcher::` prefix is needed
 * where a method and its free function share a name: without it the lookup would stop at the
 * method.
 */
#include "shell/ShellEvents.h"

#include "screen/EditBoxView.h"
#include "screen/Frame.h"
#include "shell/Accessibility.h"
#include "shell/Input.h"
#include "state/EditBox.h"

namespace launcher {

void ShellEvents::OnMouseMove(PointF point) { launcher::OnMouseMove(app_, point); }

void ShellEvents::OnMouseLeave() { launcher::OnMouseLeave(app_); }

void ShellEvents::OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) {
    launcher::OnLeftButtonDown(app_, point, modifiers, clicks);
}

void ShellEvents::OnLeftButtonUp(PointF point) { launcher::OnLeftButtonUp(app_, point); }

void ShellEvents::OnMouseWheel(PointF point, float delta) { launcher::OnMouseWheel(app_, point, delta); }

void ShellEvents::OnKeyDown(Key key, KeyModifiers modifiers) { launcher::OnKeyDown(app_, key, modifiers); }

void ShellEvents::OnTextInput(std::string_view text) { launcher::OnTextInput(app_, text); }

void ShellEvents::OnTextEditing(std::string_view text) { launcher::OnTextEditing(app_, text); }

void ShellEvents::OnCloseRequested() { launcher::OnCloseRequested(app_); }

void ShellEvents::OnTimer(int id) { launcher::OnTimer(app_, id); }

void ShellEvents::OnDpiChanged(uint32_t dpi) { launcher::OnDpiChanged(app_, dpi); }

bool ShellEvents::OnDisplayLost() {
    // With no update running, the stop flag stays untouched and false tells the window there is
    // nothing to wait for.
    if (!app_.updateRunning.load()) return false;
    StopRequested.exchange(true);
    return true;
}

void ShellEvents::Paint(Canvas& canvas) { PaintAndKeepLayout(app_, canvas, FrameTime::Now()); }

bool ShellEvents::IsCaption(PointF point) { return IsCaptionPoint(app_, point); }

CursorShape ShellEvents::CursorAt(PointF point) {
    // A negative coordinate, such as (-1, 20), gets the arrow before either hit test runs.
    if (point.x < 0 || point.y < 0) return CursorShape::Arrow;
    // Text is tested first, so it wins where both tests would match.
    if (WantsTextCursor(app_, point)) return CursorShape::Text;
    return WantsHandCursor(app_, point) ? CursorShape::Hand : CursorShape::Arrow;
}

Rect ShellEvents::TextInputArea(int32_t editId) {
    const EditBox* box = EditById(app_, editId);
    // An id without an edit box gives an empty rectangle; otherwise the box is in Dips, as placed.
    return box ? box->box : Rect{};
}

AccessibleTree ShellEvents::AccessibleObjects() { return AccessibleTreeOf(app_); }

void ShellEvents::OnAccessibleRequest(const AccessibleRequest& request) {
    launcher::OnAccessibleRequest(app_, request);
}

}  // namespace launcher
