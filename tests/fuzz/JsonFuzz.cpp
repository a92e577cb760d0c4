// The JSON reader on any bytes: it either gives a tree or throws its runtime_error with a message
// of the documented form; the accessors then walk the whole tree without failing.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "services/Json.h"
#include "state/AppState.h"

namespace launcher {
namespace {

void Walk(const JsonValue& value, int depth) {
    fuzz::Check(depth <= 65, "no value deeper than the limit");
    TextOr(value, "fallback");
    LocalizedText(value);
    Get(value, "en");
    At(value, 0);
    for (size_t i = 0; i < Size(value); ++i) Walk(At(value, i), depth + 1);
    for (const auto& [key, member] : value.members) {
        fuzz::Check(&Get(value, key) != &Get(JsonValue(), key), "every member can be found");
        Walk(member, depth + 1);
    }
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    InterfaceLanguage = size % 2 == 0 ? UiLanguage::English : UiLanguage::Vietnamese;
    try {
        Walk(ParseJson(text), 0);
    } catch (const std::runtime_error& error) {
        const std::string_view message = error.what();
        fuzz::Check(message.starts_with("news.json: "), "errors name the document");
        const size_t at = message.rfind(" at ");
        fuzz::Check(at != std::string_view::npos, "errors give an offset");
        fuzz::Check(std::stoull(std::string(message.substr(at + 4))) <= size,
                    "the offset is inside the text");
    }
    return 0;
}
