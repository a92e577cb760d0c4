// How the update retries a transfer: the source each attempt uses, in order, and the failure a
// transfer that never succeeded reports. The download pool, the packs and the self-update share it.
#pragma once

#include <functional>

#include "platform/Utf.h"
#include "update/Progress.h"

namespace launcher {

inline bool Stopping() { return StopRequested.load(std::memory_order_relaxed); }

// Where a transfer can be made: the mirror the server names (empty when none) and the service base.
struct TransferSources {
    WideView base = {};
    WideView mirror = {};
};

inline constexpr int AttemptsPerTransfer = 3;

// The source of attempt 0, 1 or 2: the mirror for the first two when there is one, else the base.
WideView SourceOfAttempt(const TransferSources& sources, int attempt);

// Calls `attempt(source)` until one returns, at most AttemptsPerTransfer times. Throws Cancelled
// when stopped, by an attempt or between two. When every attempt failed, throws an HttpError with
// the last attempt's texts, `unreachable` only when that attempt reached no server at all: an
// earlier attempt's "does not answer" no longer holds once a server answered.
void WithRetries(const TransferSources& sources, const std::function<void(WideView source)>& attempt);

}  // namespace launcher
