/*
 * Keeps three maps keyed by path behind one mutex, which each method holds until it returns, so
 * workers can record while others read. Receive updates the hit count and last request together;
 * CountSent adds bytes separately. Totals are summed on demand.
 */
#include "ze-devserver/RequestLog.h"

#include <algorithm>

namespace launcher::dev {

void RequestLog::Receive(const Request& request) {
    std::lock_guard lock(mutex_);
    ++hits_[request.path];
    last_.insert_or_assign(request.path, request);
}

void RequestLog::CountSent(const std::string& path, int64_t bytes) {
    std::lock_guard lock(mutex_);
    sent_[path] += bytes;
}

int64_t RequestLog::Hits(const std::vector<std::string>& paths) const {
    std::lock_guard lock(mutex_);
    int64_t total = 0;
    for (const std::string& each : paths) {
        const auto found = hits_.find(each);
        if (found != hits_.end()) total += found->second;
    }
    return total;
}

// Walks the recorded paths, not the given ones, so a path repeated in `paths` adds its bytes once,
// where Hits would add its count again.
int64_t RequestLog::Sent(const std::vector<std::string>& paths) const {
    std::lock_guard lock(mutex_);
    int64_t total = 0;
    for (const auto& [each, bytes] : sent_) {
        if (std::find(paths.begin(), paths.end(), each) != paths.end()) total += bytes;
    }
    return total;
}

int64_t RequestLog::HitsInAll() const {
    std::lock_guard lock(mutex_);
    int64_t total = 0;
    for (const auto& [each, count] : hits_) total += count;
    return total;
}

int64_t RequestLog::SentInAll() const {
    std::lock_guard lock(mutex_);
    int64_t total = 0;
    for (const auto& [each, bytes] : sent_) total += bytes;
    return total;
}

// The order of `paths` decides, not the time of the requests. The result is a copy, so it stays
// valid once the lock is released.
std::optional<Request> RequestLog::Last(const std::vector<std::string>& paths) const {
    std::lock_guard lock(mutex_);
    for (const std::string& each : paths) {
        const auto found = last_.find(each);
        if (found != last_.end()) return found->second;
    }
    return std::nullopt;
}

}  // namespace launcher::dev
