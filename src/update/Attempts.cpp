#include "update/Attempts.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/Http.h"
#include "services/Errors.h"

namespace launcher {

namespace {

using Clock = std::chrono::steady_clock;

// A transfer this small says more about the time to first byte than about the throughput.
constexpr int64_t SmallestMeasured = 65536;
// Another mirror takes the lead only when it is this much faster, so that the choice does not
// swing with every sample.
constexpr double Lead = 1.25;
constexpr auto WaitSlice = std::chrono::milliseconds(50);
// How often an attempt's pace is looked at.
constexpr auto PaceLook = std::chrono::milliseconds(250);

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

double Median(std::vector<double> values) {
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
    return values[middle];
}

}  // namespace

TransferSources::TransferSources(WideView base, std::vector<WideString> mirrors, const Release* release)
    : addresses_(std::move(mirrors)), mirrorCount_(addresses_.size()), byDigest_(release && release->byDigest) {
    if (!base.empty()) addresses_.emplace_back(base);
    scores_.resize(addresses_.size());
}

int TransferSources::AttemptLimit() const { return std::max(AttemptsPerTransfer, static_cast<int>(Count())); }

bool TransferSources::Usable(const Score& score, Clock::time_point now) const {
    return score.failures == 0 || (now >= score.restsUntil && !score.probing);
}

int TransferSources::Pick(const std::vector<bool>& tried, bool last, Clock::time_point notAfter) {
    const size_t baseIndex = mirrorCount_;
    const bool hasBase = baseIndex < addresses_.size();
    for (;;) {
        std::unique_lock guard(lock_);
        const Clock::time_point now = Clock::now();
        int best = -1;
        for (size_t i = 0; i < mirrorCount_; ++i) {
            const Score& score = scores_[i];
            if (tried[i] || !Usable(score, now)) continue;
            const bool faster = best >= 0 && score.bytesPerSecond > 0 &&
                                score.bytesPerSecond > scores_[static_cast<size_t>(best)].bytesPerSecond * Lead;
            if (best < 0 || faster) best = static_cast<int>(i);
        }
        if (best >= 0 && !(last && hasBase)) {
            Score& chosen = scores_[static_cast<size_t>(best)];
            if (chosen.failures > 0) chosen.probing = true;
            return best;
        }
        // The base is the last resort and serves everyone: it is never held for a probe.
        int chosen = hasBase && (!tried[baseIndex] || last || mirrorCount_ == 0) ? static_cast<int>(baseIndex) : -1;
        if (chosen < 0) {
            // Every mirror was tried by this transfer or rests: the one whose rest ends first.
            for (size_t i = 0; i < mirrorCount_; ++i) {
                if (chosen < 0 || scores_[i].restsUntil < scores_[static_cast<size_t>(chosen)].restsUntil) {
                    chosen = static_cast<int>(i);
                }
            }
        }
        if (chosen < 0) return -1;
        const bool untried = !tried[static_cast<size_t>(chosen)];
        const Clock::time_point until = untried ? now : std::min(scores_[static_cast<size_t>(chosen)].restsUntil, notAfter);
        if (until <= now) return chosen;
        guard.unlock();
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, WaitSlice));
        if (Stopping()) return -1;
    }
}

void TransferSources::Succeeded(int source, int64_t bytes, Clock::duration took) {
    std::lock_guard guard(lock_);
    Score& score = scores_[static_cast<size_t>(source)];
    score.failures = 0;
    score.probing = false;
    const double seconds = std::chrono::duration<double>(took).count();
    if (bytes < SmallestMeasured || seconds <= 0) return;
    const double sample = static_cast<double>(bytes) / seconds;
    score.bytesPerSecond = score.bytesPerSecond > 0 ? 0.7 * score.bytesPerSecond + 0.3 * sample : sample;
    bestBytesPerSecond_ = std::max(bestBytesPerSecond_, sample);
}

void TransferSources::Failed(int source) {
    std::lock_guard guard(lock_);
    Score& score = scores_[static_cast<size_t>(source)];
    score.probing = false;
    ++score.failures;
    const int doublings = std::min(score.failures - 1, 10);
    score.restsUntil = Clock::now() + std::min<Clock::duration>(FirstRest * (1 << doublings), LongestRest);
}

void TransferSources::Missed(int source) {
    std::lock_guard guard(lock_);
    scores_[static_cast<size_t>(source)].probing = false;
}

TransferSources::Pace::Pace(TransferSources& sources, int source, bool judged, int64_t size)
    : sources_(sources), source_(source), judged_(judged), size_(size) {
    samples_.emplace_back(start_, 0);
    std::lock_guard guard(sources_.lock_);
    sources_.paces_.push_back(this);
}

TransferSources::Pace::~Pace() {
    std::lock_guard guard(sources_.lock_);
    std::erase(sources_.paces_, this);
}

