/*
 * Keeps faults by path in one map under one mutex, so that finding a fault and spending one of its
 * uses is a single step for concurrent workers.
 */
#include "ze-devserver/FaultTable.h"

namespace launcher::dev {

void FaultTable::Set(const std::string& path, const Fault& fault) {
    std::lock_guard lock(mutex_);
    // A fault for no request at all is no fault.
    if (fault.times == 0) {
        faults_.erase(path);
    } else {
        faults_[path] = fault;
    }
}

void FaultTable::Clear() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultTable::Take(const std::vector<std::string>& names) {
    std::lock_guard lock(mutex_);
    auto match = faults_.end();
    for (const std::string& name : names) {
        // The first name with an exact fault is kept, so the request path wins over its other
        // names.
        if (match == faults_.end()) match = faults_.find(name);
    }
    if (match == faults_.end()) {
        size_t longest = 0;
        for (auto each = faults_.begin(); each != faults_.end(); ++each) {
            const std::string& pattern = each->first;
            if (pattern.empty() || pattern.back() != '*') continue;
            const size_t prefix = pattern.size() - 1;
            for (const std::string& name : names) {
                // A name shorter than the prefix compares unequal. Testing for no match yet lets a
                // bare "*" match, since its prefix length 0 is not above `longest`.
                if (name.compare(0, prefix, pattern, 0, prefix) == 0 &&
                    (match == faults_.end() || prefix > longest)) {
                    match = each;
                    longest = prefix;
                }
            }
        }
    }
    if (match == faults_.end()) return std::nullopt;
    // Copied before the entry may be erased. With times 2, the first take leaves 1 and the second
    // removes the fault; a negative count is never spent.
    const Fault fault = match->second;
    if (match->second.times > 0 && --match->second.times == 0) faults_.erase(match);
    return fault;
}

}  // namespace launcher::dev
