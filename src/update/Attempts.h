// How the update retries a transfer: which source each attempt uses, how long it may stand still,
// and the failure a transfer that never succeeded reports. The download pool, the packs and the
// self-update share it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Utf.h"
#include "update/Progress.h"
#include "update/Release.h"

namespace launcher {

inline bool Stopping() { return StopRequested.load(std::memory_order_relaxed); }

inline constexpr int AttemptsPerTransfer = 3;

// A transfer standing still this long on a mirror, while another source could take it, moves on.
inline constexpr long MirrorStallMs = 4000;

// A transfer on a mirror, while another source could take it, is judged by its speed over this
// window, once it has run that long: far slower than the run's other transfers (a share of their
// median), than a share of the best speed the run has measured from any source, or than the
// floor, it moves on. So does one that, at that speed, would not end by its deadline: the window
// and then a second for every DeadlineBytesPerSecond of its size, or of a share of the best speed
// when that is more.
inline constexpr std::chrono::seconds PaceWindow{5};
inline constexpr double PaceShare = 1.0 / 8;
inline constexpr double SourceFloorBytesPerSecond = 4096;
inline constexpr double DeadlineBytesPerSecond = 16384;

// The first rest of a source that failed; each failure in a row doubles it, up to the longest.
inline constexpr std::chrono::milliseconds FirstRest{500};
inline constexpr std::chrono::milliseconds LongestRest{16000};

// One attempt of one transfer.
struct TransferAttempt {
    WideView source;   // the base address to fetch from
    long stallMs = 0;  // how long it may stand still before it is given up; 0: the usual time-out
    bool byDigest = false;  // files and packs are fetched as objects named by their digest
    // Given to each exchange of the attempt (HttpGetOptions::keepsUp): measures its speed and,
    // when another source could take the transfer, ends it once it is far slower than it should be.
    const std::function<bool(uint64_t moreBytes)>* keepsUp = nullptr;
};

// Where the transfers of one run are made: the mirrors the server names, in the order it names
// them, and the service base last. Shared by every worker of the run, it keeps for each source
// what its transfers did: the throughput of the ones that succeeded and the failures in a row.
// A failed source rests before it is tried again, each failure in a row doubling the rest; once
// the rest is over, one transfer at a time tries it until one succeeds.
class TransferSources {
public:
    // `base` may be empty: the packs are on the mirrors alone. A release served by digest makes
    // every attempt fetch objects.
    TransferSources(WideView base, std::vector<WideString> mirrors, const Release* release);

    // The source for a transfer's next attempt, given those it has already tried: the best mirror
    // that is not resting, else the base. Once it has tried them all, the mirror whose rest ends
    // first, and for the `last` attempt the base, once its rest ends or `notAfter` comes: a
    // transfer with nowhere else to go waits only its own back-off. -1 when there is no source
    // at all, or the stop flag was raised while waiting.
    int Pick(const std::vector<bool>& tried, bool last, std::chrono::steady_clock::time_point notAfter);
    WideView Address(int source) const { return addresses_[static_cast<size_t>(source)]; }
    size_t Count() const { return addresses_.size(); }
    bool IsMirror(int source) const { return static_cast<size_t>(source) < mirrorCount_; }
    bool Empty() const { return addresses_.empty(); }
    bool ByDigest() const { return byDigest_; }
    // The attempts a transfer may make: one at each source, and never fewer than three.
    int AttemptLimit() const;

    void Succeeded(int source, int64_t bytes, std::chrono::steady_clock::duration took);
    // The source failed: it rests.
    void Failed(int source);
    // The source answered but has not got the file (a 4xx status): the transfer moves on, and the
    // source is not held to blame.
    void Missed(int source);

    // How fast one attempt's bytes arrive, fed by its exchanges (several at once when a file is
    // patched by chunks), from the moment it is made until it is destroyed. Every attempt under
    // way is measured, for the others to be compared with; only a `judged` one is ever slow.
    // `size` is the bytes of the whole transfer, which set its deadline.
    class Pace {
    public:
        Pace(TransferSources& sources, int source, bool judged, int64_t size);
        ~Pace();
        Pace(const Pace&) = delete;
        Pace& operator=(const Pace&) = delete;
        // Counts the bytes; false once the attempt is far slower than it should be.
        bool KeepsUp(uint64_t moreBytes);

    private:
        friend class TransferSources;
        TransferSources& sources_;
        int source_;
        bool judged_;
        int64_t size_;
        std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
        std::atomic<uint64_t> bytes_{0};
        std::atomic<int64_t> nextLook_{0};  // steady-clock ticks; one exchange at a time looks
        // Under the sources' lock: samples of the byte count over the last window, and the speed
        // over it (since the start while younger), -1 until it has run a second.
        std::deque<std::pair<std::chrono::steady_clock::time_point, uint64_t>> samples_;
        double speed_ = -1;
    };

private:
    bool Slow(Pace& pace, std::chrono::steady_clock::time_point now);

    struct Score {
        double bytesPerSecond = 0;  // 0 until a transfer succeeded
        int failures = 0;           // in a row
        std::chrono::steady_clock::time_point restsUntil{};
        bool probing = false;       // a transfer is trying it after its rest
    };
    bool Usable(const Score& score, std::chrono::steady_clock::time_point now) const;

    std::vector<WideString> addresses_;  // the mirrors, then the base when there is one
    size_t mirrorCount_ = 0;
    bool byDigest_ = false;
    mutable std::mutex lock_;
    std::vector<Score> scores_;
    std::vector<Pace*> paces_;  // the attempts under way, under `lock_`
    // The best speed of one transfer the run has measured: over a whole transfer that succeeded,
    // or over the window of one under way.
    double bestBytesPerSecond_ = 0;
};

// Calls `attempt` until one returns, at most sources.AttemptLimit() times, each on the source
// TransferSources::Pick gives, with a short stall limit on a mirror when another source remains, and scores the source with `bytes` and the time it took. Throws
// Cancelled when stopped, by an attempt or between two. When every attempt failed, throws an
// HttpError with the last attempt's texts, `unreachable` only when that attempt reached no server
// at all: an earlier attempt's "does not answer" no longer holds once a server answered.
void WithRetries(TransferSources& sources, int64_t bytes,
                 const std::function<void(const TransferAttempt& attempt)>& attempt);

}  // namespace launcher
