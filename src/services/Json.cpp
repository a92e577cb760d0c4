#include "services/Json.h"

#include <charconv>
#include <cstdio>
#include <locale.h>
#include <stdexcept>
#include <stdlib.h>

#include "services/Text.h"

namespace launcher {

namespace {

// The deepest nesting accepted; the top value has depth 0. It also bounds the recursion.
constexpr int MaxDepth = 64;

const JsonValue& SharedNull() {
    static const JsonValue null;
    return null;
}

// Space, tab, LF, VT, FF and CR.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case, or -1.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a number run in the "C" locale whatever the process locale is, with strtod's rules:
// the longest valid prefix counts and a run without one reads as 0.
double ReadNumber(const std::string& run) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(run.c_str(), nullptr, cLocale);
}

// "%g" of the number, independent of the process locale.
std::string FormatNumber(double number) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

// A recursive-descent reader over the whole text. The end of the text reads as a NUL byte where
// a byte is only compared against expected characters; where the end itself matters (strings,
// escapes, trailing text) the position is compared with the length, so an embedded NUL byte is
// never taken for the end.
struct Parser {
    std::string_view text;
    size_t pos = 0;

    [[noreturn]] void Fail(const char* reason, size_t offset) const {
        throw std::runtime_error(std::string("news.json: ") + reason + " at " +
                                 std::to_string(offset));
    }

    char Peek() const { return pos < text.size() ? text[pos] : '\0'; }

    void SkipSpace() {
        while (pos < text.size() && IsSpace(text[pos])) ++pos;
    }

    bool TakeLiteral(std::string_view literal) {
        if (text.substr(pos, literal.size()) != literal) return false;
        pos += literal.size();
        return true;
    }

    // Reads the four hexadecimal digits after "\u"; `pos` stands just after the "u".
    unsigned ReadHex4() {
        if (text.size() - pos < 4) Fail("bad escape", pos);
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(text[pos++]);
            if (digit < 0) Fail("bad escape", pos);
            value = value * 16 + static_cast<unsigned>(digit);
        }
        return value;
    }

    // When a complete escape of a low surrogate follows, consumes it and gives its value;
    // otherwise consumes nothing and gives 0, so whatever follows is read on its own.
    unsigned TakeLowSurrogate() {
        if (text.size() - pos < 6 || text[pos] != '\\' || text[pos + 1] != 'u') return 0;
        unsigned value = 0;
        for (size_t i = pos + 2; i < pos + 6; ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0) return 0;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        if (value < 0xDC00 || value > 0xDFFF) return 0;
        pos += 6;
        return value;
    }

    std::string ReadString() {
        SkipSpace();
        if (Peek() != '"') Fail("unexpected character", pos);
        ++pos;
        std::string out;
        for (;;) {
            if (pos >= text.size()) Fail("unterminated string", pos);
            const char c = text[pos++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= text.size()) Fail("unterminated string", pos);
            const char escape = text[pos++];
            switch (escape) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned codePoint = ReadHex4();
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    // A high surrogate pairs only with a low one; alone it keeps its own value.
                    if (const unsigned low = TakeLowSurrogate()) {
                        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    }
                }
                AppendUtf8(out, codePoint);
                break;
            }
            default: out += escape; break;
            }
        }
    }

    JsonValue ParseObject(int depth) {
        JsonValue value;
        value.type = JsonType::Object;
        ++pos;
        SkipSpace();
        if (Peek() == '}') {
            ++pos;
            return value;
        }
        if (Peek() != '"') Fail("expected a key", pos);
        for (;;) {
            std::string key = ReadString();
            SkipSpace();
            if (Peek() != ':') Fail("unexpected character", pos);
            ++pos;
            JsonValue member = ParseValue(depth + 1);
            value.members.push_back({std::move(key), std::move(member)});
            SkipSpace();
            if (Peek() == ',') {
                ++pos;
                SkipSpace();
                if (Peek() != '"') Fail("expected a key", pos);
                continue;
            }
            if (Peek() == '}') {
                ++pos;
                return value;
            }
            Fail("unexpected character", pos);
        }
    }

    JsonValue ParseArray(int depth) {
        JsonValue value;
        value.type = JsonType::Array;
        ++pos;
        SkipSpace();
        if (Peek() == ']') {
            ++pos;
            return value;
        }
        for (;;) {
            value.elements.push_back(ParseValue(depth + 1));
            SkipSpace();
            if (Peek() != ',') break;
            ++pos;
        }
        if (Peek() != ']') Fail("unexpected character", pos);
        ++pos;
        return value;
    }

    JsonValue ParseValue(int depth) {
        if (depth > MaxDepth) Fail("too deep", pos);
        SkipSpace();
        const char c = Peek();
        if (c == '{') return ParseObject(depth);
        if (c == '[') return ParseArray(depth);
        JsonValue value;
        if (c == '"') {
            value.type = JsonType::String;
            value.text = ReadString();
            return value;
        }
        if (TakeLiteral("true")) {
            value.type = JsonType::Bool;
            value.boolean = true;
            return value;
        }
        if (TakeLiteral("false")) {
            value.type = JsonType::Bool;
            return value;
        }
        if (TakeLiteral("null")) return value;
        if (c != '-' && !IsDigit(c)) Fail("unexpected value", pos);
        constexpr std::string_view numberBytes = "+-0123456789.eE";
        const size_t start = pos;
        while (pos < text.size() && numberBytes.find(text[pos]) != std::string_view::npos) ++pos;
        value.type = JsonType::Number;
        value.number = ReadNumber(std::string(text.substr(start, pos - start)));
        return value;
    }
};

}  // namespace

JsonValue ParseJson(std::string_view text) {
    Parser parser{text};
    if (text.substr(0, 3) == "\xEF\xBB\xBF") parser.pos = 3;
    JsonValue value = parser.ParseValue(0);
    parser.SkipSpace();
    if (parser.pos < text.size()) parser.Fail("trailing characters", parser.pos);
    return value;
}

const JsonValue& Get(const JsonValue& object, std::string_view key) {
    if (object.type != JsonType::Object) return SharedNull();
    for (const auto& [name, value] : object.members) {
        if (name == key) return value;
    }
    return SharedNull();
}

const JsonValue& At(const JsonValue& array, size_t index) {
    if (array.type != JsonType::Array || index >= array.elements.size()) return SharedNull();
    return array.elements[index];
}

size_t Size(const JsonValue& value) {
    return value.type == JsonType::Array ? value.elements.size() : 0;
}

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string TextOr(const JsonValue& value, std::string_view fallback) {
    if (value.type == JsonType::String) return value.text;
    if (value.type == JsonType::Number) return FormatNumber(value.number);
    return std::string(fallback);
}

WideString LocalizedText(const JsonValue& value) { return Shown(LocalizedPair(value)); }

TextPair LocalizedPair(const JsonValue& value) {
    if (value.type != JsonType::Object) return Untranslated(ToWide(TextOr(value, "")));
    const auto text = [&value](UiLanguage language) -> const JsonValue& {
        const JsonValue& own = Get(value, LanguageCode(language));
        return own.type == JsonType::String ? own : Get(value, LanguageCode(OtherLanguage(language)));
    };
    return {ToWide(TextOr(text(UiLanguage::English), "")), ToWide(TextOr(text(UiLanguage::Vietnamese), ""))};
}

}  // namespace launcher
