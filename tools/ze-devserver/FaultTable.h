// The faults set on request paths, and which one a request takes: shared by the server's workers.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ze-devserver/Faults.h"

namespace launcher::dev {

class FaultTable {
public:
    // Sets the fault of a decoded request path, replacing the one it had; a path ending in "*"
    // matches every path that begins with the rest. A fault of no times at all removes it.
    void Set(const std::string& path, const Fault& fault);
    void Clear();

    // Takes one use of the fault that matches a request known by `names` (its path first, then
    // the other names of the same file): an exact fault of any name wins over a prefix, a longer
    // prefix over a shorter one. A fault whose uses are spent is removed.
    std::optional<Fault> Take(const std::vector<std::string>& names);

private:
    std::mutex mutex_;
    std::map<std::string, Fault> faults_;
};

}  // namespace launcher::dev
