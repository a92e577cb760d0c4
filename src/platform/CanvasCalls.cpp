/*
 * Turns a stored call back into a call on a canvas by a switch on its kind. No state is kept
 * between calls, so a frame's calls must be replayed in their recorded order for clips to open and
 * close around the right drawing.
 */
#include "platform/CanvasCalls.h"

namespace launcher {

void Replay(const CanvasCall& call, Canvas& canvas) {
    using Kind = CanvasCall::Kind;
    switch (call.kind) {
    case Kind::Clear: canvas.Clear(call.paint.color); break;
    case Kind::FillRoundedRect: canvas.FillRoundedRect(call.rect, call.radius, call.paint); break;
    case Kind::StrokeRoundedRect:
        canvas.StrokeRoundedRect(call.rect, call.radius, call.paint.color, call.width);
        break;
    case Kind::FillEllipse: canvas.FillEllipse(call.point, call.radii.x, call.radii.y, call.paint.color); break;
    case Kind::DrawText: canvas.DrawText(call.text, call.point, call.paint); break;
    case Kind::DrawIcon: canvas.DrawIcon(call.codePoint, call.radius, call.rect, call.paint.color); break;
    // A stored layer holds its key but no drawing code, hence the empty function.
    case Kind::DrawLayer: canvas.DrawLayer(call.layerKey, [] {}); break;
    case Kind::PushClip: canvas.PushClip(call.rect, call.aliased); break;
    case Kind::PopClip: canvas.PopClip(); break;
    }
}

}  // namespace launcher