bool TransferSources::Pace::KeepsUp(uint64_t moreBytes) {
    bytes_.fetch_add(moreBytes, std::memory_order_relaxed);
    const Clock::time_point now = Clock::now();
    int64_t due = nextLook_.load(std::memory_order_relaxed);
    const int64_t ticks = now.time_since_epoch().count();
    if (ticks < due) return true;
    const int64_t next = (now + PaceLook).time_since_epoch().count();
    if (!nextLook_.compare_exchange_strong(due, next, std::memory_order_relaxed)) return true;
    std::lock_guard guard(sources_.lock_);
    return !sources_.Slow(*this, now);
}

// Records the pace's bytes and judges it once it has run a window: slower than a share of the
// median of the other transfers under way, than the floor, or than a share of the best speed the
// run has measured from any source, shared among the transfers under way; or too slow to end by
// its deadline. With nothing to compare with, the deadline alone holds: a transfer that moves on
// only costs its restart elsewhere, where it is then measured (a part large enough to keep goes
// with it). A cap slows every source alike, so neither the floor nor the deadline ever asks a
// transfer for more than a share of the cap.
bool TransferSources::Slow(Pace& pace, Clock::time_point now) {
    const uint64_t bytes = pace.bytes_.load(std::memory_order_relaxed);
    auto& samples = pace.samples_;
    samples.emplace_back(now, bytes);
    while (samples.size() > 2 && samples[1].first <= now - PaceWindow) samples.pop_front();
    const Clock::duration measured = now - samples.front().first;
    const Clock::duration ran = now - pace.start_;
    if (ran >= std::chrono::seconds(1) && measured > Clock::duration::zero()) {
        pace.speed_ = static_cast<double>(bytes - samples.front().second) / Seconds(measured);
    }
    if (ran < PaceWindow || pace.speed_ < 0) return false;
    bestBytesPerSecond_ = std::max(bestBytesPerSecond_, pace.speed_);
    if (!pace.judged_) return false;
    std::vector<double> others;
    for (const Pace* other : paces_) {
        if (other != &pace && other->speed_ >= 0) others.push_back(other->speed_);
    }
    if (!others.empty() && pace.speed_ < Median(std::move(others)) * PaceShare) return true;
    const double sharing = static_cast<double>(paces_.size());
    const double best = bestBytesPerSecond_ * PaceShare / sharing;
    double floor = std::max(SourceFloorBytesPerSecond, best);
    double deadlineRate = std::max(DeadlineBytesPerSecond, best);
    if (const uint64_t cap = HttpRateLimit(); cap > 0) {
        const double share = static_cast<double>(cap) / (4 * sharing);
        floor = std::min(floor, share);
        deadlineRate = std::min(deadlineRate, share);
    }
    if (pace.speed_ < floor) return true;
    // At the window's speed, the bytes still to come would arrive after the deadline.
    const double left = std::max(static_cast<double>(pace.size_) - static_cast<double>(bytes), 0.0);
    const double deadline = Seconds(PaceWindow) + static_cast<double>(pace.size_) / deadlineRate;
    return Seconds(ran) + left / std::max(pace.speed_, 1.0) > deadline;
}

void WithRetries(TransferSources& sources, int64_t bytes,
                 const std::function<void(const TransferAttempt& attempt)>& attempt) {
    TextPair last{u"no source to download from", u"không có nguồn tải"};
    bool unreachable = false;
    std::vector<bool> tried(sources.Count());
    const int limit = sources.AttemptLimit();
    Clock::time_point notAfter = Clock::now();
    for (int i = 0; i < limit; ++i) {
        if (Stopping()) throw Cancelled();
        const int source = sources.Pick(tried, i == limit - 1, notAfter);
        if (source < 0) break;
        tried[static_cast<size_t>(source)] = true;
        // On a mirror, with another source to turn to, a transfer that stands still moves on soon.
        const bool fallback = sources.IsMirror(source) && sources.Count() > 1;
        // There, too, a transfer far slower than it should be moves on.
        TransferSources::Pace pace(sources, source, fallback, bytes);
        const std::function<bool(uint64_t)> keepsUp = [&pace](uint64_t more) { return pace.KeepsUp(more); };
        const TransferAttempt current{sources.Address(source), fallback ? MirrorStallMs : 0,
                                      sources.ByDigest(), &keepsUp};
        const Clock::time_point start = Clock::now();
        try {
            attempt(current);
            sources.Succeeded(source, bytes, Clock::now() - start);
            return;
        } catch (const Cancelled&) {
            sources.Failed(source);
            throw;
        } catch (const HttpError& e) {
            last = e.text;
            unreachable = e.unreachable;
            if (e.status >= 400 && e.status < 500) {
                sources.Missed(source);
                notAfter = Clock::now();
                continue;
            }
        } catch (const ShownError& e) {
            last = e.text;
            unreachable = false;
        } catch (const std::exception& e) {
            last = Untranslated(ToWide(e.what()));
            unreachable = false;
        }
        sources.Failed(source);
        // A transfer with nowhere else to go backs off on its own: half a second, then a second.
        notAfter = Clock::now() + FirstRest * (1 << std::min(i, 10));
    }
    if (Stopping()) throw Cancelled();
    throw HttpError(std::move(last), unreachable, 0);
}

}  // namespace launcher
