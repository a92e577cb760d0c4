// The UTF-8 and UTF-16 conversions on any bytes, read both as UTF-8 and as UTF-16 units.
// Properties: decoding never yields an unpaired surrogate; valid text survives a round trip
// unchanged; a second round trip changes nothing more; a UTF-16 text comes back with only its
// unpaired surrogates replaced by U+FFFD; AppendUtf8 agrees with the encoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/Utf.h"

namespace launcher {
namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text with each unpaired surrogate replaced by U+FFFD.
WideString Repaired(WideView text) {
    WideString out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            out += text[i];
            out += text[++i];
        } else {
            out += IsHigh(text[i]) || IsLow(text[i]) ? char16_t{0xFFFD} : text[i];
        }
    }
    return out;
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const WideString decoded = Utf8ToUtf16(bytes);
    fuzz::Check(decoded.size() <= bytes.size(), "never more units than bytes");
    fuzz::Check(Repaired(decoded) == decoded, "decoding yields no unpaired surrogate");
    const std::string encoded = Utf16ToUtf8(decoded);
    fuzz::Check(Utf8ToUtf16(encoded) == decoded, "encoding what was decoded is lossless");
    if (decoded.find(char16_t{0xFFFD}) == WideString::npos) {
        fuzz::Check(encoded == bytes, "valid UTF-8 round-trips unchanged");
    }

    WideString units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
    const std::string text = Utf16ToUtf8(units);
    fuzz::Check(Utf8ToUtf16(text) == Repaired(units), "UTF-16 round-trips but for lone surrogates");

    std::string appended;
    for (size_t i = 0; i < decoded.size(); ++i) {
        char32_t cp = decoded[i];
        if (IsHigh(decoded[i]) && i + 1 < decoded.size() && IsLow(decoded[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (decoded[++i] - 0xDC00);
        }
        AppendUtf8(appended, cp);
    }
    fuzz::Check(appended == encoded, "AppendUtf8 agrees with the encoder");
    return 0;
}
