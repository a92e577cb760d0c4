// Small comparisons of recorded draw ops and hit targets for the panel tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/RecordingCanvas.h"
#include "screen/Kit.h"

namespace launcher::test {

inline bool Near(float a, float b) { return std::fabs(a - b) < 0.01f; }

inline bool SameRect(const Rect& a, const Rect& b) {
    return Near(a.left, b.left) && Near(a.top, b.top) && Near(a.right, b.right) &&
           Near(a.bottom, b.bottom);
}

inline bool SameColor(const Color& a, const Color& b) {
    return Near(a.r, b.r) && Near(a.g, b.g) && Near(a.b, b.b) && Near(a.a, b.a);
}

// The first op of `kind` whose rectangle is `box`; null when there is none.
inline const DrawOp* OpIn(const std::vector<DrawOp>& ops, DrawOp::Kind kind, const Rect& box) {
    for (const DrawOp& op : ops) {
        if (op.kind == kind && SameRect(op.rect, box)) return &op;
    }
    return nullptr;
}

// Every op of `kind` whose rectangle is `box`, in drawing order.
inline std::vector<const DrawOp*> OpsIn(const std::vector<DrawOp>& ops, DrawOp::Kind kind,
                                        const Rect& box) {
    std::vector<const DrawOp*> found;
    for (const DrawOp& op : ops) {
        if (op.kind == kind && SameRect(op.rect, box)) found.push_back(&op);
    }
    return found;
}

inline std::vector<int32_t> TargetIds() {
    std::vector<int32_t> ids;
    for (const HitTarget& t : HitTargetList) ids.push_back(t.id);
    return ids;
}

}  // namespace launcher::test
