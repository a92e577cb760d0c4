// The content-index parser on any bytes, fed whole and fed in pieces cut where the input says:
// both give the same entries or the same error, and every entry it keeps is safe to write.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "services/Hashing.h"
#include "update/Index.h"

namespace launcher {
namespace {

// The entries, or the error's type and message, as one comparable text.
std::string Outcome(std::string_view text, size_t piece) {
    IndexParser parser(ContentIndexMagic);
    std::string out;
    try {
        for (size_t at = 0; at < text.size(); at += piece) {
            const std::string_view part = text.substr(at, piece);
            parser.Feed(part.data(), part.size());
        }
        for (const Entry& entry : parser.Finish()) {
            fuzz::Check(IsSafeEntryPath(entry.path), "kept paths are safe");
            fuzz::Check(IsHexDigest(entry.hash), "kept digests are digests");
            fuzz::Check(entry.size >= 0, "kept sizes are sizes");
            out += entry.path + '\t' + std::to_string(entry.size) + '\t' + entry.hash + '\n';
        }
    } catch (const std::exception& error) {
        out = std::string("error: ") + typeid(error).name() + ": " + error.what();
    }
    return out;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    launcher::fuzz::CheckPiecesAgree(data, size, launcher::Outcome);
    return 0;
}
