#include "shell/ShellEvents.h"

#include "screen/EditBoxView.h"
#include "screen/Frame.h"
#include "shell/Input.h"
#include "shell/Tasks.h"
#include "state/AppState.h"
#include "state/EditBox.h"

namespace launcher {

void ShellEvents::OnMouseMove(PointF point) { launcher::OnMouseMove(point); }

void ShellEvents::OnMouseLeave() { launcher::OnMouseLeave(); }

void ShellEvents::OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) {
    launcher::OnLeftButtonDown(point, modifiers, clicks);
}

void ShellEvents::OnLeftButtonUp(PointF point) { launcher::OnLeftButtonUp(point); }

void ShellEvents::OnMouseWheel(PointF point, float delta) { launcher::OnMouseWheel(point, delta); }

void ShellEvents::OnKeyDown(Key key, KeyModifiers modifiers) { launcher::OnKeyDown(key, modifiers); }

void ShellEvents::OnTextInput(std::string_view text) { launcher::OnTextInput(text); }

void ShellEvents::OnTextEditing(std::string_view text) { launcher::OnTextEditing(text); }

void ShellEvents::OnCloseRequested() { launcher::OnCloseRequested(); }

void ShellEvents::OnTimer(int id) { launcher::OnTimer(id); }

void ShellEvents::OnDpiChanged(uint32_t dpi) { launcher::OnDpiChanged(dpi); }

void ShellEvents::OnTaskMessage(uint32_t message, uintptr_t wParam, void* object) {
    if (IsTaskMessage(message)) HandleTaskMessage(message, wParam, object);
}

void ShellEvents::DiscardTaskMessage(uint32_t message, void* object) {
    launcher::DiscardTaskMessage(message, object);
}

bool ShellEvents::OnDisplayLost() {
    if (!App.updateRunning.load()) return false;
    StopRequested.exchange(true);
    return true;
}

bool ShellEvents::IsTaskEnd(uint32_t message) {
    return message == MsgUpdateDone || message == MsgUpdateFailed || message == MsgUpdateCancelled;
}

void ShellEvents::Paint(Canvas& canvas) { PaintFrame(canvas, FrameTime::Now()); }

bool ShellEvents::IsCaption(PointF point) { return IsCaptionPoint(point); }

CursorShape ShellEvents::CursorAt(PointF point) {
    if (point.x < 0 || point.y < 0) return CursorShape::Arrow;
    if (WantsTextCursor(point)) return CursorShape::Text;
    return WantsHandCursor(point) ? CursorShape::Hand : CursorShape::Arrow;
}

Rect ShellEvents::TextInputArea(int32_t editId) {
    const EditBox* box = editId == TargetServerEdit      ? App.serverEdit
                         : editId == TargetContentUrlEdit ? App.contentUrlEdit
                                                      : nullptr;
    return box ? box->box : Rect{};
}

}  // namespace launcher
