#include "update/ReleaseCheck.h"

#include <ctime>
#include <stdexcept>
#include <string>

#include "services/HttpClient.h"
#include "update/Timestamp.h"
#include "update/Trust.h"

namespace launcher {

namespace {

// A server that holds the request this long without a byte is taken as not answering: PLAY
// does not wait for the receive time-out of a download.
constexpr long CheckStallMs = 5000;

}  // namespace

ReleaseNews CheckForNewRelease(WideView base, const std::atomic<bool>* stop) {
    const std::optional<Root> root = TrustedRoot();
    if (!root) return ReleaseNews::Unsigned;
    const std::string document =
        HttpGetText(base, TimestampPath, TimestampLimit, {.stop = stop, .stallMs = CheckStallMs});
    Timestamp timestamp;
    try {
        timestamp = VerifyTimestamp(document, root->timestamp);
    } catch (const std::runtime_error&) {
        return ReleaseNews::New;
    }
    CheckTimestampIsCurrent(timestamp, static_cast<int64_t>(std::time(nullptr)) + TrustClockShift.load(),
                            HighestSeenTimestamp(), root->timestampLife);
    return IsKeptRelease(timestamp.release) ? ReleaseNews::Same : ReleaseNews::New;
}

}  // namespace launcher
