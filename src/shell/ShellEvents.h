// The shell's answers to the launcher window: each report of the window goes to the input
// handling, the task messages or the paint pass, as the window procedure would route it.
#pragma once

#include "platform/WindowEvents.h"

namespace launcher {

class ShellEvents final : public WindowEvents {
public:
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
    void OnTaskMessage(uint32_t message, uintptr_t wParam, void* object) override;
    void DiscardTaskMessage(uint32_t message, void* object) override;
    // Stops a running update, whose end the window then waits for.
    bool OnDisplayLost() override;
    bool IsTaskEnd(uint32_t message) override;
    void Paint(Canvas& canvas) override;
    bool IsCaption(PointF point) override;
    CursorShape CursorAt(PointF point) override;
    Rect TextInputArea(int32_t editId) override;
};

}  // namespace launcher
