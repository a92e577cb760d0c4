/*
 * Turns a fault into decisions without sending anything itself. OpeningOf comes first and says
 * whether the request is served, held, dropped or answered by FaultAnswer. For a request that is
 * served, PlanBody describes the bytes to announce and send, and SendsWholeBody says whether its
 * range is set aside.
 */
#include "ze-devserver/FaultShapes.h"

#include <algorithm>
#include <string>

namespace launcher::dev {

FaultOpening OpeningOf(const Fault& fault, bool hasRange, size_t rangeCount) {
    switch (fault.kind) {
        case FaultKind::Drop:
            return FaultOpening::HangUp;
        case FaultKind::Stall:
            return FaultOpening::Stall;
        case FaultKind::Status:
            return FaultOpening::Answer;
        case FaultKind::RefuseRange:
            return hasRange ? FaultOpening::Answer : FaultOpening::ServeUnfaulted;
        case FaultKind::OneRange:
            // With a single range or none this fault does nothing. With two or more, a value of
            // 416 refuses the request, and any other value serves the whole body through
            // SendsWholeBody.
            if (rangeCount < 2) return FaultOpening::ServeUnfaulted;
            return fault.value == 416 ? FaultOpening::Answer : FaultOpening::Serve;
        default:
            return FaultOpening::Serve;
    }
}

// Meant only for faults that OpeningOf maps to Answer: whatever is not a Status fault gets the
// 416.
Response FaultAnswer(const Fault& fault) {
    Response response;
    if (fault.kind == FaultKind::Status) {
        response.status = static_cast<int>(fault.value);
        response.body = "fault " + std::to_string(fault.value) + "\n";
    } else {
        response.status = 416;
        response.body = "range not satisfiable\n";
    }
    return response;
}

BodyPlan PlanBody(const std::optional<Fault>& fault, int64_t size, const std::function<int()>& socketOf) {
    BodyPlan plan;
    plan.announced = plan.sendCount = size;
    if (!fault) return plan;
    switch (fault->kind) {
        case FaultKind::Short:
            // Announced and sent lengths shrink together, so the answer is consistent but one byte
            // short; an empty body stays empty.
            plan.announced = plan.sendCount = std::max<int64_t>(size - 1, 0);
            break;
        case FaultKind::Long:
            plan.announced = size + 1;
            plan.extraByte = true;
            break;
        case FaultKind::Corrupt:
            // The position is held inside the body: value 500 with 100 bytes flips byte 99. An
            // empty body has no byte to flip.
            if (size > 0) plan.flipAt = std::min(fault->value, size - 1);
            break;
        case FaultKind::Cut:
            // The announced length stays whole: with 100 bytes and value 40, 100 are announced and
            // 40 sent.
            plan.sendCount = std::min(fault->value, size);
            break;
        case FaultKind::StallBody:
            plan.pauseAt = size / 2;
            plan.pauseMs = fault->value;
            plan.socket = socketOf();
            break;
        case FaultKind::Slow:
            plan.rate = fault->value;
            plan.socket = socketOf();
            break;
        default:
            break;
    }
    return plan;
}

bool SendsWholeBody(const std::optional<Fault>& fault) {
    return fault && (fault->kind == FaultKind::NoRange || fault->kind == FaultKind::OneRange);
}

}  // namespace launcher::dev
