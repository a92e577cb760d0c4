// The shell's answers to the launcher window: each report of the window goes to the input
// handling or the paint pass with the application state the shell gives it.
#pragma once

#include "platform/WindowEvents.h"
#include "state/AppState.h"

namespace launcher {

class ShellEvents final : public WindowEvents {
public:
    explicit ShellEvents(AppState& app) : app_(app) {}

    void OnMouseMove(PointF point) override;
    void OnMouseLeave() override;
    void OnLeftButtonDown(PointF point, KeyModifiers modifiers, int clicks) override;
    void OnLeftButtonUp(PointF point) override;
    void OnMouseWheel(PointF point, float delta) override;
    void OnKeyDown(Key key, KeyModifiers modifiers) override;
    void OnTextInput(std::string_view text) override;
    void OnTextEditing(std::string_view text) override;
    void OnCloseRequested() override;
    void OnTimer(int id) override;
    void OnDpiChanged(uint32_t dpi) override;
    // Stops a running update, whose end the window then waits for.
    bool OnDisplayLost() override;
    // Paints the frame of the state and keeps what it laid out for the input.
    void Paint(Canvas& canvas) override;
    bool IsCaption(PointF point) override;
    CursorShape CursorAt(PointF point) override;
    Rect TextInputArea(int32_t editId) override;
    AccessibleTree AccessibleObjects() override;
    void OnAccessibleRequest(const AccessibleRequest& request) override;

private:
    AppState& app_;
};

}  // namespace launcher
