// How each kind of fault shapes an answer: what it does before the request is served, what it
// makes of the body, and whether a range is still honoured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "ze-devserver/Bodies.h"
#include "ze-devserver/Exchange.h"
#include "ze-devserver/Faults.h"

namespace launcher::dev {

// What a fault does before the request reaches its set answer, route or file.
enum class FaultOpening {
    Serve,           // the request is served, and the fault shapes its body
    ServeUnfaulted,  // the request is served as though no fault had matched
    HangUp,          // the connection closes without any answer
    Stall,           // nothing goes out for the fault's value in ms, then as ServeUnfaulted
    Answer,          // FaultAnswer's answer goes out in place of the request's own
};

// The opening of `fault` for a request that has a Range header or not and asks for `rangeCount`
// ranges.
FaultOpening OpeningOf(const Fault& fault, bool hasRange, size_t rangeCount);

// The answer of a fault whose opening is Answer: its status code, or 416 for a refused range.
Response FaultAnswer(const Fault& fault);

// What `fault` (none: the body as it is) makes of a body of `size` bytes; `socketOf` gives the
// connection, asked only by the faults that pause and must notice a hang-up.
BodyPlan PlanBody(const std::optional<Fault>& fault, int64_t size, const std::function<int()>& socketOf);

// True when `fault` has a request for a range answered with the whole body.
bool SendsWholeBody(const std::optional<Fault>& fault);

}  // namespace launcher::dev
