// What the tests of single-file downloads share: an index entry for given bytes, and the outcome
// of one attempt as a text.
#pragma once

#include <exception>
#include <string>

#include "platform/Utf.h"
#include "services/Hashing.h"
#include "update/Fetch.h"

namespace launcher::test {

inline Entry EntryOf(const std::string& path, const std::string& bytes) {
    return {path, static_cast<int64_t>(bytes.size()), HashString(bytes, Sha256)};
}

// The attempt's error, or "(no error)".
inline std::string FetchError(const Entry& entry, const WideString& base) {
    try {
        Fetch(entry, {base});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace launcher::test
