// What the dev server has received and sent, by decoded request path: hit counts, body bytes and
// the last request, shared by the server's workers.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ze-devserver/Exchange.h"

namespace launcher::dev {

class RequestLog {
public:
    // Counts a request for its path and keeps it as that path's last.
    void Receive(const Request& request);
    // Counts body bytes sent for `path`.
    void CountSent(const std::string& path, int64_t bytes);

    // The requests received for any of `paths`.
    int64_t Hits(const std::vector<std::string>& paths) const;
    // The requests received for every path.
    int64_t HitsInAll() const;
    // The body bytes sent for any of `paths`.
    int64_t Sent(const std::vector<std::string>& paths) const;
    // The body bytes sent for every path.
    int64_t SentInAll() const;
    // The last request of the first of `paths` that received one.
    std::optional<Request> Last(const std::vector<std::string>& paths) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int64_t> hits_;
    std::map<std::string, int64_t> sent_;
    std::map<std::string, Request> last_;
};

}  // namespace launcher::dev
