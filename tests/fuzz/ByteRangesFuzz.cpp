// The reader of answers of several ranges on any body, fed in pieces cut where the input says.
// Input: a first byte that chooses the pieces, then the asked spans as a Range value on one line
// ("100-109,200-209", at most 16 of them, in order and apart; anything else asks for 100-109 and
// 200-209), then the body, whose boundary is "B".
// Properties: every byte the reader hands on lies inside a span asked for and at an offset given
// no byte before; pieces of any size give the same bytes at the same offsets and the same outcome.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "services/ByteRanges.h"

namespace launcher {
namespace {

constexpr size_t SpanLimit = 16;

bool ReadNumber(std::string_view text, int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// The spans a Range value names, when they are in order and apart; else the two fixed ones.
std::vector<ByteSpan> AskedSpans(std::string_view value) {
    const std::vector<ByteSpan> fixed = {{100, 10}, {200, 10}};
    std::vector<ByteSpan> spans;
    while (!value.empty()) {
        const std::string_view one = value.substr(0, value.find(','));
        value.remove_prefix(std::min(value.size(), one.size() + 1));
        const size_t dash = one.find('-');
        int64_t first = 0, last = 0;
        if (dash == std::string_view::npos || !ReadNumber(one.substr(0, dash), first) ||
            !ReadNumber(one.substr(dash + 1), last) || last < first || last - first == INT64_MAX) {
            return fixed;
        }
        if (!spans.empty() && first - spans.back().first <= spans.back().size) return fixed;
        spans.push_back({first, last - first + 1});
        if (spans.size() > SpanLimit) return fixed;
    }
    return spans.empty() ? fixed : spans;
}

// What one reading gave: runs of bytes by offset, then how it ended.
std::string Outcome(const std::vector<ByteSpan>& asked, std::string_view body, size_t piece) {
    std::map<int64_t, int64_t> given;  // first offset to one past the last, of every byte handed on
    std::string runs;
    int64_t runEnd = -1;
    ByterangesReader reader("B", asked, [&](int64_t offset, const char* data, size_t size) {
        fuzz::Check(InsideSpans(asked, offset, static_cast<int64_t>(size)), "bytes lie inside a span asked for");
        const int64_t end = offset + static_cast<int64_t>(size);
        const auto next = given.lower_bound(offset);
        fuzz::Check(next == given.end() || next->first >= end, "no offset is given twice");
        fuzz::Check(next == given.begin() || std::prev(next)->second <= offset, "no offset is given twice");
        given.emplace(offset, end);
        if (offset != runEnd) runs += "\n@" + std::to_string(offset) + ":";
        runs.append(data, size);
        runEnd = end;
    });
    try {
        for (size_t at = 0; at < body.size(); at += piece) {
            reader.Feed(body.data() + at, std::min(piece, body.size() - at));
        }
    } catch (const std::runtime_error& e) {
        return runs + "\nrefused: " + e.what();
    }
    return runs + (reader.Complete() ? "\ncomplete" : "\nunfinished");
}

}  // namespace
}  // namespace launcher

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace launcher;
    fuzz::CheckPiecesAgree(data, size, [](std::string_view text, size_t piece) {
        const size_t line = text.find('\n');
        const std::vector<ByteSpan> asked = AskedSpans(text.substr(0, line));
        const std::string_view body = line == std::string_view::npos ? std::string_view() : text.substr(line + 1);
        return Outcome(asked, body, piece);
    });
    return 0;
}
