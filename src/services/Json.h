// A small JSON reader for the server's documents (news, status, launch ticket), with the few
// accessors the callers use to pick values and display texts out of the tree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Utf.h"
#include "services/Text.h"

namespace launcher {

enum class JsonType { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// One node of a parsed document; it owns its children. Only the field of its type is meaningful.
struct JsonValue {
    JsonType type = JsonType::Null;
    bool boolean = false;
    double number = 0;
    std::string text;                                        // UTF-8
    std::vector<JsonValue> elements;                         // in document order
    std::vector<JsonMember> members;                         // in document order, duplicates kept
};

// One member of an object. A struct of its own rather than a std::pair: a pair cannot hold the
// value type inside that type's own definition.
struct JsonMember {
    std::string key;  // UTF-8
    JsonValue value;
};

// Parses a whole UTF-8 document (a leading byte order mark is skipped). Throws
// std::runtime_error "news.json: <reason> at <byte offset>" on malformed input.
JsonValue ParseJson(std::string_view text);

// The value of the first member named `key`; a shared null when `object` is not an object or has
// no such member. Lookups can be chained without checks.
const JsonValue& Get(const JsonValue& object, std::string_view key);
// The element at `index`; a shared null when `array` is not an array or the index is out of range.
const JsonValue& At(const JsonValue& array, size_t index);
// The number of elements of an array; 0 for any other value.
size_t Size(const JsonValue& value);

// Appends `text` (UTF-8) as a JSON string: quoted, with quotes, backslashes and control characters
// escaped, so that ParseJson gives the same text back.
void AppendJsonString(std::string& out, std::string_view text);

// A string's text, a number's "%g" text, else the fallback.
std::string TextOr(const JsonValue& value, std::string_view fallback);

// The display text of a value in the interface language: an object picks its "en" or "vi" member
// and falls back to the other language; a string or a number is shown as it is.
WideString LocalizedText(const JsonValue& value);
// Both languages of such a text, each the other's when only one is given.
TextPair LocalizedPair(const JsonValue& value);

}  // namespace launcher
